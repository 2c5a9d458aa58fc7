/*
 * Turns matching Return presses into a call of the submit callback. The filter asks its key about
 * each press it sees and swallows those that were handled; other events go on to the editor.
 */
#include "features/composer/ui/ComposerSubmitKey.h"

#include <QKeyEvent>

namespace zelmor {

bool ComposerSubmitKey::handleKeyPress(int key, Qt::KeyboardModifiers modifiers, bool autoRepeat) const
{
    if (!isEnabled || autoRepeat)
        return false;
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;
    // The keypad's Enter is the same key; its keypad flag is no modifier.
    if (key == Qt::Key_Enter)
        modifiers &= ~Qt::KeypadModifier;
    bool submits = false;
    // The comparisons are exact, so Shift-Return or Ctrl-Shift-Return matches neither branch and
    // is left to the editor.
    if (modifiers == Qt::NoModifier)
        submits = submitsOnReturn;
    else if (modifiers == Qt::ControlModifier)
        submits = handlesCommandReturn;
    if (!submits)
        return false;
    // The press counts as handled even when no callback is set.
    if (submit)
        submit();
    return true;
}

bool ComposerSubmitKey::handleKeyPress(const QKeyEvent& event) const
{
    return handleKeyPress(event.key(), event.modifiers(), event.isAutoRepeat());
}

ComposerSubmitKeyFilter::ComposerSubmitKeyFilter(QObject* parent)
    : QObject(parent)
{ }

bool ComposerSubmitKeyFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (m_key.handleKeyPress(*key))
            return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace zelmor
