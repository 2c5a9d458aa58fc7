// The selected worktree's files, folders, document tabs and per-file diffs:
// loading each into the state the file views show, dropping answers that
// arrive after the session, the request or the selection moved on.

#include "features/files/FileViewsArea.h"

#include "app/LocalApiPort.h"
#include "app/LocalWorktreeFiles.h"
#include "app/ModelErrors.h"
#include "app/ModelHelpers.h"
#include "app/ModelListOrdering.h"
#include "core/GuiThread.h"
#include "features/localworker/LocalApiWire.h"
#include "networking/APIClient.h"
#include "networking/APIClientEndpoints.h"
#include "networking/APIError.h"
#include "rendering/FilePreviewImage.h"

#include <QCoro/QCoroFuture>
#include <QPointer>
#include <QtConcurrent/qtconcurrenttask.h>

#include <algorithm>

namespace zelmor {

namespace {

// The state a file reply shows: a binary file is an image only when it comes
// with a media type and Base64 bytes that decode as one.
FileViewState fileState(const FileContentResponse& reply)
{
    // An error in the reply wins over any content sent beside it.
    if (reply.error)
        return FileViewState::failed(*reply.error);
    if (reply.binary) {
        if (reply.mediaType && reply.content) {
            // With the abort option a stray character fails the whole decode instead of being
            // skipped, so damaged data ends as a plain binary file and never reaches the image
            // decoder in part.
            const QByteArray::FromBase64Result bytes
                = QByteArray::fromBase64Encoding(reply.content->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            if (bytes)
                if (std::shared_ptr<const FilePreviewImage> image = FilePreviewImage::create(*bytes))
                    return FileViewState::imagePreview(std::move(image));
        }
        return FileViewState::of(FileViewState::Kind::binary);
    }
    if (reply.content)
        return FileViewState::content(*reply.content);
    // Reached when the reply has no error, no binary flag and no content. An empty text file does
    // not come here, since its content is present but of zero length.
    return FileViewState::failed(QStringLiteral("The worker returned no file content."));
}

QString demoFileText(const QString& path)
{
    if (path.endsWith(QLatin1String(".md")))
        return QStringLiteral("# Notes\n\nA short note kept next to the demo project's code.\n");
    if (path.endsWith(QLatin1String(".swift")) || path.endsWith(QLatin1String(".cpp")))
        return QStringLiteral("int main()\n{\n    return 0;\n}\n");
    return QStringLiteral("A small demo project that shows what a task's files look like.\n");
}

// HTTP 410 means the snapshot itself is gone, which loadDiff answers by dropping it and
// refreshing, not by showing the error. Anything that is not an API error counts as not gone.
bool isDiffGone(const std::exception_ptr& error)
{
    const std::optional<APIError> apiError = asAPIError(error);
    return apiError && apiError->kind() == APIError::Kind::http && apiError->status() == 410;
}

// The result points into the caller's list, so it holds only while that list lives unchanged. Null
// when no entry has the path.
const SnapshotFileSummary* findPath(const QList<SnapshotFileSummary>& files, const QString& path)
{
    for (const SnapshotFileSummary& file : files) {
        if (file.path == path)
            return &file;
    }
    return nullptr;
}

} // namespace

bool FileViewsArea::isLocalSnapshotId(const QString& snapshotId)
{
    static const QString prefix = QStringLiteral("lsnap_");
    // The bare prefix is no id: "lsnap_" is as long as the prefix and gives false, "lsnap_7" gives
    // true.
    return snapshotId.startsWith(prefix) && snapshotId.size() > prefix.size();
}

FileViewsArea::FileViewsArea(std::unique_ptr<FileViewsPorts> ports, QObject* parent)
    : FilesModelHooks(parent)
    , m_ports(std::move(ports))
{
    ZELMOR_ASSERT_GUI_THREAD();
}

FileViewsArea::~FileViewsArea() = default;

void FileViewsArea::resetSession()
{
    // The fresh state goes in before any signal, so a slot that reads the area back sees the new
    // values. The old state is kept to tell which fields really change. The request IDs go with
    // it, so answers still in flight match nothing.
    Session ended = std::exchange(m_session, Session {});
    if (!ended.fileStates.isEmpty())
        emit fileStatesByPathChanged();
    if (!ended.listings.isEmpty())
        emit directoryListingsChanged();
    if (!ended.generations.isEmpty())
        emit directoryGenerationsChanged();
    if (!ended.documents.isEmpty())
        emit documentPreviewsChanged();
    if (ended.selectedDocumentID)
        emit selectedDocumentPreviewIDChanged();
    if (ended.documentSelected)
        emit isDocumentPreviewSelectedChanged();
    // Sent every time, since the diff store is not asked whether it held anything.
    emit diffStoreChanged();
}

// ---- published fields ------------------------------------------------------------

std::optional<SnapshotDiffStore::Load> FileViewsArea::diffState(const SnapshotDiffStore::Key& key) const
{
    return m_session.diffs->state(key);
}

void FileViewsArea::setFileStatesByPath(QMap<QString, FileViewState> states)
{
    m_session.fileStates = std::move(states);
    emit fileStatesByPathChanged();
}

void FileViewsArea::setDirectoryListings(QMap<QString, DirectoryListingState> listings)
{
    m_session.listings = std::move(listings);
    emit directoryListingsChanged();
}

void FileViewsArea::setDocumentPreviews(QList<WorkspaceDocumentPreview> previews)
{
    m_session.documents = std::move(previews);
    emit documentPreviewsChanged();
}

void FileViewsArea::setSelectedDocumentPreviewID(std::optional<QString> id)
{
    m_session.selectedDocumentID = std::move(id);
    emit selectedDocumentPreviewIDChanged();
}

void FileViewsArea::setIsDocumentPreviewSelected(bool selected)
{
    m_session.documentSelected = selected;
    emit isDocumentPreviewSelectedChanged();
}

void FileViewsArea::setFileState(const QString& path, const FileViewState& state)
{
    m_session.fileStates.insert(path, state);
    emit fileStatesByPathChanged();
}

void FileViewsArea::showFileState(const QString& path, const FileViewState& state)
{
    // With the ID removed, the lookup in a running loadFileContent gives a null ID that equals no
    // request, so its answer is dropped. The loaders write through setFileState instead, which
    // leaves their own ID in place.
    m_session.fileRequestIDs.remove(path);
    setFileState(path, state);
}

void FileViewsArea::setDirectoryListing(const QString& path, const DirectoryListingState& state)
{
    m_session.listings.insert(path, state);
    emit directoryListingsChanged();
}

void FileViewsArea::storeDiff(const SnapshotDiffStore::Key& key, const SnapshotDiffStore::Load& load)
{
    m_session.diffs->store(key, load);
    emit diffStoreChanged();
}

void FileViewsArea::forgetDiff(const SnapshotDiffStore::Key& key)
{
    m_session.diffs->remove(key);
    emit diffStoreChanged();
}

void FileViewsArea::clearDiffs()
{
    m_session.diffs->reset();
    emit diffStoreChanged();
}

// ---- files ---------------------------------------------------------------------

QCoro::Task<> FileViewsArea::loadFileContent(QString path, bool force)
{
    // The epoch and the worktree are taken before the first suspension, so that later checks
    // compare with the moment of the call.
    const quint64 epoch = m_ports->epoch();
    const std::optional<Worktree> worktree = m_ports->selectedWorktree();
    if (!worktree)
        co_return;
    std::optional<QString> snapshotId;
    // A snapshot of another worktree does not count; the content is then cached without a snapshot
    // ID.
    if (const std::optional<SnapshotSummary> snapshot = m_ports->snapshot();
        snapshot && snapshot->worktreeId == worktree->id)
        snapshotId = snapshot->id;
    const QUuid requestID = QUuid::createUuid();
    // The newest call owns the path. If two loads of "a.cpp" overlap and the first ends last, its
    // ID no longer matches and its answer changes nothing.
    m_session.fileRequestIDs.insert(path, requestID);

    // The area can be destroyed while this coroutine is suspended; the guarded pointer then turns
    // null, where a bare `this` would dangle.
    const QPointer<FileViewsArea> self(this);
    const auto setState = [self, path](const FileViewState& state) {
        if (self)
            self->setFileState(path, state);
    };
    // A forced read keeps the present content on screen while it runs, without passing through the
    // loading state.
    if (!force)
        setState(FileViewState::of(FileViewState::Kind::loading));

    // The demo path never suspends, so it needs no check for staleness. It still ends the interval
    // and fills the cache as a real read does.
    if (m_ports->isDemo()) {
        const FileViewState state = FileViewState::content(demoFileText(path));
        setState(state);
        m_ports->endFileInterval(path);
        m_session.fileCache.store(state, worktree->id, path, snapshotId, m_ports->nowMs());
        co_return;
    }

    const auto isCurrent = [self, epoch, path, requestID]() {
        // The pointer is tested first because the other two tests go through it. This says nothing
        // about the selected worktree, which stillSelected checks.
        return self && self->m_ports->epoch() == epoch && self->m_session.fileRequestIDs.value(path) == requestID;
    };
    const QString worktreeId = worktree->id;
    // Uses the pointer without testing it, so call it only after isCurrent has returned true, as
    // the `||` conditions below do.
    const auto stillSelected = [self, worktreeId]() {
        const std::optional<Worktree> selected = self->m_ports->selectedWorktree();
        return selected && selected->id == worktreeId;
    };

    // Straight from disk when the worktree lies on this computer: a small file
    // at once, a larger one off the window's thread.
    if (const std::optional<QUrl> folder = m_ports->localWorktreeURL(*worktree)) {
        // This first read runs on the GUI thread, hence the small limit. An empty result is no
        // failure yet: it leads to the second read with the larger limit, and if that is empty
        // too, to the next source.
        std::optional<FileViewState> read = readLocalWorktreeFile(*folder, path, quickLocalReadLimit);
        if (!read) {
            QFuture<std::optional<FileViewState>> full = QtConcurrent::task(
                [folder = *folder, path] { return readLocalWorktreeFile(folder, path, fullLocalReadLimit); })
                                                             .withPriority(QThread::HighPriority)
                                                             .spawn();
            read = co_await full;
            // Needed after the wait only; the quick read above does not suspend, so nothing can
            // have moved on during it.
            if (!isCurrent() || !stillSelected())
                co_return;
        }
        if (read) {
            setState(*read);
            m_ports->endFileInterval(path);
            // Contents read from disk belong to no snapshot.
            m_session.fileCache.store(*read, worktreeId, path, std::nullopt, m_ports->nowMs());
            co_return;
        }
    }

    // From the worker's loopback API when a ready session covers the worktree;
    // any failure, an unreadable reply included, goes to the directory and
    // then on to the service.
    if (const std::shared_ptr<LocalApiSessionPort> session = m_ports->readyLocalSession(*worktree)) {
        std::optional<FileContentResponse> reply;
        std::exception_ptr failure;
        try {
            QCoro::Task<FileContentResponse> call
                = requestLocal<FileContentResponse>(session, QStringLiteral("GET"), localFileRoute(worktreeId, path));
            reply = co_await std::move(call);
        } catch (...) {
            // C++ allows no co_await inside a catch block, so the exception is kept here and
            // handled below.
            failure = std::current_exception();
        }
        // Both branches below go through this object, so its life is checked first. The full check
        // waits, as a failure of the local session is passed on even when a newer request has
        // taken over the path.
        if (!self)
            co_return;
        if (reply) {
            if (!isCurrent() || !stillSelected())
                co_return;
            const FileViewState state = fileState(*reply);
            // A forced read that fails leaves the content on screen as it was, and writes nothing
            // to the cache.
            if (state.kind == FileViewState::Kind::failed && force)
                co_return;
            setState(state);
            m_ports->endFileInterval(path);
            m_session.fileCache.store(state, worktreeId, path, snapshotId, m_ports->nowMs());
            co_return;
        }
        QCoro::Task<> handled = m_ports->handleLocalFailure(failure, *worktree);
        co_await std::move(handled);
        // Handling the failure suspends again, and a newer request may have started meanwhile;
        // only the newest goes on to the service.
        if (!isCurrent())
            co_return;
    }

    const std::shared_ptr<const APIClient> api = m_ports->api();
    QCoro::Task<> read = m_ports->performWithNotice(
        [self, api, worktreeId, path, force, snapshotId, isCurrent, setState]() -> QCoro::Task<> {
            // The captures are handed over as parameters of an inner coroutine. Parameters are
            // moved or copied into the coroutine's frame and live as long as it does, while
            // captures belong to the lambda object and would dangle if that were destroyed during
            // a suspension.
            return [](QPointer<FileViewsArea> area, std::shared_ptr<const APIClient> client, QString id,
                       QString filePath, bool forced, std::optional<QString> snapshot, std::function<bool()> current,
                       std::function<void(const FileViewState&)> apply) -> QCoro::Task<> {
                QCoro::Task<FileContentResponse> call = client->fetchFile(id, filePath);
                const FileContentResponse reply = co_await std::move(call);
                if (!current())
                    co_return;
                // `area` may be used from here on because `current` has just confirmed that it is
                // alive.
                const std::optional<Worktree> selected = area->m_ports->selectedWorktree();
                if (!selected || selected->id != id)
                    co_return;
                // A reply from the service counts only while the file's tab is open: for
                // "src/a.cpp" a tab with the ID "file:src/a.cpp" must be there, else nothing is
                // shown or cached.
                const QString tabId = QStringLiteral("file:") + filePath;
                const QList<WorkspaceDocumentPreview>& tabs = area->documentPreviews();
                const bool open = std::any_of(tabs.cbegin(), tabs.cend(),
                    [&tabId](const WorkspaceDocumentPreview& tab) { return tab.id() == tabId; });
                if (!open)
                    co_return;
                const FileViewState state = fileState(reply);
                if (state.kind == FileViewState::Kind::failed && forced)
                    co_return;
                apply(state);
                area->m_ports->endFileInterval(filePath);
                area->m_session.fileCache.store(state, id, filePath, snapshot, area->m_ports->nowMs());
            }(self, api, worktreeId, path, force, snapshotId, isCurrent, setState);
        });
    co_await std::move(read);
    if (!isCurrent())
        co_return;
    const auto shown = m_session.fileStates.constFind(path);
    // A path still loading here got no answer, so it is turned into a failure lest it load
    // forever. The current notice supplies the text when there is one. Content kept on screen by a
    // forced read is not in the loading state and stays.
    if (shown != m_session.fileStates.cend() && shown->kind == FileViewState::Kind::loading) {
        const std::optional<QString> notice = m_ports->noticeMessage();
        setState(FileViewState::failed(notice ? *notice : QStringLiteral("The file could not be loaded.")));
    }
}

// ---- folders -------------------------------------------------------------------

QCoro::Task<> FileViewsArea::loadDirectory(QString path, CancellationToken cancel)
{
    const quint64 epoch = m_ports->epoch();
    const std::optional<Worktree> worktree = m_ports->selectedWorktree();
    if (!worktree)
        co_return;
    const QUuid requestID = QUuid::createUuid();
    m_session.directoryRequestIDs.insert(path, requestID);
    // A folder listed before keeps its rows while it is read again; the loading state appears only
    // when nothing is held for the path.
    if (!m_session.listings.contains(path))
        setDirectoryListing(path, DirectoryListingState::loading());
    if (m_ports->isDemo())
        co_return;

    const QPointer<FileViewsArea> self(this);
    const QString worktreeId = worktree->id;
    // A cancelled load applies nothing, whatever comes back.
    const auto isCurrent = [self, epoch, path, requestID, worktreeId, cancel]() {
        // Pointer and epoch come first, since the lines after them go through the object. Unlike
        // its namesake in loadFileContent, this check covers the selected worktree as well.
        if (!self || self->m_ports->epoch() != epoch || cancel.isCancelled())
            return false;
        const std::optional<Worktree> selected = self->m_ports->selectedWorktree();
        return self->m_session.directoryRequestIDs.value(path) == requestID && selected && selected->id == worktreeId;
    };
    // This and applyReply capture a bare `this`, so run them only after a check that the area is
    // still alive.
    const auto apply = [this, path](const DirectoryListingState& state) { setDirectoryListing(path, state); };
    // An answer shows its error, else its entries in the browser's order.
    const auto applyReply = [this, path](const DirectoryListingResponse& reply) {
        if (reply.error) {
            setDirectoryListing(path, DirectoryListingState::failed(*reply.error));
            return;
        }
        QList<DirectoryEntry> entries = reply.entries;
        sortDirectoryEntries(entries);
        setDirectoryListing(path, DirectoryListingState::listing(std::move(entries), reply.truncated));
    };

    // Straight from disk when the worktree lies on this computer, off the window's thread.
    if (const std::optional<QUrl> folder = m_ports->localWorktreeURL(*worktree)) {
        QFuture<std::optional<QList<DirectoryEntry>>> listing
            = QtConcurrent::task([folder = *folder, path] { return listLocalWorktreeDirectory(folder, path); })
                  .withPriority(QThread::HighPriority)
                  .spawn();
        const std::optional<QList<DirectoryEntry>> entries = co_await listing;
        if (!isCurrent())
            co_return;
        // No entries at all means the disk gave no answer, and the next source is tried. An empty
        // folder is an answer: a list of zero entries, which is shown.
        if (entries) {
            apply(DirectoryListingState::listing(*entries, false));
            co_return;
        }
    }

    // From the worker's loopback API when a ready session covers the worktree.
    if (const std::shared_ptr<LocalApiSessionPort> session = m_ports->readyLocalSession(*worktree)) {
        std::optional<DirectoryListingResponse> reply;
        std::exception_ptr failure;
        try {
            QCoro::Task<DirectoryListingResponse> call = requestLocal<DirectoryListingResponse>(
                session, QStringLiteral("GET"), localDirectoryRoute(worktreeId, path));
            reply = co_await std::move(call);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        // A reply ends the load here even when it is stale or carries an error, which is then
        // shown for the folder. Only a thrown failure goes on to the service.
        if (reply) {
            if (isCurrent())
                applyReply(*reply);
            co_return;
        }
        QCoro::Task<> handled = m_ports->handleLocalFailure(failure, *worktree);
        co_await std::move(handled);
        if (!isCurrent())
            co_return;
    }

    // From the service: a failure shows as a notice and leaves a listing
    // already on screen in place.
    const std::shared_ptr<const APIClient> api = m_ports->api();
    QCoro::Task<> read = m_ports->performWithNotice([api, worktreeId, path, isCurrent, applyReply,
                                                        cancel]() -> QCoro::Task<> {
        // As in loadFileContent, the values are passed as parameters so that they live in the
        // inner coroutine's frame across its suspension. The token goes along to the request too.
        return [](std::shared_ptr<const APIClient> client, QString id, QString folder, std::function<bool()> current,
                   std::function<void(const DirectoryListingResponse&)> show, CancellationToken stop) -> QCoro::Task<> {
            QCoro::Task<DirectoryListingResponse> call = client->fetchDirectory(id, folder, stop);
            const DirectoryListingResponse reply = co_await std::move(call);
            if (current())
                show(reply);
        }(api, worktreeId, path, isCurrent, applyReply, cancel);
    });
    co_await std::move(read);
    // These are the tests of isCurrent without the one on the selected worktree.
    if (!self || m_ports->epoch() != epoch || m_session.directoryRequestIDs.value(path) != requestID
        || cancel.isCancelled())
        co_return;
    const auto shown = m_session.listings.constFind(path);
    if (shown != m_session.listings.cend() && shown->kind == DirectoryListingState::Kind::loading) {
        const std::optional<QString> notice = m_ports->noticeMessage();
        apply(DirectoryListingState::failed(notice ? *notice : QStringLiteral("This folder could not be read.")));
    }
}

qint64 FileViewsArea::directoryGeneration(const QString& path) const
{
    return m_session.generations.value(path, 0);
}

void FileViewsArea::bumpDirectoryGenerations(const QSet<QString>& directories)
{
    bool changed = false;
    for (const QString& directory : directories) {
        // A folder with no listing held has nothing to list again. Given "src" and "docs" with
        // only "src" listed, "src" goes from 0 to 1, "docs" stays at 0, and the signal goes out
        // once after the loop.
        if (!m_session.listings.contains(directory))
            continue;
        m_session.generations[directory] = m_session.generations.value(directory, 0) + 1;
        changed = true;
    }
    if (changed)
        emit directoryGenerationsChanged();
}

// ---- document tabs ----------------------------------------------------------------

std::optional<WorkspaceDocumentPreview> FileViewsArea::selectedDocumentPreview() const
{
    // A selected ID that matches no open tab gives the same empty result as no selection.
    const std::optional<QString>& selected = m_session.selectedDocumentID;
    if (!selected)
        return std::nullopt;
    for (const WorkspaceDocumentPreview& preview : m_session.documents) {
        if (preview.id() == *selected)
            return preview;
    }
    return std::nullopt;
}

void FileViewsArea::closeDocumentPreview(std::optional<WorkspaceDocumentPreview> preview)
{
    // Called without a tab, this closes the selected one. The tab is then looked up by ID, so an
    // older copy of it still finds its place.
    if (!preview)
        preview = selectedDocumentPreview();
    if (!preview)
        return;
    const QString id = preview->id();
    QList<WorkspaceDocumentPreview> tabs = m_session.documents;
    qsizetype position = -1;
    for (qsizetype i = 0; i < tabs.size(); ++i) {
        if (tabs.at(i).id() == id) {
            position = i;
            break;
        }
    }
    if (position < 0)
        return;
    // Read before the tabs change, because a slot on that signal may alter the flag.
    const bool wasSelected = m_session.documentSelected;
    tabs.removeAt(position);
    setDocumentPreviews(tabs);
    // Closing a tab other than the selected one leaves the selection alone.
    if (!m_session.selectedDocumentID || *m_session.selectedDocumentID != id)
        return;
    std::optional<QString> next;
    // After the removal the same position names the right-hand neighbour. With tabs A, B and C,
    // closing B (position 1) selects C; closing C (position 2, two tabs left) selects B, now the
    // last; closing a lone tab selects none.
    if (position < tabs.size())
        next = tabs.at(position).id();
    else if (!tabs.isEmpty())
        next = tabs.last().id();
    setSelectedDocumentPreviewID(next);
    // The document stays in front only if it was there before and a tab remains to show.
    const bool selectedNow = wasSelected && next.has_value();
    if (m_session.documentSelected != selectedNow)
        setIsDocumentPreviewSelected(selectedNow);
}

void FileViewsArea::resetFileViews()
{
    // Clears what was read and opened, but unlike resetSession keeps the folder generations, the
    // file cache and the diffs. Dropping the request IDs below makes answers still on their way
    // stale.
    if (!m_session.documents.isEmpty())
        setDocumentPreviews({});
    if (m_session.selectedDocumentID)
        setSelectedDocumentPreviewID(std::nullopt);
    if (m_session.documentSelected)
        setIsDocumentPreviewSelected(false);
    if (!m_session.fileStates.isEmpty())
        setFileStatesByPath({});
    m_session.fileRequestIDs.clear();
    if (!m_session.listings.isEmpty())
        setDirectoryListings({});
    m_session.directoryRequestIDs.clear();
}

void FileViewsArea::refreshDiffPreviews()
{
    const std::optional<SnapshotSummary> summary = m_ports->snapshot();
    if (!summary)
        return;
    // Stands in for a branch list the snapshot does not have, and outlives the loop so that the
    // reference below can bind to it.
    const QList<SnapshotFileSummary> noFiles;
    // Goes backwards, so that closing the tab at `i` shifts only tabs already visited.
    for (qsizetype i = m_session.documents.size() - 1; i >= 0; --i) {
        // Slots on the signals sent from this loop may shorten the list further, so the index is
        // checked again on every turn.
        if (i >= m_session.documents.size())
            continue;
        // A copy, since the list is replaced below while this value is still needed.
        const WorkspaceDocumentPreview preview = m_session.documents.at(i);
        if (preview.kind != WorkspaceDocumentPreview::Kind::diff)
            continue;
        const QList<SnapshotFileSummary>& scoped = preview.scope == SnapshotDiffScope::changes
            ? summary->changes
            : (summary->branchChanges ? *summary->branchChanges : noFiles);
        std::optional<WorkspaceDocumentPreview> replacement;
        if (const SnapshotFileSummary* found = findPath(scoped, preview.summary.path)) {
            replacement = WorkspaceDocumentPreview::diff(*found, preview.scope);
        } else {
            // The file has left the tab's own scope, so the branch list is tried when the snapshot
            // has one, else the plain changes. A changes tab for "a.cpp" that is now listed only
            // under the branch turns into a branch tab.
            const bool branch = summary->branchChanges.has_value();
            const QList<SnapshotFileSummary>& fallback = branch ? *summary->branchChanges : summary->changes;
            if (const SnapshotFileSummary* other = findPath(fallback, preview.summary.path))
                replacement = WorkspaceDocumentPreview::diff(
                    *other, branch ? SnapshotDiffScope::branch : SnapshotDiffScope::changes);
        }
        // A file in neither list loses its tab. One whose summary is unchanged is left alone,
        // which spares a needless signal.
        if (!replacement) {
            closeDocumentPreview(preview);
        } else if (!(*replacement == preview)) {
            QList<WorkspaceDocumentPreview> tabs = m_session.documents;
            tabs[i] = *replacement;
            setDocumentPreviews(std::move(tabs));
        }
    }
}

// ---- diffs ---------------------------------------------------------------------

QCoro::Task<> FileViewsArea::loadDiff(SnapshotFileSummary file, SnapshotDiffScope scope)
{
    const std::optional<Worktree> worktree = m_ports->selectedWorktree();
    const std::optional<SnapshotSummary> summary = m_ports->snapshot();
    if (!worktree || !summary)
        co_return;
    // The snapshot's ID is part of the key, so the same path in a newer snapshot is loaded afresh.
    const SnapshotDiffStore::Key key { summary->id, file.path, scope };
    if (const std::optional<SnapshotDiffStore::Load> held = m_session.diffs->state(key)) {
        // A diff loaded or still loading is not asked for again; a failed one is, which makes a
        // repeated call a retry.
        if (held->kind != SnapshotDiffStore::Load::Kind::failed)
            co_return;
    }
    if (m_ports->isDemo()) {
        storeDiff(key, SnapshotDiffStore::Load::loaded(std::nullopt, false));
        co_return;
    }
    // Zero bytes and no hash mean there is no diff text to fetch. The load counts as done at once,
    // keeping the truncation mark.
    if (file.diffBytes == 0 && file.diffHash.isEmpty()) {
        storeDiff(key, SnapshotDiffStore::Load::loaded(std::nullopt, file.diffTruncated.value_or(false)));
        co_return;
    }
    // Stored before the request starts, so that a second call for the same key stops at the check
    // above.
    storeDiff(key, SnapshotDiffStore::Load::loading());
    const quint64 epoch = m_ports->epoch();
    const QPointer<FileViewsArea> self(this);

    std::exception_ptr failure;
    bool snapshotGone = false;
    if (FileViewsArea::isLocalSnapshotId(summary->id)) {
        // A snapshot of a worker on this computer is served by that worker
        // alone, and no session to it is ready: the snapshot counts as gone.
        snapshotGone = true;
        m_session.diffs->removeSnapshot(summary->id);
        emit diffStoreChanged();
    } else {
        std::optional<SnapshotDiffResponse> reply;
        try {
            const std::shared_ptr<const APIClient> api = m_ports->api();
            QCoro::Task<SnapshotDiffResponse> call = api->fetchSnapshotDiff(summary->id, file.path, scope);
            reply = co_await std::move(call);
        } catch (...) {
            failure = std::current_exception();
        }
        // The selected worktree is not tested: the key names the snapshot, so a late answer lands
        // under its own snapshot and cannot show as another's.
        if (!self || m_ports->epoch() != epoch)
            co_return;
        if (reply) {
            storeDiff(key, SnapshotDiffStore::Load::loaded(reply->diff, reply->truncated));
            co_return;
        }
        if (isDiffGone(failure)) {
            snapshotGone = true;
            m_session.diffs->removeSnapshot(summary->id);
            emit diffStoreChanged();
        } else if (isCancellationError(failure)) {
            // A cancelled load must not leave its loading entry behind, or every later call for
            // this key would stop at the check for a held diff.
            forgetDiff(key);
            co_return;
        } else {
            storeDiff(key, SnapshotDiffStore::Load::failed(localizedDescription(failure)));
            co_return;
        }
    }
    if (!snapshotGone)
        co_return;

    // The refresh is asked for the worktree and epoch of the start of this load, not for whatever
    // is selected by now.
    QCoro::Task<> refresh = m_ports->refreshAfterGitChange(worktree->id, epoch);
    co_await std::move(refresh);
    if (!self || m_ports->epoch() != epoch)
        co_return;
    const std::optional<SnapshotSummary> now = m_ports->snapshot();
    // A different ID means the refresh brought a new snapshot, whose diffs have their own keys, so
    // nothing is stored. The same ID means it did not help; the failure is shown, and a later call
    // may try again.
    if (now && now->id == summary->id)
        storeDiff(key,
            SnapshotDiffStore::Load::failed(
                QStringLiteral("This diff is no longer available. Try again in a moment.")));
}

} // namespace zelmor
