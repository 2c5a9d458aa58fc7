#pragma once

#include <QList>

class QWidget;

namespace zelmor {

// The keyboard's stops inside `root` in reading order: shown, enabled,
// taking Tab and standing in for no other widget, ordered by where each
// stands in its parents' layouts (nested layouts included) from `root` down,
// so that a widget made late (a list's rows) still comes where it is laid
// out. Widgets outside any layout come after those in it, in the order they
// were made.
QList<QWidget*> focusStopsInReadingOrder(QWidget* root);

// Whether Tab can stop at `widget` now: shown, enabled, taking Tab and
// standing in for no other widget.
bool isFocusStop(const QWidget* widget);

} // namespace zelmor
