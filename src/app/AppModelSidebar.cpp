// The model's operations behind the task lists: selection, rename, archive,
// restore, repository order and the per-task enrichment.

#include "app/AppModel.h"
#include "app/ModelAccess.h"
#include "app/ModelErrors.h"
#include "app/SidebarArea.h"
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

std::optional<Worktree> currentWorktree(AppModel& model, const QString& id)
{
    for (const Worktree& entry : model.worktrees()) {
        if (entry.id == id)
            return entry;
    }
    return std::nullopt;
}

// Sends the repository order; a rejected order keeps what is shown until the
// organisation's next load brings the service's order.
QCoro::Task<> saveRepositoryOrder(std::shared_ptr<const APIClient> api, QString orgId, QList<QString> ids)
{
    try {
        co_await api->reorderRepos(orgId, ids);
    } catch (...) { }
}

} // namespace

const std::optional<QString>& AppModel::renamingWorktreeID() const
{
    return m_scope->sidebar.renamingWorktreeID();
}

void AppModel::setRenamingWorktreeID(std::optional<QString> worktreeId)
{
    m_scope->sidebar.renamingWorktreeID.set(std::move(worktreeId));
}

const QSet<QString>& AppModel::unreadChatIds() const
{
    return m_scope->sidebar.unreadChatIds();
}

const QSet<QString>& AppModel::pendingTaskWorktreeIDs() const
{
    return m_scope->sidebar.pendingTaskWorktreeIDs();
}

const int& AppModel::sidebarEnrichmentGeneration() const
{
    return m_scope->sidebar.sidebarEnrichmentGeneration();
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

QCoro::Task<> AppModel::selectWorktree(Worktree worktree)
{
    QPointer<SidebarArea> sidebar = &m_scope->sidebar;
    QPointer<WorktreesArea> worktrees = &m_scope->worktrees;
    const quint64 request = ++sidebar->selectionRequest;
    setSelectedSection(PrimarySection::worktrees);
    worktrees->selectedWorktree.set(worktree);
    ChatsArea& chats = m_scope->chats;
    if (chats.selectedChat() && chats.selectedChat()->worktreeId != worktree.id)
        chats.selectedChat.set(std::nullopt);
    scheduleNavigationRecord();
    if (m_isDemo || sidebar->pendingTaskWorktreeIDs().contains(worktree.id) || !m_api)
        co_return;
    const std::shared_ptr<const APIClient> api = m_api;
    try {
        WorktreeDetailResponse detail = co_await api->fetchWorktreeDetail(worktree.id);
        if (!sidebar || !worktrees || sidebar->selectionRequest != request)
            co_return;
        if (worktrees->selectedWorktree() && worktrees->selectedWorktree()->id == worktree.id)
            upsertWorktree(detail.worktree);
    } catch (...) {
        // The row keeps what the list holds; a failed detail load changes nothing shown.
    }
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
    const std::shared_ptr<const APIClient> api = m_api;
    try {
        WorktreeMutationResponse reply = co_await api->archiveWorktree(worktree.id);
        if (self)
            self->upsertWorktree(reply.worktree);
    } catch (...) {
        if (self && !isCancellationError(std::current_exception())) {
            self->rollbackOptimisticWorktreeWrite(token, worktree.id);
            ModelAccess::signIn(*self).notice.set(AppNotice::make(
                QStringLiteral("Could not archive the task: ") + localizedDescription(std::current_exception())));
        }
    }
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
    const std::shared_ptr<const APIClient> api = m_api;
    try {
        WorktreeMutationResponse reply = co_await api->restoreWorktree(worktree.id);
        if (self)
            self->upsertWorktree(reply.worktree);
    } catch (...) {
        if (self && !isCancellationError(std::current_exception())) {
            self->rollbackOptimisticWorktreeWrite(token, worktree.id);
            ModelAccess::signIn(*self).notice.set(AppNotice::make(
                QStringLiteral("Could not restore the task: ") + localizedDescription(std::current_exception())));
        }
    }
    co_return true;
}

QCoro::Task<> AppModel::renameWorktree(Worktree worktree, QString proposedName)
{
    setRenamingWorktreeID(std::nullopt);
    const QString name = proposedName.trimmed();
    if (name.isEmpty() || name == worktree.name)
        co_return;
    QPointer<AppModel> self = this;
    Worktree renamed = worktree;
    renamed.name = name;
    writeWorktree(*this, renamed);
    if (m_isDemo || !m_api)
        co_return;
    const std::shared_ptr<const APIClient> api = m_api;
    try {
        WorktreeMutationResponse reply = co_await api->renameWorktree(worktree.id, name);
        if (self)
            self->upsertWorktree(reply.worktree);
    } catch (...) {
        if (!self || isCancellationError(std::current_exception()))
            co_return;
        const std::optional<Worktree> shown = currentWorktree(*self, worktree.id);
        if (shown && shown->name == name)
            writeWorktree(*self, worktree);
        ModelAccess::signIn(*self).notice.set(AppNotice::make(
            QStringLiteral("Could not rename the task: ") + localizedDescription(std::current_exception())));
    }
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
    saveRepositoryOrder(api, orgId, ids);
}

QCoro::Task<> AppModel::enrichSidebarWorktree(Worktree worktree)
{
    QPointer<SidebarArea> sidebar = &m_scope->sidebar;
    if (sidebar->pendingTaskWorktreeIDs().contains(worktree.id))
        co_return;
    const int generation = sidebar->sidebarEnrichmentGeneration();
    if (sidebar->enrichedGeneration.value(worktree.id, -1) == generation)
        co_return;
    sidebar->enrichedGeneration.insert(worktree.id, generation);
    if (m_isDemo || !m_api)
        co_return;
    QPointer<AppModel> self = this;
    const std::shared_ptr<const APIClient> api = m_api;
    try {
        WorktreeDetailResponse detail = co_await api->fetchWorktreeDetail(worktree.id);
        if (self && sidebar)
            self->upsertWorktree(detail.worktree);
    } catch (...) {
        // The row keeps what it shows; the next generation tries again.
    }
}

} // namespace zelmor
