#pragma once

#include "core/Cancellation.h"
#include "models/Chat.h"
#include "models/Org.h"
#include "models/WorkerInfo.h"
#include "models/Worktree.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QUuid>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace zelmor {

class APIClient;
class DefaultsStore;
class FilesModelHooks;
class LocalFeedModelHooks;
class PullRequestStatusModelHooks;

// What the worktrees area needs of the rest of the app: the session it runs
// in and its neighbours: the chats and their history, the workers, the
// terminals, the workspace frame, the file views, the local worker feed and
// the organisation's reconciliation. Lives on the GUI thread.
class WorktreesPorts {
public:
    virtual ~WorktreesPorts() = default;

    // ---- the session ----
    // The session epoch; an answer that arrives after it moved on changes nothing.
    virtual quint64 epoch() const = 0;
    // The next token of the model's one counter of optimistic changes.
    virtual quint64 nextOptimisticToken() = 0;
    virtual bool isDemo() const = 0;
    // The REST client current now; a request keeps the client it began on.
    virtual std::shared_ptr<const APIClient> api() const = 0;
    virtual qint64 nowMilliseconds() const = 0;
    // Where the unread chats are kept between launches.
    virtual DefaultsStore& defaults() const = 0;
    // Shows a new notice with that text.
    virtual void showNotice(const QString& message) = 0;
    // Runs a user-started operation: a failure shows a notice, a refused
    // credential ends the session.
    virtual QCoro::Task<> performWithNotice(bool showsLoading, std::function<QCoro::Task<>()> operation) = 0;
    // Ends the session when the error is a refused credential (true);
    // otherwise answers whether the epoch has moved on since `epoch`.
    virtual QCoro::Task<bool> endSessionIfUnauthorized(std::exception_ptr error, quint64 epoch) = 0;
    // Records the selection in the navigation history.
    virtual void scheduleNavigationRecord() = 0;
    virtual void beginPerfInterval(int kind, const QString& id) = 0;

    // ---- the organisation ----
    virtual std::optional<Org> selectedOrg() const = 0;
    virtual QList<WorkerInfo> workers() const = 0;
    // Refetches the organisation's lists after updates may have been lost.
    virtual QCoro::Task<> reconcileOrgState(quint64 epoch, std::optional<QString> reason, bool deferWorktreeRefresh)
        = 0;
    // The id of the newest reconciliation run.
    virtual QUuid reconciliationID() const = 0;
    // Reloads the GitHub integration status quietly.
    virtual QCoro::Task<> refreshGitHubStatus() = 0;
    // The pull-request status area, when registered.
    virtual PullRequestStatusModelHooks* pullRequestStatuses() const = 0;

    // ---- the chats ----
    virtual const std::optional<Chat>& selectedChat() const = 0;
    virtual void publishSelectedChat(std::optional<Chat> chat) = 0;
    virtual QList<Chat> chatsOfWorktree(const QString& worktreeId) const = 0;
    // Merges a worktree's chats from its detail; returns the worktree's chats.
    virtual QList<Chat> applyWorktreeChats(const QList<Chat>& chats, const QString& worktreeId) = 0;
    // Whether the model holds the chat's fold state, blocks and events.
    virtual bool holdsTranscript(const QString& chatId) = 0;
    virtual void noteChatActivity(const QString& chatId) = 0;
    // Reads the chat's events (cache or service) and folds them; stops once `isCurrent` answers false.
    virtual QCoro::Task<> loadChatEvents(QString chatId, quint64 epoch, std::function<bool()> isCurrent) = 0;
    // Reconciles the held events with the service in the background.
    virtual QCoro::Task<> loadChatHistory(Chat chat, quint64 epoch, QUuid requestId, CancellationToken cancel) = 0;
    virtual QCoro::Task<> unsubscribePreviousChat(QString chatId) = 0;

    // ---- terminals, the workspace frame, file views and the local worker ----
    virtual void suspendWorktreeTerminals(const QString& worktreeId) = 0;
    virtual void restoreWorktreeTerminals(const QString& worktreeId) = 0;
    // The workspace frame shows the worktrees section.
    virtual void showWorktreesSection() = 0;
    // The file views, when the files feature is registered.
    virtual FilesModelHooks* files() const = 0;
    virtual LocalFeedModelHooks& localFeed() const = 0;
};

} // namespace zelmor
