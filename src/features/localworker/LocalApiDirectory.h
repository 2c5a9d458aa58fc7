#pragma once

// The model's registry of loopback sessions, one per worker on this computer:
// which endpoints may be used, one connect at a time per worker, grants
// refreshed when a worktree is missing from them, endpoints that failed kept
// out of use for a while (or for good), lost sessions reconnected with
// backoff while they are still wanted, and failed requests answered by a
// grant refresh or a close. Main thread only.

#include "app/LocalApiPort.h"
#include "app/SharedTask.h"
#include "core/Cancellation.h"
#include "features/localworker/LocalApiSession.h"

#include <QHash>
#include <QSet>

#include <chrono>
#include <limits>
#include <memory>

namespace zelmor {

// How long a connect waits for the ping and the hello, how long a transient
// failure keeps an endpoint out of use, and how long a renewal waits for its
// answer.
struct LocalApiTimings {
    std::chrono::milliseconds pingTimeout { 300 };
    std::chrono::milliseconds helloTimeout { 5000 };
    qint64 unreachableMarkMs = 60'000;
    std::chrono::milliseconds renewWait { 5000 };
};

class LocalApiDirectory final : public LocalApiDirectoryPort, public std::enable_shared_from_this<LocalApiDirectory> {
public:
    using Timings = LocalApiTimings;

    // `http` carries the loopback requests of every session; `makeSocket` may
    // replace the websocket (none: `WebSocketLocalApiSocket`).
    explicit LocalApiDirectory(std::shared_ptr<HttpTransport> http, Timings timings = {});
    ~LocalApiDirectory() override;

    static constexpr qint64 permanentMark = std::numeric_limits<qint64>::max();
    // min(2 × 2^min(n, 5), 60) seconds.
    static std::chrono::milliseconds reconnectDelay(int attempts);
    // Whether the base URL names this computer: a loopback address or
    // "localhost", over http, https, ws or wss.
    static bool isLoopbackEndpoint(const QUrl& url);

    // The worker's loopback descriptor when its local API may be used now.
    std::optional<LoopbackTransportDescriptor> eligibleEndpoint(const std::optional<WorkerInfo>& worker) const;
    // The worker's session, opening one when needed; shared by concurrent callers.
    QCoro::Task<std::shared_ptr<LocalApiSession>> ensureSession(std::optional<WorkerInfo> worker);
    // Whether the session's grant lists the worktree, renewing to find out.
    // Only a renewal the worker answered without the worktree refuses it; a
    // renewal that got no answer leaves the next one free to ask again.
    QCoro::Task<bool> refreshGrant(QString worktreeId, std::shared_ptr<LocalApiSession> session);

    bool isMarkedUnreachable(const QString& workerId, const QUrl& audience) const;
    bool hasPendingReconnect(const QString& workerId) const { return m_reconnects.contains(workerId); }
    // Whether the worker is to be tried again once its endpoint's temporary mark ends.
    bool hasPendingRetry(const QString& workerId) const { return m_retries.contains(workerId); }
    int reconnectAttempts(const QString& workerId) const { return m_reconnectAttempts.value(workerId); }
    std::shared_ptr<LocalApiSession> session(const QString& workerId) const { return m_sessions.value(workerId); }

    // LocalApiDirectoryPort
    void install(LocalApiPolicy policy) override;
    std::shared_ptr<LocalApiSessionPort> makeSession(LocalApiSessionSpec spec) override;
    QCoro::Task<std::shared_ptr<LocalApiSessionPort>> sessionForWorktree(
        QString worktreeId, std::optional<WorkerInfo> worker) override;
    std::shared_ptr<LocalApiSessionPort> readySession(
        const QString& worktreeId, const std::optional<WorkerInfo>& worker) const override;
    QList<std::shared_ptr<LocalApiSessionPort>> sessionsFollowing(const QString& chatId) const override;
    void closeAll() override;
    QCoro::Task<> handleRequestFailure(
        std::exception_ptr failure, QString worktreeId, std::optional<WorkerInfo> worker) override;
    bool hasEligibleEndpoint(const std::optional<WorkerInfo>& worker) const override;
    std::shared_ptr<LocalApiSessionPort> sessionOfWorker(const QString& workerId) const override;
    void reconnectPending() override;

    // Replaces the wait before a reconnect (by default a sleep that closing
    // everything or a newer reconnect cuts short).
    void setReconnectSleep(std::function<QCoro::Task<>(std::chrono::milliseconds)> sleep)
    {
        m_reconnectSleep = std::move(sleep);
    }
    // Replaces the websocket of sessions made from now on.
    void setSocketFactory(LocalApiSocketFactory factory) { m_makeSocket = std::move(factory); }

private:
    static QString endpointKey(const QString& workerId, const QUrl& audience);
    qint64 now() const;
    QCoro::Task<std::shared_ptr<LocalApiSession>> openSession(
        QString workerId, LoopbackTransportDescriptor descriptor, QUrl baseURL, bool reconnecting);
    QCoro::Task<> refreshGrantQuietly(QString worktreeId, std::shared_ptr<LocalApiSession> session);
    void sessionClosed(const QString& reason, const QSet<QString>& chats, const std::weak_ptr<LocalApiSession>& session,
        const QString& workerId, const QUrl& audience, bool reconnecting);
    void reconnect(const QString& workerId, bool immediately);
    QCoro::Task<> runReconnect(QString workerId, std::chrono::milliseconds delay, CancellationToken cancel);
    void retryAfterMark(const QString& workerId, const QUrl& audience, bool immediately);
    QCoro::Task<> runRetry(QString workerId, QUrl audience, std::chrono::milliseconds delay, CancellationToken cancel);

    std::shared_ptr<HttpTransport> m_http;
    Timings m_timings;
    LocalApiSocketFactory m_makeSocket;
    std::function<QCoro::Task<>(std::chrono::milliseconds)> m_reconnectSleep;
    LocalApiPolicy m_policy;
    QHash<QString, std::shared_ptr<LocalApiSession>> m_sessions;
    QHash<QString, qint64> m_unreachable; // endpoint key → refused until (ms since 1970)
    QSet<QString> m_refusedWorktrees;
    QSet<QString> m_grantRefreshAsked;
    QHash<QString, SharedTask<std::shared_ptr<LocalApiSession>>> m_connecting;
    QHash<QString, CancellationSource> m_reconnects;
    QHash<QString, int> m_reconnectAttempts;
    // Workers whose first connect failed for a passing reason: tried again
    // once the endpoint's mark ends (at once after a wake or an activation).
    struct PendingRetry {
        CancellationSource cancel;
        QUrl audience; // of the marked endpoint
    };
    QHash<QString, PendingRetry> m_retries;
};

} // namespace zelmor
