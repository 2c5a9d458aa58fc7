/*
 * Reads names, colours and accessibility data from the widgets under a root, for tests to compare.
 * The two tree walks skip a hidden widget with all its children, and leave out child windows.
 * Colour maps taken at two moments are matched by each widget's place in the tree, which
 * differingColours() uses to name those that changed.
 */
#include "WidgetAudit.h"

#include <QAccessible>
#include <QPalette>
#include <QWidget>

#include <cstring>
#include <functional>
#include <typeinfo>

namespace zelmor::test {

QString accessibleName(QWidget* widget)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name).trimmed() : QString();
}

QString describe(QWidget* widget)
{
    if (!widget)
        return QStringLiteral("no widget");
    return QStringLiteral("%1 \"%2\" (%3)")
        .arg(QString::fromLatin1(widget->metaObject()->className()), accessibleName(widget), widget->objectName());
}

QList<QWidget*> shownWidgets(QWidget* root)
{
    QList<QWidget*> shown;
    std::function<void(QWidget*)> visit = [&](QWidget* widget) {
        if (!widget->isVisible())
            return;
        shown.append(widget);
        for (QObject* child : widget->children()) {
            auto* inner = qobject_cast<QWidget*>(child);
            if (inner && !inner->isWindow())
                visit(inner);
        }
    };
    visit(root);
    return shown;
}

QHash<QString, QList<QRgb>> shownWidgetColours(QWidget* root)
{
    QHash<QString, QList<QRgb>> colours;
    std::function<void(QWidget*, const QString&)> visit = [&](QWidget* widget, const QString& place) {
        if (!widget->isVisible())
            return;
        const bool viewport = widget->objectName() == QLatin1String("qt_scrollarea_viewport");
        QList<QRgb> found;
        for (const QPalette::ColorRole role : { QPalette::Window, QPalette::Base, QPalette::Button,
                 QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::PlaceholderText }) {
            // For a scroll area's viewport just the two background roles are recorded; its text
            // and button colours are left out of the comparison.
            if (!viewport || role == QPalette::Window || role == QPalette::Base)
                found << widget->palette().color(role).rgba();
        }
        colours.insert(place, found);
        int index = 0;
        for (QObject* child : widget->children()) {
            auto* inner = qobject_cast<QWidget*>(child);
            // The number keeps siblings with the same description apart. Hidden siblings are
            // counted too, so showing or hiding one does not renumber the rest.
            if (inner && !inner->isWindow())
                visit(inner, place + QLatin1Char('/') + describe(inner) + QLatin1Char('#') + QString::number(index++));
        }
    };
    visit(root, QStringLiteral("window"));
    return colours;
}

QStringList differingColours(const QHash<QString, QList<QRgb>>& one, const QHash<QString, QList<QRgb>>& other)
{
    QStringList differing;
    for (auto it = one.cbegin(); it != one.cend(); ++it) {
        const auto found = other.constFind(it.key());
        // Places found in just one of the maps are passed over. The report keeps the last two
        // parts of the path: the widget and its parent.
        if (found != other.cend() && *found != it.value())
            differing << it.key().section(QLatin1Char('/'), -2);
    }
    differing.sort();
    return differing;
}

QStringList staleAccessibleInterfaces(const QList<QWidget*>& widgets)
{
    QStringList stale;
    for (QWidget* widget : widgets) {
        QAccessibleInterface* kept = QAccessible::queryAccessibleInterface(widget);
        if (!kept)
            continue;
        const char* keptType = typeid(*kept).name();
        const QAccessible::Role keptRole = kept->role();
        const QString keptValue = kept->text(QAccessible::Value);
        // Deleting the cached interface makes the next query build a new one from the widget's
        // present state. It also leaves kept dangling, so its type, role and value have to be read
        // before this.
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(kept));
        QAccessibleInterface* made = QAccessible::queryAccessibleInterface(widget);
        if (!made || std::strcmp(typeid(*made).name(), keptType) != 0 || made->role() != keptRole
            || made->text(QAccessible::Value) != keptValue)
            stale << describe(widget);
    }
    return stale;
}

} // namespace zelmor::test
