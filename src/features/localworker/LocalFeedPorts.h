#pragma once

#include "models/Chat.h"
#include "models/SnapshotSummary.h"
#include "models/WorkerInfo.h"
#include "models/Worktree.h"
#include "models/transcript/ProvisionalChatEvent.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

namespace zelmor {

class APIClient;
class LocalApiDirectoryPort;
class ProvisionalTranscript;

// What the local worker feed needs of the session core and the areas beside
// it: the selection it follows, the snapshot and file reloads a worker's
// change report starts, and the chats' provisional entries it fills and
// expires. One adapter over the model implements it (AppModelLocalFeedPorts).
class LocalFeedPorts {
public:
    virtual ~LocalFeedPorts() = default;

    virtual quint64 epoch() const = 0;
    virtual bool isDemo() const = 0;
    // Milliseconds since 1970 on the model's clock.
    virtual qint64 nowMilliseconds() const = 0;
    // The REST client current now; a request keeps the one it began on.
    virtual std::shared_ptr<const APIClient> api() const = 0;
    // A new, empty directory of local worker sessions.
    virtual std::shared_ptr<LocalApiDirectoryPort> makeLocalApiDirectory() = 0;

    // ---- what is on screen ----
    virtual const QList<Worktree>& worktrees() const = 0;
    virtual std::optional<Worktree> selectedWorktree() const = 0;
    virtual std::optional<Chat> selectedChat() const = 0;
    // The chat the assistant panel shows, if any.
    virtual std::optional<QString> assistantSelectedChatId() const = 0;
    // The selected organisation's workers.
    virtual const QList<WorkerInfo>& workers() const = 0;
    virtual std::optional<WorkerInfo> worktreeWorker(const Worktree& worktree) const = 0;

    // ---- a worker's change report ----
    // Shows the summary as the worktree's; returns the path of the open file preview to read again, if any.
    virtual std::optional<QString> applySnapshotSummary(const SnapshotSummary& summary, const QString& worktreeId) = 0;
    // Reads the open file again, keeping its current content on screen meanwhile.
    virtual QCoro::Task<> reloadFile(QString path) = 0;
    // Fetches the worktree's summary and lists from the service again.
    virtual QCoro::Task<> refreshWorktree(QString worktreeId) = 0;

    // ---- the chats' provisional entries ----
    virtual const ProvisionalTranscript& provisional() const = 0;
    // Records the chat's pushed events not seen before; true when one was added.
    virtual bool recordProvisionalEvents(
        const QString& chatId, const QList<ProvisionalChatEvent>& events, qint64 receivedAtMilliseconds)
        = 0;
    // Forgets the chat's pushed events; true when it held any.
    virtual bool forgetProvisionalEvents(const QString& chatId) = 0;
    // Drops the pushed events at least `timeToLiveSeconds` old; answers the chats that changed.
    virtual QSet<QString> expireProvisionalEvents(qint64 nowMilliseconds, double timeToLiveSeconds) = 0;
    // Whether the chat's history is being replayed after a (re)subscription.
    virtual bool isReplaying(const QString& chatId) const = 0;
    virtual void scheduleTranscriptFold(const QString& chatId) = 0;
    // The chats prefetched for worktrees are forgotten with the sessions.
    virtual void forgetPrefetchedWorktrees() = 0;
};

} // namespace zelmor
