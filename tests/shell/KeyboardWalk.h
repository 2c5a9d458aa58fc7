#pragma once

// The keyboard tests' common steps: walking the Tab chain of the window, and
// measuring at what contrast a control shows its focus.

#include <QImage>
#include <QList>

class QWidget;

namespace zelmor::test {

// Scrolls every scroll area around `widget` until it is in sight, as Tab
// does for the user: a long page walked to its end leaves its first stops
// out of the picture.
void bringIntoSight(QWidget* widget);

// The window's picture around a control, with room for a ring drawn outside it.
QImage around(QWidget& window, QWidget* widget);

// The contrast at which the focus shows on a control: of the pixels around
// it that its focus changed, the contrast against what they were that at
// least an outline's worth of them (the perimeter of the box they lie in, in
// device pixels) reach. A fill that barely tints the control scores its
// faint contrast, however many pixels it changes; a ring that stands out from
// what it covers scores its own, around the whole control or around the row
// of a list that the keyboard is on. 1 when not even an outline's worth
// changed.
double focusContrast(const QImage& focused, const QImage& unfocused);

// The stops that Tab (with `modifiers`) reaches from the current focus until
// the focus comes back to where it started (or `limit` presses). A control
// that keeps Tab for itself (a terminal's shell) is left with Ctrl+Tab.
QList<QWidget*> walk(Qt::KeyboardModifiers modifiers, int limit = 120);

} // namespace zelmor::test
