#include "ModelTestDoubles.h"

#include "app/AppModel.h"
#include "app/DeviceProofSession.h"
#include "app/ModelDefaultsKeys.h"
#include "app/OrganisationModelHooks.h"
#include "app/SessionScope.h"
#include "auth/CredentialStore.h"
#include "features/chats/ChatHistoryArea.h"
#include "features/chats/ChatsArea.h"
#include "features/composer/ComposerDraftsArea.h"
#include "features/files/FileViewsArea.h"
#include "features/localworker/LocalFeedArea.h"
#include "features/orgadmin/OrganizationAdminArea.h"
#include "features/organisation/OrganisationArea.h"
#include "features/organisation/RealtimeArea.h"
#include "features/workspace/SavedShellArea.h"
#include "features/workspace/WorkspaceArea.h"
#include "features/worktrees/WorktreesArea.h"
#include "wiring/AppModelFilesPort.h"
#include "wiring/AppModelWorkspacePorts.h"
#include "wiring/SessionAreas.h"

#include <QCoro/QCoroTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>

#include <utility>

namespace zelmor::test {

QCoro::Task<SignInResult> FakeAuthRoutes::signIn(QString email, QString password)
{
    // Logged before the hook runs, so a test can already see the call while sign-in is held back.
    // The password is left out of the log.
    calls << QStringLiteral("signIn:") + email;
    if (duringSignIn)
        co_await duringSignIn();
    // Checked after the hook, so duringSignIn may itself set the error or change the result. The
    // exception travels in the task and reaches whoever awaits it.
    if (signInError)
        std::rethrow_exception(signInError);
    co_return signInResult;
}

QCoro::Task<QString> FakeAuthRoutes::signUp(QString name, QString email, QString)
{
    calls << QStringLiteral("signUp:") + name + QLatin1Char(':') + email;
    co_return signUpToken;
}

QCoro::Task<QString> FakeAuthRoutes::verifyTwoFactor(QString code, bool backup)
{
    // The code "123456" logs "verify:123456", or "verify:123456:backup" when it is a backup code.
    calls << QStringLiteral("verify:") + code + (backup ? QStringLiteral(":backup") : QString());
    co_return twoFactorToken;
}

QCoro::Task<> FakeAuthRoutes::signOut(QString token, std::optional<QString> deviceToken)
{
    // A missing device token is logged as "-", so token "t" alone gives "signOut:t:-". The entry
    // is written before a scripted error is thrown, so failed sign-outs are logged too.
    calls << QStringLiteral("signOut:") + token + QLatin1Char(':') + deviceToken.value_or(QStringLiteral("-"));
    if (signOutError)
        std::rethrow_exception(signOutError);
    co_return;
}

namespace {

// The organisation's stand-in: switches and reloads as scripted, the rest is the real area's.
class RecordingOrganisation final : public OrganisationModelHooks {
public:
    // The script is shared with the fixture, so a test can change the answers and read the calls
    // after the model has been made.
    RecordingOrganisation(AppModel& model, std::shared_ptr<NeighbourScript> script)
        : m_model(model)
        , m_script(std::move(script))
    { }

    const QList<Org>& orgs() const override { return real().orgs(); }
    const std::optional<Org>& selectedOrg() const override { return real().selectedOrg(); }
    const std::optional<OrgDetailResponse>& orgDetail() const override { return real().orgDetail(); }
    const QList<Repo>& repos() const override { return real().repos(); }
    const QList<WorkerInfo>& workers() const override { return real().workers(); }
    const WorkspaceFreshness& workspaceFreshness() const override { return real().workspaceFreshness(); }
    void setOrgs(QList<Org> orgs) override { real().setOrgs(std::move(orgs)); }
    void setSelectedOrg(std::optional<Org> org) override { real().setSelectedOrg(std::move(org)); }
    void setOrgDetail(std::optional<OrgDetailResponse> detail) override { real().setOrgDetail(std::move(detail)); }
    void setHomeStats(std::optional<HomeStatsResponse> stats) override { real().setHomeStats(std::move(stats)); }
    void setRepos(QList<Repo> repos) override { real().setRepos(std::move(repos)); }
    void setWorkers(QList<WorkerInfo> workers) override { real().setWorkers(std::move(workers)); }
    void setWorkspaceFreshness(WorkspaceFreshness freshness) override { real().setWorkspaceFreshness(freshness); }
    const std::optional<QString>& restoredShellOrgId() const override { return real().restoredShellOrgId(); }
    void setRestoredShellOrgId(std::optional<QString> orgId) override
    {
        real().setRestoredShellOrgId(std::move(orgId));
    }
    quint64 realtimeRevision() const override { return real().realtimeRevision(); }
    void bumpRevision(const QString& id, RevisionList list) override { real().bumpRevision(id, list); }
    void applyRepos(const QList<Repo>& fetched, quint64 startRevision) override
    {
        real().applyRepos(fetched, startRevision);
    }
    void applyWorkers(const QList<WorkerInfo>& fetched, quint64 startRevision) override
    {
        real().applyWorkers(fetched, startRevision);
    }
    void applyWorktrees(const QList<Worktree>& fetched, quint64 startRevision) override
    {
        real().applyWorktrees(fetched, startRevision);
    }
    void resetSession() override { real().resetSession(); }

    // Neither the unnamed epoch nor the prefetch's content affects the answer. The prefetch is
    // kept in lastPrefetch for the test to look at, and a call without one resets that to null.
    QCoro::Task<bool> selectOrg(Org org, std::optional<quint64>, std::shared_ptr<OrgShellPrefetch> prefetch) override
    {
        m_script->calls << QStringLiteral("select:") + org.id + (prefetch ? QStringLiteral("+prefetch") : QString());
        m_script->lastPrefetch = prefetch;
        // The selection changes even when the script says that the shell does not load. Only the
        // returned value tells the two cases apart.
        real().setSelectedOrg(org);
        co_return m_script->shellLoads;
    }
    // Unlike selectOrg, this leaves the selected organisation as it is: it only logs the call and
    // answers as scripted.
    QCoro::Task<bool> refreshOrgShell(Org org, quint64, std::shared_ptr<OrgShellPrefetch> prefetch) override
    {
        m_script->calls << QStringLiteral("refresh:") + org.id + (prefetch ? QStringLiteral("+prefetch") : QString());
        m_script->lastPrefetch = prefetch;
        co_return m_script->shellLoads;
    }

private:
    OrganisationArea& real() const { return m_model.area<OrganisationArea>(); }

    AppModel& m_model;
    std::shared_ptr<NeighbourScript> m_script;
};

// The saved shell's stand-in: restores a shell only as scripted; saves go to the real area.
class RecordingSavedShell final : public SavedShellModelHooks {
public:
    RecordingSavedShell(AppModel& model, std::shared_ptr<NeighbourScript> script)
        : m_model(model)
        , m_script(std::move(script))
    { }

    QCoro::Task<> restoreCachedShell(quint64 epoch) override
    {
        m_script->calls << QStringLiteral("restore:%1").arg(epoch);
        // A model without an event cache restores nothing, even when the script names an
        // organisation. The call is logged either way.
        if (m_script->restoredShellOrgId && m_model.eventCache()) {
            // The organisation id is in place before the phase turns to workspace, so code that
            // acts on the new phase can already read it.
            m_model.area<OrganisationArea>().setRestoredShellOrgId(m_script->restoredShellOrgId);
            m_model.setPhase(AppPhase::workspace);
        }
        co_return;
    }
    void scheduleShellSave() override
    {
        // find gives a null pointer when the model has no saved shell area, and the request is
        // then dropped.
        if (SavedShellArea* shell = m_model.areaRegistry().find<SavedShellArea>())
            shell->scheduleShellSave();
    }
    void resetSession() override
    {
        if (SavedShellArea* shell = m_model.areaRegistry().find<SavedShellArea>())
            shell->resetSession();
    }

private:
    AppModel& m_model;
    std::shared_ptr<NeighbourScript> m_script;
};

// The organisation administration's stand-in: records the follow-ups of a
// session load; a GitHub status reload goes to the real area when there is one.
class RecordingOrgAdmin final : public OrgAdminModelHooks {
public:
    RecordingOrgAdmin(AppModel& model, std::shared_ptr<NeighbourScript> script)
        : m_model(model)
        , m_script(std::move(script))
    { }

    // Links go to the real administration when the model has one.
    QCoro::Task<> handleDeepLink(QUrl url) override
    {
        // Without a real administration area the link is dropped and the task simply ends. Nothing
        // is logged in either case.
        if (OrganizationAdminArea* admin = m_model.areaRegistry().find<OrganizationAdminArea>()) {
            QCoro::Task<> handling = admin->handleDeepLink(std::move(url));
            co_await std::move(handling);
        }
    }
    QCoro::Task<> consumeIntegrationCallbacks() override
    {
        m_script->calls << QStringLiteral("callbacks");
        co_return;
    }
    QCoro::Task<bool> openPendingPushRoute() override
    {
        m_script->calls << QStringLiteral("pushRoute");
        // The answer is the same for every call; the script has no setting for it.
        co_return false;
    }
    QCoro::Task<> flushPushCleanupTombstone(quint64) override
    {
        m_script->calls << QStringLiteral("flushTombstone");
        co_return;
    }
    QCoro::Task<> refreshGitHubStatus(bool reportsErrors) override
    {
        // The reload is not logged, and without a real area it finishes at once without doing
        // anything.
        if (OrganizationAdminArea* admin = m_model.areaRegistry().find<OrganizationAdminArea>()) {
            QCoro::Task<> refresh = admin->refreshGitHubStatus(reportsErrors);
            co_await std::move(refresh);
        }
    }

private:
    AppModel& m_model;
    std::shared_ptr<NeighbourScript> m_script;
};

// Shared by the fixture's constructor, which serves this route, and deviceProofPreparations, which
// counts its requests, so the two cannot drift apart.
const QString sessionBindingRoute = QStringLiteral("/api/native/device-proof/session");
const QString enrolRoute = QStringLiteral("/api/native/device-proof/enroll");

} // namespace

// Signposts::shared() serves the whole process, so only one recorder should live at a time: the
// destructor of either would remove the sink and turn the intervals off for both.
PerfIntervalRecorder::PerfIntervalRecorder(std::shared_ptr<NeighbourScript> journal)
    : m_ended(std::make_shared<QList<std::pair<PerfInterval, QString>>>())
{
    Signposts::shared().setEnabled(true);
    // The sink captures the shared list and the journal, not the recorder itself, so what it
    // writes to stays alive for as long as the sink does. The third argument is ignored.
    Signposts::shared().setSink([ended = m_ended, journal](PerfInterval kind, const QString& id, qint64) {
        ended->append({ kind, id });
        if (journal)
            journal->calls << QStringLiteral("end:") + Signposts::kindName(kind) + QLatin1Char(':') + id;
    });
}

// The sink is removed before the intervals are turned off, so nothing is recorded from here on.
PerfIntervalRecorder::~PerfIntervalRecorder()
{
    Signposts::shared().setSink({});
    Signposts::shared().setEnabled(false);
}

QStringList PerfIntervalRecorder::ended(PerfInterval kind) const
{
    QStringList ids;
    for (const auto& [endedKind, id] : *m_ended) {
        if (endedKind == kind)
            ids << id;
    }
    return ids;
}

// Open intervals are not listed anywhere here, so this ends the interval and watches whether the
// sink recorded it. With 3 ended intervals, an open one makes the list 4 long; the extra entry is
// taken off again and the answer is true. If the list stays at 3, none was open. This relies on
// the sink running within end(). A journal still keeps its "end:" line.
bool PerfIntervalRecorder::takeOpen(PerfInterval kind, const QString& id)
{
    const qsizetype before = m_ended->size();
    Signposts::shared().end(kind, id);
    if (m_ended->size() == before)
        return false;
    m_ended->removeLast();
    return true;
}

QCoro::Task<> FakeEventCache::eraseAll()
{
    // Counts attempts, not successes: the number goes up before the hook runs and before a
    // scripted error is thrown.
    ++erasures;
    if (duringErase)
        co_await duringErase();
    if (eraseError)
        std::rethrow_exception(eraseError);
    co_return;
}

ModelFixture::ModelFixture()
{
    QVERIFY(service.start());
    // The service has to be started first, since the origin is built from its base URL. Account
    // names and defaults keys are derived from this origin later on.
    origin = *ServerOrigin::fromText(service.baseUrl().toString());
    service.route("GET", sessionBindingRoute,
        FakeReply::json(QJsonObject { { QStringLiteral("sessionBinding"), fixtureSessionBinding() } }));
    // Answers with the device id found in the request, so whichever device enrols gets its own id
    // confirmed.
    service.route("POST", enrolRoute, [](const RecordedRequest& request) {
        return FakeReply::json(
            QJsonObject { { QStringLiteral("deviceId"), request.json()[QStringLiteral("deviceId")].toString() },
                { QStringLiteral("thumbprint"), QStringLiteral("t") } });
    });
}

ModelFixture::~ModelFixture()
{
    // A task of a model already gone may still await a reply. Its exchange
    // keeps the transport, and so Qt's network thread, alive: left to itself
    // past the last test, that thread would outlive the application. So the
    // replies are cut off here (a task that answers with a new request sees
    // it cut off too). No event is processed: the world's routes may be gone.
    QNetworkAccessManager* manager = transport->manager();
    // Aborting a reply can resume the task that awaits it, and that task may send a new request at
    // once, so one pass is not enough. The limit of 16 keeps a task that retries on every failure
    // from holding the destructor forever.
    for (int round = 0; round < 16; ++round) {
        bool cut = false;
        for (QNetworkReply* reply : manager->findChildren<QNetworkReply*>(Qt::FindDirectChildrenOnly)) {
            // Finished replies can still be children of the manager. Skipping them lets a round
            // without running replies leave cut false and end the loop.
            if (reply->isRunning()) {
                reply->abort();
                cut = true;
            }
        }
        if (!cut)
            break;
    }
}

std::unique_ptr<AppModel> ModelFixture::makeModel(
    const std::function<void(AppModel::Inputs&)>& adjust, const std::function<void(AppModel&)>& first)
{
    AppModel::Inputs inputs;
    // These are shared pointers to the fixture's own stores, so a second model made from the same
    // fixture finds what the first one saved, as after a restart.
    inputs.defaults = defaults;
    inputs.credentialStore = credentials;
    inputs.eventCache = eventCache;
    inputs.networkSession = transport;
    inputs.isDemo = false;
    inputs.origin = origin;
    // A plain pointer into the fixture: the model must be gone before the fixture is.
    inputs.clock = &clock;
    inputs.arguments = QStringList { QStringLiteral("zelmor") };
    // An empty environment, so variables set on the machine that runs the tests do not reach the
    // model through its inputs.
    inputs.environment = QProcessEnvironment();
    const std::shared_ptr<FakeAuthRoutes> routes = auth;
    // Each model's factory adds to the fixture's one counter, so authClientsMade is the total over
    // all its models. The routes are shared in the same way, and their call log with them.
    int* made = &authClientsMade;
    inputs.makeAuthClient
        = [routes, made](const QUrl&, std::shared_ptr<HttpTransport>, std::shared_ptr<NativeDeviceProofProviding>) {
              ++*made;
              return routes;
          };
    // Runs after the fixture's values are filled in, so a test can replace any of them, and before
    // the model takes the inputs over.
    if (adjust)
        adjust(inputs);
    auto model = std::make_unique<AppModel>(std::move(inputs));
    // The stand-ins go first: the model and its areas find them before the real ones.
    if (fakeNeighbours) {
        AreaRegistry& areas = model->areaRegistry();
        areas.add<OrganisationModelHooks>(std::make_unique<RecordingOrganisation>(*model, neighbours));
        areas.add<SavedShellModelHooks>(std::make_unique<RecordingSavedShell>(*model, neighbours));
        areas.add<OrgAdminModelHooks>(std::make_unique<RecordingOrgAdmin>(*model, neighbours));
    }
    if (first)
        first(*model);
    installSessionAreas(*model);
    // The stored token arrives from the keychain's thread; tests look at the token box at once.
    QCoro::waitFor(model->storedTokenRead());
    return model;
}

std::unique_ptr<AppModel> ModelFixture::makeAppModel(
    const std::function<void(AppModel::Inputs&)>& adjust, const std::function<void(AppModel&)>& first)
{
    // The flag is switched off just for this one model and then put back to what it was, so later
    // makeModel calls behave as before. The test's own adjust and first still apply.
    const bool faked = std::exchange(fakeNeighbours, false);
    std::unique_ptr<AppModel> model = makeModel(adjust, first);
    fakeNeighbours = faked;
    return model;
}

// Uses the fixture's origin, so the name matches the one a model over this fixture is given.
// Without a user it names the unbound token's entry.
QString ModelFixture::bearerAccount(const std::optional<QString>& userId) const
{
    return bearerTokenAccountKey(origin, userId);
}

QMap<QString, QString> ModelFixture::storedTokens() const
{
    const QString deviceKeys = NativeDeviceProofIdentity::credentialAccountFor(origin, QString());
    QMap<QString, QString> tokens;
    const QMap<QString, QString> items = credentials->items();
    for (auto item = items.cbegin(); item != items.cend(); ++item) {
        // Device keys share the store with the bearer tokens. They are told apart by the start of
        // their account name, so tests can compare the tokens alone.
        if (!item.key().startsWith(deviceKeys))
            tokens.insert(item.key(), item.value());
    }
    return tokens;
}

QStringList ModelFixture::tokenLog() const
{
    // In a log entry the account name does not come first, so it is searched for with a colon in
    // front and not matched at the start, as storedTokens does with the keys.
    const QString deviceKeys = QLatin1Char(':') + NativeDeviceProofIdentity::credentialAccountFor(origin, QString());
    // Works on a copy: filtering leaves the store's own log complete.
    QStringList operations = credentials->log();
    operations.removeIf([&deviceKeys](const QString& operation) { return operation.contains(deviceKeys); });
    return operations;
}

// The identity object is gone when this returns. What remains is in the fixture's credentials and
// defaults, where a model made from them can find it.
void ModelFixture::enrolDevice()
{
    const NativeDeviceProofIdentity identity(origin, fixtureSessionBinding(), credentials);
    // The record is the session binding, a colon and the device id. The binding has to be the one
    // that the fake service hands out, which is why both come from fixtureSessionBinding.
    defaults->setValue(defaults_keys::deviceProofEnrolled(origin.string),
        fixtureSessionBinding() + QLatin1Char(':') + identity.deviceId());
}

qsizetype ModelFixture::deviceProofPreparations() const
{
    // Counts only the GET requests for the session binding, so an enrolment's POST does not add to
    // it.
    return service.requests("GET", sessionBindingRoute).size();
}

QString fixtureSessionBinding()
{
    // A fixed text of 64 letters "a", the same on every call, so separate models and enrolDevice
    // agree on it.
    return QString(64, QLatin1Char('a'));
}

void ModelFixture::storeToken(const QString& token, const std::optional<QString>& userId)
{
    credentials->save(token, bearerAccount(userId));
    // A bound token also needs its user recorded in the defaults. An unbound one leaves a user
    // recorded earlier as it is.
    if (userId)
        defaults->setValue(defaults_keys::credentialUser(origin.string), *userId);
}

QJsonObject userJson(const QString& id)
{
    // Only the id varies: users with different ids share one name and one email, so tests must
    // tell them apart by id.
    return QJsonObject { { QStringLiteral("id"), id }, { QStringLiteral("name"), QStringLiteral("Ada") },
        { QStringLiteral("email"), QStringLiteral("ada@example.com") } };
}

QJsonObject orgJson(const QString& id)
{
    // The id doubles as the slug and ends the name: "o1" gives the name "Org o1" and the slug
    // "o1".
    return QJsonObject { { QStringLiteral("id"), id }, { QStringLiteral("name"), QStringLiteral("Org ") + id },
        { QStringLiteral("slug"), id }, { QStringLiteral("createdAt"), 1700000000000.0 } };
}

QJsonObject meJson(const QString& userId, const QStringList& orgIds)
{
    // Keeps the order of orgIds, duplicates included. An empty list gives an empty "orgs" array,
    // not a missing field.
    QJsonArray orgs;
    for (const QString& id : orgIds)
        orgs.append(orgJson(id));
    return QJsonObject { { QStringLiteral("user"), userJson(userId) }, { QStringLiteral("orgs"), orgs } };
}

void finish(QCoro::Task<> task)
{
    // Other pending events and tasks can run while this waits, so the state a test looks at
    // afterwards may hold more than this task's own effects.
    QCoro::waitFor(std::move(task));
}

} // namespace zelmor::test
