#pragma once

#include "features/shortcuts/ShortcutsPorts.h"
#include "models/KeyboardShortcutPreferences.h"
#include "models/ZelmorShortcutBinding.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

namespace zelmor {

class AppModel;

// The user's keyboard shortcut record on the service: loading it and saving
// the overrides. The record itself arrives with the account when a session
// starts and is kept with the session; this area reads and replaces it
// through its ports. Lives on the GUI thread.
class ShortcutsArea : public QObject {
    Q_OBJECT
public:
    // Takes the ports as its child.
    explicit ShortcutsArea(ShortcutsPorts* ports, QObject* parent = nullptr);
    ~ShortcutsArea() override;

    ShortcutsPorts* ports() const { return m_ports; }

    // The signed-in user's id, if any.
    std::optional<QString> userId() const;
    std::optional<KeyboardShortcutPreferences> keyboardShortcutPreferences() const;

    // Loads the user's shortcut record into `keyboardShortcutPreferences` (not
    // in demo mode, nor without a token); a failure leaves it as it was.
    QCoro::Task<std::optional<KeyboardShortcutPreferences>> loadKeyboardShortcutPreferences();
    // Saves the overrides and keeps the record that comes back; a failure
    // becomes the notice and yields none. Never throws.
    QCoro::Task<std::optional<KeyboardShortcutPreferences>> saveKeyboardShortcutPreferences(
        QMap<QString, ZelmorShortcutBinding> bindings);

signals:
    void userChanged();
    void keyboardShortcutPreferencesChanged();

private:
    QPointer<ShortcutsPorts> m_ports;
};

// The shortcuts area over the model, its ports owned by it.
std::unique_ptr<ShortcutsArea> makeShortcutsArea(AppModel& model);

} // namespace zelmor
