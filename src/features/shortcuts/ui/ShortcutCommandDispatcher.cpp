/*
 * Gives a window one QAction for each catalogue command, so that a key press or a menu choice ends
 * in that command's post(). The constructor builds the actions once; updateShortcuts then fills in
 * their key sequences, first there and again whenever the store signals overridesChanged.
 */
#include "features/shortcuts/ui/ShortcutCommandDispatcher.h"

#include "features/shortcuts/ui/ZelmorShortcutKeys.h"

#include <QAction>
#include <QWidget>

namespace zelmor {

ShortcutCommandDispatcher::ShortcutCommandDispatcher(QWidget* window, ZelmorKeyboardShortcutStore* store)
    : QObject(window)
    , m_store(store)
{
    for (const ZelmorAppCommand& command : ZelmorAppCommand::allCommands()) {
        auto* action = new QAction(command.commandTitle(), window);
        action->setObjectName(command.id());
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, [command] { command.post(); });
        window->addAction(action);
        m_actions.insert(command, action);
    }
    if (m_store)
        connect(
            m_store, &ZelmorKeyboardShortcutStore::overridesChanged, this, &ShortcutCommandDispatcher::updateShortcuts);
    updateShortcuts();
}

QAction* ShortcutCommandDispatcher::action(const ZelmorAppCommand& command) const
{
    return m_actions.value(command);
}

void ShortcutCommandDispatcher::updateShortcuts()
{
    for (auto it = m_actions.cbegin(); it != m_actions.cend(); ++it) {
        // Without a store, or once it has been destroyed and the QPointer reads null, the
        // command's default binding is used.
        const ZelmorShortcutBinding binding = m_store ? m_store->binding(it.key()) : it.key().defaultBinding();
        it.value()->setShortcut(shortcut_keys::keySequence(binding));
    }
}

} // namespace zelmor
