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

// What the worktrees area needs of the rest of the app: the session it runs
// in, the published worktree fields it writes, and its neighbours' chats and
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

    // The published worktree fields.
    virtual QList<Worktree> worktrees() const = 0;
    virtual std::optional<Worktree> selectedWorktree() const = 0;
    virtual qint64 sidebarEnrichmentGeneration() const = 0;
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
