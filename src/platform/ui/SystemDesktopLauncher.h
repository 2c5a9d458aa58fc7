#pragma once

#include "platform/DesktopLauncher.h"

namespace zelmor {

// The desktop launcher of this machine: programs from PATH started detached
// with QProcess, URLs through QDesktopServices. There is no D-Bus module in
// the app's stack, so "show in file manager" opens the containing folder.
class SystemDesktopLauncher final : public DesktopLauncher {
public:
    static SystemDesktopLauncher& shared();

    QString findProgram(const QString& name) const override;
    bool startProgram(const QString& program, const QStringList& arguments, const QString& workingDirectory) override;
    bool openUrl(const QUrl& url) override;
    void revealInFileManager(const QString& path) override;
};

} // namespace zelmor
