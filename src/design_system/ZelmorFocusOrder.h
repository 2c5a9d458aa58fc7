#pragma once

#include <QList>
#include <Qt>

class QWidget;

namespace zelmor {

// The keyboard's stops inside `root` in reading order: shown, enabled,
// taking Tab and standing in for no other widget, ordered by where each
// stands in its parents' layouts (nested layouts included) from `root` down,
// so that a widget made late (a list's rows) still comes where it is laid
// out. Widgets outside any layout come after those in it, in the order they
// were made. A stop with something drawn over it (isCovered) is out of sight
// and left out.
QList<QWidget*> focusStopsInReadingOrder(QWidget* root);

// The stop after `from` inside `root` in reading order (the one before it
// when `next` is false), going round at either end; `from` need not be a
// stop itself (a control out of sight, a widget inside a compound one).
// From nowhere, the first (or last) stop. Null when no other stop is there.
// From a stop, the next may be one hidden until the focus comes to it
// (setShownByFocus), which moveFocusInReadingOrder shows as it moves there.
QWidget* neighbourInReadingOrder(QWidget* root, QWidget* from, bool next);

// Moves the focus from where it is to the next stop inside `root` in
// reading order (the one before it when `next` is false), going round at
// either end, without changing the focus chain; false when no other stop
// inside `root` can take it. The focus inside a stop (a web page's own
// widget) counts as being on that stop.
bool moveFocusInReadingOrder(QWidget* root, bool next, Qt::FocusReason reason);

// Whether Tab can stop at `widget` now: shown, enabled, taking Tab and
// standing in for no other widget.
bool isFocusStop(const QWidget* widget);

// Marks `stop`, which a control shows only while it is hovered or holds the
// focus (a row's actions), as a stop of the walk while it is hidden: Tab and
// Shift+Tab reach it where it stands, and it shows as the focus arrives, so
// that Shift+Tab passes the same stops as Tab. Marking it `false` leaves it
// out again (a row whose actions give way to another).
void setShownByFocus(QWidget* stop, bool shown = true);

// Whether `over` lies in something drawn over `target` in their window:
// below the nearest parent the two share, the child that holds `over` comes
// later than the one that holds `target` (it is stacked above it), shows,
// takes the pointer, and overlaps the part of `target` that shows. A card
// over the pane, the assistant over the chat; not the sidebar beside it, nor
// a shadow or a focus ring, which let the pointer through.
bool isStackedAbove(const QWidget* over, const QWidget* target);

// Whether anything in its window is drawn over `control` (isStackedAbove):
// the assistant panel, floating or maximised, a card or the palette. Such a
// control is out of sight: Tab passes it by, a command does nothing with it
// and no return of the focus goes to it. What `leaving` holds, or what holds
// it, counts for nothing: it is on its way out (a card that gives the focus
// back as it closes).
bool isCovered(const QWidget* control, const QWidget* leaving = nullptr);

} // namespace zelmor
