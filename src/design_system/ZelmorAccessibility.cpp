#include "design_system/ZelmorAccessibility.h"

#include "design_system/ZelmorSegmentedControl.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

#include <mutex>

namespace zelmor {

namespace {

// A segment tab: one choice of its group, a radio button checked while active.
class SegmentTabAccessible : public QAccessibleWidget {
public:
    explicit SegmentTabAccessible(ZelmorSegmentTab* tab)
        : QAccessibleWidget(tab, QAccessible::RadioButton)
    {
        addControllingSignal(QStringLiteral("clicked(bool)"));
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = static_cast<ZelmorSegmentTab*>(widget())->isActive();
        return s;
    }

    QStringList actionNames() const override { return { pressAction() }; }

    void doAction(const QString& name) override
    {
        if (name == pressAction() && widget()->isEnabled())
            static_cast<ZelmorSegmentTab*>(widget())->click();
    }
};

// Decorative marks and lines: present, but hidden from assistive technologies.
class DecorativeAccessible : public QAccessibleWidget {
public:
    explicit DecorativeAccessible(QWidget* widget)
        : QAccessibleWidget(widget, QAccessible::Graphic)
    { }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.invisible = true;
        return s;
    }
};

constexpr const char* roleProperty = "zelmorAccessibleRole";

// A painted control given its role; a button or a link is pressed with Space.
class AssignedRoleAccessible : public QAccessibleWidget {
public:
    AssignedRoleAccessible(QWidget* widget, QAccessible::Role role)
        : QAccessibleWidget(widget, role)
    { }

    // A checkable button given the role of a tab, a list item or a radio
    // button reports its checked state as that role reads it.
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        const auto* button = qobject_cast<const QAbstractButton*>(widget());
        if (!button || !button->isCheckable())
            return s;
        switch (role()) {
        case QAccessible::PageTab:
        case QAccessible::ListItem:
            s.selectable = true;
            s.selected = button->isChecked();
            break;
        case QAccessible::RadioButton:
        case QAccessible::CheckBox:
            s.checkable = true;
            s.checked = button->isChecked();
            break;
        default:
            break;
        }
        return s;
    }

    QStringList actionNames() const override
    {
        const QAccessible::Role r = role();
        const bool pressable = r == QAccessible::Button || r == QAccessible::Link || r == QAccessible::ButtonMenu
            || r == QAccessible::ButtonDropDown || r == QAccessible::PageTab || r == QAccessible::ListItem
            || r == QAccessible::RadioButton;
        return pressable ? QStringList { pressAction() } + QAccessibleWidget::actionNames()
                         : QAccessibleWidget::actionNames();
    }

    void doAction(const QString& name) override
    {
        if (name != pressAction()) {
            QAccessibleWidget::doAction(name);
            return;
        }
        if (!widget()->isEnabled())
            return;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QCoreApplication::sendEvent(widget(), &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QCoreApplication::sendEvent(widget(), &release);
    }
};

QAccessibleInterface* zelmorAccessibleFactory(const QString& className, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (const QVariant assigned = widget->property(roleProperty); assigned.isValid())
        return new AssignedRoleAccessible(widget, QAccessible::Role(assigned.toInt()));
    if (className == QLatin1String("zelmor::ZelmorSegmentTab"))
        return new SegmentTabAccessible(static_cast<ZelmorSegmentTab*>(widget));
    // The segments' tabs are one group of choices.
    if (className == QLatin1String("zelmor::ZelmorSegmentedControl"))
        return new QAccessibleWidget(widget, QAccessible::Grouping);
    if (className == QLatin1String("zelmor::ProviderMark") || className == QLatin1String("zelmor::ProviderLogo")
        || className == QLatin1String("zelmor::LinearMark") || className == QLatin1String("zelmor::PaneDivider")
        || className == QLatin1String("zelmor::RowDivider") || className == QLatin1String("zelmor::ChromeDivider")
        || className == QLatin1String("zelmor::ZelmorControlSeparator")
        || className == QLatin1String("zelmor::ZelmorFocusRing"))
        return new DecorativeAccessible(widget);
    if (className == QLatin1String("zelmor::ZelmorSectionLabel"))
        return new QAccessibleWidget(widget, QAccessible::Heading);
    if (className == QLatin1String("zelmor::ZelmorText") || className == QLatin1String("zelmor::MinuteTickingText")
        || className == QLatin1String("zelmor::StableWeightLabel")
        || className == QLatin1String("zelmor::StatusIndicator")
        || className == QLatin1String("zelmor::ZelmorWarningBanner")
        || className == QLatin1String("zelmor::ZelmorSkeletonRows")
        || className == QLatin1String("zelmor::ZelmorCompactLabel"))
        return new QAccessibleWidget(widget, QAccessible::StaticText);
    if (className == QLatin1String("zelmor::ZelmorDelayedSpinner")
        || className == QLatin1String("zelmor::ZelmorSpinner"))
        return new QAccessibleWidget(widget, QAccessible::Animation);
    return nullptr;
}

} // namespace

void installZelmorAccessibility()
{
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(zelmorAccessibleFactory); });
}

void setZelmorAccessibleRole(QWidget* widget, QAccessible::Role role)
{
    installZelmorAccessibility();
    if (widget->property(roleProperty) == QVariant(int(role)))
        return;
    widget->setProperty(roleProperty, int(role));
    // An interface made before this role was given is dropped, so the next one
    // carries the role. Qt makes and keeps one whenever a name or description
    // is announced or the widget is shown, whether or not assistive technology
    // is running yet (a button's text is announced as its name); a row given
    // its role first has none to drop, and asking would make one for nothing.
    const auto* button = qobject_cast<const QAbstractButton*>(widget);
    const bool mayHaveOne = QAccessible::isActive() || widget->isVisible() || !widget->accessibleName().isEmpty()
        || !widget->accessibleDescription().isEmpty() || (button && !button->text().isEmpty());
    if (!mayHaveOne)
        return;
    QAccessibleInterface* made = QAccessible::queryAccessibleInterface(widget);
    if (made && made->role() != role)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

} // namespace zelmor
