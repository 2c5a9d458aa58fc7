#pragma once

#include "features/shortcuts/ui/ZelmorAppCommand.h"
#include "features/shortcuts/ui/ZelmorKeyboardShortcutStore.h"

#include <QHash>
#include <QObject>
#include <QPointer>

class QAction;
class QWidget;

namespace zelmor {

// Turns pressed shortcuts into command notifications: one action per command
// on the window, carrying the binding in force (kept in step with the
// store), that posts the command when triggered. Menus may show these
// actions; choosing one posts the same notification.
class ShortcutCommandDispatcher : public QObject {
    Q_OBJECT
public:
    ShortcutCommandDispatcher(QWidget* window, ZelmorKeyboardShortcutStore* store);

    QAction* action(const ZelmorAppCommand& command) const;

private:
    void updateShortcuts();

    QPointer<ZelmorKeyboardShortcutStore> m_store;
    QHash<ZelmorAppCommand, QAction*> m_actions;
};

} // namespace zelmor
