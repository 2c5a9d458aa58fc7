#pragma once

#include "features/files/DocumentTabs.h"
#include "features/files/FilesPorts.h"
#include "rendering/FileLink.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <memory>
#include <optional>

namespace zelmor {

// The selected worktree's documents and git actions on its files: opening
// files, diffs and attachments as document tabs, resolving file links,
// prefetching diffs, the snapshot's path list and discarding changes under a
// git operation id. Lives on the GUI thread.
class FilesArea final : public QObject {
    Q_OBJECT
public:
    explicit FilesArea(std::shared_ptr<FilesModelPort> port, QObject* parent = nullptr);
    ~FilesArea() override;

    // ---- document tabs ----
    void openDocumentPreview(const WorkspaceDocumentPreview& preview, bool inNewTab);
    QCoro::Task<> openFile(QString path, bool inNewTab, std::optional<FileLineReveal> reveal);
    // True when the link resolved to a file of the worktree, which is then opened.
    QCoro::Task<bool> openFileLink(FileLinkTarget link, bool inNewTab);
    const std::optional<FileLineReveal>& fileLineReveal() const { return m_session.reveal; }
    const std::optional<ReplacedDocument>& lastReplacedDocument() const { return m_session.lastReplaced; }

    // ---- snapshot path lists and diffs ----
    // The selected snapshot's path list; with `wait`, loads it when unknown
    // (a gone snapshot is read again once), else starts loading it and
    // answers what is known.
    QCoro::Task<std::optional<QStringList>> snapshotPaths(bool wait);
    // Whether the selected snapshot's path list has loaded.
    bool snapshotPathsKnown() const;
    void prefetchDiff(const SnapshotFileSummary& entry);
    // Loads a diff again after its load failed.
    void retryDiff(const SnapshotFileSummary& entry, SnapshotDiffScope scope);
    // Starts loading a diff (a held load is kept).
    void loadDiff(const SnapshotFileSummary& entry, SnapshotDiffScope scope);
    // The selected worktree's current file as an image; none when it is not one.
    QCoro::Task<std::shared_ptr<const FilePreviewImage>> loadPreviewImage(QString path);

    // ---- discarding ----
    QCoro::Task<bool> discardChanges(QStringList paths);
    QCoro::Task<bool> discardChange(SnapshotFileSummary entry);
    void closeDiffPreviews(const QStringList& paths);
    QUuid beginGitOperation(const QString& worktreeId);
    void finishGitOperation(const QString& worktreeId, const QUuid& operationID, quint64 epoch);
    const QSet<QString>& runningGitActionWorktreeIDs() const { return m_session.runningGitAction; }
    bool isSelectedWorktreeRunningGitAction() const;

    // The session ended: drops what belonged to it.
    void resetSession();

    // How old a cached file may be and still be shown without reading it again.
    static constexpr qint64 freshFileMs = 30'000;

signals:
    void fileLineRevealChanged();
    void runningGitActionWorktreeIDsChanged();

private:
    struct Session {
        std::optional<ReplacedDocument> lastReplaced;
        std::optional<FileLineReveal> reveal;
        QSet<QString> runningGitAction;
        // The snapshots whose path list is loading.
        QSet<QString> loadingPaths;
    };
    // The snapshot whose path list links resolve against: the selected
    // worktree's latest, else the summary shown unless only the worker on
    // this computer has it.
    std::optional<QString> pathListSnapshotId() const;
    // With `retryOnGone`, a snapshot the service reports gone is replaced by
    // the worktree's current one, whose list is then asked for once.
    QCoro::Task<std::optional<QStringList>> loadSnapshotPaths(QString snapshotId, QString worktreeId, bool retryOnGone);
    static QCoro::Task<> loadPathsInBackground(QPointer<FilesArea> area, QString snapshotId, QString worktreeId);
    void setReveal(const std::optional<FileLineReveal>& reveal);

    std::shared_ptr<FilesModelPort> m_port;
    Session m_session;
};

} // namespace zelmor
