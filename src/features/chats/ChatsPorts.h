#pragma once

#include "app/ModelValueTypes.h"
#include "app/SharedTask.h"
#include "models/Chat.h"
#include "models/ChatEvent.h"
#include "models/Org.h"
#include "models/WorkerInfo.h"
#include "models/Worktree.h"
#include "networking/IdempotentRetry.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace zelmor {

class APIClient;
class EventCaching;
class TranscriptBlockStore;

// What the chats' operations need of the rest of the app: the session they
// run in, the steps of history and the local worker that still live beside
// the model, and the selection of worktrees and chats.
class ChatsPorts : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~ChatsPorts() override = default;

    // ---- the session ----
    // The session epoch; an operation that outlives its epoch writes nothing.
    virtual quint64 epoch() const = 0;
    // The next token of the model's one counter of optimistic changes.
    virtual quint64 nextOptimisticToken() = 0;
    virtual bool isDemo() const = 0;
    // The REST client of the moment; a request keeps the one it began on.
    virtual std::shared_ptr<const APIClient> api() const = 0;
    virtual qint64 nowMilliseconds() const = 0;
    // The signed-in user's id, when loaded.
    virtual std::optional<QString> userId() const = 0;
    virtual std::optional<Org> selectedOrg() const = 0;
    // Ends the session when the error is a refused credential (true);
    // otherwise answers whether the epoch has moved on since `epoch`.
    virtual QCoro::Task<bool> endSessionIfUnauthorized(std::exception_ptr error, quint64 epoch) = 0;
    // Shows a new notice with that text.
    virtual void showNotice(const QString& message) = 0;
    // Runs a user-started request: a failure shows a notice, a refused credential ends the session.
    virtual QCoro::Task<> performWithNotice(std::function<QCoro::Task<>()> operation) = 0;
    // The client request id of a mutation fingerprint, kept across restarts
    // until `removePendingMutationID` forgets it.
    virtual QString clientRequestID(const QString& seed) = 0;
    virtual void removePendingMutationID(const QString& clientRequestId) = 0;
    virtual void beginPerfInterval(int kind, const QString& id) = 0;

    // ---- the chats of the session ----
    // The store the conversation views observe: folded blocks and pending sends.
    virtual TranscriptBlockStore& transcriptBlocks() const = 0;
    // The pause between attempts of a retried mutation; the shared default when empty.
    virtual RetrySleep retrySleep() const = 0;
    // Merges a batch of sequenced events; true when merged.
    virtual bool applyEventBatch(QList<ChatEvent> events, QString chatId) = 0;
    // Writes a merged batch to the event cache, after the writes before it.
    virtual SharedTask<bool> persistChatEvents(QList<ChatEvent> events, QString chatId) = 0;
    // Asks a worker on this machine serving the chat's worktree to stop the job.
    virtual void cancelRunLocally(const Chat& chat, const QString& jobId) = 0;

    // ---- worktrees, drafts and the selection ----
    virtual std::optional<Worktree> selectedWorktree() const = 0;
    // The worktree whose new-chat draft shows, and the hand-off draft that shows.
    virtual std::optional<QString> draftWorktreeId() const = 0;
    virtual std::optional<DraftHandoffState> draftHandoff() const = 0;
    virtual QCoro::Task<> selectChat(Chat chat) = 0;
    virtual QCoro::Task<> selectWorktree(Worktree worktree) = 0;
    // Shows a chat made on this device (demo mode) in place of the new-chat draft.
    virtual void presentCreatedChat(const Chat& chat) = 0;
    // Puts a worktree the service answered with at the top of the list.
    virtual void putWorktreeFirst(const Worktree& worktree) = 0;
    // Forgets the worktree's new-chat draft, and a hand-off draft.
    virtual void retireDraftChat(const QString& worktreeId) = 0;
    virtual void closeHandoffDraft(const QString& worktreeId, const QString& sourceChatId) = 0;
    // Records the selection in the navigation history.
    virtual void scheduleNavigationRecord() = 0;
    // Whether the workspace shows (the session is loaded).
    virtual bool isInWorkspace() const = 0;
    virtual QList<Worktree> worktrees() const = 0;
    // Whether the worktree is a task still being made.
    virtual bool isTaskPending(const QString& worktreeId) const = 0;
    // The chat last open in the worktree, if any.
    virtual std::optional<QString> lastSelectedChatId(const QString& worktreeId) const = 0;
    virtual std::optional<WorkerInfo> worktreeWorker(const Worktree& worktree) const = 0;
    // Fetches a listed worktree's detail for the sidebar.
    virtual QCoro::Task<> enrichSidebarWorktree(Worktree worktree) = 0;

    // ---- the event cache ----
    // The cache's chat operations, when the cache offers them.
    virtual std::shared_ptr<EventCaching> eventCaching() const = 0;
    // Whether chat history may be read from and written to the cache now.
    virtual bool canUseEventCache() const = 0;
    // Raised whenever the cache is asked to be erased; a read begun before drops its result.
    virtual quint64 cacheGeneration() const = 0;
    // The newest queued cache write.
    virtual SharedTask<bool> cacheWriteTail() const = 0;
};

} // namespace zelmor
