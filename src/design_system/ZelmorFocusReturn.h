#pragma once

// Where the keyboard focus goes when what held it closes or goes: the one
// rule for giving it back, the window's last resort, the returns that wait
// for a card to fade, and the commands that put it in a control. Every move
// of the focus that the user did not make with Tab or a click asks here
// first, so that no key ever reaches a control out of sight.

#include "design_system/ZelmorFocusOrder.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace zelmor {

// Gives `target` the focus back after what held it (a card, a menu, a page,
// a field) closed or went: in one move, with the ring when the user's latest
// press was a key (Escape, a shortcut) and without it after a click. During
// a FocusStep the focus goes there once the step has settled, and only when
// the step put it nowhere itself.
void giveFocusBack(QWidget* target);

// One step the user took that may close what is in front before it puts the
// focus somewhere (a command from the palette or a shortcut: the palette
// closes, settings close, then a rename field opens). While it lives, the
// returns of the focus that what closes asks for wait, with the focus
// nowhere, until the step has settled; then the latest of them still
// allowed goes back, else the pane in front takes the focus, unless the
// step put the focus somewhere itself. Each step moves the focus once.
class FocusStep {
public:
    FocusStep();
    ~FocusStep();
    FocusStep(const FocusStep&) = delete;
    FocusStep& operator=(const FocusStep&) = delete;
};

// Whether the focus may go back to `target` now, the one rule of every
// return of the focus: the control still shows, nothing but `leaving` is
// drawn over it (isCovered), it is enabled and lies in the
// active window (in `window`, when one is given), no popup is open, and no
// shown control outside `leaving` (what closes, when the focus goes back as
// it closes) holds the window's focus: a control the user chose meanwhile,
// or one that a card, popup or screen which came meanwhile gave it to, keeps
// it.
bool mayGiveFocusBack(const QWidget* target, const QWidget* leaving = nullptr, const QWidget* window = nullptr);

// Whether a last resort may put the focus somewhere in `window` now, for
// focus whose control went: the window is active, no popup is open, no shown
// control holds the window's focus, and no return of the focus is still due
// in the window (that return puts it where the user was).
bool mayTakeFocusAsLastResort(const QWidget* window);

// Whether a command may put the focus in `target` now: the control shows and
// is enabled, no popup is open, and nothing is drawn over it in its window
// (a card, the assistant, the palette: isCovered), whether or not that holds
// the focus. A command that finds its control hidden does nothing rather
// than send the user's next keys out of sight.
bool mayFocusOnCommand(const QWidget* target);
// Gives `target` the focus for a command (a shortcut or a palette entry),
// with its ring after a key, when mayFocusOnCommand allows it; says whether
// it did.
bool focusOnCommand(QWidget* target);
// The same with its ring or without, whatever the latest press: for a
// control that stands in for another that cannot take the keys (an
// assistant's "Try again" that says why its field is disabled).
bool focusOnCommand(QWidget* target, bool withRing);

// Takes the focus out of `leaving`, which is about to hide or go, for
// nowhere: hiding it then hands the focus to no neighbour, keys typed
// meanwhile reach no control out of sight, a reader is told of nothing, and
// whatever gives the focus back later moves it once.
void releaseFocus(const QWidget* leaving);

// The last resort of `window` for focus whose control went: its root puts
// the focus in the pane in front (or where the user was before). A window
// has one; setting it again changes what it does.
void setFocusFallback(QWidget* window, std::function<void()> fallback);
// Runs `window`'s last resort, when it has one and mayTakeFocusAsLastResort
// allows it.
void giveFocusToFront(QWidget* window);

// How long after a modal card closed the focus goes back: the card has
// faded out by then.
inline constexpr int cardFocusReturnDelayMs = 230;

// `delayMs` after a card closed, gives the focus back to the control
// `target` names then, when it may still have it (mayGiveFocusBack); when it
// may not and nothing shown holds the focus, the window's last resort takes
// it; otherwise nothing changes. While `window` is not active (the user went
// to another window, or it was hidden) the return waits, and happens by the
// same rule as the window is activated again, before the window chooses a
// first stop of its own; it happens then too when the window is activated
// before its moment. Nothing runs when `context` or `window` is gone by then.
void giveFocusBackAfter(QObject* context, int delayMs, QPointer<QWidget> window, std::function<QWidget*()> target);

// How many of those returns still wait for their moment.
int focusReturnsPending();
// Whether the focus is away, let go by a card, for a return still due: the
// last resorts for focus that went leave it to that return.
bool focusReturnIsDue();
// Where the user is: the control with the focus or, while the focus is away
// for a return still due, the control it goes back to (the latest that still
// shows). What opens over the window remembers this, to give the focus back
// to when it closes.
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

} // namespace zelmor
