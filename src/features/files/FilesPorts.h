#pragma once

// What the files feature needs of its neighbours: the model's selection,
// snapshot, document tabs, file states, diffs and git operations. The model's
// reads go to the nearest source themselves (disk, then the worker on this
// computer, then the service).

#include "app/FileContentCache.h"
#include "app/ModelRecordTypes.h"
#include "app/ModelValueTypes.h"
#include "models/SnapshotSummary.h"
#include "models/Worktree.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <memory>
#include <optional>

namespace zelmor {

class FilePreviewImage;

class FilesModelPort {
public:
    virtual ~FilesModelPort() = default;

    // Session and time.
    virtual qint64 nowMs() const = 0;
    virtual quint64 epoch() const = 0;
    virtual bool isDemo() const = 0;

    // The selected worktree and its snapshot summary.
    virtual std::optional<Worktree> selectedWorktree() const = 0;
    virtual std::optional<SnapshotSummary> snapshot() const = 0;
    virtual void storeSnapshotSummary(const std::optional<SnapshotSummary>& summary, const QString& worktreeId) = 0;
    // The service's latest summary of a worktree; none when it has none.
    // Throws the service's error.
    virtual QCoro::Task<std::optional<SnapshotSummary>> fetchSnapshotSummary(QString worktreeId) = 0;
    // Applies a newer summary of a worktree as every summary is applied
    // (the open file preview read again when it changed).
    virtual QCoro::Task<> applySnapshotSummary(SnapshotSummary summary, QString worktreeId) = 0;
    // Stores a worktree's latest snapshot id and diff statistics in its record.
    virtual void updateWorktreeDiffStat(const QString& worktreeId, const QString& snapshotId, const DiffStat& stat) = 0;
    // Whether a worker on this computer reports the worktree's changes itself.
    virtual bool isLocallyWatched(const QString& worktreeId) const = 0;

    // Document tabs.
    virtual QList<WorkspaceDocumentPreview> documentPreviews() const = 0;
    virtual std::optional<QString> selectedDocumentPreviewID() const = 0;
    // Puts the tabs in place and shows `selectedId` in front.
    virtual void showDocuments(const QList<WorkspaceDocumentPreview>& documents, const QString& selectedId) = 0;
    virtual void closeDocumentPreview(const WorkspaceDocumentPreview& preview) = 0;

    // File states and the file cache.
    virtual std::optional<FileViewState> fileState(const QString& path) const = 0;
    virtual std::optional<FileContentCache::Entry> cachedFile(const QString& worktreeId, const QString& path) = 0;
    // Shows a cached state for the path, dropping any read still in flight for it.
    virtual void showCachedFile(const QString& path, const FileViewState& state) = 0;
    // Reads the file from the nearest source; `quiet` keeps the shown state while it reads.
    virtual QCoro::Task<> loadFileContent(QString path, bool quiet) = 0;
    virtual void beginFileInterval(const QString& path) = 0;
    // The worktree's current file as an image, from the nearest source;
    // none when it is not one or cannot be read.
    virtual QCoro::Task<std::shared_ptr<const FilePreviewImage>> loadPreviewImage(QString path)
    {
        Q_UNUSED(path);
        co_return std::shared_ptr<const FilePreviewImage>();
    }

    // Diffs and path lists of snapshots.
    virtual QCoro::Task<> loadDiff(SnapshotFileSummary entry, SnapshotDiffScope scope) = 0;
    // Drops the held load of a diff so that the next load asks again.
    virtual void forgetDiff(const QString& snapshotId, const QString& path, SnapshotDiffScope scope) = 0;
    // Throws the service's error; a gone snapshot answers 410.
    virtual QCoro::Task<QStringList> fetchSnapshotPaths(QString snapshotId) = 0;
    // The path lists of snapshots held by the diff store (a few at most).
    virtual std::optional<QStringList> snapshotPathList(const QString& snapshotId) const = 0;
    virtual void storeSnapshotPathList(const QString& snapshotId, const QStringList& paths) = 0;

    // Git operations and retried mutations.
    virtual std::optional<QUuid> gitOperationID(const QString& worktreeId) const = 0;
    virtual void setGitOperationID(const QString& worktreeId, const std::optional<QUuid>& id) = 0;
    virtual QString clientRequestID(const QString& seed) = 0;
    virtual void removePendingMutation(const QString& seed) = 0;
    virtual QCoro::Task<> sendDiscard(QString worktreeId, QStringList paths, QString clientRequestId) = 0;
    virtual QCoro::Task<> refreshAfterGitChange(QString worktreeId, quint64 epoch, QUuid operationID) = 0;
    virtual void showNotice(const QString& message) = 0;
};

} // namespace zelmor
