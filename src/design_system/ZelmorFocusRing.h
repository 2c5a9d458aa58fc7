#pragma once

// The keyboard focus ring of every focusable control: a 2-point ring in the
// accent colour, laid over the control and its children and drawn inside the
// control's own bounds, so that neither a child nor a parent can hide or clip
// it. A control whose edge is drawn in the accent colour itself (the switch)
// takes its ring a few points outside instead, laid over its parent. The ring
// shows while the control holds focus that arrived from the keyboard (Tab,
// Shift+Tab, a shortcut, or focus given back after a key closed what held it)
// and hides when focus leaves.

#include <QPointer>
#include <QWidget>

#include <functional>

namespace zelmor {

class ZelmorFocusRing : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal ringWidth = 2;

    // Attaches a ring to `control`, drawn around `frame` (the control itself
    // when null) with the given corner radius: inside the frame's bounds, or
    // `outset` points outside them (then the ring belongs to the frame's
    // parent).
    static ZelmorFocusRing* attach(QWidget* control, qreal cornerRadius, QWidget* frame = nullptr, int outset = 0);
    // The ring attached to `control`, if any.
    static ZelmorFocusRing* of(const QWidget* control);

    bool isShowing() const { return isVisible(); }
    qreal cornerRadius() const { return m_radius; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    ZelmorFocusRing(QWidget* control, QWidget* frame, qreal cornerRadius, int outset);
    void showRing();
    void follow();

    QPointer<QWidget> m_control;
    QPointer<QWidget> m_frame;
    qreal m_radius;
    int m_outset;
};

// Whether `widget` lies in something stacked over `overlay` in their window
// (a card opened over a card): a card that holds the focus while it is open
// lets such a widget have it, so that two open cards never pull the focus
// back and forth.
bool isStackedAbove(const QWidget* widget, const QWidget* overlay);

// Whether the user's latest press was a key rather than a pointer button.
bool latestPressWasKey();

// Gives `target` the focus back after what held it (a card, a menu, a page,
// a field) closed or went: in one move, with the ring when the user's latest
// press was a key (Escape, a shortcut) and without it after a click.
void giveFocusBack(QWidget* target);

// Whether the focus may go back to `target` now, the one rule of every
// return of the focus: the control still shows, is enabled and lies in the
// active window (in `window`, when one is given), no popup is open, and no
// shown control outside `leaving` (what closes, when the focus goes back as
// it closes) holds the focus: a control the user chose meanwhile, or one that
// a card, popup or screen which came meanwhile gave it to, keeps it.
bool mayGiveFocusBack(const QWidget* target, const QWidget* leaving = nullptr, const QWidget* window = nullptr);

// Takes the focus out of `leaving`, which is about to hide or go, for
// nowhere: hiding it then hands the focus to no neighbour, keys typed
// meanwhile reach no control out of sight, a reader is told of nothing, and
// whatever gives the focus back later moves it once.
void releaseFocus(const QWidget* leaving);

// The last resort of `window` for focus whose control went: its root puts
// the focus in the pane in front (or where the user was before).
void setFocusFallback(QWidget* window, std::function<void()> fallback);
// Runs `window`'s last resort, when it has one and nothing shown in it holds
// the focus.
void giveFocusToFront(QWidget* window);

// How long after a modal card closed the focus goes back: the card has
// faded out by then.
inline constexpr int cardFocusReturnDelayMs = 230;

// `delayMs` after a card closed, gives the focus back to the control
// `target` names then, when it may still have it (mayGiveFocusBack); when it
// may not and nothing shown holds the focus, the window's last resort takes
// it; otherwise nothing changes. Nothing runs when `context` is gone by then.
void giveFocusBackAfter(QObject* context, int delayMs, QPointer<QWidget> window, std::function<QWidget*()> target);

// How many of those returns still wait for their moment.
int focusReturnsPending();
// Whether the focus is away, let go by a card, for a return still due: the
// last resorts for focus that went leave it to that return.
bool focusReturnIsDue();
// Where the user is: the control with the focus or, while the focus is away
// for a return still due, the control it goes back to. What opens over the
// window remembers this, to give the focus back to when it closes.
QWidget* focusedOrAwaited();

// Gives `target` the focus that `from` holds, in one move: the ring shows on
// `target` when it showed on `from` (a control replaced by its namesake).
void passFocusOn(const QWidget* from, QWidget* target);

// Runs `work` once the changes under way have settled: after every call
// already queued, including those queued meanwhile by views that show or
// change as this turn ends (a page's field taking the focus as it appears).
// For the last resort of a control that went with the focus in it, so that it
// never takes the focus before the place that means to. Nothing runs when
// `context` is gone by then.
void whenFocusSettles(QObject* context, std::function<void()> work);

// Whether focus that arrives for `reason` shows its ring: it was moved from
// the keyboard, or given back by giveFocusBack after a key.
bool showsFocusRing(Qt::FocusReason reason);

} // namespace zelmor
