#include "design_system/ZelmorControlAccessibility.h"

#include "design_system/ZelmorMenu.h"
#include "design_system/ZelmorPinnedTabStrip.h"
#include "design_system/ZelmorRuntimeControls.h"

#include <QAccessible>
#include <QAccessibleWidget>

#include <mutex>

namespace zelmor {

namespace {

// Present, but hidden from assistive technologies.
class HiddenAccessible : public QAccessibleWidget {
public:
    explicit HiddenAccessible(QWidget* widget)
        : QAccessibleWidget(widget, QAccessible::Graphic)
    { }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.invisible = true;
        return s;
    }
};

// A button that also reports a value (the current choice).
class ValueButtonAccessible : public QAccessibleWidget {
public:
    ValueButtonAccessible(QWidget* widget, QAccessible::Role role, std::function<QString()> value)
        : QAccessibleWidget(widget, role)
        , m_value(std::move(value))
    {
        addControllingSignal(QStringLiteral("clicked(bool)"));
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return m_value();
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override { return { pressAction() }; }

    void doAction(const QString& name) override
    {
        if (name == pressAction() && widget()->isEnabled())
            static_cast<QAbstractButton*>(widget())->click();
    }

private:
    std::function<QString()> m_value;
};

// The close button of a tab: announced only while it is shown.
class CloseButtonAccessible : public QAccessibleWidget {
public:
    explicit CloseButtonAccessible(ZelmorTabCloseButton* button)
        : QAccessibleWidget(button, QAccessible::Button)
    { }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.invisible = !static_cast<ZelmorTabCloseButton*>(widget())->isShown();
        return s;
    }
};

QAccessibleInterface* controlAccessibleFactory(const QString& className, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (className == QLatin1String("zelmor::LiveDot") || className == QLatin1String("zelmor::LiveSweep")
        || className == QLatin1String("zelmor::ZelmorIdentityTile")
        || className == QLatin1String("zelmor::ZelmorEffortBars"))
        return new HiddenAccessible(widget);
    if (className == QLatin1String("zelmor::ZelmorTabCloseButton"))
        return new CloseButtonAccessible(static_cast<ZelmorTabCloseButton*>(widget));
    if (className == QLatin1String("zelmor::ZelmorSelect")) {
        auto* select = static_cast<ZelmorSelect*>(widget);
        return new ValueButtonAccessible(widget, QAccessible::ComboBox, [select] {
            const auto option = select->selectedOption();
            return option ? option->title : select->placeholder();
        });
    }
    if (className == QLatin1String("zelmor::ZelmorEffortCycleControl")) {
        auto* control = static_cast<ZelmorEffortCycleControl*>(widget);
        return new ValueButtonAccessible(widget, QAccessible::Button, [control] { return control->displayTitle(); });
    }
    if (className == QLatin1String("zelmor::BrandLogo"))
        return new QAccessibleWidget(widget, QAccessible::StaticText);
    return nullptr;
}

} // namespace

void installZelmorControlAccessibility()
{
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(controlAccessibleFactory); });
}

} // namespace zelmor
