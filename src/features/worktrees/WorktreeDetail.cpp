// A worktree's detail (chats, pull-request link) and its snapshot summary:
// loading them for the selection and the sidebar, refreshing the summary and
// applying it so that cached files, folder listings and document tabs follow.

#include "app/FileContentCache.h"
#include "app/FilesModelHooks.h"
#include "app/ModelErrors.h"
#include "app/WorkspaceModelHooks.h"
#include "core/Clock.h"
#include "features/worktrees/WorktreesArea.h"
#include "networking/APIClient.h"
#include "networking/APIClientEndpoints.h"
#include "rendering/SnapshotDiffStore.h"

#include <QPointer>

namespace zelmor {

namespace {

// The worktree's pull-request link as the detail gives it: set when present
// and different, removed when absent and `removeWhenAbsent`.
void applyPullRequest(WorktreesState& area, const QString& worktreeId,
    const std::optional<PullRequestInfo>& pullRequest, bool removeWhenAbsent)
{
    // Refers to the published map, so changes are made on a copy that then replaces it. The
    // selection's load passes true for `removeWhenAbsent`; sidebar enrichment passes false, so a
    // detail without a pull request leaves a stored link alone there.
    const QMap<QString, PullRequestInfo>& links = area.pullRequestsByWorktree();
    const auto stored = links.constFind(worktreeId);
    if (pullRequest) {
        if (stored != links.cend() && *stored == *pullRequest)
            return;
        QMap<QString, PullRequestInfo> next = links;
        next.insert(worktreeId, *pullRequest);
        area.pullRequestsByWorktree.set(std::move(next));
    } else if (removeWhenAbsent && stored != links.cend()) {
        QMap<QString, PullRequestInfo> next = links;
        next.remove(worktreeId);
        area.pullRequestsByWorktree.set(std::move(next));
    }
}

} // namespace

// ---- detail of the selected worktree -----------------------------------------------

QCoro::Task<> WorktreesArea::loadWorktreeDetail(Worktree worktree, quint64 epoch, QUuid requestID)
{
    // Loads the selected worktree, applies the result, then decides what to open if nothing is
    // open yet. Errors from either request are thrown to the caller.
    const QPointer<WorktreesArea> self(this);
    const std::shared_ptr<const APIClient> api = m_ports->api();
    // Both requests run at once; nothing is applied unless both succeed.
    QCoro::Task<WorktreeDetailResponse> detailTask = api->fetchWorktreeDetail(worktree.id);
    QCoro::Task<std::optional<SnapshotSummary>> summaryTask = refreshSnapshot(worktree);
    std::optional<WorktreeDetailResponse> detail;
    std::exception_ptr detailFailure;
    try {
        detail = co_await std::move(detailTask);
    } catch (...) {
        // Only stored here, because C++ does not allow co_await inside a catch block and the
        // summary still has to be awaited.
        detailFailure = std::current_exception();
    }
    if (detailFailure) {
        // The summary's outcome is discarded: the detail's error is the load's.
        try {
            co_await std::move(summaryTask);
        } catch (...) { }
        std::rethrow_exception(detailFailure);
    }
    const std::optional<SnapshotSummary> summary = co_await std::move(summaryTask);

    if (!self || m_ports->epoch() != epoch)
        co_return;
    WorktreesState& area = state();
    // The user may have moved on during the fetch. The result counts only if the session, the
    // request id and the selected worktree are all still those this load started with.
    if (area.worktreeRequestID != requestID || !area.selectedWorktree() || area.selectedWorktree()->id != worktree.id)
        co_return;

    // Comes before the selection steps below, which work on the returned list and not on the raw
    // response.
    const QList<Chat> chats = m_ports->applyWorktreeChats(detail->chats, worktree.id);
    applyPullRequest(area, worktree.id, detail->pullRequest, true);
    applySnapshotSummary(summary, worktree.id);

    if (const std::optional<Chat> selected = m_ports->selectedChat()) {
        for (const Chat& chat : chats) {
            if (chat.id != selected->id)
                continue;
            // The selected chat is a separate copy, so it is brought up to date here, and
            // published only when it differs. A selected chat that is not in the list is left as
            // it is.
            if (!(chat == *selected)) {
                m_ports->publishSelectedChat(chat);
                m_ports->scheduleNavigationRecord();
            }
            break;
        }
    }

    // A draft, a hand-off or a chat that is already open stays; only an empty pane gets a default.
    if (isDraftChatSelected() || isDraftHandoffSelected() || m_ports->selectedChat())
        co_return;
    // The order is the priority: a hand-off in preparation, then the chat to reopen, then a new
    // draft.
    if (const std::optional<DraftHandoffState> handoff = frontHandoff(worktree.id)) {
        co_await openHandoff(*handoff);
    } else if (const std::optional<Chat> chat = chatToReopen(chats, worktree.id)) {
        co_await selectChat(*chat);
    } else {
        co_await openDraft(worktree.id);
    }
}

// ---- sidebar enrichment ---------------------------------------------------------

QCoro::Task<> WorktreesArea::enrichSidebarWorktree(Worktree worktree)
{
    WorktreesState& area = state();
    if (area.pendingTaskWorktreeIDs().contains(worktree.id))
        co_return;
    const qint64 generation = area.sidebarEnrichmentGeneration();
    // A worktree is fetched once per generation. If 3 is recorded and the generation is still 3,
    // the call ends; at 4 it fetches again.
    const auto requested = area.sidebarEnrichedGeneration.constFind(worktree.id);
    if (requested != area.sidebarEnrichedGeneration.cend() && *requested == generation)
        co_return;
    // Recorded before the request, so a second call during the await does not send another one.
    area.sidebarEnrichedGeneration.insert(worktree.id, generation);
    if (m_ports->isDemo()) {
        // The demo makes no request, so the worktree counts as loaded at once.
        area.sidebarLoadedWorktreeIDs.insert(worktree.id);
        co_return;
    }

    const quint64 epoch = m_ports->epoch();
    const QPointer<WorktreesArea> self(this);
    std::exception_ptr failure;
    std::optional<WorktreeDetailResponse> detail;
    const std::shared_ptr<const APIClient> api = m_ports->api();
    try {
        QCoro::Task<WorktreeDetailResponse> call = api->fetchWorktreeDetail(worktree.id);
        detail = co_await std::move(call);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (detail) {
        // The worktree need not be selected here, but its organisation must still be the selected
        // one, or its chats would land in another organisation's state.
        const std::optional<Org> org = m_ports->selectedOrg();
        if (m_ports->epoch() != epoch || !org || org->id != worktree.orgId)
            co_return;
        m_ports->applyWorktreeChats(detail->chats, worktree.id);
        applyPullRequest(state(), worktree.id, detail->pullRequest, false);
        // Loaded only now: a selection made while the chats were on their way
        // loads them itself and opens the chat to reopen, not a new-chat draft.
        state().sidebarLoadedWorktreeIDs.insert(worktree.id);
        co_return;
    }
    // Only this session's bookkeeping is undone; a newer session starts afresh anyway.
    if (m_ports->epoch() != epoch)
        co_return;
    // Removing the mark lets a later call in the same generation try again.
    state().sidebarEnrichedGeneration.remove(worktree.id);
    state().sidebarLoadedWorktreeIDs.remove(worktree.id);
    // Called for its effect on the session, so the returned value is not used. This method shows
    // no notice of its own for a failure.
    QCoro::Task<bool> ending = m_ports->endSessionIfUnauthorized(failure, epoch);
    co_await std::move(ending);
}

// ---- snapshot summaries -----------------------------------------------------------

QCoro::Task<std::optional<SnapshotSummary>> WorktreesArea::refreshSnapshot(Worktree worktree)
{
    // The service's summary; a worker on this computer is not asked yet.
    const std::shared_ptr<const APIClient> api = m_ports->api();
    QCoro::Task<std::optional<SnapshotSummary>> call = api->fetchSnapshotSummary(worktree.id);
    co_return co_await std::move(call);
}

void WorktreesArea::storeSnapshotSummary(const std::optional<SnapshotSummary>& summary, const QString& worktreeId)
{
    state().storeSummary(summary, worktreeId);
}

std::optional<QString> WorktreesArea::applySnapshotSummary(
    const std::optional<SnapshotSummary>& summary, const QString& worktreeId)
{
    // Stores the summary, updates the worktree's diff statistics and, for the selected worktree,
    // brings previews and cached files in line. The returned path is the open file preview the
    // caller has to reload; none means no reload is needed.
    WorktreesState& area = state();
    // Must be read before the new summary is stored below, or the old state to compare with could
    // be lost. The published summary takes precedence over the cached one.
    std::optional<SnapshotSummary> previous;
    if (area.snapshot() && area.snapshot()->worktreeId == worktreeId)
        previous = area.snapshot();
    else if (const auto cached = area.summaryCache.constFind(worktreeId); cached != area.summaryCache.cend())
        previous = *cached;

    storeSnapshotSummary(summary, worktreeId);

    if (summary) {
        // The branch totals are preferred; the summary's plain totals serve when there are none.
        const DiffStat stat = summary->branchTotals.value_or(summary->totals);
        QList<Worktree> list = area.worktrees();
        for (Worktree& worktree : list) {
            if (worktree.id != worktreeId)
                continue;
            if (!(worktree.diffStat == stat)) {
                worktree.diffStat = stat;
                // Copied because `worktree` refers into `list`, which is moved away on the next
                // line. For the same reason the loop has to break after this and not go on
                // iterating.
                const Worktree updated = worktree;
                area.worktrees.set(std::move(list));
                // The selection holds its own copy of the worktree, so changing the list alone
                // would leave it with the old numbers.
                if (area.selectedWorktree() && area.selectedWorktree()->id == worktreeId) {
                    area.selectedWorktree.set(updated);
                    m_ports->scheduleNavigationRecord();
                }
            }
            break;
        }
    }

    // For a worktree that is not on screen, storing the summary and updating the list is all there
    // is to do.
    if (!area.selectedWorktree() || area.selectedWorktree()->id != worktreeId)
        return std::nullopt;
    // An equal summary changes no file, so neither caches nor previews are touched.
    if (previous == summary)
        return std::nullopt;

    const auto [structuralPaths, changedPaths] = changedDiffPaths(previous, summary);
    if (area.snapshot() != summary)
        area.snapshot.set(summary);
    // Comes after the snapshot is set, so the new summary is already in place when the diff
    // previews are refreshed.
    FilesModelHooks* files = m_ports->files();
    if (files)
        files->refreshDiffPreviews();
    if (!summary || !files)
        return std::nullopt;

    const std::optional<WorkspaceDocumentPreview> selected = files->selectedDocumentPreview();
    const bool filePreview = selected && selected->kind == WorkspaceDocumentPreview::Kind::file;
    // Without an earlier summary there is no telling which files changed, so an open file preview
    // is reloaded whatever its path.
    if (!previous) {
        files->fileCache().removeStale(worktreeId, summary->id);
        return filePreview ? std::optional<QString>(selected->path) : std::nullopt;
    }
    // Folder listings depend on the structural paths alone, so changes reported only in
    // `changedPaths` do not bump them.
    files->bumpDirectoryGenerations(ancestorDirectories(structuralPaths));
    // The changed paths leave the cache before it is rebased to the new summary's id, so that
    // their old contents are not carried over.
    files->fileCache().removePaths(changedPaths, worktreeId);
    files->fileCache().rebase(worktreeId, summary->id);
    if (filePreview && changedPaths.contains(selected->path))
        return selected->path;
    return std::nullopt;
}

void WorktreesArea::clearSnapshotState()
{
    WorktreesState& area = state();
    area.summaryCache.clear();
    // Cleared together with the cache, because the two describe the same entries.
    area.summaryCacheOrder.clear();
    if (FilesModelHooks* files = m_ports->files())
        files->clearDiffs();
    // Without this, a run still waiting for its fetch could fill the cleared cache again.
    cancelSnapshotRefreshes();
}

QCoro::Task<> WorktreesArea::refreshAfterGitChange(
    QString worktreeId, quint64 epoch, bool readEpochNow, std::optional<QUuid> operationID)
{
    if (m_ports->isDemo())
        co_return;
    // Chooses the session the result must belong to. If the caller passes epoch 4 and the session
    // is now at 5, `readEpochNow` guards with 5 and the result can be applied; otherwise 4 is kept
    // and the result is dropped after the fetch.
    const quint64 refreshEpoch = readEpochNow ? m_ports->epoch() : epoch;
    const std::optional<Worktree> selected = session().selectedWorktree();
    if (!selected || selected->id != worktreeId)
        co_return;

    const QPointer<WorktreesArea> self(this);
    std::exception_ptr failure;
    // The outer optional tells whether the fetch returned; the inner one may be empty because the
    // service gave no summary, which is still a result to apply.
    std::optional<std::optional<SnapshotSummary>> fetched;
    try {
        QCoro::Task<std::optional<SnapshotSummary>> call = refreshSnapshot(*selected);
        fetched = co_await std::move(call);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || m_ports->epoch() != refreshEpoch)
        co_return;
    WorktreesState& area = state();
    // Without an operation id the result is accepted as it is; with one, the worktree's recorded
    // operation must still be the same. This is checked before the failure, so a superseded
    // operation shows no notice.
    const bool operationCurrent = !operationID || area.gitOperationIDs.value(worktreeId) == *operationID;
    if (!operationCurrent)
        co_return;
    if (failure) {
        if (!isCancellationError(failure))
            m_ports->showNotice(localizedDescription(failure));
        co_return;
    }
    // Checked again because the selection may have changed during the fetch.
    if (!area.selectedWorktree() || area.selectedWorktree()->id != worktreeId)
        co_return;
    if (const std::optional<QString> path = applySnapshotSummary(*fetched, worktreeId)) {
        if (FilesModelHooks* files = m_ports->files()) {
            QCoro::Task<> reload = files->loadFileContent(*path, true);
            co_await std::move(reload);
        }
    }
}

} // namespace zelmor
