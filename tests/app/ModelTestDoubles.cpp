#include "ModelTestDoubles.h"

#include "app/DeviceProofSession.h"
#include "app/ModelAccess.h"
#include "app/ModelDefaultsKeys.h"
#include "auth/CredentialStore.h"
#include "features/SessionAreas.h"
#include "features/chats/ChatHistoryArea.h"
#include "features/chats/ChatsArea.h"
#include "features/composer/ComposerDraftsArea.h"
#include "features/files/AppModelFilesPort.h"
#include "features/files/FileViewsArea.h"
#include "features/localworker/LocalFeedArea.h"
#include "features/organisation/OrganisationArea.h"
#include "features/organisation/RealtimeArea.h"
#include "features/workspace/AppModelWorkspacePorts.h"
#include "features/workspace/SavedShellArea.h"
#include "features/workspace/WorkspaceArea.h"
#include "features/worktrees/WorktreesArea.h"

#include <QCoro/QCoroTimer>
#include <QTest>

namespace zelmor::test {

QCoro::Task<SignInResult> FakeAuthRoutes::signIn(QString email, QString password)
{
    calls << QStringLiteral("signIn:") + email;
    if (duringSignIn)
        co_await duringSignIn();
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
    calls << QStringLiteral("verify:") + code + (backup ? QStringLiteral(":backup") : QString());
    co_return twoFactorToken;
}

QCoro::Task<> FakeAuthRoutes::signOut(QString token, std::optional<QString> deviceToken)
{
    calls << QStringLiteral("signOut:") + token + QLatin1Char(':') + deviceToken.value_or(QStringLiteral("-"));
    if (signOutError)
        std::rethrow_exception(signOutError);
    co_return;
}

void RecordingAreas::seedDemoState(AppModel* model)
{
    calls << QStringLiteral("seedDemo");
    ModelAccess::signIn(*model).phase.set(AppPhase::workspace);
}

QCoro::Task<> RecordingAreas::restoreCachedShell(AppModel* model, quint64 epoch)
{
    calls << QStringLiteral("restore:%1").arg(epoch);
    if (restoredShellOrgId && model->eventCache()) {
        model->area<OrganisationArea>().setRestoredShellOrgId(restoredShellOrgId);
        ModelAccess::signIn(*model).phase.set(AppPhase::workspace);
    }
    co_return;
}

QCoro::Task<bool> RecordingAreas::prepareDeviceProof(AppModel* model, QUuid)
{
    calls << QStringLiteral("prepare");
    if (prepareDuration.count() > 0)
        co_await QCoro::sleepFor(prepareDuration);
    if (prepareError)
        std::rethrow_exception(prepareError);
    if (installIdentity)
        model->deviceProofs().installDeviceProof(std::make_shared<NativeDeviceProofIdentity>(
            model->origin(), QString(64, QLatin1Char('a')), model->keychain()));
    co_return prepareReady;
}

QCoro::Task<OrgShellLoad> RecordingAreas::fetchOrgShell(
    std::shared_ptr<const APIClient>, QString orgId, QStringList, CancellationToken)
{
    calls << QStringLiteral("prefetch:") + orgId;
    co_return OrgShellLoad {};
}

QCoro::Task<bool> RecordingAreas::selectOrg(
    AppModel* model, Org org, quint64, bool, std::shared_ptr<OrgShellPrefetch> prefetch)
{
    calls << QStringLiteral("select:") + org.id + (prefetch ? QStringLiteral("+prefetch") : QString());
    lastPrefetch = prefetch;
    model->area<OrganisationArea>().setSelectedOrg(org);
    co_return shellLoads;
}

QCoro::Task<bool> RecordingAreas::refreshOrgShell(
    AppModel*, Org org, quint64, std::shared_ptr<OrgShellPrefetch> prefetch)
{
    calls << QStringLiteral("refresh:") + org.id + (prefetch ? QStringLiteral("+prefetch") : QString());
    lastPrefetch = prefetch;
    co_return shellLoads;
}

QCoro::Task<> RecordingAreas::consumeIntegrationCallbacks(AppModel*)
{
    calls << QStringLiteral("callbacks");
    co_return;
}

QCoro::Task<> RecordingAreas::openPendingPushRoute(AppModel*)
{
    calls << QStringLiteral("pushRoute");
    co_return;
}

QCoro::Task<> RecordingAreas::flushPushCleanupTombstone(AppModel*, quint64)
{
    calls << QStringLiteral("flushTombstone");
    co_return;
}

void RecordingAreas::beginPerfInterval(int kind, const QString& id)
{
    calls << QStringLiteral("begin:%1:%2").arg(kind).arg(id);
}

void RecordingAreas::endPerfInterval(int kind, const QString& id)
{
    calls << QStringLiteral("end:%1:%2").arg(kind).arg(id);
}

QCoro::Task<> FakeEventCache::eraseAll()
{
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
    origin = *ServerOrigin::fromText(service.baseUrl().toString());
}

std::unique_ptr<AppModel> ModelFixture::makeModel(
    const std::function<void(AppModel::Inputs&)>& adjust, const std::function<void(AppModel&)>& first)
{
    AppModel::Inputs inputs;
    inputs.defaults = defaults;
    inputs.credentialStore = credentials;
    inputs.eventCache = eventCache;
    inputs.networkSession = transport;
    inputs.isDemo = false;
    inputs.origin = origin;
    inputs.clock = &clock;
    inputs.areas = areas;
    inputs.arguments = QStringList { QStringLiteral("zelmor") };
    inputs.environment = QProcessEnvironment();
    const std::shared_ptr<FakeAuthRoutes> routes = auth;
    int* made = &authClientsMade;
    inputs.makeAuthClient
        = [routes, made](const QUrl&, std::shared_ptr<HttpTransport>, std::shared_ptr<NativeDeviceProofProviding>) {
              ++*made;
              return routes;
          };
    if (adjust)
        adjust(inputs);
    auto model = std::make_unique<AppModel>(std::move(inputs));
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
    return makeModel(
        [&adjust](AppModel::Inputs& inputs) {
            inputs.areas = nullptr;
            if (adjust)
                adjust(inputs);
        },
        first);
}

QString ModelFixture::bearerAccount(const std::optional<QString>& userId) const
{
    return bearerTokenAccountKey(origin, userId);
}

void ModelFixture::storeToken(const QString& token, const std::optional<QString>& userId)
{
    credentials->save(token, bearerAccount(userId));
    if (userId)
        defaults->setValue(defaults_keys::credentialUser(origin.string), *userId);
}

QJsonObject userJson(const QString& id)
{
    return QJsonObject { { QStringLiteral("id"), id }, { QStringLiteral("name"), QStringLiteral("Ada") },
        { QStringLiteral("email"), QStringLiteral("ada@example.com") } };
}

QJsonObject orgJson(const QString& id)
{
    return QJsonObject { { QStringLiteral("id"), id }, { QStringLiteral("name"), QStringLiteral("Org ") + id },
        { QStringLiteral("slug"), id }, { QStringLiteral("createdAt"), 1700000000000.0 } };
}

QJsonObject meJson(const QString& userId, const QStringList& orgIds)
{
    QJsonArray orgs;
    for (const QString& id : orgIds)
        orgs.append(orgJson(id));
    return QJsonObject { { QStringLiteral("user"), userJson(userId) }, { QStringLiteral("orgs"), orgs } };
}

void finish(QCoro::Task<> task)
{
    QCoro::waitFor(std::move(task));
}

} // namespace zelmor::test
