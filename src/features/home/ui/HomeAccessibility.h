#pragma once

#include <QString>

class QWidget;

namespace zelmor {

// The value a home control reports to assistive technologies ("Expanded",
// "On", "All projects" …), read from the widget itself.
void setHomeAccessibleValue(QWidget* widget, const QString& value);
QString homeAccessibleValue(const QWidget* widget);

} // namespace zelmor
