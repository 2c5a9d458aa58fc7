#pragma once

#include "design_system/ZelmorFocusReturn.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace zelmor {

// Where keyboard focus was when a modal card opened: the active window and
// its focused widget, both held weakly.
struct ZelmorFocusRestoration {
    QPointer<QWidget> window;
    QPointer<QWidget> responder;

    static ZelmorFocusRestoration capture();
    // After the delay, gives focus back if the window is still active, the
    // widget still shows in it and nothing shown has taken the focus
    // meanwhile; a widget that went leaves it to the pane in front.
    static void restoreAfterDelay(
        QPointer<QWidget> window, QPointer<QWidget> responder, int delayMs = cardFocusReturnDelayMs);
};

// Whether the command palette is shown; remembers focus when it opens and
// gives it back when it closes.
class CommandPalettePresenter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool isPresented() const { return m_isPresented; }
    const std::optional<ZelmorFocusRestoration>& focusRestoration() const { return m_focusRestoration; }

    void presentCommandPalette();
    void dismissCommandPalette();

    // The delay before focus is given back (shortened by tests).
    void setRestoreDelay(int milliseconds) { m_restoreDelay = milliseconds; }

Q_SIGNALS:
    void isPresentedChanged(bool presented);

private:
    bool m_isPresented = false;
    std::optional<ZelmorFocusRestoration> m_focusRestoration;
    int m_restoreDelay = cardFocusReturnDelayMs;
};

} // namespace zelmor
