#include "shell/CommandPalettePresenter.h"

#include "design_system/ZelmorFocusRing.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>

namespace zelmor {

namespace {
bool isTextInput(const QWidget* widget)
{
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget)
        || qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget);
}
} // namespace

ZelmorFocusRestoration ZelmorFocusRestoration::capture()
{
    ZelmorFocusRestoration record;
    QWidget* window = QApplication::activeWindow();
    record.window = window;
    if (window)
        record.responder = window->focusWidget();
    return record;
}

bool ZelmorFocusRestoration::restoreNow(QWidget* window, QWidget* responder)
{
    if (!window || !responder)
        return false;
    if (QApplication::activeWindow() != window)
        return false;
    if (isTextInput(window->focusWidget()))
        return false;
    if (responder->window() != window || !responder->isVisible())
        return false;
    giveFocusBack(responder);
    return true;
}

void ZelmorFocusRestoration::restoreAfterDelay(QPointer<QWidget> window, QPointer<QWidget> responder, int delayMs)
{
    QTimer::singleShot(delayMs, qApp, [window, responder] { restoreNow(window.data(), responder.data()); });
}

void CommandPalettePresenter::presentCommandPalette()
{
    if (m_isPresented)
        return;
    m_focusRestoration = ZelmorFocusRestoration::capture();
    m_isPresented = true;
    Q_EMIT isPresentedChanged(true);
}

void CommandPalettePresenter::dismissCommandPalette()
{
    if (!m_isPresented)
        return;
    m_isPresented = false;
    Q_EMIT isPresentedChanged(false);
    if (m_focusRestoration)
        ZelmorFocusRestoration::restoreAfterDelay(
            m_focusRestoration->window, m_focusRestoration->responder, m_restoreDelay);
    m_focusRestoration.reset();
}

} // namespace zelmor
