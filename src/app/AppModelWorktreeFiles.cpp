// The selected worktree's files, folders, document tabs and per-file diffs:
// loading each into the state the file views show, dropping answers that
// arrive after the session, the request or the selection moved on.

#include "app/AppModel.h"
#include "app/LocalApiPort.h"
#include "app/LocalFeedModelHooks.h"
#include "app/LocalWorktreeFiles.h"
#include "app/ModelAccess.h"
#include "app/ModelErrors.h"
#include "app/ModelListOrdering.h"
#include "core/Clock.h"
#include "networking/APIClient.h"
#include "networking/APIClientEndpoints.h"
#include "networking/RequestPath.h"
#include "networking/SessionEpochBox.h"
#include "rendering/FilePreviewImage.h"

#include <QCoro/QCoroFuture>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QtConcurrent/qtconcurrenttask.h>

#include <algorithm>

namespace zelmor {

namespace {

// The performance interval from clicking a file to its content.
constexpr int fileContentInterval = 2;

// Ids with this prefix belong to snapshots that `loadDiff` does not request from the service.
const QString localSnapshotPrefix = QStringLiteral("lsnap_");

// Something must follow the prefix: "lsnap_" alone is no local snapshot, "lsnap_a" is one.
bool isLocalSnapshot(const QString& snapshotId)
{
    return snapshotId.startsWith(localSnapshotPrefix) && snapshotId.size() > localSnapshotPrefix.size();
}

// The state a file reply shows: a binary file is an image only when it comes
// with a media type and Base64 bytes that decode as one.
FileViewState fileState(const FileContentResponse& reply)
{
    // An error in the reply wins over any content that came with it.
    if (reply.error)
        return FileViewState::failed(*reply.error);
    if (reply.binary) {
        if (reply.mediaType && reply.content) {
            // Decoding is strict because Qt's default skips invalid characters and would turn
            // damaged text into wrong bytes. A failed decode, or bytes that make no image, fall
            // through to the plain binary state.
            const QByteArray::FromBase64Result bytes
                = QByteArray::fromBase64Encoding(reply.content->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            if (bytes)
                if (std::shared_ptr<const FilePreviewImage> image = FilePreviewImage::create(*bytes))
                    return FileViewState::imagePreview(std::move(image));
        }
        return FileViewState::of(FileViewState::Kind::binary);
    }
    // Tests for presence and not for length, so an empty file is shown as empty content instead of
    // as a failure.
    if (reply.content)
        return FileViewState::content(*reply.content);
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

// A loopback reply decoded as `T`; none when it is not that record.
template <typename T> std::optional<T> decodeLocalReply(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    // `fromJson` may throw on an object of another shape; that becomes an empty result, which
    // makes the callers turn to the service.
    try {
        return T::fromJson(document.object());
    } catch (...) {
        return std::nullopt;
    }
}

// HTTP status 410 means the resource is gone for good, so `loadDiff` refreshes the snapshot
// instead of showing an ordinary failure.
bool isDiffGone(const std::exception_ptr& error)
{
    const std::optional<APIError> apiError = asAPIError(error);
    return apiError && apiError->kind() == APIError::Kind::http && apiError->status() == 410;
}

} // namespace

// ---- files ---------------------------------------------------------------------

QCoro::Task<> AppModel::loadFileContent(QString path, bool force)
{
    // The epoch is read before the first wait, so an answer that arrives in a later session can be
    // recognised and dropped.
    const quint64 epoch = m_epochBox->read();
    WorktreesState& area = m_scope->worktrees;
    const std::optional<Worktree> worktree = area.selectedWorktree();
    if (!worktree)
        co_return;
    std::optional<QString> snapshotId;
    // The area's snapshot counts only when it belongs to the selected worktree; otherwise the
    // content is cached without a snapshot id.
    if (area.snapshot() && area.snapshot()->worktreeId == worktree->id)
        snapshotId = area.snapshot()->id;
    // One id is kept per path. A second load of the same path replaces it and makes the first
    // answer stale, while loads of different paths do not disturb each other.
    const QUuid requestID = QUuid::createUuid();
    area.fileRequestIDs.insert(path, requestID);

    // Copies the map, changes one entry and sets the whole map again. It holds the bare `this`, so
    // after each wait the model has to be known to be alive before it is called.
    const auto setState = [this, path](const FileViewState& state) {
        WorktreesState& current = m_scope->worktrees;
        QMap<QString, FileViewState> states = current.fileStatesByPath();
        states.insert(path, state);
        current.fileStatesByPath.set(std::move(states));
    };
    // A forced load keeps the present content on screen while it runs. Replies from the worker or
    // the service that turn out as failures do not replace it either.
    if (!force)
        setState(FileViewState::of(FileViewState::Kind::loading));

    if (m_isDemo) {
        const FileViewState state = FileViewState::content(demoFileText(path));
        setState(state);
        m_areas->endPerfInterval(fileContentInterval, path);
        area.fileCache.store(state, worktree->id, path, snapshotId, m_clock->nowMilliseconds());
        co_return;
    }

    const QPointer<AppModel> self(this);
    // Tests the pointer first because the other conditions read the model. Once `resetFileViews`
    // has cleared the ids, the lookup yields a null id, which no created id equals, so a running
    // load is dropped too.
    const auto isCurrent = [self, epoch, path, requestID]() {
        return self && self->epochBox()->read() == epoch
            && ModelAccess::worktrees(*self).fileRequestIDs.value(path) == requestID;
    };
    const QString worktreeId = worktree->id;
    // Dereferences `self` without a test, so it has to come after `isCurrent` in a condition.
    const auto stillSelected = [self, worktreeId]() {
        const std::optional<Worktree>& selected = ModelAccess::worktrees(*self).selectedWorktree();
        return selected && selected->id == worktreeId;
    };

    // Straight from disk when the worktree lies on this computer: a small file
    // at once, a larger one off the window's thread.
    if (const std::optional<QUrl> folder = localWorktreeURL(*worktree)) {
        // This read runs on the calling thread under the small limit, with no wait in between, so
        // its result needs no staleness test. An empty result leads to the read with the full
        // limit.
        std::optional<FileViewState> read = readLocalWorktreeFile(*folder, path, quickLocalReadLimit);
        if (!read) {
            QFuture<std::optional<FileViewState>> full = QtConcurrent::task(
                [folder = *folder, path] { return readLocalWorktreeFile(folder, path, fullLocalReadLimit); })
                                                             .withPriority(QThread::HighPriority)
                                                             .spawn();
            read = co_await full;
            // The wait gave the user time to select another worktree or request the file again;
            // the result is then dropped before it reaches the state or the cache.
            if (!isCurrent() || !stillSelected())
                co_return;
        }
        // When the full read gives nothing as well, the loopback API and then the service are
        // tried.
        if (read) {
            setState(*read);
            m_areas->endPerfInterval(fileContentInterval, path);
            // Contents read from disk belong to no snapshot.
            m_scope->worktrees.fileCache.store(*read, worktreeId, path, std::nullopt, m_clock->nowMilliseconds());
            co_return;
        }
    }

    // From the worker's loopback API when a ready session covers the worktree.
    const std::optional<WorkerInfo> worker = worktreeWorker(*worktree);
    // An id that cannot be encoded as a path segment skips the loopback API, since `segment` is
    // part of the condition below.
    const std::optional<QString> segment = RequestPath::encodeIdentifier(worktreeId);
    if (const std::shared_ptr<LocalApiSessionPort> session = localFeed().localApi().readySession(worktreeId, worker);
        session && segment) {
        std::optional<QByteArray> bytes;
        std::exception_ptr failure;
        try {
            QCoro::Task<QByteArray> call = session->request(QStringLiteral("GET"),
                QStringLiteral("/worktrees/") + *segment + QStringLiteral("/file"),
                { { QStringLiteral("path"), path } }, QByteArray());
            bytes = co_await std::move(call);
        } catch (...) {
            // Kept for later because C++ does not allow `co_await` inside a handler, and dealing
            // with the failure has to wait.
            failure = std::current_exception();
        }
        // Comes before any use of a member, as the model may have been destroyed during the
        // request.
        if (!self)
            co_return;
        if (bytes) {
            if (const std::optional<FileContentResponse> reply = decodeLocalReply<FileContentResponse>(*bytes)) {
                if (!isCurrent() || !stillSelected())
                    co_return;
                const FileViewState state = fileState(*reply);
                // On a forced reload a failed reply ends the load here, without asking the
                // service, and the content already shown stays.
                if (state.kind == FileViewState::Kind::failed && force)
                    co_return;
                setState(state);
                m_areas->endPerfInterval(fileContentInterval, path);
                m_scope->worktrees.fileCache.store(state, worktreeId, path, snapshotId, m_clock->nowMilliseconds());
                co_return;
            }
            // A reply that does not decode: the service answers instead.
        } else {
            // The local API learns of the failure first; if the load is still current afterwards,
            // the service is asked for the same file.
            QCoro::Task<> handled = localFeed().localApi().handleRequestFailure(failure, worktreeId, worker);
            co_await std::move(handled);
            if (!isCurrent())
                co_return;
        }
    }

    // Holding the client here keeps it alive for the whole request, whatever the model does with
    // its own pointer.
    const std::shared_ptr<const APIClient> api = m_api;
    QCoro::Task<> read = performWithNotice(
        false, [self, api, worktreeId, path, force, snapshotId, isCurrent, setState]() -> QCoro::Task<> {
            // The inner lambda captures nothing and takes everything as parameters, which are
            // copied into its coroutine frame. Captures would live in the closure object, which
            // can be gone before the request answers.
            return [](QPointer<AppModel> model, std::shared_ptr<const APIClient> client, QString id, QString filePath,
                       bool forced, std::optional<QString> snapshot, std::function<bool()> current,
                       std::function<void(const FileViewState&)> apply) -> QCoro::Task<> {
                QCoro::Task<FileContentResponse> call = client->fetchFile(id, filePath);
                const FileContentResponse reply = co_await std::move(call);
                // Has to come before the model is dereferenced, because this test includes the one
                // for a living model.
                if (!current())
                    co_return;
                WorktreesState& area = ModelAccess::worktrees(*model);
                if (!area.selectedWorktree() || area.selectedWorktree()->id != id)
                    co_return;
                const QString tabId = QStringLiteral("file:") + filePath;
                const bool open = std::any_of(area.documentPreviews().cbegin(), area.documentPreviews().cend(),
                    [&tabId](const WorkspaceDocumentPreview& tab) { return tab.id() == tabId; });
                // A service answer is used only while the file's tab is open. The tab's id is
                // "file:" and the path, so "src/a.cpp" is looked up as "file:src/a.cpp".
                if (!open)
                    co_return;
                const FileViewState state = fileState(reply);
                if (state.kind == FileViewState::Kind::failed && forced)
                    co_return;
                apply(state);
                model->areas().endPerfInterval(fileContentInterval, filePath);
                // Stored under the snapshot id taken when the load began, not under the one shown
                // when the answer arrives.
                area.fileCache.store(state, id, filePath, snapshot, model->clock().nowMilliseconds());
            }(self, api, worktreeId, path, force, snapshotId, isCurrent, setState);
        });
    co_await std::move(read);
    if (!isCurrent())
        co_return;
    const QMap<QString, FileViewState>& states = m_scope->worktrees.fileStatesByPath();
    const auto shown = states.constFind(path);
    // A path still marked as loading received no state from the request and would show progress
    // forever. It becomes a failure with the text of the model's current notice, or a fixed
    // sentence when there is none. Content kept by a forced load is not in that state and stays.
    if (shown != states.cend() && shown->kind == FileViewState::Kind::loading) {
        const std::optional<AppNotice>& notice = m_signIn->notice();
        setState(FileViewState::failed(notice ? notice->message : QStringLiteral("The file could not be loaded.")));
    }
}

// ---- folders -------------------------------------------------------------------

QCoro::Task<> AppModel::loadDirectory(QString path)
{
    const quint64 epoch = m_epochBox->read();
    WorktreesState& area = m_scope->worktrees;
    const std::optional<Worktree> worktree = area.selectedWorktree();
    if (!worktree)
        co_return;
    const QUuid requestID = QUuid::createUuid();
    // Recorded per folder, so that only the latest request for this path may write its listing.
    area.directoryRequestIDs.insert(path, requestID);
    // The loading state appears only for a folder without an entry; a reload leaves the old
    // listing visible until the new one arrives.
    if (!area.directoryListings().contains(path)) {
        QMap<QString, DirectoryListingState> listings = area.directoryListings();
        listings.insert(path, DirectoryListingState::loading());
        area.directoryListings.set(std::move(listings));
    }
    if (m_isDemo)
        co_return;

    const QPointer<AppModel> self(this);
    const QString worktreeId = worktree->id;
    // Unlike the test for files, this one includes the selected worktree, so a single call after
    // each wait covers the session, the request and the selection.
    const auto isCurrent = [self, epoch, path, requestID, worktreeId]() {
        if (!self || self->epochBox()->read() != epoch)
            return false;
        const WorktreesState& current = ModelAccess::worktrees(*self);
        return current.directoryRequestIDs.value(path) == requestID && current.selectedWorktree()
            && current.selectedWorktree()->id == worktreeId;
    };
    // Uses the bare `this`, so it is called only after `isCurrent` has held since the last wait.
    const auto apply = [this, path](const DirectoryListingState& state) {
        WorktreesState& current = m_scope->worktrees;
        QMap<QString, DirectoryListingState> listings = current.directoryListings();
        listings.insert(path, state);
        current.directoryListings.set(std::move(listings));
    };

    // Straight from disk when the worktree lies on this computer, off the window's thread.
    if (const std::optional<QUrl> folder = localWorktreeURL(*worktree)) {
        QFuture<std::optional<QList<DirectoryEntry>>> listing
            = QtConcurrent::task([folder = *folder, path] { return listLocalWorktreeDirectory(folder, path); })
                  .withPriority(QThread::HighPriority)
                  .spawn();
        const std::optional<QList<DirectoryEntry>> entries = co_await listing;
        if (!isCurrent())
            co_return;
        // An empty optional means the folder could not be listed from disk and the next source is
        // tried; an empty list is a valid answer for an empty folder.
        if (entries) {
            apply(DirectoryListingState::listing(*entries, false));
            co_return;
        }
    }

    // From the worker's loopback API when a ready session covers the worktree.
    const std::optional<WorkerInfo> worker = worktreeWorker(*worktree);
    const std::optional<QString> segment = RequestPath::encodeIdentifier(worktreeId);
    std::optional<DirectoryListingResponse> reply;
    if (const std::shared_ptr<LocalApiSessionPort> session = localFeed().localApi().readySession(worktreeId, worker);
        session && segment) {
        std::optional<QByteArray> bytes;
        std::exception_ptr failure;
        try {
            QCoro::Task<QByteArray> call = session->request(QStringLiteral("GET"),
                QStringLiteral("/worktrees/") + *segment + QStringLiteral("/dir"), { { QStringLiteral("path"), path } },
                QByteArray());
            bytes = co_await std::move(call);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        if (bytes) {
            // A reply that does not decode leaves `reply` empty, which sends the request on to the
            // service below.
            reply = decodeLocalReply<DirectoryListingResponse>(*bytes);
        } else {
            QCoro::Task<> handled = localFeed().localApi().handleRequestFailure(failure, worktreeId, worker);
            co_await std::move(handled);
        }
        // Covers both branches, including the wait while the failure was handled.
        if (!isCurrent())
            co_return;
    }

    std::exception_ptr failure;
    // Asked only when the loopback API gave no usable reply. Afterwards either `reply` or
    // `failure` is set, which the choice of state below relies on.
    if (!reply) {
        try {
            QCoro::Task<DirectoryListingResponse> call = m_api->fetchDirectory(worktreeId, path);
            reply = co_await std::move(call);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!isCurrent())
            co_return;
    }
    // A cancelled request says nothing about the folder, so its present state is left alone.
    if (failure && isCancellationError(failure))
        co_return;
    DirectoryListingState state;
    if (failure) {
        state = DirectoryListingState::failed(QStringLiteral("This folder could not be read."));
    } else if (reply->error) {
        state = DirectoryListingState::failed(*reply->error);
    } else {
        QList<DirectoryEntry> entries = reply->entries;
        // Replies from the worker and the service are both ordered here; the listing read from
        // disk was applied earlier as it came.
        sortDirectoryEntries(entries);
        state = DirectoryListingState::listing(std::move(entries), reply->truncated);
    }
    apply(state);
}

qint64 AppModel::directoryGeneration(const QString& path) const
{
    // A path without an entry has generation 0.
    return m_scope->worktrees.directoryGenerations().value(path, 0);
}

// ---- document tabs ----------------------------------------------------------------

std::optional<WorkspaceDocumentPreview> AppModel::selectedDocumentPreview() const
{
    const WorktreesState& area = m_scope->worktrees;
    const std::optional<QString>& selected = area.selectedDocumentPreviewID();
    if (!selected)
        return std::nullopt;
    for (const WorkspaceDocumentPreview& preview : area.documentPreviews()) {
        if (preview.id() == *selected)
            return preview;
    }
    // Also reached when the selected id no longer has a tab in the list.
    return std::nullopt;
}

// Without an argument this closes the selected tab. Closing a tab that is not selected changes
// only the list, and a preview whose id is not in the list changes nothing.
void AppModel::closeDocumentPreview(std::optional<WorkspaceDocumentPreview> preview)
{
    WorktreesState& area = m_scope->worktrees;
    if (!preview)
        preview = selectedDocumentPreview();
    if (!preview)
        return;
    const QString id = preview->id();
    QList<WorkspaceDocumentPreview> tabs = area.documentPreviews();
    qsizetype position = -1;
    for (qsizetype i = 0; i < tabs.size(); ++i) {
        if (tabs.at(i).id() == id) {
            position = i;
            break;
        }
    }
    if (position < 0)
        return;
    // Read before the list changes, as it decides whether a neighbouring document may come to the
    // front.
    const bool wasSelected = area.isDocumentPreviewSelected();
    tabs.removeAt(position);
    area.documentPreviews.set(tabs);
    if (!area.selectedDocumentPreviewID() || *area.selectedDocumentPreviewID() != id)
        return;
    std::optional<QString> next;
    // After the removal the right-hand neighbour has taken the closed tab's position. With A, B,
    // C, closing B (position 1) selects C, now at 1; closing C (position 2) finds only two tabs
    // left and selects the last, B.
    if (position < tabs.size())
        next = tabs.at(position).id();
    else if (!tabs.isEmpty())
        next = tabs.last().id();
    area.selectedDocumentPreviewID.set(next);
    // A neighbour comes to the front only if a document was there before; when a chat or browser
    // tab is showing, just the remembered id changes.
    const bool selectedNow = wasSelected && next.has_value();
    if (area.isDocumentPreviewSelected() != selectedNow)
        area.isDocumentPreviewSelected.set(selectedNow);
}

// Sets only the values that hold something, so views are not told of changes that did not happen.
// Clearing the request ids also makes running file and folder loads stale; the file cache and the
// diff store are not touched.
void AppModel::resetFileViews()
{
    WorktreesState& area = m_scope->worktrees;
    if (!area.documentPreviews().isEmpty())
        area.documentPreviews.set({});
    if (area.selectedDocumentPreviewID())
        area.selectedDocumentPreviewID.set(std::nullopt);
    if (area.isDocumentPreviewSelected())
        area.isDocumentPreviewSelected.set(false);
    if (!area.fileStatesByPath().isEmpty())
        area.fileStatesByPath.set({});
    area.fileRequestIDs.clear();
    if (!area.directoryListings().isEmpty())
        area.directoryListings.set({});
    area.directoryRequestIDs.clear();
}

// ---- diffs ---------------------------------------------------------------------

QCoro::Task<> AppModel::loadDiff(SnapshotFileSummary file, SnapshotDiffScope scope)
{
    WorktreesState& area = m_scope->worktrees;
    // Both are copies, since the selection and the snapshot may change while the request below is
    // waiting.
    const std::optional<Worktree> worktree = area.selectedWorktree();
    const std::optional<SnapshotSummary> summary = area.snapshot();
    if (!worktree || !summary)
        co_return;
    // The snapshot id is part of the key, so the same file has separate diffs in two snapshots,
    // and also one per scope.
    const SnapshotDiffStore::Key key { summary->id, file.path, scope };
    // The revision is raised after each write because the store itself is a plain object; the
    // counter is what observers can follow.
    const auto storeLoad = [this, key](const SnapshotDiffStore::Load& load) {
        WorktreesState& current = m_scope->worktrees;
        current.diffStore.store(key, load);
        current.diffStoreRevision.set(current.diffStoreRevision() + 1);
    };
    if (const std::optional<SnapshotDiffStore::Load> held = area.diffStore.state(key)) {
        // A diff that is loaded or on its way is not requested again; a failed one is, so opening
        // the file once more is a retry.
        if (held->kind != SnapshotDiffStore::Load::Kind::failed)
            co_return;
    }
    if (m_isDemo) {
        storeLoad(SnapshotDiffStore::Load::loaded(std::nullopt, false));
        co_return;
    }
    // With zero bytes and no hash there is no diff text to fetch, so the entry is completed
    // without a request and keeps only the truncation flag.
    if (file.diffBytes == 0 && file.diffHash.isEmpty()) {
        storeLoad(SnapshotDiffStore::Load::loaded(std::nullopt, file.diffTruncated.value_or(false)));
        co_return;
    }
    // Stored before the first wait, so a second call for the same key returns at the check above.
    storeLoad(SnapshotDiffStore::Load::loading());
    const quint64 epoch = m_epochBox->read();
    const QPointer<AppModel> self(this);

    std::exception_ptr failure;
    bool snapshotGone = false;
    if (isLocalSnapshot(summary->id)) {
        // A snapshot of a worker on this computer is served by that worker
        // alone, and no session to it is ready: the snapshot counts as gone.
        snapshotGone = true;
        // Removes all entries of this snapshot, including the loading state stored just before.
        area.diffStore.removeSnapshot(summary->id);
        area.diffStoreRevision.set(area.diffStoreRevision() + 1);
    } else {
        std::optional<SnapshotDiffResponse> reply;
        try {
            QCoro::Task<SnapshotDiffResponse> call = m_api->fetchSnapshotDiff(summary->id, file.path, scope);
            reply = co_await std::move(call);
        } catch (...) {
            failure = std::current_exception();
        }
        // Stands before both the success and the failure handling, as each of them writes to the
        // model.
        if (!self || m_epochBox->read() != epoch)
            co_return;
        if (reply) {
            storeLoad(SnapshotDiffStore::Load::loaded(reply->diff, reply->truncated));
            co_return;
        }
        WorktreesState& current = m_scope->worktrees;
        if (isDiffGone(failure)) {
            snapshotGone = true;
            current.diffStore.removeSnapshot(summary->id);
            current.diffStoreRevision.set(current.diffStoreRevision() + 1);
        } else if (isCancellationError(failure)) {
            // Removing the loading entry lets the next call start afresh; left in place, it would
            // block every later request for this key.
            current.diffStore.remove(key);
            current.diffStoreRevision.set(current.diffStoreRevision() + 1);
            co_return;
        } else {
            storeLoad(SnapshotDiffStore::Load::failed(localizedDescription(failure)));
            co_return;
        }
    }
    if (!snapshotGone)
        co_return;

    // Reached only for a snapshot that is gone. The refresh is meant for the worktree the diff was
    // opened in, even if another is selected by now.
    QCoro::Task<> refresh = refreshAfterGitChange(worktree->id, epoch, false, std::nullopt);
    co_await std::move(refresh);
    if (!self || m_epochBox->read() != epoch)
        co_return;
    const std::optional<SnapshotSummary>& now = m_scope->worktrees.snapshot();
    // If the refresh brought another snapshot, nothing is stored for the old one. If the same
    // snapshot is still shown, its entry was removed above, so a failure is written for the view,
    // and it can be retried.
    if (now && now->id == summary->id)
        storeLoad(SnapshotDiffStore::Load::failed(
            QStringLiteral("This diff is no longer available. Try again in a moment.")));
}

} // namespace zelmor
