#pragma once

#include "features/shortcuts/ui/ZelmorKeyboardShortcutStore.h"
#include "models/KeyboardShortcutPreferences.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

namespace zelmor {

class ShortcutsArea;

// Saves a map of overrides with the service and yields its record, or none
// when the save failed (the saver reports the failure itself).
using ShortcutSaver
    = std::function<QCoro::Task<std::optional<KeyboardShortcutPreferences>>(QMap<QString, ZelmorShortcutBinding>)>;

// The shortcuts area's save, holding the area weakly.
ShortcutSaver shortcutSaver(ShortcutsArea* shortcuts);

// Uploads the store's overrides when it is dirty: reads `revision` and
// `overrides` now, saves them, and hands the record that comes back to the
// store with that revision. Runs on after the caller has gone.
void uploadShortcutsIfDirty(ZelmorKeyboardShortcutStore* store, const ShortcutSaver& save);
// The same, unconditionally, as a task that can be awaited.
QCoro::Task<> uploadShortcutOverrides(QPointer<ZelmorKeyboardShortcutStore> store, ShortcutSaver save);

// Keeps the shortcut store in step with the signed-in user and the session's
// copy of the service record, and uploads the store's changes through the
// shortcuts area. The root view owns one for the window's life.
class KeyboardShortcutSync : public QObject {
    Q_OBJECT
public:
    KeyboardShortcutSync(ShortcutsArea* shortcuts, ZelmorKeyboardShortcutStore* store, QObject* parent = nullptr);

    // Loads the record afresh (when the shortcuts sheet opens).
    void refresh();

private:
    void userChanged();
    void recordChanged();

    QPointer<ShortcutsArea> m_shortcuts;
    QPointer<ZelmorKeyboardShortcutStore> m_store;
    std::optional<QString> m_userID;
};

} // namespace zelmor
