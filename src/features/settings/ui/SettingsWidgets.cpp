/*
 * Holds the helpers the settings panes are built from. rebuildOnce gathers several requests into
 * one deferred rebuild, and rebuildKeepingFocus finds the new control that matches the focused one
 * after a rebuild. clearLayout goes with them, as it lets the old widgets go on a later turn of
 * the event loop. The builders below return new widgets without a parent, so the caller has to put
 * them in a layout or give them one.
 */
#include "features/settings/ui/SettingsWidgets.h"

#include "design_system/ZelmorFieldChrome.h"
#include "design_system/ZelmorFocusReturn.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorSectionLabel.h"
#include "design_system/ZelmorSettingsLayout.h"
#include "design_system/ZelmorText.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

namespace zelmor {

// The flag is captured by reference, so it has to live as long as the owner, as a member does; the
// timer drops the call when the owner goes. Three calls in one turn give one run: the first sets
// pending, the others return.
void rebuildOnce(QObject* owner, bool& pending, std::function<void()> rebuild)
{
    if (pending)
        return;
    pending = true;
    QTimer::singleShot(0, owner, [&pending, rebuild = std::move(rebuild)] {
        // Lowered before the run, so that a request made during the rebuild starts another one
        // instead of being dropped.
        pending = false;
        rebuild();
    });
}

namespace {

// What tells a control from the others of its page across a rebuild.
QString controlKey(const QWidget* control)
{
    // Tries the object name, the accessible name, then the visible text, and puts the class in
    // front: a line edit known just by the accessible name Team name gives QLineEdit/Team name.
    // With none of them the key is empty and the focus is not carried over.
    QString name = control->objectName();
    if (name.isEmpty())
        name = control->accessibleName();
    if (name.isEmpty()) {
        if (const auto* button = qobject_cast<const QAbstractButton*>(control))
            name = button->text();
        else if (const auto* label = qobject_cast<const QLabel*>(control))
            name = label->text();
    }
    if (name.isEmpty())
        return {};
    return QString::fromLatin1(control->metaObject()->className()) + QLatin1Char('/') + name;
}

} // namespace

void rebuildKeepingFocus(QWidget* scope, const std::function<void()>& rebuild)
{
    const QPointer<QWidget> focused = QApplication::focusWidget();
    if (!focused || !scope->isAncestorOf(focused)) {
        rebuild();
        return;
    }
    const QString key = controlKey(focused);
    const QList<QWidget*> before = scope->findChildren<QWidget*>();
    // Widgets waiting for deletion are still found as children after the rebuild, so this snapshot
    // is what separates the old controls from the new.
    const QSet<QWidget*> old(before.cbegin(), before.cend());
    rebuild();
    // The controls taken out go later; the focus still sits in one of them.
    if (key.isEmpty() || !focused || QApplication::focusWidget() != focused.data())
        return;
    for (QWidget* candidate : scope->findChildren<QWidget*>()) {
        if (old.contains(candidate) || !candidate->isEnabled() || candidate->focusPolicy() == Qt::NoFocus
            || controlKey(candidate) != key)
            continue;
        // The new content shows on the next turn; its control shows now, so
        // that the focus lands on a control a reader can be told of.
        for (QWidget* shown = candidate; shown && shown != scope; shown = shown->parentWidget()) {
            // Walks from the control up to the scope. A widget that was hidden by an explicit call
            // carries the attribute and stays hidden; the control is then not visible and the
            // focus is not passed on.
            if (shown->isHidden() && !shown->testAttribute(Qt::WA_WState_ExplicitShowHide))
                shown->show();
        }
        if (candidate->isVisible())
            passFocusOn(focused, candidate);
        return;
    }
}

} // namespace zelmor

namespace zelmor::settingsui {

QFont calloutFont()
{
    return ZelmorFonts::font(ZelmorFonts::TextStyle::callout);
}

QFont titleFont()
{
    return ZelmorFonts::font(ZelmorFonts::TextStyle::body, QFont::DemiBold);
}

// An item does not own its widget, so the widget is deleted apart from it, and later, as it may be
// the one whose signal led here. A nested layout is itself the item: it is emptied first, then
// deleted as the item.
void clearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        if (QLayout* inner = item->layout())
            clearLayout(inner);
        delete item;
    }
}

QWidget* note(const QString& text, const ZelmorColor& tone)
{
    auto* widget = new ZelmorSettingsNote(text, tone);
    widget->setAccessibleName(text);
    return widget;
}

QWidget* sectionLabel(const QString& title)
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 8, 0, 0);
    auto* label = new ZelmorSectionLabel(title);
    label->setAccessibleName(title);
    layout->addWidget(label);
    return box;
}

QWidget* row(const QString& label, QWidget* content, Qt::Alignment alignment)
{
    return new ZelmorSettingsRow(label, alignment, content);
}

QLabel* selectableText(const QString& value, const ZelmorColor& tone, const QFont& font)
{
    auto* label = new QLabel(value);
    // Plain text is forced so that markup in the value shows as typed instead of being rendered.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setFont(font);
    setAdaptivePaletteColor(label, QPalette::WindowText, tone);
    label->setAccessibleName(value);
    return label;
}

ZelmorText* text(const QString& value, const QFont& font, std::optional<ZelmorColor> tone)
{
    auto* widget = new ZelmorText(value);
    widget->setTextFont(font);
    if (tone)
        widget->setColor(*tone);
    widget->setAccessibleName(value);
    return widget;
}

ZelmorCompactButton* button(const QString& title, ZelmorCompactButtonStyle::Emphasis emphasis,
    const QString& objectName, std::optional<QString> symbol)
{
    auto* widget = new ZelmorCompactButton(title, emphasis, 28);
    if (symbol)
        widget->setSymbol(symbol);
    widget->setObjectName(objectName);
    widget->setFocusPolicy(Qt::StrongFocus);
    widget->setAccessibleName(title);
    return widget;
}

namespace {

// A borderless compact button whose label is drawn in the danger colour.
class DestructiveButton final : public ZelmorCompactButton {
public:
    explicit DestructiveButton(const QString& title)
        : ZelmorCompactButton(title, ZelmorCompactButtonStyle::Emphasis::borderless, 28)
    { }

protected:
    // Paints the fill, the focus ring, then the label. The opacity is set after the first two, so
    // a disabled button dims just its label.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(Qt::NoPen);
        painter.setBrush(currentFill());
        painter.drawRoundedRect(box, ZelmorCompactButtonStyle::cornerRadius, ZelmorCompactButtonStyle::cornerRadius);
        if (hasFocus()) {
            painter.setPen(QPen(ZelmorPalette::accent().color(), 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), ZelmorCompactButtonStyle::cornerRadius,
                ZelmorCompactButtonStyle::cornerRadius);
        }
        painter.setOpacity(isEnabled() ? 1.0 : 0.45);
        painter.setPen(ZelmorPalette::danger().color());
        painter.setFont(ZelmorCompactButtonStyle::font(ZelmorCompactButtonStyle::Emphasis::borderless));
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

} // namespace

ZelmorCompactButton* destructiveButton(const QString& title, const QString& objectName)
{
    auto* widget = new DestructiveButton(title);
    widget->setText(title);
    widget->setObjectName(objectName);
    widget->setFocusPolicy(Qt::StrongFocus);
    widget->setAccessibleName(title);
    return widget;
}

QWidget* textField(const QString& placeholder, const QString& accessibleName, int width, QLineEdit** field)
{
    auto* edit = new QLineEdit;
    edit->setPlaceholderText(placeholder);
    edit->setAccessibleName(accessibleName);
    auto* chrome = new ZelmorFieldChrome(edit);
    chrome->setFixedWidth(width);
    if (field)
        *field = edit;
    return chrome;
}

QWidget* hbox(std::initializer_list<QWidget*> widgets, int spacing, bool trailingStretch)
{
    auto* box = new QWidget;
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* widget : widgets)
        if (widget)
            layout->addWidget(widget, 0, Qt::AlignVCenter);
    // The stretch keeps the widgets at the left; a widget added to the layout later comes after it
    // and so lands at the right edge.
    if (trailingStretch)
        layout->addStretch(1);
    return box;
}

QWidget* footerRow(QWidget* leading, QWidget* trailing)
{
    auto* box = new QWidget;
    auto* layout = new QHBoxLayout(box);
    // The negative margin moves the leading widget 8 to the left of the box's edge. The stretch
    // below is added even when a side is null, so a lone trailing widget stays at the right.
    layout->setContentsMargins(-8, 4, 0, 0);
    layout->setSpacing(12);
    if (leading)
        layout->addWidget(leading);
    layout->addStretch(1);
    if (trailing)
        layout->addWidget(trailing);
    return box;
}

} // namespace zelmor::settingsui
