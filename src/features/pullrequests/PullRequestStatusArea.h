#pragma once

#include "app/PullRequestStatusModelHooks.h"
#include "core/KeyedTask.h"
#include "features/pullrequests/PullRequestStatusPorts.h"
#include "models/PullRequestStatus.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QPointer>
#include <QString>

#include <memory>

namespace zelmor {

class AppModel;

// The live status of the session's pull requests (the links themselves are
// the worktrees'): what arrives with a pull-request update and what a refresh
// of the selected worktree's status fetches. Lives on the GUI thread.
class PullRequestStatusArea final : public PullRequestStatusModelHooks {
    Q_OBJECT
public:
    // Takes the ports as its child.
    explicit PullRequestStatusArea(PullRequestStatusPorts* ports, QObject* parent = nullptr);
    ~PullRequestStatusArea() override;

    const QMap<QString, PullRequestStatus>& pullRequestStatusByWorktree() const
    {
        return m_session.pullRequestStatusByWorktree;
    }

    // Fetches the selected worktree's pull-request status and stores it unless
    // the selection or the worktree's status generation has moved since the
    // refresh was scheduled with `generation`. Never fails.
    QCoro::Task<> refreshPullRequestStatus(qint64 generation);
    // Called before a status that arrived by other means is stored.
    void bumpPullRequestStatusGeneration(const QString& worktreeId);
    // Refetches the selected worktree's pull-request status in the
    // background; a newer schedule cancels the older.
    void schedulePullRequestStatusRefresh(const QString& worktreeId, quint64 epoch);
    // Whether a status refresh is scheduled or out.
    bool isRefreshingStatus() const { return m_statusRefresh.isRunning(); }
    // Per worktree: moves on whenever a status arrives by other means than a
    // refresh, so a refresh begun before it drops its answer. Absent counts as 0.
    qint64 statusGeneration(const QString& worktreeId) const
    {
        return m_session.statusGenerations.value(worktreeId, 0);
    }

    // A pull-request update: a status that came with it is stored (a refresh
    // already out drops its answer); without one the selected worktree's is fetched.
    void applyPullRequestStatus(
        const QString& worktreeId, const std::optional<PullRequestStatus>& status, quint64 epoch) override;
    void cancelPullRequestStatusRefresh() override;

signals:
    void pullRequestStatusByWorktreeChanged();

private:
    // What belongs to one session; replaced as a whole when it ends.
    struct Session {
        QMap<QString, PullRequestStatus> pullRequestStatusByWorktree;
        QMap<QString, qint64> statusGenerations;
    };
    void storeStatus(const QString& worktreeId, const PullRequestStatus& status);
    void endSession();

    QPointer<PullRequestStatusPorts> m_ports;
    Session m_session;
    // The running refresh of the selected worktree's status (one for the
    // session), under a key of its own per start so a newer one cancels it.
    KeyedTask<quint64> m_statusRefresh;
    quint64 m_statusRefreshCount = 0;
    // Moves on with each session's end, so an answer of an earlier session is dropped.
    quint64 m_sessionCount = 0;
};

// The pull-request status area over the model, its ports owned by it.
std::unique_ptr<PullRequestStatusArea> makePullRequestStatusArea(AppModel& model);

} // namespace zelmor
