#pragma once

#include <QFlags>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QKeyEvent;
class QWidget;

namespace zelmor {

// A key event as the shortcut screens read it.
struct ShortcutKeyEvent {
    enum class Type {
        keyDown = 0x1,
        keyUp = 0x2,
        // A modifier key (Ctrl, Alt, Shift, Super) went down or up.
        flagsChanged = 0x4,
    };
    Q_DECLARE_FLAGS(Types, Type)

    Type type = Type::keyDown;
    int key = 0; // Qt::Key
    // The modifiers held after the event (a modifier key's own press
    // included, its release excluded).
    Qt::KeyboardModifiers modifiers;
    bool isAutoRepeat = false;
    // What the key types without its modifiers, lower-cased; empty when it types nothing.
    QString characters;

    static ShortcutKeyEvent from(const QKeyEvent& event);
    static bool isModifierKey(int key);
    // The modifier that a modifier key holds down.
    static Qt::KeyboardModifier modifierOfKey(int key);
};

Q_DECLARE_OPERATORS_FOR_FLAGS(ShortcutKeyEvent::Types)

// Sees the application's key events of the chosen kinds before they reach
// the focused control, hands each to a handler and swallows those the
// handler claims. It is an application event filter, installed only while
// its host widget is shown and the monitor is enabled; disabled, hidden or
// gone, it sees nothing. The monitor belongs to its host.
class LocalKeyEventMonitor : public QObject {
    Q_OBJECT
public:
    // Returns true when it has consumed the event.
    using Handler = std::function<bool(const ShortcutKeyEvent&)>;

    LocalKeyEventMonitor(QWidget* host, ShortcutKeyEvent::Types eventMask, Handler handler = {});
    ~LocalKeyEventMonitor() override;

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    // Takes effect from the next event; the filter stays as it is.
    void setHandler(Handler handler);
    ShortcutKeyEvent::Types eventMask() const { return m_mask; }
    // Whether the application filter is in place now.
    bool isInstalled() const { return m_installed; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateInstallation();
    bool handle(const ShortcutKeyEvent& event);
    bool handleKey(QObject* watched, QKeyEvent* event);

    QPointer<QWidget> m_host;
    ShortcutKeyEvent::Types m_mask;
    Handler m_handler;
    bool m_enabled = true;
    bool m_installed = false;

    // One key event travels from the focused control up through its parents,
    // passing this filter at each step: the handler sees it once, and the
    // answer is kept for the rest of its journey. A key press is announced
    // first as a shortcut override, where it is decided (see the source).
    struct Seen {
        const QEvent* event = nullptr;
        int type = 0;
        int key = 0;
        int modifiers = 0;
        bool autoRepeat = false;
        bool claimed = false;
    };
    Seen m_last;
};

} // namespace zelmor
