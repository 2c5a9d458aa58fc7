#pragma once

#include "app/FileContentCache.h"
#include "app/FilesModelHooks.h"
#include "app/ModelValueTypes.h"
#include "core/Cancellation.h"
#include "features/files/FileViewsPorts.h"
#include "models/SnapshotSummary.h"
#include "rendering/SnapshotDiffStore.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QSet>
#include <QUuid>

#include <memory>
#include <optional>

namespace zelmor {

// What the file views of the selected worktree show: each file's content,
// each folder's listing and when to list it again, the open document tabs
// and the diffs loaded. Reads go to the nearest source and an answer that
// arrives after the session, the request or the selection moved on changes
// nothing. The session's state is one value, replaced whole when the
// session ends. Lives on the GUI thread.
class FileViewsArea final : public FilesModelHooks {
    Q_OBJECT
public:
    explicit FileViewsArea(std::unique_ptr<FileViewsPorts> ports, QObject* parent = nullptr);
    ~FileViewsArea() override;

    // ---- published fields ----
    const QMap<QString, FileViewState>& fileStatesByPath() const { return m_session.fileStates; }
    const QMap<QString, DirectoryListingState>& directoryListings() const { return m_session.listings; }
    const QMap<QString, qint64>& directoryGenerations() const { return m_session.generations; }
    const QList<WorkspaceDocumentPreview>& documentPreviews() const { return m_session.documents; }
    const std::optional<QString>& selectedDocumentPreviewID() const { return m_session.selectedDocumentID; }
    bool isDocumentPreviewSelected() const override { return m_session.documentSelected; }
    // The load of one file's diff (read again whenever `diffStoreChanged` is emitted).
    std::optional<SnapshotDiffStore::Load> diffState(const SnapshotDiffStore::Key& key) const;

    // Writes of the document tabs and of what was read (tab strips, demo data).
    void setFileStatesByPath(QMap<QString, FileViewState> states);
    void setDirectoryListings(QMap<QString, DirectoryListingState> listings);
    void setDocumentPreviews(QList<WorkspaceDocumentPreview> previews);
    void setSelectedDocumentPreviewID(std::optional<QString> id);
    void setIsDocumentPreviewSelected(bool selected) override;
    // Shows a state of the path read elsewhere, dropping any read still in flight for it.
    void showFileState(const QString& path, const FileViewState& state);
    // Holds a diff's load; `forgetDiff` drops it, so that the next load asks again.
    void storeDiff(const SnapshotDiffStore::Key& key, const SnapshotDiffStore::Load& load);
    void forgetDiff(const SnapshotDiffStore::Key& key);
    // The path lists of snapshots the diff store holds (a few at most).
    std::optional<QStringList> snapshotPathList(const QString& snapshotId) const
    {
        return m_session.diffs->paths(snapshotId);
    }
    void storeSnapshotPathList(const QString& snapshotId, const QStringList& paths)
    {
        m_session.diffs->setPaths(snapshotId, paths);
    }

    // ---- files, folders, document tabs and diffs ----
    QCoro::Task<> loadFileContent(QString path, bool force) override;
    // A load whose `cancel` fires ends quietly and applies nothing.
    QCoro::Task<> loadDirectory(QString path, CancellationToken cancel = {});
    qint64 directoryGeneration(const QString& path) const;
    std::optional<WorkspaceDocumentPreview> selectedDocumentPreview() const override;
    void closeDocumentPreview(std::optional<WorkspaceDocumentPreview> preview = std::nullopt);
    void resetFileViews() override;
    QCoro::Task<> loadDiff(SnapshotFileSummary file, SnapshotDiffScope scope);
    void refreshDiffPreviews() override;
    void bumpDirectoryGenerations(const QSet<QString>& directories) override;
    FileContentCache& fileCache() override { return m_session.fileCache; }
    void clearDiffs() override;

    // The session ended: every field starts again from its initial value.
    void resetSession();

    // A snapshot only the worker on this computer has ("lsnap_" and more):
    // only that worker serves its diffs, and the service knows no path list for it.
    static bool isLocalSnapshotId(const QString& snapshotId);

signals:
    void fileStatesByPathChanged();
    void directoryListingsChanged();
    void directoryGenerationsChanged();
    void documentPreviewsChanged();
    void selectedDocumentPreviewIDChanged();
    void isDocumentPreviewSelectedChanged();
    void diffStoreChanged();

private:
    struct Session {
        QMap<QString, FileViewState> fileStates;
        QMap<QString, DirectoryListingState> listings;
        QMap<QString, qint64> generations;
        QList<WorkspaceDocumentPreview> documents;
        std::optional<QString> selectedDocumentID;
        bool documentSelected = false;
        // The newest read of each path; an older one's answer is dropped.
        QMap<QString, QUuid> fileRequestIDs;
        QMap<QString, QUuid> directoryRequestIDs;
        FileContentCache fileCache;
        std::unique_ptr<SnapshotDiffStore> diffs = std::make_unique<SnapshotDiffStore>();
    };
    void setFileState(const QString& path, const FileViewState& state);
    void setDirectoryListing(const QString& path, const DirectoryListingState& state);

    std::unique_ptr<FileViewsPorts> m_ports;
    Session m_session;
};

} // namespace zelmor
