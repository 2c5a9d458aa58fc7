#pragma once

#include <QAccessible>

class QWidget;

namespace zelmor {

// Registers how the design system's painted widgets present themselves to
// assistive technologies (section labels as headings, texts, indicators and
// banners as static text read by their accessible name). Idempotent; the
// widgets call it themselves.
void installZelmorAccessibility();

// Gives a painted control that is no standard widget its role for assistive
// technologies (in place of a bare filler). A button's press action sends
// it the Space key, so the control's own key handling decides what happens.
void setZelmorAccessibleRole(QWidget* widget, QAccessible::Role role);

} // namespace zelmor
