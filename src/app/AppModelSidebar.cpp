// The model's operations behind the task lists: rename mode, archive, restore
// and the repository order.

#include "app/AppModel.h"
#include "app/ModelAccess.h"
#include "app/ModelErrors.h"
#include "networking/APIClient.h"

#include <QPointer>

namespace zelmor {

namespace {

// Replaces the worktree with the same id in the list; false when absent.
bool replaceWorktree(QList<Worktree>& list, const Worktree& worktree)
{
    for (Worktree& entry : list) {
        if (entry.id == worktree.id) {
            entry = worktree;
            return true;
        }
    }
    return false;
}

// Writes `worktree` into the list and the selection of the model.
void writeWorktree(AppModel& model, const Worktree& worktree)
{
    WorktreesArea& area = ModelAccess::worktrees(model);
    QList<Worktree> list = area.worktrees();
    if (replaceWorktree(list, worktree))
        area.worktrees.set(std::move(list));
    if (area.selectedWorktree() && area.selectedWorktree()->id == worktree.id)
        area.selectedWorktree.set(worktree);
}

// Sends the repository order; a rejected order keeps what is shown until the
// organisation's next load brings the service's order.
QCoro::Task<> saveRepositoryOrder(std::shared_ptr<const APIClient> api, QString orgId, QList<QString> ids)
{
    try {
        co_await api->reorderRepos(orgId, ids);
    } catch (...) { }
}

// Sends a change already shown in the list: the service's answer replaces
// it; a failure puts back what was there before (`token`) with a notice led
// by `failurePrefix`.
QCoro::Task<> sendWorktreeChange(QPointer<AppModel> model, quint64 token, QString worktreeId,
    QCoro::Task<WorktreeMutationResponse> request, QString failurePrefix)
{
    try {
        WorktreeMutationResponse reply = co_await std::move(request);
        if (model)
            model->upsertWorktree(reply.worktree);
    } catch (...) {
        if (model && !isCancellationError(std::current_exception())) {
            model->rollbackOptimisticWorktreeWrite(token, worktreeId);
            ModelAccess::signIn(*model).notice.set(
                AppNotice::make(failurePrefix + localizedDescription(std::current_exception())));
        }
    }
}

} // namespace

void AppModel::setRenamingWorktreeID(std::optional<QString> worktreeId)
{
    m_scope->worktrees.renamingWorktreeID.set(std::move(worktreeId));
}

void AppModel::dismissArchivedToast(const QString& worktreeId)
{
    const std::optional<Worktree>& shown = m_scope->worktrees.archivedToast();
    if (shown && shown->id == worktreeId)
        m_scope->worktrees.archivedToast.set(std::nullopt);
}

void AppModel::setSelectedWorktree(std::optional<Worktree> worktree)
{
    m_scope->worktrees.selectedWorktree.set(std::move(worktree));
}

void AppModel::setSelectedChat(std::optional<Chat> chat)
{
    m_scope->chats.selectedChat.set(std::move(chat));
}

QString AppModel::listMemoKey(const Worktree& worktree) const
{
    return worktree.id + QLatin1Char('|') + QString::number(sidebarEnrichmentGeneration());
}

bool AppModel::canArchive(const Worktree& worktree) const
{
    if (pendingTaskWorktreeIDs().contains(worktree.id) || worktree.status == WorktreeStatus::archived)
        return false;
    const QList<Chat> chats = chatsByWorktree().value(worktree.id);
    return std::none_of(chats.begin(), chats.end(), [](const Chat& chat) { return chat.hasActiveRun(); });
}

QCoro::Task<bool> AppModel::archiveWorktree(Worktree worktree)
{
    if (!canArchive(worktree))
        co_return false;
    QPointer<AppModel> self = this;
    Worktree archived = worktree;
    archived.status = WorktreeStatus::archived;
    archived.archivedAt = qint64(nowSeconds() * 1000);
    const quint64 token = beginOptimisticWorktreeWrite(worktree);
    writeWorktree(*this, archived);
    if (selectedWorktree() && selectedWorktree()->id == worktree.id)
        ModelAccess::worktrees(*this).selectedWorktree.set(std::nullopt);
    if (m_isDemo || !m_api)
        co_return true;
    // The client lives as long as its request, whatever the model does meanwhile.
    const std::shared_ptr<const APIClient> api = m_api;
    QCoro::Task<> sending = sendWorktreeChange(
        self, token, worktree.id, api->archiveWorktree(worktree.id), QStringLiteral("Could not archive the task: "));
    co_await std::move(sending);
    co_return true;
}

QCoro::Task<bool> AppModel::restoreWorktree(Worktree worktree)
{
    QPointer<AppModel> self = this;
    Worktree restored = worktree;
    restored.status = WorktreeStatus::ready;
    restored.archivedAt.reset();
    const quint64 token = beginOptimisticWorktreeWrite(worktree);
    writeWorktree(*this, restored);
    if (m_isDemo || !m_api)
        co_return true;
    // The client lives as long as its request, whatever the model does meanwhile.
    const std::shared_ptr<const APIClient> api = m_api;
    QCoro::Task<> sending = sendWorktreeChange(
        self, token, worktree.id, api->restoreWorktree(worktree.id), QStringLiteral("Could not restore the task: "));
    co_await std::move(sending);
    co_return true;
}

void AppModel::moveRepository(int from, int to)
{
    OrganisationArea& organisation = m_scope->organisation;
    const QList<Repo> current = organisation.repos();
    const int count = int(current.size());
    if (from < 0 || to < 0 || from >= count || to >= count || from == to)
        return;
    QList<Repo> moved = current;
    moved.move(from, to);
    organisation.repos.set(moved);
    if (!organisation.selectedOrg() || m_isDemo || !m_api)
        return;
    QList<QString> ids;
    for (const Repo& repo : moved)
        ids.append(repo.id);
    const std::shared_ptr<const APIClient> api = m_api;
    const QString orgId = organisation.selectedOrg()->id;
    runDetached(saveRepositoryOrder(api, orgId, ids), "repository order");
}

} // namespace zelmor
