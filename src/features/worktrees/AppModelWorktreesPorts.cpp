/*
 * Passes the worktrees area's calls on to the application model, held through a QPointer that
 * turns null when the model is destroyed. Most methods check that pointer and otherwise do nothing
 * or return a neutral value such as epoch 0 or an empty list. The two that return references have
 * no such fallback and need a living model. Published state is reached through ModelAccess.
 */
#include "features/worktrees/AppModelWorktreesPorts.h"

#include "app/AppModel.h"
#include "app/ModelAccess.h"
#include "app/SessionScope.h"
#include "app/WorktreesState.h"
#include "features/chats/ChatsArea.h"
#include "features/worktrees/WorktreesArea.h"
#include "networking/SessionEpochBox.h"

namespace zelmor {

AppModelWorktreesPorts::AppModelWorktreesPorts(AppModel* model)
    : m_model(model)
{ }

quint64 AppModelWorktreesPorts::epoch() const
{
    // With the model gone this gives 0, so a nonzero epoch captured before an await no longer
    // matches.
    return m_model ? m_model->epochBox()->read() : 0;
}

bool AppModelWorktreesPorts::isDemo() const
{
    return m_model && m_model->isDemo();
}

std::shared_ptr<const APIClient> AppModelWorktreesPorts::api() const
{
    return m_model ? m_model->api() : nullptr;
}

void AppModelWorktreesPorts::showNotice(const QString& message)
{
    if (m_model)
        m_model->setNoticeMessage(message);
}

const WorktreesState& AppModelWorktreesPorts::state() const
{
    // The model owns the area, so it outlives every call.
    return ModelAccess::worktrees(*m_model);
}

const std::optional<Chat>& AppModelWorktreesPorts::selectedChat() const
{
    // A reference into the model's own state, so copy it before any step that may publish another
    // selection.
    return ModelAccess::chats(*m_model).selectedChat();
}

void AppModelWorktreesPorts::publishRenamingWorktreeID(std::optional<QString> worktreeId)
{
    if (m_model)
        ModelAccess::worktrees(*m_model).renamingWorktreeID.set(std::move(worktreeId));
}

void AppModelWorktreesPorts::publishSelectedWorktree(std::optional<Worktree> worktree)
{
    if (m_model)
        ModelAccess::worktrees(*m_model).selectedWorktree.set(std::move(worktree));
}

void AppModelWorktreesPorts::upsertWorktree(const Worktree& worktree)
{
    if (m_model)
        m_model->upsertWorktree(worktree);
}

QList<Chat> AppModelWorktreesPorts::chatsOfWorktree(const QString& worktreeId) const
{
    // A worktree missing from the map also gives an empty list, like one without chats.
    return m_model ? m_model->area<ChatsArea>().chatsByWorktree().value(worktreeId) : QList<Chat>();
}

void AppModelWorktreesPorts::publishSelectedChat(std::optional<Chat> chat)
{
    if (m_model)
        ModelAccess::chats(*m_model).selectedChat.set(std::move(chat));
}

std::optional<WorkerInfo> AppModelWorktreesPorts::worktreeWorker(const Worktree& worktree) const
{
    return m_model ? m_model->worktreeWorker(worktree) : std::nullopt;
}

std::unique_ptr<WorktreesArea> makeWorktreesArea(AppModel& model)
{
    // The area owns its ports, and they point back without owning.
    return std::make_unique<WorktreesArea>(std::make_unique<AppModelWorktreesPorts>(&model));
}

} // namespace zelmor
