/*
 * Keeps the palette's open flag and the record of where the focus was. Opening takes that record
 * before it signals, because listeners may move the focus while they handle the signal.
 */
#include "shell/CommandPalettePresenter.h"

#include "design_system/ZelmorFocusReturn.h"

#include <QApplication>

namespace zelmor {

ZelmorFocusRestoration ZelmorFocusRestoration::capture()
{
    ZelmorFocusRestoration record;
    QWidget* window = QApplication::activeWindow();
    record.window = window;
    // While the focus is away for a card's return still due, where it goes back to.
    QWidget* focus = focusedOrAwaited();
    // The responder stays null when the focus is in a window other than the active one.
    if (window && focus && focus->window() == window)
        record.responder = focus;
    return record;
}

void ZelmorFocusRestoration::restoreAfterDelay(QPointer<QWidget> window, QPointer<QWidget> responder, int delayMs)
{
    giveFocusBackAfter(qApp, delayMs, std::move(window), [responder] { return responder.data(); });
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
    // Cleared before the signal, so a listener that dismisses again returns at once.
    m_isPresented = false;
    Q_EMIT isPresentedChanged(false);
    if (m_focusRestoration)
        ZelmorFocusRestoration::restoreAfterDelay(
            m_focusRestoration->window, m_focusRestoration->responder, m_restoreDelay);
    // Cleared last, since listeners read the record during the signal.
    m_focusRestoration.reset();
}

} // namespace zelmor
