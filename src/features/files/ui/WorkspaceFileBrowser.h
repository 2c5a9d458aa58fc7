#pragma once

#include "core/Cancellation.h"
#include "features/files/FileTreeRows.h"

#include <QPointer>
#include <QSet>
#include <QWidget>

class QListView;
class QMenu;

namespace zelmor {

class AppModel;
class DesktopLauncher;
class FilesArea;
class FileTreeModel;

// The selected worktree's files as a tree of folders opened in place: a
// click opens a folder or shows a file in the document tab, a double-click
// gives the file a tab of its own. Folders are listed as they are opened.
class WorkspaceFileBrowser final : public QWidget {
    Q_OBJECT
public:
    WorkspaceFileBrowser(AppModel* model, FilesArea* files, QWidget* parent = nullptr);
    ~WorkspaceFileBrowser() override;

    QListView* list() const { return m_list; }
    const QList<FileTreeRow>& rows() const;
    const QSet<QString>& expandedPaths() const { return m_expanded; }
    // What a click and a double-click on a row do.
    void activate(int row, bool inNewTab);
    QMenu* makeContextMenu(int row, QWidget* parent);
    // Where "Open in …" and "Show in Files" go; the system's by default.
    void setLauncher(DesktopLauncher* launcher) { m_launcher = launcher; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void sync();
    void loadMissing();

    QPointer<AppModel> m_model;
    QPointer<FilesArea> m_files;
    FileTreeModel* m_rows = nullptr;
    QListView* m_list = nullptr;
    QSet<QString> m_expanded;
    // The generation each shown folder was last asked for at.
    QMap<QString, qint64> m_requested;
    // The load of each shown folder asked for, cancelled when the folder is
    // no longer shown or asked for again.
    QMap<QString, CancellationSource> m_loads;
    DesktopLauncher* m_launcher = nullptr;
};

} // namespace zelmor
