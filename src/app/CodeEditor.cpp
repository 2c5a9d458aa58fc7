/*
 * Finds which known editors can be started here, picks the preferred one and opens a path with it.
 * Everything rests on the launcher lookup: an entry counts as installed when one of its program
 * names is found, and opening repeats that lookup, so an editor removed in between leads to the
 * fallback.
 */
#include "app/CodeEditor.h"

#include "core/DefaultsStore.h"
#include "platform/DesktopLauncher.h"

#include <QFileInfo>

namespace zelmor {

const QList<CodeEditor>& CodeEditor::catalogue()
{
    // Built once on the first call, so the returned reference stays valid. The order matters: it
    // is the order of the installed list, whose first entry is the default choice.
    static const QList<CodeEditor> entries = {
        { QStringLiteral("com.todesktop.230313mzl4w4u92"), QStringLiteral("Cursor"), { QStringLiteral("cursor") } },
        { QStringLiteral("com.microsoft.VSCode"), QStringLiteral("Visual Studio Code"), { QStringLiteral("code") } },
        { QStringLiteral("com.microsoft.VSCodeInsiders"), QStringLiteral("VS Code Insiders"),
            { QStringLiteral("code-insiders") } },
        { QStringLiteral("dev.zed.Zed"), QStringLiteral("Zed"), { QStringLiteral("zed"), QStringLiteral("zeditor") } },
        { QStringLiteral("com.exafunction.windsurf"), QStringLiteral("Windsurf"), { QStringLiteral("windsurf") } },
        { QStringLiteral("com.sublimetext.4"), QStringLiteral("Sublime Text"),
            { QStringLiteral("subl"), QStringLiteral("sublime_text") } },
        { QStringLiteral("com.jetbrains.intellij"), QStringLiteral("IntelliJ IDEA"),
            { QStringLiteral("idea"), QStringLiteral("intellij-idea-ultimate"),
                QStringLiteral("intellij-idea-community") } },
        { QStringLiteral("com.jetbrains.WebStorm"), QStringLiteral("WebStorm"), { QStringLiteral("webstorm") } },
        // Not available on this platform: no launcher is ever found.
        { QStringLiteral("com.apple.dt.Xcode"), QStringLiteral("Xcode"), {} },
        { QStringLiteral("com.googlecode.iterm2"), QStringLiteral("iTerm"), {} },
        { QStringLiteral("com.apple.Terminal"), QStringLiteral("Terminal"),
            { QStringLiteral("x-terminal-emulator"), QStringLiteral("gnome-terminal"), QStringLiteral("konsole"),
                QStringLiteral("xfce4-terminal"), QStringLiteral("xterm") },
            true },
    };
    return entries;
}

QString CodeEditor::program(const DesktopLauncher& launcher) const
{
    // The first name found wins: Zed tries zed, then zeditor. An entry without names skips the
    // loop and yields an empty string.
    for (const QString& name : programs) {
        const QString found = launcher.findProgram(name);
        if (!found.isEmpty())
            return found;
    }
    return QString();
}

QList<CodeEditor> CodeEditor::installed(const DesktopLauncher& launcher)
{
    QList<CodeEditor> result;
    for (const CodeEditor& entry : catalogue()) {
        if (!entry.program(launcher).isEmpty())
            result.append(entry);
    }
    return result;
}

std::optional<CodeEditor> CodeEditor::preferred(const DefaultsStore& defaults, const QList<CodeEditor>& installed)
{
    // A stored id that is not among the installed entries is passed over: with dev.zed.Zed stored
    // and only Cursor and Terminal installed, the result is Cursor.
    if (const auto stored = defaults.stringValue(preferenceKey)) {
        for (const CodeEditor& entry : installed) {
            if (entry.id == *stored)
                return entry;
        }
    }
    if (installed.isEmpty())
        return std::nullopt;
    return installed.first();
}

std::optional<CodeEditor> CodeEditor::preferred(const DefaultsStore& defaults, const DesktopLauncher& launcher)
{
    return preferred(defaults, installed(launcher));
}

bool CodeEditor::open(const QString& localPath, DesktopLauncher& launcher) const
{
    const QFileInfo info(localPath);
    const QString executable = program(launcher);
    if (!executable.isEmpty()) {
        if (isTerminal) {
            // A terminal gets a working folder and no arguments; for /work/app/main.cpp that is
            // /work/app. A path that does not exist is not a directory either, so its parent is
            // used.
            const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
            return launcher.startProgram(executable, {}, folder);
        }
        // The path is a single list element, so spaces in it do not split it into several
        // arguments.
        return launcher.startProgram(executable, { info.absoluteFilePath() }, QString());
    }
    // No launcher was found from here on.
    if (info.isDir())
        return launcher.openUrl(QUrl::fromLocalFile(info.absoluteFilePath()));
    launcher.revealInFileManager(info.absoluteFilePath());
    return true;
}

} // namespace zelmor
