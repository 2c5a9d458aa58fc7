/*
 * Swallows paste gestures aimed at an editable text edit while the matching clipboard holds
 * nothing. It sees events only once installed as an event filter; eventFilter tests the gesture
 * first, then the target widget, then the clipboard, and passes other events on.
 */
#include "design_system/EmptyPasteGuard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace zelmor {

namespace {

// The editable text edit a widget is, or is the viewport of.
QWidget* editableTextEdit(QObject* watched)
{
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget)
        return nullptr;
    // Key presses reach the edit itself but mouse events reach its viewport, so both the widget
    // and its parent are tried; a scroll bar inside the edit matches neither test.
    for (QWidget* candidate : { widget, widget->parentWidget() }) {
        if (auto* plain = qobject_cast<QPlainTextEdit*>(candidate)) {
            if (!plain->isReadOnly() && (candidate == widget || plain->viewport() == widget))
                return plain;
        } else if (auto* rich = qobject_cast<QTextEdit*>(candidate)) {
            if (!rich->isReadOnly() && (candidate == widget || rich->viewport() == widget))
                return rich;
        }
    }
    return nullptr;
}

bool holdsNothing(QClipboard::Mode mode)
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(mode);
    return !data || data->formats().isEmpty();
}

bool isPasteKey(const QKeyEvent* key)
{
    return key->matches(QKeySequence::Paste) || (key->key() == Qt::Key_Insert && key->modifiers() == Qt::ShiftModifier);
}

} // namespace

bool EmptyPasteGuard::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        if (isPasteKey(static_cast<QKeyEvent*>(event)) && editableTextEdit(watched)
            && holdsNothing(QClipboard::Clipboard))
            return true;
        break;
    case QEvent::MouseButtonRelease:
        // A middle click pastes the selection, not the clipboard, so that mode is checked, and
        // only where the platform has one.
        if (static_cast<QMouseEvent*>(event)->button() == Qt::MiddleButton && editableTextEdit(watched)
            && QGuiApplication::clipboard()->supportsSelection() && holdsNothing(QClipboard::Selection))
            return true;
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace zelmor
