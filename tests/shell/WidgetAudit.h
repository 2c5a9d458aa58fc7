#pragma once

// Checks over every shown widget of a window: that each keeps no colour from
// an appearance it was made in, and that each answers assistive technology
// through the interface that would be made for it now.

#include <QHash>
#include <QList>
#include <QRgb>
#include <QString>
#include <QStringList>

class QWidget;

namespace zelmor::test {

// The name assistive technology reads for a widget.
QString accessibleName(QWidget* widget);

// A widget as a failure names it: class, accessible name and object name
// ("no widget" for none).
QString describe(QWidget* widget);

// The palette colours of every shown widget under `root`, keyed by the
// widget's place in the tree (class, name and index at each level). A scroll
// area's viewport counts only by its fill: it draws no text of its own.
QHash<QString, QList<QRgb>> shownWidgetColours(QWidget* root);

// The places whose colours differ between two readings of the same screen.
QStringList differingColours(const QHash<QString, QList<QRgb>>& one, const QHash<QString, QList<QRgb>>& other);

// The widgets whose kept accessible interface differs (in kind, role or
// value) from one made afresh: one kept from before the widget had what
// selects its own. Each is named by class, accessible name and object name.
QStringList staleAccessibleInterfaces(const QList<QWidget*>& widgets);

// Every shown widget under `root`, `root` included.
QList<QWidget*> shownWidgets(QWidget* root);

} // namespace zelmor::test
