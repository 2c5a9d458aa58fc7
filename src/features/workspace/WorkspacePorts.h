#pragma once

// What the workspace frame needs of the session core: the selection it
// shows in the worktrees section, the selection operations a place of the
// history is restored with, and the saved shell that follows the history.

#include "models/Chat.h"
#include "models/Worktree.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace zelmor {

class WorkspacePorts {
public:
    virtual ~WorkspacePorts() = default;

    virtual std::optional<Worktree> selectedWorktree() const = 0;
    virtual std::optional<Chat> selectedChat() const = 0;
    virtual QList<Worktree> worktrees() const = 0;
    virtual QList<Chat> worktreeChats(const QString& worktreeId) const = 0;

    // A navigation record was made: the saved shell follows it (debounced).
    virtual void scheduleShellSave() = 0;
    // No worktree and no chat stays selected (a section shows alone).
    virtual void clearSelection() = 0;
    virtual QCoro::Task<> selectWorktree(Worktree worktree) = 0;
    virtual QCoro::Task<> selectChat(Chat chat) = 0;
    // The conversation comes to the front of the selected worktree's tabs.
    virtual void putConversationInFront() = 0;
};

} // namespace zelmor
