#pragma once

#include "models/ZelmorShortcutBinding.h"

#include <QObject>
#include <QPointer>
#include <QString>

namespace zelmor {

class ZelmorKeyboardShortcutStore;

// Where the shell's menus and palette read the binding in force of each app
// command ("newTask", "commandPalette", "selectTask3" …): the user's shortcut
// store when one is given, else the command catalogue's default bindings.
class CommandShortcutSource : public QObject {
    Q_OBJECT
public:
    explicit CommandShortcutSource(const ZelmorKeyboardShortcutStore* store = nullptr, QObject* parent = nullptr);

    // The binding in force; an empty key for an unknown command.
    ZelmorShortcutBinding binding(const QString& commandId) const;

Q_SIGNALS:
    // The user's bindings changed: menus and the palette evaluate again.
    void bindingsChanged();

private:
    QPointer<const ZelmorKeyboardShortcutStore> m_store;
};

} // namespace zelmor
