#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

namespace zelmor {

// What the app asks of the desktop to open things: find a program on PATH,
// start it detached (never through a shell), hand a URL to the desktop and
// show a file in the file manager. Another platform implements the same.
class DesktopLauncher {
public:
    virtual ~DesktopLauncher() = default;

    // The full path of an executable found on PATH, or empty.
    virtual QString findProgram(const QString& name) const = 0;
    // Starts the program with these arguments; false when it could not start.
    virtual bool startProgram(const QString& program, const QStringList& arguments, const QString& workingDirectory)
        = 0;
    // Hands a URL to the desktop. Only http, https and mailto, and local
    // folders the app itself chose, are ever passed (see `isSafeExternalUrl`).
    virtual bool openUrl(const QUrl& url) = 0;
    // Shows a file or folder selected in the file manager, else opens its folder.
    virtual void revealInFileManager(const QString& path) = 0;

    // Whether a URL that came from outside may be handed to the desktop.
    static bool isSafeExternalUrl(const QUrl& url)
    {
        const QString scheme = url.scheme().toLower();
        return url.isValid()
            && (scheme == QLatin1String("http") || scheme == QLatin1String("https")
                || scheme == QLatin1String("mailto"));
    }
};

} // namespace zelmor
