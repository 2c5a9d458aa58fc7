#include "design_system/ZelmorControlAccessibility.h"

#include "design_system/ZelmorMenu.h"
#include "design_system/ZelmorMenuListAccessible.h"
#include "design_system/ZelmorMenuPanelList.h"
#include "design_system/ZelmorPinnedTabStrip.h"
#include "design_system/ZelmorRuntimeControls.h"
#include "design_system/ZelmorStyledButton.h"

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

// "arrow.up.right.square" reads "Arrow up right square".
QString readableSymbolName(const QString& symbol)
{
    QString words = symbol;
    words.replace(QLatin1Char('.'), QLatin1Char(' '));
    if (!words.isEmpty())
        words[0] = words.at(0).toUpper();
    return words;
}

// The name of a styled button: its own accessible name, else its label's,
// else its tooltip, else its symbol's name, so that no button goes unnamed.
QString styledButtonName(const ZelmorStyledButton* button)
{
    if (!button->accessibleName().isEmpty())
        return button->accessibleName();
    if (const QWidget* content = button->content(); content && !content->accessibleName().isEmpty())
        return content->accessibleName();
    if (!button->toolTip().isEmpty())
        return button->toolTip();
    if (!button->symbol().isEmpty())
        return readableSymbolName(button->symbol());
    return button->text();
}

// A menu trigger's open popover. A popup window is no child of the
// application in the accessibility tree, so the trigger presents it as its
// last child (the popover names the trigger as its parent).
QWidget* openPopover(QWidget* trigger)
{
    const auto* menu = qobject_cast<ZelmorMenu*>(trigger);
    return menu && menu->popover() && menu->popover()->isVisible() ? menu->popover() : nullptr;
}

// A widget's interface with its menu's open popover as its last child.
template <typename Base> class WithPopoverChild : public Base {
public:
    using Base::Base;

    int childCount() const override { return Base::childCount() + (openPopover(this->widget()) ? 1 : 0); }

    QAccessibleInterface* child(int index) const override
    {
        if (QWidget* popover = openPopover(this->widget()); popover && index == Base::childCount())
            return QAccessible::queryAccessibleInterface(popover);
        return Base::child(index);
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (QWidget* popover = openPopover(this->widget()); popover && child && child->object() == popover)
            return Base::childCount();
        return Base::indexOfChild(child);
    }
};

// A button drawn by one of the control styles: menu triggers, runtime chips
// and toggles. A toggle reports whether its option is on; a menu trigger that
// it opens a popup.
class StyledButtonAccessible : public QAccessibleWidget {
public:
    explicit StyledButtonAccessible(ZelmorStyledButton* button)
        : QAccessibleWidget(button, QAccessible::Button)
    {
        addControllingSignal(QStringLiteral("clicked(bool)"));
    }

    ZelmorStyledButton* button() const { return static_cast<ZelmorStyledButton*>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return styledButtonName(button());
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        if (const auto* toggle = std::get_if<ZelmorRuntimeToggleStyle>(&button()->buttonStyle())) {
            s.checkable = true;
            s.checked = toggle->active;
        }
        if (const auto* menu = qobject_cast<ZelmorMenu*>(button())) {
            s.hasPopup = true;
            s.expanded = menu->isPresented();
            s.collapsed = !menu->isPresented();
        }
        return s;
    }

    QStringList actionNames() const override { return { pressAction() }; }

    void doAction(const QString& name) override
    {
        if (name == pressAction() && widget()->isEnabled())
            button()->click();
    }
};

// A button that also reports a value (the current choice).
class ValueButtonAccessible : public QAccessibleWidget {
public:
    ValueButtonAccessible(QWidget* widget, QAccessible::Role role, std::function<QString()> value,
        std::function<QString()> fallbackName = {})
        : QAccessibleWidget(widget, role)
        , m_value(std::move(value))
        , m_fallbackName(std::move(fallbackName))
    {
        addControllingSignal(QStringLiteral("clicked(bool)"));
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return m_value();
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty() && m_fallbackName)
            return m_fallbackName();
        // Screen readers on the desktop bus are not given a button's value:
        // it leads its description, so that it is read after the name.
        if (t == QAccessible::Description) {
            const QString own = QAccessibleWidget::text(t);
            const QString value = m_value();
            if (value.isEmpty())
                return own;
            return own.isEmpty() ? value : value + QStringLiteral(", ") + own;
        }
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
    std::function<QString()> m_fallbackName;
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
        || className == QLatin1String("zelmor::ZelmorEffortBars")
        || className == QLatin1String("zelmor::ZelmorRuntimeControlLabel"))
        return new HiddenAccessible(widget);
    if (className == QLatin1String("zelmor::ZelmorTabCloseButton"))
        return new CloseButtonAccessible(static_cast<ZelmorTabCloseButton*>(widget));
    if (className == QLatin1String("zelmor::ZelmorSelect")) {
        auto* select = static_cast<ZelmorSelect*>(widget);
        return new WithPopoverChild<ValueButtonAccessible>(
            widget, QAccessible::ComboBox,
            [select] {
                const auto option = select->selectedOption();
                return option ? option->title : select->placeholder();
            },
            [select] { return select->placeholder(); });
    }
    if (className == QLatin1String("zelmor::ZelmorStyledButton"))
        return new WithPopoverChild<StyledButtonAccessible>(static_cast<ZelmorStyledButton*>(widget));
    if (className == QLatin1String("zelmor::ZelmorMenuPanelList"))
        return new ZelmorMenuListAccessible(static_cast<ZelmorMenuPanelList*>(widget));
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
