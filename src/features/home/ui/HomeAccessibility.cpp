/*
 * Stores a value string as a dynamic property on a widget and lets Qt's accessibility layer read
 * it back from there. The first value set installs a factory for the whole process, which answers
 * for widgets that carry the property and leaves others to Qt. A value is stored first and
 * announced afterwards, so a listener that queries during the event gets the new text.
 */
#include "features/home/ui/HomeAccessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QVariant>
#include <QWidget>

namespace zelmor {

namespace {

const char* const valueProperty = "zelmorHomeAccessibleValue";

class ValuedWidgetAccessible final : public QAccessibleWidget {
public:
    ValuedWidgetAccessible(QWidget* widget, QAccessible::Role role)
        : QAccessibleWidget(widget, role)
    { }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return homeAccessibleValue(widget());
        if (t == QAccessible::Name && !widget()->accessibleName().isEmpty())
            return widget()->accessibleName();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* valuedFactory(const QString&, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    // A null result hands the object on to the next factory and in the end to Qt's own.
    if (!widget || !widget->property(valueProperty).isValid())
        return nullptr;
    // The role is read once, when the interface is made, so its property has to be set before
    // that.
    const QVariant role = widget->property("zelmorHomeAccessibleRole");
    return new ValuedWidgetAccessible(widget, role.isValid() ? QAccessible::Role(role.toInt()) : QAccessible::Button);
}

} // namespace

void setHomeAccessibleValue(QWidget* widget, const QString& value)
{
    static const bool installed = [] {
        QAccessible::installFactory(valuedFactory);
        return true;
    }();
    Q_UNUSED(installed);
    const bool hadValue = widget->property(valueProperty).isValid();
    // Without hadValue, a first value that is empty would look equal to the unset property and
    // never be stored.
    if (hadValue && widget->property(valueProperty).toString() == value)
        return;
    widget->setProperty(valueProperty, value);
    // Announcing a widget's name makes and keeps its interface; one made before
    // the widget had a value is Qt's plain one, without the value or the role.
    // It is dropped, so the next query makes the valued one.
    if (!hadValue) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
        if (face && !dynamic_cast<ValuedWidgetAccessible*>(face))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(face));
    }
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(widget, value);
        QAccessible::updateAccessibility(&event);
    }
}

QString homeAccessibleValue(const QWidget* widget)
{
    return widget->property(valueProperty).toString();
}

} // namespace zelmor
