#pragma once

// One ticket-authenticated session with the local API of a worker on this
// computer: it opens the socket, proves itself with a ticket the service
// minted, keeps its token renewed, watches worktrees and follows chats for
// the model, and reads from the worker over loopback HTTP with its token.
// Used once: after it closes it never opens again. Main thread only.

#include "app/LocalApiPort.h"
#include "app/SharedTask.h"
#include "core/Cancellation.h"
#include "features/localworker/LocalApiSocket.h"
#include "features/localworker/LocalApiWire.h"
#include "networking/HttpTransport.h"

#include <QPointer>
#include <QSet>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace zelmor {

class Wakeup;

class LocalApiSession final : public LocalApiSessionPort, public std::enable_shared_from_this<LocalApiSession> {
public:
    struct State {
        enum class Kind { connecting, ready, closed };
        Kind kind = Kind::connecting;
        QString reason; // of `closed`
        bool operator==(const State&) const = default;
    };

    // How a renewal ended: the worker granted it (with a grant that may list
    // other worktrees than before), the worker refused it, or no answer came
    // (no ticket, a lost frame, a wait that ran out, a closed session).
    enum class Renewal { accepted, refused, unanswered };

    // Waits for a duration unless the token is cancelled first (then throws `OperationCancelled`).
    using Sleep = std::function<QCoro::Task<>(std::chrono::milliseconds, CancellationToken)>;

    struct Inputs {
        QString workerId;
        QUrl baseURL;
        QUrl audience;
        QString workerThumbprint;
        std::function<QCoro::Task<LocalSessionTicketResponse>(QString workerId, QUrl audience)> mintTicket;
        std::shared_ptr<HttpTransport> http;
        LocalApiSocketFactory makeSocket; // a `WebSocketLocalApiSocket` when none
        std::function<qint64()> now; // ms since 1970; the system clock when none
        Sleep sleep; // `sleepFor` when none
        std::chrono::milliseconds renewWait { 5000 }; // how long a renewal waits for its answer
    };

    // The lead before expiry of the renewal after 0, 1 and 2 failed renewals
    // is (1 − 0.8, 0.9, 0.95) of the nominal 15-minute lifetime.
    static constexpr qint64 nominalTokenLifetimeMs = 900'000;
    static constexpr std::chrono::milliseconds requestTimeout { 10'000 };

    explicit LocalApiSession(Inputs inputs);
    ~LocalApiSession() override;

    // The socket's URL: the base URL with a websocket scheme and "/ws" appended to its path.
    static std::optional<QUrl> webSocketURL(const QUrl& baseURL);
    // How long to wait before the next renewal; none after three failures in a row.
    static std::optional<qint64> renewDelay(int failedAttempts, qint64 expiresAt, qint64 now);

    // Opens the session: socket and ping (at most `pingTimeout`) while the
    // ticket is minted, the ticket's binding checked, then hello (answered
    // within `helloTimeout`). Any failure closes the session first and then
    // throws `LocalApiFailure::rejected` with the close reason.
    QCoro::Task<> connect(std::chrono::milliseconds pingTimeout, std::chrono::milliseconds helloTimeout);
    // Renews the token with a fresh ticket; concurrent callers share one
    // renewal and learn how it ended.
    QCoro::Task<Renewal> renew();
    // Closes for good with `reason`; a second call does nothing.
    void close(const QString& reason);

    const State& state() const { return m_state; }
    bool isReadyWithToken() const { return m_state.kind == State::Kind::ready && m_token.has_value(); }
    bool wasReady() const { return m_wasReady; }
    const QUrl& baseURL() const { return m_inputs.baseURL; }
    const QUrl& audience() const { return m_inputs.audience; }
    const std::optional<LocalGrantSummary>& grant() const { return m_grant; }
    qint64 expiresAt() const { return m_expiresAt; }
    int renewAttempts() const { return m_renewAttempts; }
    const QSet<QString>& watchedWorktrees() const { return m_watchedWorktrees; }
    const QSet<QString>& subscribedChats() const { return m_subscribedChats; }

    // Installed by the directory.
    std::function<void(const LocalServerFrame&)> onPush;
    std::function<void(const QString& reason, const QSet<QString>& chats)> onClose;

    // LocalApiSessionPort
    QString workerId() const override { return m_inputs.workerId; }
    std::optional<QSet<QString>> grantWorktreeIds() const override;
    QCoro::Task<> watchWorktree(QString worktreeId) override;
    QCoro::Task<> unwatchWorktree(QString worktreeId) override;
    QCoro::Task<> subscribeChat(QString chatId) override;
    QCoro::Task<> unsubscribeChat(QString chatId) override;
    // Fails with `LocalApiFailure` only.
    QCoro::Task<QByteArray> request(
        QString method, QString path, QList<QPair<QString, QString>> queryItems, QByteArray body) override;

private:
    struct Waiter;

    QCoro::Task<> send(LocalClientFrame frame);
    QCoro::Task<LocalSessionAnswer> awaitAnswer(
        std::chrono::milliseconds timeout, bool renewal, LocalClientFrame frame);
    QCoro::Task<> sendForWaiter(LocalClientFrame frame, bool renewal);
    void resolveWaiter(bool renewal, std::optional<LocalSessionAnswer> answer, std::exception_ptr error);
    void handleMessage(const QString& text);
    void scheduleRenewal();
    QCoro::Task<> renewLater(std::chrono::milliseconds delay, CancellationToken cancel);
    QCoro::Task<Renewal> performRenew();
    bool bindingMatches(const LocalSessionTicketResponse& ticket) const;
    void sendQuietly(LocalClientFrame frame);

    Inputs m_inputs;
    State m_state;
    bool m_wasReady = false;
    std::optional<LocalGrantSummary> m_grant;
    std::optional<QString> m_token;
    qint64 m_expiresAt = 0;
    QPointer<LocalApiSocket> m_socket;
    std::optional<CancellationSource> m_renewTimer;
    SharedTask<Renewal> m_renewInFlight;
    int m_renewAttempts = 0;
    std::shared_ptr<Waiter> m_helloWaiter;
    std::shared_ptr<Waiter> m_renewWaiter;
    QSet<QString> m_watchedWorktrees;
    QSet<QString> m_subscribedChats;
};

} // namespace zelmor
