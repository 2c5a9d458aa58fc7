/*
 * Resolves a command id to its key binding and passes the store's change signal on as
 * bindingsChanged.
 */
#include "shell/CommandShortcuts.h"

#include "features/shortcuts/ui/ZelmorAppCommand.h"
#include "features/shortcuts/ui/ZelmorKeyboardShortcutStore.h"

namespace zelmor {

CommandShortcutSource::CommandShortcutSource(const ZelmorKeyboardShortcutStore* store, QObject* parent)
    : QObject(parent)
    , m_store(store)
{
    if (store)
        connect(store, &ZelmorKeyboardShortcutStore::overridesChanged, this, &CommandShortcutSource::bindingsChanged);
}

ZelmorShortcutBinding CommandShortcutSource::binding(const QString& commandId) const
{
    const std::optional<ZelmorAppCommand> command = ZelmorAppCommand::fromID(commandId);
    if (!command)
        return {};
    // The store is held weakly, so the default bindings also take over once it has been deleted.
    return m_store ? m_store->binding(*command) : command->defaultBinding();
}

} // namespace zelmor
