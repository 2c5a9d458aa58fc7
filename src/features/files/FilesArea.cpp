/*
 * Opens files and file links as document tabs, finds the path list that links resolve against, and
 * discards changes in a worktree. Tabs, caches, snapshots and operation ids belong to the port,
 * while the small session struct holds the reveal, the last replaced document and what is running
 * or loading. A link passes from snapshotPaths through resolveLinkPath to openFile, which shows a
 * cached state first and then decides whether to read. The path loader and the discard suspend
 * while the world may change, so afterwards they test that the area still exists and that the
 * epoch is unchanged; the discard also tests its operation id. A discard runs between
 * beginGitOperation and finishGitOperation, which must agree on that id.
 */
#include "features/files/FilesArea.h"

#include "app/DemoFixtures.h"
#include "app/ModelErrors.h"
#include "app/MutationFingerprint.h"
#include "core/GuiThread.h"
#include "features/files/ChangedFiles.h"
#include "features/files/FileViewsArea.h"
#include "networking/APIError.h"

#include <QPointer>
#include <QThread>

namespace zelmor {

namespace {

// An exception_ptr can be inspected only by rethrowing it. An APIError of kind http with status
// 410 counts as gone; a 404, a connection failure or another exception type gives false, and
// loadSnapshotPaths then gives up without asking for a newer summary.
bool isSnapshotPathsGone(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const APIError& apiError) {
        return apiError.kind() == APIError::Kind::http && apiError.status() == 410;
    } catch (...) {
        return false;
    }
}

// Fire-and-forget tasks: each catches its own failure.
QCoro::Task<> loadDiffInBackground(
    std::shared_ptr<FilesModelPort> port, SnapshotFileSummary file, SnapshotDiffScope scope)
{
    // The coroutine holds its own share of the port and its own copy of the file, so the load can
    // outlive both the area and the list row that started it.
    try {
        QCoro::Task<> loading = port->loadDiff(std::move(file), scope);
        co_await std::move(loading);
    } catch (...) { }
}

} // namespace

QCoro::Task<> FilesArea::loadPathsInBackground(QPointer<FilesArea> area, QString snapshotId, QString worktreeId)
{
    // A null pointer means the area went away before the load began. After the fetch,
    // loadSnapshotPaths guards itself with a pointer of its own.
    if (!area)
        co_return;
    try {
        QCoro::Task<std::optional<QStringList>> loading = area->loadSnapshotPaths(snapshotId, worktreeId, true);
        co_await std::move(loading);
    } catch (...) { }
}

FilesArea::FilesArea(std::shared_ptr<FilesModelPort> port, QObject* parent)
    : QObject(parent)
    , m_port(std::move(port))
{
    ZELMOR_ASSERT_GUI_THREAD();
}

FilesArea::~FilesArea() = default;

void FilesArea::resetSession()
{
    // Both flags are taken before the session is replaced and the signals go out afterwards, so a
    // slot that reads the getters finds the emptied state. A reset that changes neither value
    // emits nothing.
    const bool hadRunning = !m_session.runningGitAction.isEmpty();
    const bool hadReveal = m_session.reveal.has_value();
    m_session = Session {};
    if (hadRunning)
        emit runningGitActionWorktreeIDsChanged();
    if (hadReveal)
        emit fileLineRevealChanged();
}

void FilesArea::setReveal(const std::optional<FileLineReveal>& reveal)
{
    if (m_session.reveal == reveal)
        return;
    m_session.reveal = reveal;
    emit fileLineRevealChanged();
}

// ---- document tabs ----------------------------------------------------------------

void FilesArea::openDocumentPreview(const WorkspaceDocumentPreview& preview, bool inNewTab)
{
    Q_ASSERT(QThread::currentThread() == thread());
    // DocumentTabs works on copies of the port's tabs. Its results must be written back, the
    // replaced document to the session and the tabs to the port, or the opening would have no
    // effect.
    DocumentTabs tabs { m_port->documentPreviews(), m_port->selectedDocumentPreviewID(), m_session.lastReplaced };
    tabs.open(preview, inNewTab, m_port->nowMs());
    m_session.lastReplaced = tabs.lastReplaced;
    m_port->showDocuments(tabs.documents, *tabs.selectedId);
}

QCoro::Task<> FilesArea::openFile(QString path, bool inNewTab, std::optional<FileLineReveal> reveal)
{
    // Set even when empty, so opening a file without a line range clears the reveal left by an
    // earlier link.
    setReveal(reveal);
    m_port->beginFileInterval(path);
    const WorkspaceDocumentPreview document = WorkspaceDocumentPreview::file(path);
    const std::optional<QString> selected = m_port->selectedDocumentPreviewID();
    // Worked out before openDocumentPreview changes the selection. The selected id must also
    // belong to a tab in the list, because the id alone does not show that its tab is open.
    const bool selectedIsThis = selected && *selected == document.id() && [&] {
        for (const WorkspaceDocumentPreview& open : m_port->documentPreviews())
            if (open.id() == *selected)
                return true;
        return false;
    }();
    openDocumentPreview(document, inNewTab);
    // When the file was already in front, a state that is loading or loaded is left alone. A
    // failed or idle state falls through, so clicking the same file again retries a failed read.
    if (selectedIsThis) {
        const std::optional<FileViewState> state = m_port->fileState(path);
        if (state && state->kind != FileViewState::Kind::failed && state->kind != FileViewState::Kind::idle)
            co_return;
    }
    const std::optional<Worktree> worktree = m_port->selectedWorktree();
    if (!worktree) {
        co_await m_port->loadFileContent(path, false);
        co_return;
    }
    const std::optional<FileContentCache::Entry> entry = m_port->cachedFile(worktree->id, path);
    if (!entry) {
        co_await m_port->loadFileContent(path, false);
        co_return;
    }
    m_port->showCachedFile(path, entry->state);
    const std::optional<SnapshotSummary> snapshot = m_port->snapshot();
    // A summary of another worktree says nothing about this file, so it counts as no snapshot and
    // the cached entry is then read again.
    const std::optional<QString> currentSnapshot
        = snapshot && snapshot->worktreeId == worktree->id ? std::optional<QString>(snapshot->id) : std::nullopt;
    // Both snapshot ids must be present and equal, and the age must be below the limit. With
    // freshFileMs at 30000, an entry read at 100000 is fresh at 129999 but not at 130000, where it
    // is read again quietly behind the cached content.
    const bool fresh = entry->snapshotId && currentSnapshot && *entry->snapshotId == *currentSnapshot
        && m_port->nowMs() - entry->readAtMs < freshFileMs;
    if (fresh)
        co_return;
    co_await m_port->loadFileContent(path, true);
}

QCoro::Task<bool> FilesArea::openFileLink(FileLinkTarget link, bool inNewTab)
{
    const QPointer<FilesArea> self(this);
    // Only an absolute path waits for the list to load. A relative one is resolved against what is
    // known now, which may be no list at all.
    const bool absolute = link.path.startsWith(QLatin1Char('/'));
    QCoro::Task<std::optional<QStringList>> listing = snapshotPaths(absolute);
    const std::optional<QStringList> paths = co_await std::move(listing);
    if (!self)
        co_return false;
    const std::optional<QString> resolved = resolveLinkPath(link.path, paths);
    if (!resolved)
        co_return false;
    std::optional<FileLineReveal> reveal;
    // A link with a start line alone reveals that single line: start 12 without an end gives the
    // range 12 to 12.
    if (link.startLine)
        reveal = FileLineReveal { QUuid::createUuid(), *resolved, *link.startLine,
            link.endLine.value_or(*link.startLine) };
    QCoro::Task<> opening = openFile(*resolved, inNewTab, reveal);
    co_await std::move(opening);
    co_return true;
}

// ---- path lists and diffs ------------------------------------------------------------

std::optional<QString> FilesArea::pathListSnapshotId() const
{
    const std::optional<Worktree> worktree = m_port->selectedWorktree();
    if (!worktree)
        return std::nullopt;
    if (worktree->snapshotId)
        return worktree->snapshotId;
    const std::optional<SnapshotSummary> snapshot = m_port->snapshot();
    if (snapshot && snapshot->worktreeId == worktree->id && !FileViewsArea::isLocalSnapshotId(snapshot->id))
        return snapshot->id;
    return std::nullopt;
}

QCoro::Task<std::optional<QStringList>> FilesArea::snapshotPaths(bool wait)
{
    if (m_port->isDemo())
        co_return demoPaths();
    const std::optional<Worktree> worktree = m_port->selectedWorktree();
    const std::optional<QString> snapshotId = pathListSnapshotId();
    if (!worktree || !snapshotId)
        co_return std::nullopt;
    if (std::optional<QStringList> known = m_port->snapshotPathList(*snapshotId))
        co_return known;
    if (!wait) {
        // The set keeps several links clicked in a row from each starting a background fetch of
        // the same list. A waiting caller does not consult it and fetches for itself.
        if (!m_session.loadingPaths.contains(*snapshotId)) {
            // Started in the background; the answer is kept for the next link.
            loadPathsInBackground(QPointer<FilesArea>(this), *snapshotId, worktree->id);
        }
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<QStringList>> loading = loadSnapshotPaths(*snapshotId, worktree->id, true);
    co_return co_await std::move(loading);
}

QCoro::Task<std::optional<QStringList>> FilesArea::loadSnapshotPaths(
    QString snapshotId, QString worktreeId, bool retryOnGone)
{
    const QPointer<FilesArea> self(this);
    const quint64 epoch = m_port->epoch();
    m_session.loadingPaths.insert(snapshotId);
    // The outcome is carried out of the try block so that success and failure both pass the same
    // checks on the area and the epoch below.
    std::exception_ptr failure;
    std::optional<QStringList> list;
    try {
        QCoro::Task<QStringList> call = m_port->fetchSnapshotPaths(snapshotId);
        list = co_await std::move(call);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return std::nullopt;
    // Removed before the epoch test, otherwise an answer from an earlier epoch would leave the id
    // marked as loading and block later background loads of it.
    m_session.loadingPaths.remove(snapshotId);
    if (m_port->epoch() != epoch)
        co_return std::nullopt;
    if (list) {
        m_port->storeSnapshotPathList(snapshotId, *list);
        co_return list;
    }
    // The list is empty here only if the fetch threw, so the failure is set. That matters because
    // rethrowing a null exception_ptr is undefined.
    if (!retryOnGone || !isSnapshotPathsGone(failure))
        co_return std::nullopt;

    // The snapshot is gone: ask for the worktree's current summary, once.
    std::optional<SnapshotSummary> summary;
    try {
        QCoro::Task<std::optional<SnapshotSummary>> call = m_port->fetchSnapshotSummary(worktreeId);
        summary = co_await std::move(call);
    } catch (...) {
        co_return std::nullopt;
    }
    // A summary with the same id would only lead back to the list just reported gone.
    if (!self || !summary || summary->id == snapshotId)
        co_return std::nullopt;
    // The answer counts only while the session and the selection still hold.
    const std::optional<Worktree> selected = m_port->selectedWorktree();
    if (m_port->epoch() != epoch || !selected || selected->id != worktreeId)
        co_return std::nullopt;
    // The record is updated before the retry because pathListSnapshotId looks at the worktree's
    // own snapshot id first. The branch totals are preferred, with the plain totals used when
    // there are none.
    m_port->updateWorktreeDiffStat(worktreeId, summary->id, summary->branchTotals.value_or(summary->totals));
    // A worker on this computer reports its worktree's summaries itself.
    if (!m_port->isLocallyWatched(worktreeId)) {
        QCoro::Task<> applying = m_port->applySnapshotSummary(*summary, worktreeId);
        co_await std::move(applying);
        if (!self)
            co_return std::nullopt;
    }
    // The flag is false this time, so a second 410 ends without a list instead of starting another
    // round.
    QCoro::Task<std::optional<QStringList>> retry = loadSnapshotPaths(summary->id, worktreeId, false);
    co_return co_await std::move(retry);
}

bool FilesArea::snapshotPathsKnown() const
{
    const std::optional<QString> snapshotId = pathListSnapshotId();
    return snapshotId && m_port->snapshotPathList(*snapshotId);
}

void FilesArea::prefetchDiff(const SnapshotFileSummary& entry)
{
    const std::optional<SnapshotSummary> snapshot = m_port->snapshot();
    if (!snapshot)
        return;
    loadDiffInBackground(m_port, entry, listedScope(snapshot));
}

void FilesArea::retryDiff(const SnapshotFileSummary& entry, SnapshotDiffScope scope)
{
    const std::optional<SnapshotSummary> snapshot = m_port->snapshot();
    if (!snapshot)
        return;
    // A held load would be kept by the port, failed or not, so it has to be dropped before loading
    // again.
    m_port->forgetDiff(snapshot->id, entry.path, scope);
    loadDiffInBackground(m_port, entry, scope);
}

void FilesArea::loadDiff(const SnapshotFileSummary& entry, SnapshotDiffScope scope)
{
    loadDiffInBackground(m_port, entry, scope);
}

// ---- discarding --------------------------------------------------------------------

QUuid FilesArea::beginGitOperation(const QString& worktreeId)
{
    // The new id replaces one set by an earlier operation on the same worktree, which makes that
    // earlier operation stale. The signal is sent only when the worktree was not yet in the set.
    const QUuid id = QUuid::createUuid();
    m_port->setGitOperationID(worktreeId, id);
    if (!m_session.runningGitAction.contains(worktreeId)) {
        m_session.runningGitAction.insert(worktreeId);
        emit runningGitActionWorktreeIDsChanged();
    }
    return id;
}

void FilesArea::finishGitOperation(const QString& worktreeId, const QUuid& operationID, quint64 epoch)
{
    // Only the latest operation may clear the mark. If A begins and then B begins on the same
    // worktree, A finds B's id here and leaves it, and the worktree counts as running until B
    // finishes.
    if (m_port->epoch() != epoch || m_port->gitOperationID(worktreeId) != operationID)
        return;
    m_port->setGitOperationID(worktreeId, std::nullopt);
    if (m_session.runningGitAction.remove(worktreeId))
        emit runningGitActionWorktreeIDsChanged();
}

bool FilesArea::isSelectedWorktreeRunningGitAction() const
{
    const std::optional<Worktree> worktree = m_port->selectedWorktree();
    return worktree && m_session.runningGitAction.contains(worktree->id);
}

void FilesArea::closeDiffPreviews(const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    // The port returns the tabs by value, so closing one inside the loop does not disturb the
    // iteration.
    for (const WorkspaceDocumentPreview& preview : m_port->documentPreviews()) {
        if (preview.kind == WorkspaceDocumentPreview::Kind::diff && paths.contains(preview.summary.path))
            m_port->closeDocumentPreview(preview);
    }
}

QCoro::Task<bool> FilesArea::discardChange(SnapshotFileSummary entry)
{
    QCoro::Task<bool> discarding = discardChanges(discardPaths(entry));
    co_return co_await std::move(discarding);
}

QCoro::Task<bool> FilesArea::discardChanges(QStringList paths)
{
    const std::optional<Worktree> worktree = m_port->selectedWorktree();
    if (!worktree || paths.isEmpty())
        co_return false;
    const QString worktreeId = worktree->id;
    // The demo sends no request and takes no operation id: the paths are simply taken out of the
    // stored summary.
    if (m_port->isDemo()) {
        const std::optional<SnapshotSummary> snapshot = m_port->snapshot();
        if (snapshot && snapshot->worktreeId == worktreeId)
            m_port->storeSnapshotSummary(summaryWithoutPaths(*snapshot, paths), worktreeId);
        closeDiffPreviews(paths);
        co_return true;
    }
    QList<JSONValue> pathValues;
    for (const QString& path : paths)
        pathValues << JSONValue(path);
    // The seed is made from the action, the worktree and the paths, so repeating the same discard
    // asks for its request id under the same seed.
    const QString seed = mutationFingerprint(QStringLiteral("discard"),
        { { QStringLiteral("worktreeId"), JSONValue(worktreeId) },
            { QStringLiteral("paths"), JSONValue(pathValues) } });
    const QString requestId = m_port->clientRequestID(seed);
    const quint64 epoch = m_port->epoch();
    const QUuid operationID = beginGitOperation(worktreeId);
    const QPointer<FilesArea> self(this);
    std::exception_ptr failure;
    try {
        QCoro::Task<> sending = m_port->sendDiscard(worktreeId, paths, requestId);
        co_await std::move(sending);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    const bool current = m_port->epoch() == epoch && m_port->gitOperationID(worktreeId) == operationID;
    if (!current) {
        // A success uses up its request id even when nobody waits for it any more.
        if (!failure)
            m_port->removePendingMutation(seed);
        finishGitOperation(worktreeId, operationID, epoch);
        co_return false;
    }
    if (failure) {
        // After an uncertain outcome the pending entry stays, so a repeated discard can still be
        // matched with the one already sent. A definite failure removes it.
        if (!isMutationOutcomeUncertain(failure))
            m_port->removePendingMutation(seed);
        m_port->showNotice(QStringLiteral("Could not discard the changes: ") + localizedDescription(failure));
        finishGitOperation(worktreeId, operationID, epoch);
        co_return false;
    }
    m_port->removePendingMutation(seed);
    const std::optional<Worktree> selected = m_port->selectedWorktree();
    if (selected && selected->id == worktreeId) {
        closeDiffPreviews(paths);
        // The refresh comes before finishGitOperation, so the worktree stays marked as running
        // until its new state has been read.
        QCoro::Task<> refreshing = m_port->refreshAfterGitChange(worktreeId, epoch, operationID);
        co_await std::move(refreshing);
        // The discard itself has succeeded by now, so the answer is true even though the area is
        // gone.
        if (!self)
            co_return true;
    }
    finishGitOperation(worktreeId, operationID, epoch);
    co_return true;
}

QCoro::Task<std::shared_ptr<const FilePreviewImage>> FilesArea::loadPreviewImage(QString path)
{
    // The local share keeps the port alive while the image loads, and nothing of the area is
    // touched after the wait.
    std::shared_ptr<FilesModelPort> port = m_port;
    QCoro::Task<std::shared_ptr<const FilePreviewImage>> loading = port->loadPreviewImage(path);
    co_return co_await std::move(loading);
}

} // namespace zelmor
