#pragma once

#include "app/LocalFeedModelHooks.h"
#include "core/Cancellation.h"
#include "features/localworker/LocalFeedPorts.h"

#include <QSet>
#include <QUrl>

#include <memory>
#include <optional>

namespace zelmor {

class AppModel;
class LocalApiSessionPort;
struct LocalServerFrame;
struct LocalSessionTicketResponse;
struct LoopbackTransportDescriptor;

// A sleeping task that a newer one replaces: starting cancels the one
// before, and the owner's end cancels the last, so none outlives the session.
class PendingSweep final {
public:
    PendingSweep() = default;
    PendingSweep(const PendingSweep&) = delete;
    PendingSweep& operator=(const PendingSweep&) = delete;
    ~PendingSweep() { cancel(); }

    CancellationToken start()
    {
        cancel();
        m_source.emplace();
        return m_source->token();
    }
    void cancel()
    {
        if (!m_source)
            return;
        CancellationSource source = *m_source;
        m_source.reset();
        source.cancel();
    }
    bool isPending() const { return m_source.has_value(); }

private:
    std::optional<CancellationSource> m_source;
};

// The feed of a worker on this computer: the policy installed in the
// directory of its loopback sessions, the frames those sessions push
// (worktree changes and provisional chat events), watching the selected
// worktree there, forwarding a run cancel, and the expiry of provisional
// entries. Lives on the GUI thread.
//
// What belongs to the session (the directory, the watched worktrees, the
// planned sweep) is one value, replaced whole when the session ends.
class LocalFeedArea final : public LocalFeedModelHooks {
    Q_OBJECT
public:
    explicit LocalFeedArea(LocalFeedPorts* ports, QObject* parent = nullptr);
    ~LocalFeedArea() override;

    static constexpr double provisionalTimeToLiveSeconds = 60.0;
    static constexpr qint64 shortestSweepDelayMilliseconds = 50;

    // ---- the directory and its policy ----
    LocalApiDirectoryPort& localApi() override;
    std::shared_ptr<LocalApiSessionPort> localApiMakeSession(
        const QString& workerId, const LoopbackTransportDescriptor& descriptor, const QUrl& baseURL);
    QCoro::Task<LocalSessionTicketResponse> localApiMintTicket(QString workerId, QUrl audience);
    bool localApiWants(const QString& workerId) const;
    std::optional<WorkerInfo> localApiWorkerLookup(const QString& workerId) const;

    // ---- frames and sessions coming and going ----
    void handleLocalServerFrame(const LocalServerFrame& frame, const QString& workerId);
    void localApiOnClose(const QString& workerId, const QSet<QString>& chatIds);
    void localApiOnReady(const QString& workerId, std::shared_ptr<LocalApiSessionPort> session);
    // Local sessions waiting to reconnect try at once.
    void reconnectLocalWorkers() override;
    void closeLocalWorkerSessions() override;

    // ---- watching the selected worktree ----
    const QSet<QString>& locallyWatchedWorktrees() const override { return m_session->locallyWatchedWorktrees; }
    // Records that a local session watches the worktree (its worker then reports its changes).
    void noteWatchedWorktree(const QString& worktreeId);
    bool forgetWatchedWorktree(const QString& worktreeId) override;
    // Asks a ready session to watch the selected worktree and follow the selected chat in it.
    QCoro::Task<> watchSelectedWorktree(std::shared_ptr<LocalApiSessionPort> session);
    QCoro::Task<> watchWorktreeTask(Worktree worktree, quint64 epoch) override;
    // The selected worktree is watched once its worker can be reached: when
    // that worker has no session yet and its endpoint may be used now, one is
    // opened and the worktree watched there. Called when the workers change
    // and after a wake or an activation.
    void watchSelectedWorktreeWhenReachable();

    // ---- chats and runs ----
    void subscribeChatLocally(const Chat& chat) override;
    void unsubscribeChatLocally(const QString& chatId) override;
    void cancelRunLocally(const Chat& chat, const QString& jobId) override;
    // Forwards a run cancel to the local worker; never fails.
    QCoro::Task<> postLocalCancel(std::shared_ptr<LocalApiSessionPort> session, QString chatId, QString jobId);

    // ---- expiry of provisional entries ----
    // Plans the one expiry sweep of provisional entries; `sweepProvisional` runs it.
    void scheduleProvisionalSweep();
    void sweepProvisional(qint64 now);
    bool provisionalSweepPending() const { return m_session->provisionalSweep.isPending(); }

    // The session's state was replaced with an empty one: the directory and
    // what it watched go with it.
    void resetSession();

private:
    struct SessionState {
        // The directory of local worker sessions, made on first use.
        std::shared_ptr<LocalApiDirectoryPort> localApi;
        // Worktrees a local session was asked to watch.
        QSet<QString> locallyWatchedWorktrees;
        // The pending expiry sweep of provisional entries; at most one exists.
        PendingSweep provisionalSweep;
    };

    std::unique_ptr<LocalFeedPorts> m_ports;
    std::unique_ptr<SessionState> m_session;
};

// The area over a model (the adapter lives beside it).
std::unique_ptr<LocalFeedArea> makeLocalFeedArea(AppModel& model);

} // namespace zelmor
