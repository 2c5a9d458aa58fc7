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
// were made.
QList<QWidget*> focusStopsInReadingOrder(QWidget* root);

// The stop after `from` inside `root` in reading order (the one before it
// when `next` is false), going round at either end; `from` need not be a
// stop itself (a control out of sight, a widget inside a compound one).
// From nowhere, the first (or last) stop. Null when no other stop is there.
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

} // namespace zelmor
