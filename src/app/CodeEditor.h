#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace zelmor {

class DefaultsStore;
class DesktopLauncher;

// The fixed catalogue of external code editors and terminals the app offers
// to open a task's folder or a file with. Each entry keeps its macOS bundle
// identifier (the preference stores it) and lists the programs that launch it
// here, found on PATH and started directly, never through a shell.
struct CodeEditor {
    static inline const QString preferenceKey = QStringLiteral("ZelmorPreferredEditor");

    QString id; // bundle identifier
    QString name; // shown to the user
    QStringList programs; // launcher names tried in order
    bool isTerminal = false; // opened in the folder rather than given the path

    bool operator==(const CodeEditor& other) const { return id == other.id && name == other.name; }

    // All entries, in catalogue order.
    static const QList<CodeEditor>& catalogue();
    // The entries whose launcher is found, in catalogue order (looked up on every call).
    static QList<CodeEditor> installed(const DesktopLauncher& launcher);
    // The stored preference among `installed` (matched exactly), else its first entry.
    static std::optional<CodeEditor> preferred(const DefaultsStore& defaults, const QList<CodeEditor>& installed);
    static std::optional<CodeEditor> preferred(const DefaultsStore& defaults, const DesktopLauncher& launcher);

    // The launcher program found for this entry, or empty.
    QString program(const DesktopLauncher& launcher) const;

    // Opens a local folder or file with this editor. When the editor cannot
    // be found, a folder goes to the desktop's file manager and a file is
    // shown in its folder instead (never run by the default handler).
    // Returns whether something was started.
    bool open(const QString& localPath, DesktopLauncher& launcher) const;
};

} // namespace zelmor
