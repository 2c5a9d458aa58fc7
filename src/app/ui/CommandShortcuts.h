#pragma once

#include <QKeySequence>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace zelmor {

// One binding of an app command: a key and its modifiers as stored
// ("command", "option", "shift", "control").
struct CommandBinding {
    QString key;
    QStringList modifiers;

    bool operator==(const CommandBinding&) const = default;

    // The key sequence a menu item gets: none unless the key is exactly one
    // user-perceived character. "command" is Ctrl, "option" Alt, "control"
    // Meta (Super) and "shift" Shift.
    std::optional<QKeySequence> menuShortcut() const;
    // Key caps as shown in lists ("Ctrl", "Shift", "K").
    QStringList keycapLabels() const;
};

// Where the shell reads the current binding of each app command ("newTask",
// "commandPalette", "selectTask3" …). The keyboard-shortcut store answers it
// once it is wired in; until then the commands' default bindings answer.
class CommandShortcutSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual CommandBinding binding(const QString& commandId) const;

    // The default binding of a command; an empty key for an unknown command.
    static CommandBinding defaultBinding(const QString& commandId);
    // Every command identifier, "selectTask1" … "selectTask9" included.
    static QStringList commandIds();

Q_SIGNALS:
    // The user's bindings changed: menus and the palette evaluate again.
    void bindingsChanged();
};

} // namespace zelmor
