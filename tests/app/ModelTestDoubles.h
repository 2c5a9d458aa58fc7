#pragma once

#include "FakeService.h"
#include "TestDoubles.h"
#include "app/AppModel.h"
#include "app/CredentialContext.h"
#include "auth/NativeDeviceProofIdentity.h"
#include "core/DefaultsStore.h"
#include "models/KeyboardShortcutPreferences.h"
#include "models/PullRequestStatus.h"
#include "models/User.h"
#include "models/UserPreferences.h"
#include "networking/APIClient.h"
#include "networking/NetworkTransport.h"
#include "networking/SessionEpochBox.h"
#include "networking/TokenBox.h"
#include "platform/Signposts.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace zelmor::test {

// The route of the signed-in user's record.
inline const QString meRoute = QStringLiteral("/api/me");

// Authentication routes with scripted answers; every call is logged.
class FakeAuthRoutes final : public AuthRoutes {
public:
    QCoro::Task<SignInResult> signIn(QString email, QString password) override;
    QCoro::Task<QString> signUp(QString name, QString email, QString password) override;
    QCoro::Task<QString> verifyTwoFactor(QString code, bool backup) override;
    QCoro::Task<> signOut(QString token, std::optional<QString> deviceToken) override;

    // The answer of each route; an error is thrown instead when set.
    SignInResult signInResult;
    std::exception_ptr signInError;
    QString signUpToken = QStringLiteral("token-up");
    QString twoFactorToken = QStringLiteral("token-2fa");
    std::exception_ptr signOutError;
    // Runs while sign-in waits for its reply (a sign-out racing it, …).
    std::function<QCoro::Task<>()> duringSignIn;

    QStringList calls;
};

// What the fixture's stand-ins for the model's neighbour areas were asked
// ("select:o1", "select:o2+prefetch", "refresh:o1", "restore:<epoch>",
// "callbacks", "pushRoute", "flushTombstone"), and how they answer. The
// organisation's stand-in switches and reloads organisations as scripted and
// hands everything else to the real organisation area; the saved shell's
// restores a shell only as scripted; the organisation administration's only
// records.
struct NeighbourScript {
    // Restores a shell of this organisation (phase workspace) when set.
    std::optional<QString> restoredShellOrgId;
    // Whether selecting or refreshing the organisation loads its shell.
    bool shellLoads = true;

    QStringList calls;
    std::shared_ptr<OrgShellPrefetch> lastPrefetch;
};

// Turns the performance intervals on while it lives and records those that end.
class PerfIntervalRecorder {
public:
    // `journal`: also notes each end there, as "end:<kind name>:<id>", among what the neighbours were asked.
    explicit PerfIntervalRecorder(std::shared_ptr<NeighbourScript> journal = {});
    ~PerfIntervalRecorder();
    PerfIntervalRecorder(const PerfIntervalRecorder&) = delete;
    PerfIntervalRecorder& operator=(const PerfIntervalRecorder&) = delete;

    // The ids of the ended intervals of `kind`, in the order they ended.
    QStringList ended(PerfInterval kind) const;
    // Whether an interval of `kind` and `id` is open: ends it.
    bool takeOpen(PerfInterval kind, const QString& id);

private:
    std::shared_ptr<QList<std::pair<PerfInterval, QString>>> m_ended;
};

// An event cache whose erasure is recorded and may fail or be held back.
class FakeEventCache final : public ModelEventCache {
public:
    QCoro::Task<> eraseAll() override;
    int erasures = 0;
    std::exception_ptr eraseError;
    // Runs while the erasure is in progress.
    std::function<QCoro::Task<>()> duringErase;
};

class FakeRealtime final : public RealtimeConnection {
public:
    QCoro::Task<> stop() override
    {
        ++stops;
        co_return;
    }
    int stops = 0;
};

// A signed-in world for the model: the fake service, stores and doubles. The
// service hands out a session binding and enrols whatever device it is sent.
struct ModelFixture {
    ModelFixture();
    // Cuts off the requests its models left in flight.
    ~ModelFixture();

    // A model over this fixture; `adjust` may change the inputs first.
    // `first` registers the test's own neighbours before the session's
    // areas, so that the model finds them in place of those areas.
    std::unique_ptr<AppModel> makeModel(
        const std::function<void(AppModel::Inputs&)>& adjust = {}, const std::function<void(AppModel&)>& first = {});
    // A model whose other areas are its own: nothing recorded in their place.
    std::unique_ptr<AppModel> makeAppModel(
        const std::function<void(AppModel::Inputs&)>& adjust = {}, const std::function<void(AppModel&)>& first = {});

    // Stores a bearer token for the origin (bound to `userId`, or unbound).
    void storeToken(const QString& token, const std::optional<QString>& userId = std::nullopt);
    QString bearerAccount(const std::optional<QString>& userId = std::nullopt) const;
    // The credential store's entries, and its log, without the device-proof keys.
    QMap<QString, QString> storedTokens() const;
    QStringList tokenLog() const;
    // Makes this computer's device key for the service's session binding and
    // marks it enrolled, so that a preparation relies on it.
    void enrolDevice();
    // The device-proof preparations the service saw (its session binding requests).
    qsizetype deviceProofPreparations() const;

    FakeService service;
    ServerOrigin origin;
    std::shared_ptr<MemoryDefaultsStore> defaults = std::make_shared<MemoryDefaultsStore>();
    std::shared_ptr<MemoryCredentialStore> credentials = std::make_shared<MemoryCredentialStore>();
    ManualClock clock;
    std::shared_ptr<NetworkTransport> transport = std::make_shared<NetworkTransport>();
    std::shared_ptr<FakeAuthRoutes> auth = std::make_shared<FakeAuthRoutes>();
    // The neighbours' script; `fakeNeighbours` false: the model gets only its real areas.
    std::shared_ptr<NeighbourScript> neighbours = std::make_shared<NeighbourScript>();
    bool fakeNeighbours = true;
    std::shared_ptr<FakeEventCache> eventCache = std::make_shared<FakeEventCache>();
    int authClientsMade = 0;
};

// The session binding the fixture's service hands out.
QString fixtureSessionBinding();

// JSON of the records the service sends.
QJsonObject userJson(const QString& id);
QJsonObject orgJson(const QString& id);
QJsonObject meJson(const QString& userId, const QStringList& orgIds);

// An open pull request #7, ready to merge with its checks available, as last
// checked at `checkedAt`.
inline PullRequestStatus openPullRequestStatus(qint64 checkedAt)
{
    PullRequestStatus value;
    value.number = 7;
    value.url = QStringLiteral("https://example.invalid/pull/7");
    value.title = QStringLiteral("Fix it");
    value.state = QStringLiteral("open");
    value.headSha = QStringLiteral("abc");
    value.mergeState = PullRequestMergeState::ready;
    value.checksAvailable = true;
    value.checkedAt = checkedAt;
    return value;
}

// Runs a model task to its end (spinning the event loop).
void finish(QCoro::Task<> task);

} // namespace zelmor::test

// The fake service's replies as the rows of data-driven tests.
Q_DECLARE_METATYPE(zelmor::test::FakeReply)
