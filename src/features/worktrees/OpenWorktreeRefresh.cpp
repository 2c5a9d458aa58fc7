// The last step of a reconciliation run: the worktree the user has open needs
// more than the lists give. Its selection is first repaired against the merged
// lists; then its chats, pull request and snapshot summary are fetched again
// and applied while the run is still the newest and the user still looks at
// the same organisation and worktree.

#include "app/FilesModelHooks.h"
#include "app/LocalFeedModelHooks.h"
#include "app/ModelErrors.h"
#include "app/WorkspaceModelHooks.h"
#include "features/worktrees/WorktreesArea.h"
#include "networking/APIClient.h"
#include "networking/APIClientEndpoints.h"

#include <QPointer>

namespace zelmor {

QCoro::Task<std::optional<SnapshotSummary>> WorktreesArea::snapshotChild(
    Worktree worktree, std::optional<SnapshotSummary> known)
{
    if (known)
        co_return known;
    QCoro::Task<std::optional<SnapshotSummary>> request = refreshSnapshot(std::move(worktree));
    co_return co_await std::move(request);
}

QCoro::Task<> WorktreesArea::refreshOpenWorktree(quint64 epoch, QUuid runId, QString orgId,
    std::optional<QString> worktreeId, std::optional<QString> chatId, std::optional<QString> reason)
{
    const QPointer<WorktreesArea> self(this);
    const auto reloadGitHubStatus = [this, self]() -> QCoro::Task<> {
        if (!self)
            co_return;
        QCoro::Task<> reload = m_ports->refreshGitHubStatus();
        co_await std::move(reload);
    };

    // ---- the selection against the merged lists ----
    WorktreesState& area = state();
    const std::optional<Worktree> selected = area.selectedWorktree();
    std::optional<Worktree> listed;
    if (!selected) {
        if (!worktreeId) {
            // A chat the user opened since the run started stays.
            const std::optional<Chat>& chat = m_ports->selectedChat();
            if ((chatId && chat && chat->id == *chatId) || (!chatId && !chat)) {
                m_ports->publishSelectedChat(std::nullopt);
                m_ports->scheduleNavigationRecord();
            }
            if (area.snapshot())
                area.snapshot.set(std::nullopt);
        }
    } else if (worktreeId && selected->id == *worktreeId) {
        for (const Worktree& worktree : area.worktrees()) {
            if (worktree.id == *worktreeId) {
                listed = worktree;
                break;
            }
        }
        if (!listed) {
            // The worktree disappeared while updates were lost.
            area.selectedWorktree.set(std::nullopt);
            m_ports->scheduleNavigationRecord();
            m_ports->publishSelectedChat(std::nullopt);
            m_ports->scheduleNavigationRecord();
            if (area.snapshot())
                area.snapshot.set(std::nullopt);
        } else if (!(*selected == *listed)) {
            area.selectedWorktree.set(*listed);
            m_ports->scheduleNavigationRecord();
        }
    }
    if (!listed) {
        QCoro::Task<> reload = reloadGitHubStatus();
        co_await std::move(reload);
        co_return;
    }

    // ---- detail and summary at once ----
    const QString id = listed->id;
    std::optional<SnapshotSummary> known;
    if (m_ports->localFeed().locallyWatchedWorktrees().contains(id))
        known = area.snapshot(); // the local worker keeps it current
    const std::shared_ptr<const APIClient> api = m_ports->api();
    QCoro::Task<WorktreeDetailResponse> detailChild = api->fetchWorktreeDetail(id);
    QCoro::Task<std::optional<SnapshotSummary>> summaryChild = snapshotChild(*listed, known);

    std::optional<WorktreeDetailResponse> detail;
    std::optional<SnapshotSummary> summary;
    std::exception_ptr failure;
    try {
        detail = co_await std::move(detailChild);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The summary's outcome is dropped: the detail's error is the refresh's.
        try {
            co_await std::move(summaryChild);
        } catch (...) { }
    } else {
        try {
            summary = co_await std::move(summaryChild);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (!self)
        co_return;

    const auto runCurrent = [&] {
        const std::optional<Org> org = m_ports->selectedOrg();
        return m_ports->epoch() == epoch && m_ports->reconciliationID() == runId && org && org->id == orgId;
    };

    if (failure) {
        if (!runCurrent())
            co_return;
        QCoro::Task<bool> unauthorized = m_ports->endSessionIfUnauthorized(failure, epoch);
        if (co_await std::move(unauthorized) || !self || m_ports->epoch() != epoch)
            co_return;
        const QString description = localizedDescription(failure);
        m_ports->showNotice(reason ? *reason + u' ' + description : description);
        co_return;
    }

    // ---- apply, while the run, the organisation and the worktree are current ----
    WorktreesState& now = state();
    if (!runCurrent() || !now.selectedWorktree() || now.selectedWorktree()->id != id)
        co_return;
    const QList<Chat> worktreeChats = m_ports->applyWorktreeChats(detail->chats, id);

    const QMap<QString, PullRequestInfo>& links = now.pullRequestsByWorktree();
    const auto link = links.constFind(id);
    if (detail->pullRequest) {
        if (link == links.cend() || !(*link == *detail->pullRequest)) {
            QMap<QString, PullRequestInfo> next = links;
            next.insert(id, *detail->pullRequest);
            now.pullRequestsByWorktree.set(std::move(next));
        }
    } else if (link != links.cend()) {
        QMap<QString, PullRequestInfo> next = links;
        next.remove(id);
        now.pullRequestsByWorktree.set(std::move(next));
    }

    const std::optional<Chat> shownChat = m_ports->selectedChat();
    if (chatId && shownChat && shownChat->id == *chatId) {
        std::optional<Chat> fresh;
        for (const Chat& chat : worktreeChats) {
            if (chat.id == *chatId) {
                fresh = chat;
                break;
            }
        }
        if (shownChat != fresh) {
            m_ports->publishSelectedChat(fresh);
            m_ports->scheduleNavigationRecord();
        }
    }

    if (const std::optional<QString> path = applySnapshotSummary(summary, id)) {
        if (FilesModelHooks* files = m_ports->files()) {
            QCoro::Task<> reloadFile = files->loadFileContent(*path, true);
            co_await std::move(reloadFile);
        }
    }
    QCoro::Task<> reload = reloadGitHubStatus();
    co_await std::move(reload);
}

} // namespace zelmor
