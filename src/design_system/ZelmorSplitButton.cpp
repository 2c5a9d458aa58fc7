/*
 * Paints the whole control in one pass, while two child buttons that draw nothing lie over its
 * parts and take clicks, focus and hover. New fields or a new menu go through refresh(), which
 * renames and places those buttons, fixes the size and starts or stops the spinner. Painting and
 * placement share the same rectangle functions, so what is seen and what is clicked stay together.
 * Hover events on the children drive two animated values that paintEvent turns into fills. Each
 * pop-up builds a new menu, held through a pointer that clears itself when the menu is deleted.
 */
#include "design_system/ZelmorSplitButton.h"

#include "design_system/ZelmorFocusRing.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorMotion.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorPanelPainting.h"
#include "design_system/ZelmorSpinner.h"
#include "design_system/ZelmorSymbols.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <cmath>

namespace zelmor {

namespace {

constexpr qreal kPadding = 8;
constexpr qreal kLabelSpacing = 6;
constexpr qreal kSplitSymbolFontSize = 11;
constexpr qreal kSplitChevronFontSize = 10;
constexpr qreal kSplitRadius = 6;

// One of the two parts: takes clicks and hover, drawn by the control.
class SplitPart : public QAbstractButton {
public:
    SplitPart(QWidget* parent, ZelmorAnimatedValue** hover)
        : QAbstractButton(parent)
        , m_hover(hover)
    {
        setFocusPolicy(Qt::TabFocus);
        setAttribute(Qt::WA_Hover);
        ZelmorFocusRing::attach(this, kSplitRadius);
    }
    bool hovering = false;

protected:
    // Must exist even though it is empty: the base class leaves paintEvent pure virtual, and the
    // parent does the drawing.
    void paintEvent(QPaintEvent*) override { }
    void enterEvent(QEnterEvent* event) override
    {
        QAbstractButton::enterEvent(event);
        hovering = true;
        (*m_hover)->animateTo(1.0, ZelmorMotion::hover());
    }
    void leaveEvent(QEvent* event) override
    {
        QAbstractButton::leaveEvent(event);
        hovering = false;
        (*m_hover)->animateTo(0.0, ZelmorMotion::hover());
    }

private:
    // Address of the owner's pointer, not a copy of it, so each hover event uses whatever value
    // the owner holds at that moment.
    ZelmorAnimatedValue** m_hover;
};

// Keeps the hue and clears only the alpha, so that a fade up to the full colour does not start
// from black.
QColor transparentOf(const QColor& color)
{
    QColor c = color;
    c.setAlpha(0);
    return c;
}

} // namespace

ZelmorSplitButton::ZelmorSplitButton(
    Fields fields, std::function<void()> primary, QList<ZelmorMenuEntry> menu, QWidget* parent)
    : QWidget(parent)
    , m_fields(std::move(fields))
    , m_primary(std::move(primary))
    , m_menu(std::move(menu))
    , m_hoverPrimary(new ZelmorAnimatedValue(this))
    , m_hoverMenu(new ZelmorAnimatedValue(this))
    , m_spinner(new QVariantAnimation(this))
{
    m_primaryButton = new SplitPart(this, &m_hoverPrimary);
    m_menuButton = new SplitPart(this, &m_hoverMenu);
    connect(m_primaryButton, &QAbstractButton::clicked, this, [this] {
        // Calling an empty std::function throws, so a control without an action ignores the click.
        if (m_primary)
            m_primary();
    });
    // The list is read at the click, so a menu set later needs no new connection. With an empty
    // list the chevron may still show, but the click opens nothing.
    connect(m_menuButton, &QAbstractButton::clicked, this, [this] { popUpMenu(m_menu); });
    m_spinner->setStartValue(0.0);
    m_spinner->setEndValue(1.0);
    m_spinner->setDuration(1000);
    // Minus one loops until stop() is called.
    m_spinner->setLoopCount(-1);
    // Each tick repaints only the primary part, the one that holds the spinner.
    connect(m_spinner, &QVariantAnimation::valueChanged, this, [this] { update(primaryRect().toAlignedRect()); });
    connect(&ZelmorAppearance::shared(), &ZelmorAppearance::appearanceChanged, this, [this] { update(); });
    // Has to come last, since it uses both buttons and the spinner animation.
    refresh();
}

ZelmorSplitButton::~ZelmorSplitButton()
{
    // A closed menu deletes itself and the QPointer then reads null, so this reaches only a menu
    // that still exists and cannot delete one twice.
    if (m_activeMenu)
        delete m_activeMenu;
}

void ZelmorSplitButton::setFields(Fields fields)
{
    m_fields = std::move(fields);
    refresh();
}

void ZelmorSplitButton::setMenu(QList<ZelmorMenuEntry> menu)
{
    m_menu = std::move(menu);
    refresh();
}

QFont ZelmorSplitButton::titleFont() const
{
    return ZelmorFonts::font(ZelmorFonts::TextStyle::callout, m_fields.emphasized ? QFont::DemiBold : QFont::Normal);
}

qreal ZelmorSplitButton::primaryWidth() const
{
    const qreal symbol = ZelmorFonts::symbolPixels(kSplitSymbolFontSize);
    const qreal title = std::ceil(QFontMetricsF(titleFont()).horizontalAdvance(m_fields.title));
    // With a symbol 14 wide and a title 50 wide this is 8 + 14 + 6 + 50 + 8 = 86.
    return kPadding + symbol + kLabelSpacing + title + kPadding;
}

QRectF ZelmorSplitButton::primaryRect() const
{
    return QRectF(0, 0, primaryWidth(), m_fields.height);
}

QRectF ZelmorSplitButton::dividerRect() const
{
    if (!showsMenuPart())
        return {};
    return QRectF(primaryWidth(), 0, 1, m_fields.height);
}

QRectF ZelmorSplitButton::chevronRect() const
{
    if (!showsMenuPart())
        return {};
    // The square starts past the 1-point divider. For a primary width of 86 and a height of 28 it
    // runs from 87 to 115, which matches the width in sizeHint().
    return QRectF(primaryWidth() + 1, 0, m_fields.height, m_fields.height);
}

QSize ZelmorSplitButton::sizeHint() const
{
    qreal width = primaryWidth();
    if (showsMenuPart())
        width += 1 + m_fields.height;
    return QSize(int(std::ceil(width)), int(std::ceil(m_fields.height)));
}

QColor ZelmorSplitButton::primaryForeground() const
{
    // Dimming changes just this colour: the button still takes clicks and the chevron keeps its
    // own colour.
    return isEnabled() && !m_fields.dimmed ? ZelmorPalette::textPrimary().color()
                                           : ZelmorPalette::textTertiary().color();
}

QColor ZelmorSplitButton::chevronForeground() const
{
    return isEnabled() ? ZelmorPalette::textPrimary().color() : ZelmorPalette::textTertiary().color();
}

void ZelmorSplitButton::refresh()
{
    // The title stands in only when no label is set; a label that is set but empty is used as it
    // is.
    m_primaryButton->setAccessibleName(m_fields.primaryLabel.value_or(m_fields.title));
    m_primaryButton->setObjectName(m_fields.primaryIdentifier);
    m_menuButton->setAccessibleName(m_fields.menuLabel);
    m_menuButton->setObjectName(m_fields.menuIdentifier);
    m_primaryButton->setGeometry(primaryRect().toAlignedRect());
    m_menuButton->setVisible(showsMenuPart());
    if (showsMenuPart())
        m_menuButton->setGeometry(chevronRect().toAlignedRect());
    // The width depends on the title, its weight and whether the menu part shows, so it is fixed
    // again on each refresh.
    setFixedSize(sizeHint());
    updateSpinner();
    // Asked for explicitly because a change of symbol or dimming can leave the size as it was, and
    // then no resize would bring a repaint.
    update();
}

void ZelmorSplitButton::updateSpinner()
{
    // Acts only when the state has to change, so a refresh during work leaves the running
    // animation where it is.
    if (m_fields.working && m_spinner->state() != QAbstractAnimation::Running)
        m_spinner->start();
    else if (!m_fields.working && m_spinner->state() == QAbstractAnimation::Running)
        m_spinner->stop();
}

void ZelmorSplitButton::popUpMenu(const QList<ZelmorMenuEntry>& entries)
{
    // An empty list returns before the close below, so a menu already open stays open.
    if (entries.isEmpty())
        return;
    // Closing the previous menu also disposes of it through WA_DeleteOnClose, which leaves the
    // pointer free for the new one.
    if (m_activeMenu)
        m_activeMenu->close();
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setSeparatorsCollapsible(false);
    // The menu is its own window: it takes the app's look explicitly, in the
    // current appearance, rather than the platform's default palette and font
    // (a platform style tints or shades its own menu background).
    const Appearance appearance = ZelmorAppearance::shared().appearance();
    QPalette palette = ZelmorPalette::widgetPalette(appearance);
    // All three groups are set, so the menu keeps these colours when its window is inactive or
    // disabled.
    for (auto group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled }) {
        palette.setColor(group, QPalette::Window, ZelmorPalette::surface().resolve(appearance));
        palette.setColor(group, QPalette::Base, ZelmorPalette::surface().resolve(appearance));
        palette.setColor(group, QPalette::Highlight, ZelmorPalette::selectedFill().resolve(appearance));
        palette.setColor(group, QPalette::HighlightedText, ZelmorPalette::foreground().resolve(appearance));
    }
    menu->setPalette(palette);
    menu->setFont(ZelmorFonts::font(ZelmorFonts::TextStyle::body));
    // The alpha is written along with the colour, as #AARRGGBB, so a translucent token stays
    // translucent in the style sheet.
    const auto hex = [appearance](const ZelmorColor& token) { return token.resolve(appearance).name(QColor::HexArgb); };
    // The keyboard's row lies on the selected fill inside the focus ring; every
    // row keeps room for the ring, so that none moves as the row changes.
    menu->setStyleSheet(
        QStringLiteral("QMenu { background-color: %1; color: %2; border: 1px solid %3; padding: 4px; }"
                       "QMenu::item { padding: 3px 12px 3px 6px; border: 2px solid transparent; border-radius: 6px; }"
                       "QMenu::item:selected { background-color: %4; border-color: %6; color: %2; }"
                       "QMenu::item:disabled { color: %5; }")
            .arg(hex(ZelmorPalette::surface()), hex(ZelmorPalette::foreground()), hex(ZelmorPalette::borderStrong()),
                hex(ZelmorPalette::selectedFill()), hex(ZelmorPalette::foregroundTertiary()),
                hex(ZelmorPalette::accent())));
    const QColor iconColor = ZelmorPalette::textPrimary().color();
    const QColor disabledIconColor = ZelmorPalette::textTertiary().color();
    for (const ZelmorMenuEntry& entry : entries) {
        QAction* action = menu->addAction(entry.title);
        // An entry whose symbol is unknown keeps its title and simply gets no icon.
        if (ZelmorSymbols::contains(entry.symbol)) {
            // A disabled entry's symbol is drawn in the tertiary colour, like
            // its title, rather than the platform's generated grey.
            QIcon icon = ZelmorSymbols::icon(entry.symbol, iconColor, 14);
            const QIcon dimmed = ZelmorSymbols::icon(entry.symbol, disabledIconColor, 14);
            for (const QSize& size : dimmed.availableSizes())
                icon.addPixmap(dimmed.pixmap(size), QIcon::Disabled);
            action->setIcon(icon);
        }
        action->setEnabled(entry.enabled);
        // The action keeps its own copy, so it still works if the list behind `entries` is
        // replaced while the menu is open.
        const std::function<void()> perform = entry.perform;
        connect(action, &QAction::triggered, this, [perform] {
            if (perform)
                perform();
        });
    }
    m_activeMenu = menu;
    // The menu's top right corner sits 4 points under the control's bottom right.
    const QSize size = menu->sizeHint();
    // Measured only now, after the entries, font and style sheet that decide the menu's width.
    // With the control's right edge at 500 on screen and a menu 180 wide, the menu's left edge
    // goes to 320.
    const QPoint topRight = mapToGlobal(QPoint(width(), height() + 4));
    menu->popup(QPoint(topRight.x() - size.width(), topRight.y()));
}

void ZelmorSplitButton::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Both foreground colours and the hover fills depend on the enabled state.
    if (event->type() == QEvent::EnabledChange)
        update();
}

void ZelmorSplitButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(0, 0, sizeHint().width(), m_fields.height);
    QPainterPath shape;
    shape.addRoundedRect(bounds, kSplitRadius, kSplitRadius);
    const bool enabled = isEnabled();
    const QColor hover = ZelmorPalette::hoverFill().color();

    painter.save();
    // The clip rounds the hover fills at the control's corners. It is lifted before the label and
    // outline are drawn.
    painter.setClipPath(shape);
    if (enabled && m_hoverPrimary->value() > 0)
        painter.fillRect(primaryRect(), blendColors(transparentOf(hover), hover, m_hoverPrimary->value()));
    if (showsMenuPart() && enabled && m_hoverMenu->value() > 0)
        painter.fillRect(chevronRect(), blendColors(transparentOf(hover), hover, m_hoverMenu->value()));
    painter.restore();

    // Primary label: symbol or spinner, then the title.
    const QColor primaryColor = primaryForeground();
    const qreal symbol = ZelmorFonts::symbolPixels(kSplitSymbolFontSize);
    const QRectF symbolRect(kPadding, (m_fields.height - symbol) / 2, symbol, symbol);
    // Progress from 0 to 1 becomes a phase from 0 to 11: 0.5 gives 6, and the remainder turns an
    // end value of exactly 1 into 0 instead of 12.
    if (m_fields.working)
        ZelmorSpinner::paintSpinner(
            &painter, symbolRect, int(m_spinner->currentValue().toReal() * 12) % 12, primaryColor);
    else
        paintSymbol(painter, symbolRect, m_fields.symbol, primaryColor, int(ZelmorSymbols::Weight::regular));
    const qreal titleLeft = symbolRect.right() + kLabelSpacing;
    // The width left here is the title width measured in primaryWidth(), so the text fits without
    // eliding.
    paintElidedText(painter, QRectF(titleLeft, 0, primaryRect().right() - kPadding - titleLeft, m_fields.height),
        m_fields.title, titleFont(), primaryColor, Qt::ElideNone);

    if (showsMenuPart()) {
        // Drawn after the hover fills so that they do not cover the rule.
        painter.fillRect(dividerRect(), ZelmorPalette::borderStrong().color());
        paintSymbolCentred(painter, chevronRect(), QStringLiteral("chevron.down"), kSplitChevronFontSize,
            chevronForeground(), int(ZelmorSymbols::Weight::semibold));
    }

    QPainterPath outline;
    // A pen 1 wide straddles its path, so the half-point inset keeps the stroke inside the bounds;
    // the radius drops from 6 to 5.5 to stay concentric.
    outline.addRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), kSplitRadius - 0.5, kSplitRadius - 0.5);
    painter.setPen(QPen(ZelmorPalette::borderStrong().color(), 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);
}

} // namespace zelmor
