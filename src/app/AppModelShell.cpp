#include "app/AppModelShell.h"

#include "app/OrgAdminModelHooks.h"
#include "app/PendingRoutesArea.h"
#include "app/WorkspaceModelHooks.h"
#include "app/WorktreesModelHooks.h"
#include "networking/APIClient.h"
#include "networking/SessionEpochBox.h"
#include "networking/TokenBox.h"

#include <QSet>
#include <QTimer>

#include <algorithm>

namespace zelmor {

namespace {

// Models with a creation under way.
QSet<const AppModel*>& creatingModels()
{
    static QSet<const AppModel*> models;
    return models;
}

QCoro::Task<> createOrganizationRequest(QPointer<AppModel> model, QString name, std::shared_ptr<bool> created)
{
    if (!model)
        co_return;
    const std::shared_ptr<const APIClient> api = model->api();
    QCoro::Task<OrgResponse> request = api->createOrg(name);
    co_await std::move(request);
    *created = true;
}

bool hasStoredToken(const AppModel& model)
{
    return model.tokenBox() && model.tokenBox()->read().has_value();
}

} // namespace

bool isCreatingOrganization(const AppModel* model)
{
    return creatingModels().contains(model);
}

QCoro::Task<> createOrganization(AppModel* model, QString name)
{
    const QString trimmed = name.trimmed();
    if (!model || trimmed.isEmpty() || isCreatingOrganization(model))
        co_return;
    const AppModel* key = model;
    creatingModels().insert(key);
    const QPointer<AppModel> self(model);
    const quint64 epoch = model->epochBox()->read();
    const auto created = std::make_shared<bool>(false);
    std::function<QCoro::Task<>()> operation
        = [self, trimmed, created] { return createOrganizationRequest(self, trimmed, created); };
    // The request itself raises no busy flag; the reload after it does.
    QCoro::Task<> wrapped = model->performWithNotice(false, std::move(operation));
    co_await std::move(wrapped);
    creatingModels().remove(key);
    if (!self || !*created || self->epochBox()->read() != epoch)
        co_return;
    QCoro::Task<> reload = self->bootstrap(epoch, false);
    co_await std::move(reload);
}

QCoro::Task<> handleDeepLink(AppModel* model, QUrl url)
{
    if (!model)
        co_return;
    const auto route = DeepLinkRoute::parse(url, model->origin().url);
    if (!route) {
        model->setNoticeMessage(shell_texts::untrustedLink);
        co_return;
    }
    const bool signedIn = hasStoredToken(*model);
    QString waitText;
    switch (route->kind) {
    case DeepLinkRoute::Kind::github:
        model->pendingRoutes().gitHubCallback = PendingCallback { QString(), route->result, route->orgId };
        waitText = shell_texts::signInForGitHub;
        break;
    case DeepLinkRoute::Kind::linear:
        model->pendingRoutes().linearCallback = PendingCallback { QString(), route->result, route->orgId };
        waitText = shell_texts::signInForLinear;
        break;
    case DeepLinkRoute::Kind::channel: {
        model->pendingRoutes().channelCallback = PendingCallback { route->provider, route->result, route->orgId };
        QString provider = route->provider;
        if (provider == QLatin1String("slack"))
            provider = QStringLiteral("Slack");
        else if (provider == QLatin1String("teams"))
            provider = QStringLiteral("Microsoft Teams");
        else if (!provider.isEmpty())
            provider[0] = provider.at(0).toUpper();
        waitText = QStringLiteral("Sign in to finish connecting %1.").arg(provider);
        break;
    }
    case DeepLinkRoute::Kind::channelLink:
        // Linking a chat account waits for the user's confirmation in the
        // settings screen; the link alone never links it.
        model->pendingRoutes().channelLinkToken = route->token;
        waitText = shell_texts::signInForChatLink;
        break;
    case DeepLinkRoute::Kind::organization:
        model->pendingRoutes().organizationRoute
            = QStringList { route->id, QString::number(int(route->destination.kind)), route->destination.worktreeId };
        waitText = shell_texts::signInForOrganization;
        break;
    case DeepLinkRoute::Kind::invite:
        model->pendingRoutes().pendingInviteToken.set(route->token);
        if (!signedIn)
            model->showDeepLinkNotice(shell_texts::signInForInvite);
        co_return;
    }
    if (model->phase() == AppPhase::workspace) {
        if (OrgAdminModelHooks* admin = model->areaRegistry().find<OrgAdminModelHooks>()) {
            QCoro::Task<> consume = admin->consumeIntegrationCallbacks();
            co_await std::move(consume);
        }
    } else if (!signedIn) {
        model->showDeepLinkNotice(waitText);
    }
}

void openSettings(AppModel* model)
{
    if (model)
        model->area<WorkspaceModelHooks>().openSettings();
}

void closeSettings(AppModel* model)
{
    if (model)
        model->area<WorkspaceModelHooks>().closeSettings();
}

void toggleSettings(AppModel* model)
{
    if (model)
        model->area<WorkspaceModelHooks>().toggleSettings();
}

ShellNavigator::ShellNavigator(AppModel* model, QObject* parent)
    : QObject(parent)
    , m_model(model)
    , m_history(&model->area<WorkspaceModelHooks>().navigationHistory())
{
    m_history->setNavigator(this);
    connect(&model->area<WorkspaceModelHooks>(), &WorkspaceModelHooks::selectedSectionChanged, this,
        &ShellNavigator::scheduleRecord);
    if (WorktreesModelHooks* worktrees = model->areaRegistry().find<WorktreesModelHooks>()) {
        connect(worktrees, &WorktreesModelHooks::selectedWorktreeChanged, this, &ShellNavigator::scheduleRecord);
        connect(worktrees, &WorktreesModelHooks::selectedChatChanged, this, &ShellNavigator::scheduleRecord);
    }
}

void ShellNavigator::scheduleRecord()
{
    // The model coalesces the records of one turn of the event loop.
    if (m_model && m_model->phase() == AppPhase::workspace)
        scheduleNavigationRecordOn(m_model->areaRegistry().find<WorkspaceModelHooks>());
}

QCoro::Task<> ShellNavigator::navigateToLocation(ZelmorLocation location)
{
    // The workspace frame restores the place: it selects the worktree and
    // opens the chat the way a click would.
    if (AppModel* model = m_model.data()) {
        QCoro::Task<> navigation = model->area<WorkspaceModelHooks>().navigateToLocation(std::move(location));
        co_await std::move(navigation);
    }
}

} // namespace zelmor
