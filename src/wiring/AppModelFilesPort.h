/*
 * Declares the two adapters that let the files feature work without knowing the app model, and the
 * factories that build its areas on them. One adapter serves the files area: snapshots, document
 * previews, file loading and git discards. The other serves the file views: their data sources,
 * local sessions, failure handling and notices. The adapters share no state with each other, but
 * both reach the same areas through the same model, so a file state set through one is what the
 * other's area shows.
 */
#pragma once

#include "features/files/FileViewsPorts.h"
#include "features/files/FilesPorts.h"

#include <QPointer>

#include <memory>

namespace zelmor {

class AppModel;
class FileViewsArea;
class FilesArea;

// The files feature's port over the app model.
class AppModelFilesPort final : public FilesModelPort {
public:
    explicit AppModelFilesPort(AppModel* model);

    qint64 nowMs() const override;
    quint64 epoch() const override;
    bool isDemo() const override;
    std::optional<Worktree> selectedWorktree() const override;
    std::optional<SnapshotSummary> snapshot() const override;
    // Stores a summary without rereading any file, whereas applySnapshotSummary also reloads the
    // file that the new summary affects.
    void storeSnapshotSummary(const std::optional<SnapshotSummary>& summary, const QString& worktreeId) override;
    QCoro::Task<std::optional<SnapshotSummary>> fetchSnapshotSummary(QString worktreeId) override;
    // Arguments of the coroutines here are taken by value, since a reference could dangle once the
    // coroutine is suspended.
    QCoro::Task<> applySnapshotSummary(SnapshotSummary summary, QString worktreeId) override;
    void updateWorktreeDiffStat(const QString& worktreeId, const QString& snapshotId, const DiffStat& stat) override;
    bool isLocallyWatched(const QString& worktreeId) const override;
    QList<WorkspaceDocumentPreview> documentPreviews() const override;
    std::optional<QString> selectedDocumentPreviewID() const override;
    void showDocuments(const QList<WorkspaceDocumentPreview>& documents, const QString& selectedId) override;
    void closeDocumentPreview(const WorkspaceDocumentPreview& preview) override;
    // Nullopt means that no state is recorded for the path.
    std::optional<FileViewState> fileState(const QString& path) const override;
    std::optional<FileContentCache::Entry> cachedFile(const QString& worktreeId, const QString& path) override;
    void showCachedFile(const QString& path, const FileViewState& state) override;
    QCoro::Task<> loadFileContent(QString path, bool quiet) override;
    void beginFileInterval(const QString& path) override;
    // Null covers a missing selection, a file that is not an image and a failed request; no reason
    // is given.
    QCoro::Task<std::shared_ptr<const FilePreviewImage>> loadPreviewImage(QString path) override;
    QCoro::Task<> loadDiff(SnapshotFileSummary entry, SnapshotDiffScope scope) override;
    void forgetDiff(const QString& snapshotId, const QString& path, SnapshotDiffScope scope) override;
    QCoro::Task<QStringList> fetchSnapshotPaths(QString snapshotId) override;
    std::optional<QStringList> snapshotPathList(const QString& snapshotId) const override;
    void storeSnapshotPathList(const QString& snapshotId, const QStringList& paths) override;
    std::optional<QUuid> gitOperationID(const QString& worktreeId) const override;
    void setGitOperationID(const QString& worktreeId, const std::optional<QUuid>& id) override;
    QString clientRequestID(const QString& seed) override;
    void removePendingMutation(const QString& seed) override;
    // Completes without a value on success and throws when the request fails.
    QCoro::Task<> sendDiscard(QString worktreeId, QStringList paths, QString clientRequestId) override;
    QCoro::Task<> refreshAfterGitChange(QString worktreeId, quint64 epoch, QUuid operationID) override;
    void showNotice(const QString& message) override;

private:
    // Weak, because the area that holds this port does not own the model.
    QPointer<AppModel> m_model;
};

// The file views' ports over the app model.
class AppModelFileViewsPorts final : public FileViewsPorts {
public:
    explicit AppModelFileViewsPorts(AppModel* model);

    quint64 epoch() const override;
    bool isDemo() const override;
    qint64 nowMs() const override;
    std::optional<Worktree> selectedWorktree() const override;
    std::optional<SnapshotSummary> snapshot() const override;
    QCoro::Task<> refreshAfterGitChange(QString worktreeId, quint64 epoch) override;
    std::optional<QUrl> localWorktreeURL(const Worktree& worktree) const override;
    // A null pointer means that the worker's local API cannot be used for this worktree now.
    std::shared_ptr<LocalApiSessionPort> readyLocalSession(const Worktree& worktree) override;
    // Takes an exception_ptr so that a caught failure can be carried across a suspension and
    // examined later.
    QCoro::Task<> handleLocalFailure(std::exception_ptr failure, Worktree worktree) override;
    std::shared_ptr<const APIClient> api() const override;
    QCoro::Task<> performWithNotice(std::function<QCoro::Task<>()> operation) override;
    std::optional<QString> noticeMessage() const override;
    // Ends the measurement that AppModelFilesPort::beginFileInterval starts for the same path.
    void endFileInterval(const QString& path) override;

private:
    QPointer<AppModel> m_model;
};

// The files area over the model, emptied whenever the model's session ends.
std::unique_ptr<FilesArea> makeFilesArea(AppModel& model);
// The file views over the model, emptied whenever the model's session ends.
std::unique_ptr<FileViewsArea> makeFileViewsArea(AppModel& model);

} // namespace zelmor
