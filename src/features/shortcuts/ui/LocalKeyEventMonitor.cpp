#include "features/shortcuts/ui/LocalKeyEventMonitor.h"

#include "features/shortcuts/ui/ZelmorShortcutKeys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace zelmor {

bool ShortcutKeyEvent::isModifierKey(int key)
{
    return modifierOfKey(key) != Qt::NoModifier;
}

Qt::KeyboardModifier ShortcutKeyEvent::modifierOfKey(int key)
{
    switch (key) {
    case Qt::Key_Control:
        return Qt::ControlModifier;
    case Qt::Key_Alt:
        return Qt::AltModifier;
    case Qt::Key_Shift:
        return Qt::ShiftModifier;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
        return Qt::MetaModifier;
    default:
        return Qt::NoModifier;
    }
}

ShortcutKeyEvent ShortcutKeyEvent::from(const QKeyEvent& event)
{
    ShortcutKeyEvent result;
    result.key = event.key();
    result.modifiers = event.modifiers();
    result.isAutoRepeat = event.isAutoRepeat();
    const bool press = event.type() != QEvent::KeyRelease;
    if (const Qt::KeyboardModifier own = modifierOfKey(result.key); own != Qt::NoModifier) {
        // The platforms differ on whether a modifier key's own event carries
        // its flag; what is held after the event is what counts here.
        result.type = Type::flagsChanged;
        result.modifiers.setFlag(own, press);
        return result;
    }
    result.type = press ? Type::keyDown : Type::keyUp;
    result.characters = shortcut_keys::charactersIgnoringModifiers(result.key, event.text());
    return result;
}

LocalKeyEventMonitor::LocalKeyEventMonitor(QWidget* host, ShortcutKeyEvent::Types eventMask, Handler handler)
    : QObject(host)
    , m_host(host)
    , m_mask(eventMask)
    , m_handler(std::move(handler))
{
    host->installEventFilter(this);
    updateInstallation();
}

LocalKeyEventMonitor::~LocalKeyEventMonitor()
{
    if (m_installed && qApp)
        qApp->removeEventFilter(this);
}

void LocalKeyEventMonitor::setEnabled(bool enabled)
{
    m_enabled = enabled;
    updateInstallation();
}

void LocalKeyEventMonitor::setHandler(Handler handler)
{
    m_handler = std::move(handler);
}

void LocalKeyEventMonitor::updateInstallation()
{
    const bool wanted = m_enabled && m_host && m_host->isVisible() && qApp;
    if (wanted == m_installed)
        return;
    if (wanted)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
    m_installed = wanted;
    m_last = {};
}

bool LocalKeyEventMonitor::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
        if (watched == m_host)
            updateInstallation();
        return false;
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        if (!m_installed || !m_enabled)
            return false;
        return handleKey(watched, static_cast<QKeyEvent*>(event));
    default:
        return false;
    }
}

bool LocalKeyEventMonitor::handle(const ShortcutKeyEvent& event)
{
    if (!m_mask.testFlag(event.type) || !m_handler)
        return false;
    // A copy: the handler may replace itself or end the host.
    const Handler handler = m_handler;
    return handler(event);
}

bool LocalKeyEventMonitor::handleKey(QObject*, QKeyEvent* event)
{
    // A press is decided when its shortcut override passes, before any
    // application shortcut can take it; the press itself follows with the
    // same answer. That answer is shared by every monitor, so that a monitor
    // installed by the handler (a recorder opened by Return) does not see the
    // very press that opened it.
    struct DecidedPress {
        bool pending = false;
        int key = 0;
        int modifiers = 0;
        bool autoRepeat = false;
        bool claimed = false;
    };
    static DecidedPress decided;

    const Seen seen { event, int(event->type()), event->key(), int(event->modifiers().toInt()), event->isAutoRepeat(),
        false };
    if (m_last.event == event && m_last.type == seen.type && m_last.key == seen.key
        && m_last.modifiers == seen.modifiers && m_last.autoRepeat == seen.autoRepeat)
        return m_last.claimed; // the same event on its way to a parent

    bool claimed = false;
    const QPointer<LocalKeyEventMonitor> self(this);
    if (event->type() == QEvent::ShortcutOverride) {
        claimed = handle(ShortcutKeyEvent::from(*event));
        decided = { true, seen.key, seen.modifiers, seen.autoRepeat, claimed };
        if (claimed)
            event->accept();
    } else if (event->type() == QEvent::KeyPress && decided.pending && decided.key == seen.key
        && decided.modifiers == seen.modifiers && decided.autoRepeat == seen.autoRepeat) {
        claimed = decided.claimed;
        decided.pending = false;
    } else {
        claimed = handle(ShortcutKeyEvent::from(*event));
    }
    if (!self)
        return claimed;
    m_last = seen;
    m_last.claimed = claimed;
    return claimed;
}

} // namespace zelmor
