#pragma once

// The model's side of the local worker API: what the model needs of the
// directory of loopback sessions to workers on this machine, and the frames
// those sessions hand to it. The directory itself (tickets, hello, renewal,
// reconnects, grants) plugs in behind `LocalApiDirectoryPort`; until it does,
// the default directory makes no session, so the model's local feed stays
// quiet and everything goes through the service.

#include "models/LocalSessionTicket.h"
#include "models/LoopbackTransportDescriptor.h"
#include "models/SnapshotSummary.h"
#include "models/WorkerInfo.h"
#include "models/transcript/ProvisionalChatEvent.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QUrl>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace zelmor {

// Chat events a worker produced before the service sequenced them.
struct LocalChatProvisional {
    QString chatId;
    QString deliveryId;
    qint64 deliverySeq = 0;
    QList<ProvisionalChatEvent> events;
};

// The frames a local session hands to the model; every other frame is the session's own business.
struct LocalServerFrame {
    struct WorktreeChanged {
        QString worktreeId;
        SnapshotSummary summary;
    };
    std::variant<WorktreeChanged, LocalChatProvisional> frame;
};

// One loopback session to a worker. Main thread only.
class LocalApiSessionPort {
public:
    virtual ~LocalApiSessionPort() = default;
    virtual QString workerId() const = 0;
    // The worktrees the session's grant lists; none while it has no grant.
    virtual std::optional<QSet<QString>> grantWorktreeIds() const = 0;
    // Each asks the worker and ends once the request is sent; none fails.
    virtual QCoro::Task<> watchWorktree(QString worktreeId) = 0;
    virtual QCoro::Task<> unwatchWorktree(QString worktreeId) = 0;
    virtual QCoro::Task<> subscribeChat(QString chatId) = 0;
    virtual QCoro::Task<> unsubscribeChat(QString chatId) = 0;
    // An authenticated request relative to the session's base URL; fails when
    // the session is not ready or the worker refuses. Answers the reply's bytes.
    virtual QCoro::Task<QByteArray> request(
        QString method, QString path, QList<QPair<QString, QString>> queryItems, QByteArray body)
        = 0;
};

// What a session is made from: the worker, where its API lives, whom it must
// prove to be, and how to get a ticket from the service.
struct LocalApiSessionSpec {
    QString workerId;
    QUrl baseURL;
    QUrl audience;
    QString workerThumbprint;
    std::function<QCoro::Task<LocalSessionTicketResponse>(QString workerId, QUrl audience)> mintTicket;
};

// The policy the model installs in the directory. Each closure holds the
// model weakly and gives its neutral answer once the model is gone. Whether a
// worker's descriptor names this machine is the directory's own test.
struct LocalApiPolicy {
    std::function<std::shared_ptr<LocalApiSessionPort>(QString workerId, LoopbackTransportDescriptor, QUrl baseURL)>
        makeSession;
    std::function<void(QString workerId, LocalServerFrame)> onPush;
    std::function<void(QString workerId, QSet<QString> chatIds)> onClose;
    std::function<void(QString workerId, std::shared_ptr<LocalApiSessionPort>)> onReady;
    std::function<bool(QString workerId)> wants;
    std::function<std::optional<WorkerInfo>(QString workerId)> workerLookup;
    std::function<qint64()> now; // ms since 1970
    std::function<QCoro::Task<>(std::chrono::milliseconds)> sleep;
};

// The directory of local sessions, one per worker. Main thread only.
class LocalApiDirectoryPort {
public:
    virtual ~LocalApiDirectoryPort() = default;
    // Called once, right after the directory is made.
    virtual void install(LocalApiPolicy policy) = 0;
    // Makes a session from the description the model's `makeSession` built.
    virtual std::shared_ptr<LocalApiSessionPort> makeSession(LocalApiSessionSpec spec) = 0;
    // The worker's session for a worktree, connecting when needed; none when refused or unreachable.
    virtual QCoro::Task<std::shared_ptr<LocalApiSessionPort>> sessionForWorktree(
        QString worktreeId, std::optional<WorkerInfo> worker)
        = 0;
    // The worker's session when it is ready and its grant lists the worktree.
    virtual std::shared_ptr<LocalApiSessionPort> readySession(
        const QString& worktreeId, const std::optional<WorkerInfo>& worker) const = 0;
    // The sessions whose subscribed chats include the chat.
    virtual QList<std::shared_ptr<LocalApiSessionPort>> sessionsFollowing(const QString& chatId) const = 0;
    // Closes every session and forgets every reconnect.
    virtual void closeAll() = 0;
    // Whether the worker's loopback endpoint may be used now: running, on this
    // computer, with a local API, and not marked unreachable.
    virtual bool hasEligibleEndpoint(const std::optional<WorkerInfo>& worker) const
    {
        Q_UNUSED(worker);
        return false;
    }
    // The worker's current session, whatever its state.
    virtual std::shared_ptr<LocalApiSessionPort> sessionOfWorker(const QString& workerId) const
    {
        Q_UNUSED(workerId);
        return nullptr;
    }
    // After a wake or an activation: pending reconnects run at once.
    virtual void reconnectPending() { }
    // A request of the worker's session for the worktree failed: the directory
    // may refresh the session's grant or close the session. Never fails; the
    // caller then asks the service.
    virtual QCoro::Task<> handleRequestFailure(
        std::exception_ptr failure, QString worktreeId, std::optional<WorkerInfo> worker)
    {
        Q_UNUSED(failure);
        Q_UNUSED(worktreeId);
        Q_UNUSED(worker);
        co_return;
    }
};

// The directory used until the local worker API is plugged in: it connects
// to nobody.
class NoLocalApiDirectory final : public LocalApiDirectoryPort {
public:
    void install(LocalApiPolicy policy) override { m_policy = std::move(policy); }
    std::shared_ptr<LocalApiSessionPort> makeSession(LocalApiSessionSpec) override { return nullptr; }
    QCoro::Task<std::shared_ptr<LocalApiSessionPort>> sessionForWorktree(QString, std::optional<WorkerInfo>) override
    {
        co_return std::shared_ptr<LocalApiSessionPort>();
    }
    std::shared_ptr<LocalApiSessionPort> readySession(const QString&, const std::optional<WorkerInfo>&) const override
    {
        return nullptr;
    }
    QList<std::shared_ptr<LocalApiSessionPort>> sessionsFollowing(const QString&) const override { return {}; }
    void closeAll() override { }
    const LocalApiPolicy& policy() const { return m_policy; }

private:
    LocalApiPolicy m_policy;
};

} // namespace zelmor
