/*
 * Passes requests to the desktop: programs are looked up and started detached, and links go to the
 * default handler after a scheme check. Revealing a file first sends an asynchronous call over the
 * session bus and opens the containing folder if that call fails. The one shared instance keeps no
 * state of its own.
 */
#include "platform/ui/SystemDesktopLauncher.h"

#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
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
        // Only the scheme is logged, which keeps the rest of the link out of the log.
        qCWarning(lcDesktop) << "refused to open a link of scheme" << url.scheme();
        return false;
    }
    return QDesktopServices::openUrl(url);
}

QDBusMessage SystemDesktopLauncher::showItemsMessage(const QString& path)
{
    QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"), QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("ShowItems"));
    // A file URI needs an absolute path, so a relative one is resolved against the current
    // directory first.
    const QString uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded);
    message << QStringList { uri } << QString();
    return message;
}

void SystemDesktopLauncher::revealInFileManager(const QString& path)
{
    const QFileInfo info(path);
    const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    // The folder is captured by value because this may run from the reply handler, after the
    // method has returned.
    const auto openFolder = [folder] { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); };
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolder();
        return;
    }
    // The watcher has no parent, so the `deleteLater` in its handler is what frees it. A reply
    // that takes over 5000 ms arrives as an error and opens the folder.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(showItemsMessage(path), 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [openFolder](QDBusPendingCallWatcher* call) {
        if (call->isError()) {
            qCInfo(lcDesktop) << "no file manager on the session bus:" << call->error().name();
            openFolder();
        }
        call->deleteLater();
    });
}

} // namespace zelmor
