#pragma once

// What the pull-request editors and their views need of their neighbours:
// the session's scope (origin, user, organisation), the REST client and the
// defaults store, the selection, the worktree's worker and chats, and the
// few model operations the status rows call.

#include "features/pullrequests/PrEditor.h"
#include "models/WorkerInfo.h"
#include "models/Worktree.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace zelmor {

class APIClient;
class DefaultsStore;

class PullRequestsPorts : public PrAgentServices {
public:
    QString origin() const { return originString(); }
    virtual QString originString() const = 0;
    virtual std::optional<QString> userId() const = 0;
    virtual std::optional<QString> orgId() const = 0;
    virtual std::shared_ptr<const APIClient> api() const = 0;
    virtual DefaultsStore& defaults() const = 0;
    virtual bool isDemo() const = 0;

    virtual std::optional<Worktree> selectedWorktree() const = 0;
    virtual bool hasSelectedChat() const = 0;
    virtual std::optional<WorkerInfo> workerForWorktree(const QString& worktreeId) const = 0;
    virtual bool canArchive(const Worktree& worktree) const = 0;

    virtual QCoro::Task<bool> sendToSelectedChat(QString text) = 0;
    virtual QCoro::Task<> cancelActiveRun(QString worktreeId) = 0;
    virtual QCoro::Task<bool> archiveWorktree(Worktree worktree) = 0;
    virtual void openSettings() = 0;
    // Selects the inspector's pull-request tab and expands a collapsed inspector.
    virtual void showPrInspector() = 0;
};

} // namespace zelmor
