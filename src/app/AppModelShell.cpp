/*
 * Gives the shell its entry points into the model: creating an organisation, following deep links,
 * opening and closing settings, and recording navigation. The free functions accept a null model
 * and then do nothing, while ShellNavigator needs a live one when constructed. Creating an
 * organisation runs through the model's notice wrapper and then reloads the session. The navigator
 * listens for selection changes and asks the workspace area to record them, and it hands a
 * recorded place back to that area to restore.
 */
#include "app/AppModelShell.h"

#include "app/OrgAdminModelHooks.h"
#include "app/WorkspaceModelHooks.h"
#include "app/WorktreesModelHooks.h"
#include "networking/APIClient.h"
#include "networking/SessionEpochBox.h"

#include <QSet>
#include <QTimer>

#include <algorithm>

namespace zelmor {

namespace {

// Models with a creation under way.
QSet<const AppModel*>& creatingModels()
{
    // The pointers serve as keys and are never dereferenced, so one model's creation does not
    // block another's.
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

} // namespace

bool isCreatingOrganization(const AppModel* model)
{
    return creatingModels().contains(model);
}

QCoro::Task<> createOrganization(AppModel* model, QString name)
{
    const QString trimmed = name.trimmed();
    // The last test ignores a second request while the first is running.
    if (!model || trimmed.isEmpty() || isCreatingOrganization(model))
        co_return;
    const AppModel* key = model;
    creatingModels().insert(key);
    const QPointer<AppModel> self(model);
    const quint64 epoch = model->epochBox()->read();
    // performWithNotice returns normally even after a failure, so this shared flag is what tells
    // whether the organisation was created.
    const auto created = std::make_shared<bool>(false);
    std::function<QCoro::Task<>()> operation
        = [self, trimmed, created] { return createOrganizationRequest(self, trimmed, created); };
    // The request itself raises no busy flag; the reload after it does.
    QCoro::Task<> wrapped = model->performWithNotice(false, std::move(operation));
    co_await std::move(wrapped);
    // Comes before the check that the model is alive. Otherwise a destroyed model would leave its
    // address in the set, and a later model at that address could not create anything.
    creatingModels().remove(key);
    // A refused credential has ended the session and advanced the epoch, so nothing is reloaded
    // then.
    if (!self || !*created || self->epochBox()->read() != epoch)
        co_return;
    QCoro::Task<> reload = self->bootstrap(epoch, false);
    co_await std::move(reload);
}

QCoro::Task<> handleDeepLink(AppModel* model, QUrl url)
{
    OrgAdminModelHooks* admin = model ? model->areaRegistry().find<OrgAdminModelHooks>() : nullptr;
    if (!admin)
        co_return;
    QCoro::Task<> handling = admin->handleDeepLink(std::move(url));
    co_await std::move(handling);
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
    // The worktrees area is optional. Without it, only section changes are recorded.
    if (WorktreesModelHooks* worktrees = model->areaRegistry().find<WorktreesModelHooks>()) {
        connect(worktrees, &WorktreesModelHooks::selectedWorktreeChanged, this, &ShellNavigator::scheduleRecord);
        connect(worktrees, &WorktreesModelHooks::selectedChatChanged, this, &ShellNavigator::scheduleRecord);
    }
}

// Selection changes outside the workspace phase leave no record.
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
