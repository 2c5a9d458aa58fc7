#pragma once

#include "models/SnapshotSummary.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <optional>

class QListView;
class QMenu;
class QStackedLayout;

namespace zelmor {

class AppModel;
class ChangedFilesModel;
class FilesArea;
class ZelmorText;

// The inspector's Changes pane: the snapshot's changed files with their
// marks and totals; a click opens a file's diff, the context menu opens it in
// a new tab, copies its path or discards it after a confirmation.
class ChangesPane final : public QWidget {
    Q_OBJECT
public:
    ChangesPane(AppModel* model, FilesArea* files, QWidget* parent = nullptr);
    ~ChangesPane() override;

    QListView* list() const { return m_list; }
    ZelmorText* countLabel() const { return m_count; }
    // Whether the empty state (no snapshot) or the inline "no changes" message shows.
    bool showsEmptyState() const;
    bool showsNoChanges() const;

    // The context menu of a listed row, as it would open now.
    QMenu* makeContextMenu(int row, QWidget* parent);
    // The entry waiting for the discard confirmation, and its dialog.
    const std::optional<SnapshotFileSummary>& pendingDiscard() const { return m_pendingDiscard; }
    QMessageBox* confirmation() const { return m_confirmation; }
    void askToDiscard(const SnapshotFileSummary& entry);

    void openDiff(int row, bool inNewTab);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void sync();
    void syncSelection();
    void dismissConfirmation();

    QPointer<AppModel> m_model;
    QPointer<FilesArea> m_files;
    ChangedFilesModel* m_rows = nullptr;
    QStackedLayout* m_stack = nullptr;
    QWidget* m_empty = nullptr;
    QWidget* m_content = nullptr;
    QWidget* m_noChanges = nullptr;
    QListView* m_list = nullptr;
    ZelmorText* m_count = nullptr;
    std::optional<SnapshotFileSummary> m_pendingDiscard;
    QPointer<QMessageBox> m_confirmation;
    std::optional<QString> m_worktreeId;
    // The path of the current row when the list last lost the focus.
    std::optional<QString> m_rowBeforeFocusLeft;
};

} // namespace zelmor
