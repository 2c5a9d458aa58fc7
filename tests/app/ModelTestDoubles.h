#pragma once

#include "FakeService.h"
#include "TestDoubles.h"
#include "app/AppModel.h"
#include "app/CredentialContext.h"
#include "auth/NativeDeviceProofIdentity.h"
#include "core/DefaultsStore.h"
#include "models/KeyboardShortcutPreferences.h"
#include "models/User.h"
#include "models/UserPreferences.h"
#include "networking/APIClient.h"
#include "networking/NetworkTransport.h"
#include "networking/SessionEpochBox.h"
#include "networking/TokenBox.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace zelmor::test {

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

// The model's other areas, recording what they were asked and answering as scripted.
class RecordingAreas final : public ModelAreas {
public:
    void seedDemoState(AppModel* model) override;
    QCoro::Task<> restoreCachedShell(AppModel* model, quint64 epoch) override;
    QCoro::Task<bool> prepareDeviceProof(AppModel* model, QUuid preparationId) override;
    QCoro::Task<OrgShellLoad> fetchOrgShell(std::shared_ptr<const APIClient> api, QString orgId,
        QStringList knownRepoIds, CancellationToken cancel) override;
    QCoro::Task<bool> selectOrg(AppModel* model, Org org, quint64 epoch, bool useCurrentEpoch,
        std::shared_ptr<OrgShellPrefetch> prefetch) override;
    QCoro::Task<bool> refreshOrgShell(
        AppModel* model, Org org, quint64 epoch, std::shared_ptr<OrgShellPrefetch> prefetch) override;
    QCoro::Task<> consumeIntegrationCallbacks(AppModel* model) override;
    QCoro::Task<> openPendingPushRoute(AppModel* model) override;
    QCoro::Task<> flushPushCleanupTombstone(AppModel* model, quint64 epoch) override;
    void disablePushNotifications() override { calls << QStringLiteral("disablePush"); }
    void beginPerfInterval(int kind, const QString& id) override;
    void endPerfInterval(int kind, const QString& id) override;
    void clearChatState(AppModel*) override { calls << QStringLiteral("clearChatState"); }

    // Restores a shell of this organisation (phase workspace) when set.
    std::optional<QString> restoredShellOrgId;
    // The device proof preparation's answer; thrown instead when `prepareError` is set.
    bool prepareReady = true;
    std::exception_ptr prepareError;
    // Makes and installs a device identity during the preparation.
    bool installIdentity = false;
    // How long the preparation takes (0: it ends at once).
    std::chrono::milliseconds prepareDuration { 0 };
    // Whether selecting or refreshing the organisation loads its shell.
    bool shellLoads = true;

    QStringList calls;
    std::shared_ptr<OrgShellPrefetch> lastPrefetch;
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

// A signed-in world for the model: the fake service, stores and doubles.
struct ModelFixture {
    ModelFixture();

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

    FakeService service;
    ServerOrigin origin;
    std::shared_ptr<MemoryDefaultsStore> defaults = std::make_shared<MemoryDefaultsStore>();
    std::shared_ptr<MemoryCredentialStore> credentials = std::make_shared<MemoryCredentialStore>();
    ManualClock clock;
    std::shared_ptr<NetworkTransport> transport = std::make_shared<NetworkTransport>();
    std::shared_ptr<FakeAuthRoutes> auth = std::make_shared<FakeAuthRoutes>();
    std::shared_ptr<RecordingAreas> areas = std::make_shared<RecordingAreas>();
    std::shared_ptr<FakeEventCache> eventCache = std::make_shared<FakeEventCache>();
    int authClientsMade = 0;
};

// JSON of the records the service sends.
QJsonObject userJson(const QString& id);
QJsonObject orgJson(const QString& id);
QJsonObject meJson(const QString& userId, const QStringList& orgIds);

// Runs a model task to its end (spinning the event loop).
void finish(QCoro::Task<> task);

} // namespace zelmor::test
