/*
 * Connects the files area and the file views area to the app model through two port classes, and
 * builds both areas on them. The ports keep no file state; they hold a weak pointer to the model
 * and look up its areas on each call. Methods that test that pointer give an empty value or do
 * nothing once the model is gone, while the others need a live model. Preview images take a longer
 * path: local disk, then the worker's local API, then the service. Both areas are reset when the
 * model signals sessionEnded, and a demo model also has its views filled from fixtures.
 */
#include "wiring/AppModelFilesPort.h"

#include "app/AppModel.h"
#include "app/DemoFixtures.h"
#include "app/LocalApiPort.h"
#include "app/LocalWorktreeFiles.h"
#include "app/ModelPorts.h"
#include "core/Clock.h"
#include "features/files/FileTreeRows.h"
#include "features/files/FileViewsArea.h"
#include "features/files/FilesArea.h"
#include "features/localworker/LocalApiWire.h"
#include "features/localworker/LocalFeedArea.h"
#include "features/organisation/RealtimeArea.h"
#include "features/worktrees/WorktreesArea.h"
#include "networking/APIClient.h"
#include "networking/APIClientEndpoints.h"
#include "networking/SessionEpochBox.h"
#include "platform/Signposts.h"
#include "rendering/FilePreviewImage.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/qtconcurrenttask.h>

namespace zelmor {

AppModelFilesPort::AppModelFilesPort(AppModel* model)
    : m_model(model)
{ }

// Time comes from the model's clock, so it agrees with times other ports take from the same model.
qint64 AppModelFilesPort::nowMs() const
{
    return m_model->clock().nowMilliseconds();
}

// Read afresh on each call, so a value taken before an await can be compared with one taken after
// it. A missing model gives 0.
quint64 AppModelFilesPort::epoch() const
{
    return m_model ? m_model->epochBox()->read() : 0;
}

bool AppModelFilesPort::isDemo() const
{
    return m_model->isDemo();
}

std::optional<Worktree> AppModelFilesPort::selectedWorktree() const
{
    return m_model ? m_model->area<WorktreesArea>().selectedWorktree() : std::nullopt;
}

std::optional<SnapshotSummary> AppModelFilesPort::snapshot() const
{
    return m_model ? m_model->area<WorktreesArea>().snapshot() : std::nullopt;
}

// The path that the worktrees area may hand back is dropped here, so no file is read again. The
// coroutine applySnapshotSummary below does act on it.
void AppModelFilesPort::storeSnapshotSummary(const std::optional<SnapshotSummary>& summary, const QString& worktreeId)
{
    // Applied as a newer summary is: stored, shown and the worktree's totals updated.
    m_model->area<WorktreesArea>().applySnapshotSummary(summary, worktreeId);
}

// Nullopt can mean that there is no model, no client or no summary. A failure of the request
// itself is not caught and reaches the awaiting caller as an exception.
QCoro::Task<std::optional<SnapshotSummary>> AppModelFilesPort::fetchSnapshotSummary(QString worktreeId)
{
    // The shared pointer lives in the coroutine frame, so the client outlasts the await even if
    // the model lets go of it meanwhile.
    const std::shared_ptr<const APIClient> api = m_model ? m_model->api() : nullptr;
    if (!api)
        co_return std::nullopt;
    QCoro::Task<std::optional<SnapshotSummary>> call = api->fetchSnapshotSummary(std::move(worktreeId));
    co_return co_await std::move(call);
}

QCoro::Task<> AppModelFilesPort::applySnapshotSummary(SnapshotSummary summary, QString worktreeId)
{
    if (!m_model)
        co_return;
    // The summary is applied first; the area's return value then names a file whose content has to
    // be read again, or is nullopt when there is none.
    const std::optional<QString> reread = m_model->area<WorktreesArea>().applySnapshotSummary(summary, worktreeId);
    if (!reread)
        co_return;
    // Read with quiet set to true, since this load follows from a new summary and not from a
    // request for the file.
    QCoro::Task<> reading = m_model->area<FileViewsArea>().loadFileContent(*reread, true);
    co_await std::move(reading);
}

void AppModelFilesPort::updateWorktreeDiffStat(
    const QString& worktreeId, const QString& snapshotId, const DiffStat& stat)
{
    if (m_model)
        m_model->area<RealtimeArea>().updateWorktreeDiffStat(worktreeId, snapshotId, stat);
}

// A missing model counts as not watched.
bool AppModelFilesPort::isLocallyWatched(const QString& worktreeId) const
{
    return m_model && m_model->area<LocalFeedArea>().locallyWatchedWorktrees().contains(worktreeId);
}

QList<WorkspaceDocumentPreview> AppModelFilesPort::documentPreviews() const
{
    return m_model->area<FileViewsArea>().documentPreviews();
}

std::optional<QString> AppModelFilesPort::selectedDocumentPreviewID() const
{
    return m_model->area<FileViewsArea>().selectedDocumentPreviewID();
}

void AppModelFilesPort::showDocuments(const QList<WorkspaceDocumentPreview>& documents, const QString& selectedId)
{
    // The list goes in before the id, so an id from the new list never points at an entry that is
    // not there yet. The preview is marked as selected last, when both are in place.
    FileViewsArea& views = m_model->area<FileViewsArea>();
    views.setDocumentPreviews(documents);
    views.setSelectedDocumentPreviewID(selectedId);
    views.setIsDocumentPreviewSelected(true);
}

void AppModelFilesPort::closeDocumentPreview(const WorkspaceDocumentPreview& preview)
{
    m_model->area<FileViewsArea>().closeDocumentPreview(preview);
}

std::optional<FileViewState> AppModelFilesPort::fileState(const QString& path) const
{
    // The map is taken by reference and just the found state is copied out, so the caller's value
    // stays valid when the map changes later.
    const QMap<QString, FileViewState>& states = m_model->area<FileViewsArea>().fileStatesByPath();
    const auto found = states.constFind(path);
    return found == states.cend() ? std::nullopt : std::optional<FileViewState>(*found);
}

std::optional<FileContentCache::Entry> AppModelFilesPort::cachedFile(const QString& worktreeId, const QString& path)
{
    return m_model->area<FileViewsArea>().fileCache().entry(worktreeId, path);
}

void AppModelFilesPort::showCachedFile(const QString& path, const FileViewState& state)
{
    // The state is shown before the interval ends, so the measured time includes the work of
    // showing it.
    m_model->area<FileViewsArea>().showFileState(path, state);
    endPerfInterval(PerfInterval::clickFileToContent, path);
}

// The path is taken by value because the coroutine can outlive the caller's string.
QCoro::Task<> AppModelFilesPort::loadFileContent(QString path, bool quiet)
{
    if (!m_model)
        co_return;
    QCoro::Task<> loading = m_model->area<FileViewsArea>().loadFileContent(std::move(path), quiet);
    co_await std::move(loading);
}

// Opens the interval that showCachedFile closes for cached content and
// AppModelFileViewsPorts::endFileInterval closes for the file views. All three must use the same
// path, as it identifies the interval.
void AppModelFilesPort::beginFileInterval(const QString& path)
{
    beginPerfInterval(PerfInterval::clickFileToContent, path);
}

QCoro::Task<> AppModelFilesPort::loadDiff(SnapshotFileSummary entry, SnapshotDiffScope scope)
{
    if (!m_model)
        co_return;
    QCoro::Task<> loading = m_model->area<FileViewsArea>().loadDiff(std::move(entry), scope);
    co_await std::move(loading);
}

void AppModelFilesPort::forgetDiff(const QString& snapshotId, const QString& path, SnapshotDiffScope scope)
{
    // A diff is identified by snapshot, path and scope together, so forgetting one scope leaves
    // the same file's diff in another scope alone.
    m_model->area<FileViewsArea>().forgetDiff({ snapshotId, path, scope });
}

// Nullopt is distinct from a stored list with no paths, so a caller can tell "not known" from
// "empty". A missing model also gives nullopt.
std::optional<QStringList> AppModelFilesPort::snapshotPathList(const QString& snapshotId) const
{
    return m_model ? m_model->area<FileViewsArea>().snapshotPathList(snapshotId) : std::nullopt;
}

void AppModelFilesPort::storeSnapshotPathList(const QString& snapshotId, const QStringList& paths)
{
    if (m_model)
        m_model->area<FileViewsArea>().storeSnapshotPathList(snapshotId, paths);
}

// Goes straight to the service without reading or filling the stored path list; snapshotPathList
// and storeSnapshotPathList do that separately. Request failures pass to the caller as exceptions.
QCoro::Task<QStringList> AppModelFilesPort::fetchSnapshotPaths(QString snapshotId)
{
    const std::shared_ptr<const APIClient> api = m_model->api();
    QCoro::Task<SnapshotPathsResponse> call = api->fetchSnapshotPaths(std::move(snapshotId));
    const SnapshotPathsResponse reply = co_await std::move(call);
    co_return QStringList(reply.paths);
}

std::optional<QUuid> AppModelFilesPort::gitOperationID(const QString& worktreeId) const
{
    const QMap<QString, QUuid>& ids = m_model->area<WorktreesArea>().session().gitOperationIDs;
    const auto found = ids.constFind(worktreeId);
    // Copied out of the session's map, so the id can be kept and compared after that map has
    // changed.
    return found == ids.cend() ? std::nullopt : std::optional<QUuid>(*found);
}

void AppModelFilesPort::setGitOperationID(const QString& worktreeId, const std::optional<QUuid>& id)
{
    m_model->area<WorktreesArea>().recordGitOperationID(worktreeId, id);
}

QString AppModelFilesPort::clientRequestID(const QString& seed)
{
    return m_model->clientRequestID(seed);
}

// Takes the seed, not the id that clientRequestID returned for it.
void AppModelFilesPort::removePendingMutation(const QString& seed)
{
    if (m_model)
        m_model->removePendingMutation(seed);
}

QCoro::Task<> AppModelFilesPort::sendDiscard(QString worktreeId, QStringList paths, QString clientRequestId)
{
    const std::shared_ptr<const APIClient> api = m_model->api();
    QCoro::Task<DiscardChangesResponse> call
        = api->discardChanges(std::move(worktreeId), QList<QString>(paths), std::move(clientRequestId));
    // The reply's content is not used: returning without an exception is how the caller learns
    // that the discard was accepted.
    co_await std::move(call);
}

QCoro::Task<> AppModelFilesPort::refreshAfterGitChange(QString worktreeId, quint64 epoch, QUuid operationID)
{
    if (!m_model)
        co_return;
    // Hands on the caller's epoch and operation id, so the refresh stays tied to the operation
    // that asked for it. The file views' port has no such id and passes nullopt.
    QCoro::Task<> refresh
        = m_model->area<WorktreesArea>().refreshAfterGitChange(std::move(worktreeId), epoch, false, operationID);
    co_await std::move(refresh);
}

void AppModelFilesPort::showNotice(const QString& message)
{
    if (m_model)
        m_model->setNoticeMessage(message);
}

// The demo worktree's folders and diffs, put in place whenever its snapshot shows.
void showDemoFiles(const AppModel& model, FileViewsArea& views)
{
    // Another snapshot, or none, leaves the views untouched, so fixtures are not mixed into other
    // data.
    const std::optional<SnapshotSummary>& snapshot = model.area<WorktreesArea>().snapshot();
    if (!snapshot || snapshot->id != demoSnapshot().id)
        return;
    // Listings are filled in just when there are none or the one under the null key has no
    // entries. As directoryListingsChanged also leads here, this test keeps a filled tree from
    // being set again and again.
    if (views.directoryListings().isEmpty() || views.directoryListings().value(QString()).entries.isEmpty())
        views.setDirectoryListings(listingsOfPaths(demoPaths()));
    for (const SnapshotFileSummary& change : snapshot->changes) {
        const SnapshotDiffStore::Key key { snapshot->id, change.path, SnapshotDiffScope::changes };
        // A diff that already has a state keeps it, which makes repeated calls for the same
        // snapshot harmless.
        if (views.diffState(key))
            continue;
        // A change without a fixture is still stored as loaded, with nullopt for its text. With
        // two changes and a fixture for the first alone, the first gets its text and the second an
        // empty loaded state, and neither stays unset.
        const auto diff = demoDiffsByPath().constFind(change.path);
        views.storeDiff(key,
            SnapshotDiffStore::Load::loaded(
                diff == demoDiffsByPath().cend() ? std::nullopt : std::optional<QString>(*diff), false));
    }
}

namespace {

// The image a file reply carries: a binary answer with a media type and
// Base64 bytes that decode as an image; none for anything else.
std::shared_ptr<const FilePreviewImage> previewImageOf(const FileContentResponse& reply)
{
    // All four conditions must hold before decoding; an ordinary text reply stops here because it
    // is not binary.
    if (reply.error || !reply.binary || !reply.mediaType || !reply.content)
        return nullptr;
    // Strict decoding matters: by default Qt skips characters outside the alphabet and would
    // return damaged bytes. Here "aGk=" gives two bytes, while "aG!k" stops at the exclamation
    // mark and the result tests false.
    const QByteArray::FromBase64Result bytes
        = QByteArray::fromBase64Encoding(reply.content->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    return bytes ? FilePreviewImage::create(*bytes) : nullptr;
}

} // namespace

// Tries disk, worker and service in that order and stops at the first that answers, even when the
// answer is not an image. A null result therefore covers no selection, no image and failed
// requests alike.
QCoro::Task<std::shared_ptr<const FilePreviewImage>> AppModelFilesPort::loadPreviewImage(QString path)
{
    // This copy sits in the coroutine frame and no longer depends on the port. It must be tested
    // again after each await before it is used, because the model can be destroyed while the
    // coroutine is suspended.
    QPointer<AppModel> model = m_model;
    if (!model)
        co_return std::shared_ptr<const FilePreviewImage>();
    // The worktree is copied once, so the later steps keep asking about the same one even if the
    // selection changes during an await.
    const std::optional<Worktree> worktree = model->area<WorktreesArea>().selectedWorktree();
    if (!worktree)
        co_return std::shared_ptr<const FilePreviewImage>();
    // From disk when the worktree lies on this computer, off the window's thread.
    if (const std::optional<QUrl> folder = model->area<WorktreesArea>().localWorktreeURL(*worktree)) {
        // The folder and path are captured by value: the pool thread must not touch the
        // coroutine's locals or the model.
        QFuture<std::optional<FileViewState>> reading = QtConcurrent::task([folder = *folder, path] {
            return readLocalWorktreeFile(folder, path, fullLocalReadLimit);
        }).spawn();
        const std::optional<FileViewState> read = co_await reading;
        // A value ends the search. For a text file the read succeeds with another kind, so the
        // result is null and no request is sent; nullopt goes on to the next source.
        if (read)
            co_return read->kind == FileViewState::Kind::image ? read->image : nullptr;
    }
    // Demo data has no worker or service behind it.
    if (!model || model->isDemo())
        co_return std::shared_ptr<const FilePreviewImage>();
    // Then the worker's loopback API, when a ready session covers the
    // worktree; a failed request (an unreadable reply included) goes on to
    // the service without being reported to the directory.
    if (const std::shared_ptr<LocalApiSessionPort> session = model->area<LocalFeedArea>().localApi().readySession(
            worktree->id, model->area<WorktreesArea>().worktreeWorker(*worktree))) {
        // Stays empty when the request throws, and that is what sends the lookup on to the service
        // below.
        std::optional<FileContentResponse> reply;
        try {
            QCoro::Task<FileContentResponse> call
                = requestLocal<FileContentResponse>(session, QStringLiteral("GET"), localFileRoute(worktree->id, path));
            reply = co_await std::move(call);
        } catch (...) { }
        // The worker request was an await, and the service step below needs the model for its
        // client.
        if (!model)
            co_return std::shared_ptr<const FilePreviewImage>();
        // A reply that arrived is final: one that carries an error gives null here and the service
        // is not asked.
        if (reply)
            co_return previewImageOf(*reply);
    }
    const std::shared_ptr<const APIClient> api = model->api();
    if (!api)
        co_return std::shared_ptr<const FilePreviewImage>();
    // From here on the model is not used, just the client held by shared pointer and the local
    // copies. A failed request is turned into a null image, so this step does not throw to the
    // caller.
    try {
        QCoro::Task<FileContentResponse> fetching = api->fetchFile(worktree->id, path);
        const FileContentResponse reply = co_await std::move(fetching);
        co_return previewImageOf(reply);
    } catch (...) {
        co_return std::shared_ptr<const FilePreviewImage>();
    }
}

std::unique_ptr<FilesArea> makeFilesArea(AppModel& model)
{
    auto area = std::make_unique<FilesArea>(std::make_shared<AppModelFilesPort>(&model));
    // The area is the receiver, so Qt drops this connection when the area is destroyed.
    QObject::connect(&model, &AppModel::sessionEnded, area.get(), &FilesArea::resetSession);
    return area;
}

// ---- the file views' ports -----------------------------------------------------------

AppModelFileViewsPorts::AppModelFileViewsPorts(AppModel* model)
    : m_model(model)
{ }

quint64 AppModelFileViewsPorts::epoch() const
{
    return m_model ? m_model->epochBox()->read() : 0;
}

bool AppModelFileViewsPorts::isDemo() const
{
    // Unlike the files port above, a missing model is answered here, as not being a demo.
    return m_model && m_model->isDemo();
}

qint64 AppModelFileViewsPorts::nowMs() const
{
    return m_model->clock().nowMilliseconds();
}

std::optional<Worktree> AppModelFileViewsPorts::selectedWorktree() const
{
    return m_model ? m_model->area<WorktreesArea>().selectedWorktree() : std::nullopt;
}

std::optional<SnapshotSummary> AppModelFileViewsPorts::snapshot() const
{
    return m_model ? m_model->area<WorktreesArea>().snapshot() : std::nullopt;
}

QCoro::Task<> AppModelFileViewsPorts::refreshAfterGitChange(QString worktreeId, quint64 epoch)
{
    if (!m_model)
        co_return;
    // The file views have no git operation of their own to name, hence nullopt for the operation
    // id.
    QCoro::Task<> refresh
        = m_model->area<WorktreesArea>().refreshAfterGitChange(std::move(worktreeId), epoch, false, std::nullopt);
    co_await std::move(refresh);
}

std::optional<QUrl> AppModelFileViewsPorts::localWorktreeURL(const Worktree& worktree) const
{
    return m_model ? m_model->area<WorktreesArea>().localWorktreeURL(worktree) : std::nullopt;
}

// Null means that no ready session covers the worktree or that the model is gone; the caller then
// has to use another source.
std::shared_ptr<LocalApiSessionPort> AppModelFileViewsPorts::readyLocalSession(const Worktree& worktree)
{
    if (!m_model)
        return nullptr;
    return m_model->area<LocalFeedArea>().localApi().readySession(
        worktree.id, m_model->area<WorktreesArea>().worktreeWorker(worktree));
}

QCoro::Task<> AppModelFileViewsPorts::handleLocalFailure(std::exception_ptr failure, Worktree worktree)
{
    if (!m_model)
        co_return;
    // Names the same worktree and worker pair that readyLocalSession looked up, so the failure is
    // reported for the session that was used. The worker is looked up again now and may have
    // changed since the request.
    QCoro::Task<> handled = m_model->area<LocalFeedArea>().localApi().handleRequestFailure(
        failure, worktree.id, m_model->area<WorktreesArea>().worktreeWorker(worktree));
    co_await std::move(handled);
}

std::shared_ptr<const APIClient> AppModelFileViewsPorts::api() const
{
    return m_model->api();
}

QCoro::Task<> AppModelFileViewsPorts::performWithNotice(std::function<QCoro::Task<>()> operation)
{
    if (!m_model)
        co_return;
    // The operation is moved into the model, which runs it; this coroutine finishes when the
    // model's task does.
    QCoro::Task<> performing = m_model->performWithNotice(false, std::move(operation));
    co_await std::move(performing);
}

std::optional<QString> AppModelFileViewsPorts::noticeMessage() const
{
    const std::optional<AppNotice>& notice = m_model->notice();
    // Just the message text is copied out; nullopt means that no notice is showing.
    return notice ? std::optional<QString>(notice->message) : std::nullopt;
}

// Closes the interval opened by AppModelFilesPort::beginFileInterval for the same path.
void AppModelFileViewsPorts::endFileInterval(const QString& path)
{
    endPerfInterval(PerfInterval::clickFileToContent, path);
}

std::unique_ptr<FileViewsArea> makeFileViewsArea(AppModel& model)
{
    auto area = std::make_unique<FileViewsArea>(std::make_unique<AppModelFileViewsPorts>(&model));
    // A plain pointer taken before the area is returned. It stays valid because moving the
    // unique_ptr does not move the object.
    FileViewsArea* views = area.get();
    QObject::connect(&model, &AppModel::sessionEnded, views, &FileViewsArea::resetSession);
    // Tested once, at creation: a model that is not a demo at this moment gets neither of the
    // connections below.
    if (model.isDemo()) {
        const AppModel* demo = &model;
        // The views are the context object, so the lambda is not called after they are destroyed.
        // The model pointer it captures must outlive them.
        QObject::connect(&model.area<WorktreesArea>(), &WorktreesArea::snapshotChanged, views,
            [demo, views] { showDemoFiles(*demo, *views); });
        // Listening to the listings as well refills the demo folders when they are emptied while
        // the demo snapshot still shows.
        QObject::connect(
            views, &FileViewsArea::directoryListingsChanged, views, [demo, views] { showDemoFiles(*demo, *views); });
    }
    return area;
}

} // namespace zelmor
