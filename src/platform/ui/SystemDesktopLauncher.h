#pragma once

#include "platform/DesktopLauncher.h"

#include <QDBusMessage>

namespace zelmor {

// The desktop launcher of this machine: programs from PATH started detached
// with QProcess, URLs through QDesktopServices. "Show in Files" asks the file
// manager over the session bus to show the item selected; without a bus or a
// file manager answering there, it opens the containing folder.
class SystemDesktopLauncher final : public DesktopLauncher {
public:
    static SystemDesktopLauncher& shared();

    // The call that asks the file manager to show `path` selected.
    static QDBusMessage showItemsMessage(const QString& path);

    QString findProgram(const QString& name) const override;
    bool startProgram(const QString& program, const QStringList& arguments, const QString& workingDirectory) override;
    bool openUrl(const QUrl& url) override;
    void revealInFileManager(const QString& path) override;
};

} // namespace zelmor
