#pragma once

#include "models/Chat.h"
#include "models/WorkerInfo.h"
#include "models/Worktree.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace zelmor {

class APIClient;
class WorktreesState;

// What the worktrees area needs of the rest of the app: the session it runs
// in, the session's worktree state behind its published fields, and its neighbours' chats and
// workers. Lives on the GUI thread.
class WorktreesPorts {
public:
    virtual ~WorktreesPorts() = default;

    // The session epoch; an answer that arrives after it moved on changes nothing.
    virtual quint64 epoch() const = 0;
    virtual bool isDemo() const = 0;
    // The REST client current now; a request keeps the client it began on.
    virtual std::shared_ptr<const APIClient> api() const = 0;
    // Shows a new notice with that text.
    virtual void showNotice(const QString& message) = 0;

    // The session's worktree state, where the published fields' values live
    // (replaced whole when a session ends), and the selected chat.
    virtual const WorktreesState& state() const = 0;
    virtual const std::optional<Chat>& selectedChat() const = 0;
    virtual void publishRenamingWorktreeID(std::optional<QString> worktreeId) = 0;
    virtual void publishSelectedWorktree(std::optional<Worktree> worktree) = 0;
    // Merges an authoritative worktree into the list and the selection.
    virtual void upsertWorktree(const Worktree& worktree) = 0;

    // The neighbours: the chats of a worktree, the selected chat and the workers.
    virtual QList<Chat> chatsOfWorktree(const QString& worktreeId) const = 0;
    virtual void publishSelectedChat(std::optional<Chat> chat) = 0;
    virtual std::optional<WorkerInfo> worktreeWorker(const Worktree& worktree) const = 0;
};

} // namespace zelmor
