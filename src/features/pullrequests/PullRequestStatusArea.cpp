// The live status of the selected worktree's pull request.

#include "features/pullrequests/PullRequestStatusArea.h"

#include "app/DemoFixtures.h"
#include "core/GuiThread.h"
#include "networking/APIClient.h"

#include <QCoro/QCoroTimer>
#include <QPointer>

namespace zelmor {

namespace {

// Stands in for a server answer in demo mode. The caller passes the time, so checkedAt follows the
// ports' clock.
PullRequestStatus demoPullRequestStatus(qint64 now)
{
    PullRequestStatus status;
    status.number = 42;
    status.url = QStringLiteral("https://github.com/quillon-sh/zelmor-v3/pull/42");
    status.title = QStringLiteral("Improve Git workflow");
    status.body = QStringLiteral("- Simplify Git actions");
    status.state = QStringLiteral("open");
    status.draft = false;
    status.headSha = demoCommit().sha;
    status.mergeState = PullRequestMergeState::ready;
    status.checks = { PullRequestCheck {
        QStringLiteral("CI"), QStringLiteral("completed"), QStringLiteral("success"), std::nullopt } };
    status.checksAvailable = true;
    status.checkedAt = now;
    return status;
}

} // namespace

PullRequestStatusArea::PullRequestStatusArea(PullRequestStatusPorts* ports, QObject* parent)
    : PullRequestStatusModelHooks(parent)
    , m_ports(ports)
{
    // With null ports the area still works as a store: every later use of m_ports tests it first,
    // so refreshes end at once and a status that arrives with an update is still kept.
    ZELMOR_ASSERT_GUI_THREAD();
    if (!ports)
        return;
    ports->setParent(this);
    connect(ports, &PullRequestStatusPorts::sessionEnded, this, &PullRequestStatusArea::endSession);
}

PullRequestStatusArea::~PullRequestStatusArea() = default;

// The old state is replaced before the signal goes out, so a listener that reads the map from its
// slot finds it empty.
void PullRequestStatusArea::endSession()
{
    m_statusRefresh.cancel();
    m_session = Session {};
    // Generations restart at 0 with the new Session, so they can't tell two sessions apart: a
    // request sent at generation 0 would match again after the switch. This count, which is never
    // reset, makes the difference.
    ++m_sessionCount;
    Q_EMIT pullRequestStatusByWorktreeChanged();
}

void PullRequestStatusArea::bumpPullRequestStatusGeneration(const QString& worktreeId)
{
    // A worktree without an entry reads as 0, so its first bump stores 1.
    m_session.statusGenerations[worktreeId] = statusGeneration(worktreeId) + 1;
}

void PullRequestStatusArea::storeStatus(const QString& worktreeId, const PullRequestStatus& status)
{
    const auto stored = m_session.pullRequestStatusByWorktree.constFind(worktreeId);
    // An unchanged status ends here without a signal, which spares the listeners a needless
    // redraw.
    if (stored != m_session.pullRequestStatusByWorktree.cend() && *stored == status)
        return;
    m_session.pullRequestStatusByWorktree.insert(worktreeId, status);
    Q_EMIT pullRequestStatusByWorktreeChanged();
}

QCoro::Task<> PullRequestStatusArea::refreshPullRequestStatus(qint64 generation)
{
    if (!m_ports)
        co_return;
    const std::optional<QString> worktreeId = m_ports->selectedWorktreeId();
    if (!worktreeId || !m_ports->hasPullRequest(*worktreeId))
        co_return;
    if (m_ports->isDemo()) {
        m_session.pullRequestStatusByWorktree.insert(*worktreeId, demoPullRequestStatus(m_ports->nowMilliseconds()));
        Q_EMIT pullRequestStatusByWorktreeChanged();
        co_return;
    }

    // The session may end while the request is out, and the area go with the model.
    const QPointer<PullRequestStatusArea> self(this);
    const quint64 session = m_sessionCount;
    // The local shared pointer keeps the client alive until the request is answered, even if the
    // ports switch to another client meanwhile.
    const std::shared_ptr<const APIClient> api = m_ports->api();
    if (!api)
        co_return;
    PullRequestStatus fetched;
    try {
        QCoro::Task<PullRequestStatus> request = api->fetchPullRequestStatus(*worktreeId);
        fetched = co_await std::move(request);
    } catch (...) {
        co_return; // the next refresh tries again
    }
    // Test self before anything else: after the wait the area may be destroyed, and then no member
    // may be touched.
    if (!self || !self->m_ports || self->m_sessionCount != session)
        co_return;
    // For example, a refresh scheduled at generation 2 finds 3 here if an update stored its own
    // status meanwhile, and the older answer is dropped.
    if (self->m_ports->selectedWorktreeId() != worktreeId || self->statusGeneration(*worktreeId) != generation)
        co_return;
    self->storeStatus(*worktreeId, fetched);
}

void PullRequestStatusArea::applyPullRequestStatus(
    const QString& worktreeId, const std::optional<PullRequestStatus>& status, quint64 epoch)
{
    if (status) {
        // A status refresh already out for the worktree drops its answer.
        bumpPullRequestStatusGeneration(worktreeId);
        storeStatus(worktreeId, *status);
        return;
    }
    // An update without a status for a worktree that isn't selected fetches nothing.
    if (m_ports && m_ports->selectedWorktreeId() == worktreeId)
        schedulePullRequestStatusRefresh(worktreeId, epoch);
}

void PullRequestStatusArea::schedulePullRequestStatusRefresh(const QString& worktreeId, quint64 epoch)
{
    // Read now and not inside the task, so a status that arrives between scheduling and sending
    // also makes this refresh stale.
    const qint64 expected = statusGeneration(worktreeId);
    const QPointer<PullRequestStatusArea> self(this);
    // Each start has a key of its own, so it cancels the run before it.
    m_statusRefresh.start(
        ++m_statusRefreshCount,
        [self, worktreeId, epoch, expected](CancellationToken cancel) -> QCoro::Task<> {
            // Begins after the caller's turn, so a burst of updates sends one request.
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            // The epoch is the caller's, compared once the task begins, so a refresh scheduled
            // under an earlier epoch sends no request.
            if (!self || !self->m_ports || cancel.isCancelled() || self->m_ports->sessionEpoch() != epoch)
                co_return;
            if (self->m_ports->selectedWorktreeId() != worktreeId)
                co_return;
            QCoro::Task<> refresh = self->refreshPullRequestStatus(expected);
            co_await std::move(refresh);
        },
        "pull-request status refresh");
}

void PullRequestStatusArea::cancelPullRequestStatusRefresh()
{
    m_statusRefresh.cancel();
}

} // namespace zelmor
