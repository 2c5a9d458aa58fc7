#pragma once

#include "design_system/ZelmorMenu.h"

#include <QUrl>

namespace zelmor {

class DefaultsStore;
class DesktopLauncher;

// The header's "Open" menu for a task whose folder is on this computer: open
// it in the preferred code editor, show it in the file manager, or copy its
// path. The editor is started directly, never through a shell.
class LocalWorktreeOpenMenu : public ZelmorMenu {
    Q_OBJECT
public:
    // `defaults` holds the preferred editor; `launcher` starts programs (the
    // system's when null).
    LocalWorktreeOpenMenu(
        const DefaultsStore* defaults, DesktopLauncher* launcher, qreal height = 24, QWidget* parent = nullptr);

    QUrl directory() const { return m_directory; }
    void setDirectory(const QUrl& directory);

    // The options as they stand now (the installed editors are looked up anew).
    QList<ZelmorMenuOption> currentOptions() const;
    // Runs the option with this id.
    void perform(const QString& id);

private:
    DesktopLauncher& launcher() const;
    QString path() const;

    const DefaultsStore* m_defaults;
    DesktopLauncher* m_launcher;
    QUrl m_directory;
};

} // namespace zelmor
