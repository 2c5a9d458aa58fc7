#include "platform/ui/SystemDesktopLauncher.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>

namespace zelmor {

Q_LOGGING_CATEGORY(lcDesktop, "zelmor.desktop", QtWarningMsg)

SystemDesktopLauncher& SystemDesktopLauncher::shared()
{
    static SystemDesktopLauncher instance;
    return instance;
}

QString SystemDesktopLauncher::findProgram(const QString& name) const
{
    return QStandardPaths::findExecutable(name);
}

bool SystemDesktopLauncher::startProgram(
    const QString& program, const QStringList& arguments, const QString& workingDirectory)
{
    const bool started = QProcess::startDetached(program, arguments, workingDirectory);
    if (!started)
        qCWarning(lcDesktop) << "could not start" << QFileInfo(program).fileName();
    return started;
}

bool SystemDesktopLauncher::openUrl(const QUrl& url)
{
    if (!url.isLocalFile() && !isSafeExternalUrl(url)) {
        qCWarning(lcDesktop) << "refused to open a link of scheme" << url.scheme();
        return false;
    }
    return QDesktopServices::openUrl(url);
}

void SystemDesktopLauncher::revealInFileManager(const QString& path)
{
    const QFileInfo info(path);
    const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

} // namespace zelmor
