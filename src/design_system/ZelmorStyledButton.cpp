/*
 * Draws a button whose colours, opacity, margins and sizes are looked up from a style value. Hover
 * and press each drive an animated value, and currentLook() mixes the resting, hovered and pressed
 * looks by their progress. paintEvent uses the mixed fill and stroke, while the opacity goes
 * separately through a graphics effect kept up to date by updateOpacity(). An optional content
 * widget sits in the layout and lets the mouse through, and a symbol can be painted at the centre.
 * Changes of style or content pass through applyLayout().
 */
#include "design_system/ZelmorStyledButton.h"

#include "design_system/ZelmorControlAccessibility.h"
#include "design_system/ZelmorFocusRing.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorMotion.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorPanelPainting.h"
#include "design_system/ZelmorSymbols.h"

#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace zelmor {

namespace {

// Blends two colours; a transparent end takes the other end's hue so that a
// fade from clear never passes through black.
QColor blendFill(QColor from, QColor to, qreal t)
{
    // Clear black fading to (200, 0, 0) starts from (200, 0, 0) at alpha 0. The validity tests
    // keep an unset colour from lending its black.
    if (from.alpha() == 0 && to.isValid())
        from = QColor(to.red(), to.green(), to.blue(), 0);
    if (to.alpha() == 0 && from.isValid())
        to = QColor(from.red(), from.green(), from.blue(), 0);
    return blendColors(from, to, t);
}

} // namespace

ZelmorStyledButton::ZelmorStyledButton(ZelmorButtonStyle style, QWidget* parent)
    : QAbstractButton(parent)
    , m_style(std::move(style))
    , m_layout(new QHBoxLayout(this))
    , m_hover(new ZelmorAnimatedValue(this))
    , m_press(new ZelmorAnimatedValue(this))
{
    installZelmorControlAccessibility();
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    m_layout->setSpacing(0);
    // paintEvent does not apply the opacity, so each step of the press animation has to pass it to
    // the effect.
    connect(m_press, &ZelmorAnimatedValue::valueChanged, this, [this] { updateOpacity(); });
    connect(this, &QAbstractButton::pressed, this, [this] {
        m_press->animateTo(1.0, ZelmorMotion::press());
        updateOpacity();
    });
    connect(this, &QAbstractButton::released, this, [this] {
        m_press->animateTo(0.0, ZelmorMotion::press());
        updateOpacity();
    });
    connect(&ZelmorAppearance::shared(), &ZelmorAppearance::appearanceChanged, this, [this] { update(); });
    applyLayout();
    // The three flags are hovering, pressed and enabled, in the order interactionState() fills
    // them, so this takes the radius of the idle, enabled look.
    ZelmorFocusRing::attach(this, buttonLook(m_style, { false, false, true }).radius);
}

void ZelmorStyledButton::setButtonStyle(ZelmorButtonStyle style)
{
    // Stored first, because the layout, opacity and painting below all read it.
    m_style = std::move(style);
    applyLayout();
    updateOpacity();
    update();
}

void ZelmorStyledButton::setContent(QWidget* content)
{
    // Without this, setting the same widget again would schedule it for deletion and then go on
    // using it.
    if (m_content == content)
        return;
    if (m_content) {
        m_layout->removeWidget(m_content);
        // The button owns its content, so a replaced widget must not be used again. Deletion waits
        // for the event loop, which lets a handler still running in the old widget finish.
        m_content->deleteLater();
    }
    m_content = content;
    if (content) {
        content->setParent(this);
        // Clicks and hover over the label reach the button itself.
        content->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_layout->addWidget(content);
        // A child added to a parent that is already visible stays hidden until it is shown.
        content->show();
    }
    // Stretch and alignment belong to the layout item, so new content needs them set again.
    applyLayout();
    updateGeometry();
}

void ZelmorStyledButton::setSymbol(const QString& name)
{
    m_symbol = name;
    update();
}

ZelmorButtonState ZelmorStyledButton::interactionState() const
{
    return ZelmorButtonState { m_hovering, isDown(), isEnabled() };
}

ZelmorButtonLook ZelmorStyledButton::currentLook() const
{
    const bool enabled = isEnabled();
    const ZelmorButtonLook rest = buttonLook(m_style, { false, false, enabled });
    const ZelmorButtonLook hover = buttonLook(m_style, { true, false, enabled });
    // Only the opacity of this look is used; the fill and stroke follow hover alone.
    const ZelmorButtonLook pressed = buttonLook(m_style, { m_hovering, true, enabled });
    ZelmorButtonLook look = rest;
    const qreal h = m_hover->value();
    look.fill = blendFill(rest.fill, hover.fill, h);
    // With either stroke unset there is nothing to blend, and the resting one stays.
    if (rest.stroke.isValid() && hover.stroke.isValid())
        look.stroke = blendFill(rest.stroke, hover.stroke, h);
    // From 1.0 at rest to 0.8 pressed, a press halfway through gives 0.9.
    look.opacity = rest.opacity + (pressed.opacity - rest.opacity) * m_press->value();
    return look;
}

void ZelmorStyledButton::applyLayout()
{
    const ZelmorButtonLayout layout = buttonLayout(m_style);
    m_layout->setContentsMargins(layout.margins);
    if (m_content) {
        // A field stretches its label across; other styles hug theirs.
        m_layout->setStretchFactor(m_content, layout.fillsWidth ? 1 : 0);
        m_layout->setAlignment(m_content, layout.fillsWidth ? Qt::Alignment() : Qt::Alignment(Qt::AlignVCenter));
    }
    if (layout.fixedSize.isValid()) {
        setFixedSize(layout.fixedSize);
    } else {
        // An earlier style may have fixed the size, which pins both minimum and maximum, so both
        // are released first. The minimum height must follow, or this reset would clear it.
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        setMinimumHeight(layout.minimumHeight);
        setSizePolicy(layout.fillsWidth ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
}

QSize ZelmorStyledButton::sizeHint() const
{
    const ZelmorButtonLayout layout = buttonLayout(m_style);
    if (layout.fixedSize.isValid())
        return layout.fixedSize;
    QSize content = m_content ? m_content->sizeHint() : QSize(0, 0);
    content = content.grownBy(layout.margins);
    // Content of 40 by 16 with margins of 10 at the sides and 6 above and below gives 60 by 28; a
    // minimum height of 32 raises that to 60 by 32.
    return QSize(content.width(), qMax(content.height(), layout.minimumHeight));
}

QSize ZelmorStyledButton::minimumSizeHint() const
{
    const ZelmorButtonLayout layout = buttonLayout(m_style);
    if (layout.fixedSize.isValid())
        return layout.fixedSize;
    QSize content = m_content ? m_content->minimumSizeHint() : QSize(0, 0);
    content = content.grownBy(layout.margins);
    return QSize(content.width(), qMax(content.height(), layout.minimumHeight));
}

void ZelmorStyledButton::updateOpacity()
{
    const qreal opacity = currentLook().opacity;
    // At practically full opacity the effect is removed, since it would make the widget render
    // through an offscreen pixmap for no visible gain. The small tolerance absorbs rounding at the
    // end of the animation.
    if (opacity >= 0.999) {
        if (m_opacity) {
            setGraphicsEffect(nullptr); // deletes the effect
            m_opacity = nullptr;
        }
        return;
    }
    if (!m_opacity) {
        m_opacity = new QGraphicsOpacityEffect(this);
        // The widget takes ownership of the effect, so m_opacity only refers to it and is cleared
        // when the effect is removed above.
        setGraphicsEffect(m_opacity);
    }
    m_opacity->setOpacity(opacity);
}

void ZelmorStyledButton::setHovering(bool hovering)
{
    // A repeated state does not start the animation again.
    if (m_hovering == hovering)
        return;
    m_hovering = hovering;
    m_hover->animateTo(hovering ? 1.0 : 0.0, ZelmorMotion::hover());
    update();
}

void ZelmorStyledButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ZelmorButtonLook look = currentLook();
    const QRectF bounds = QRectF(rect());
    QPainterPath shape;
    shape.addRoundedRect(bounds, look.radius, look.radius);
    if (look.fill.alpha() > 0)
        painter.fillPath(shape, look.fill);
    if (!m_symbol.isEmpty()) {
        // A runtime toggle style brings its own symbol colour; the other styles use the secondary
        // text colour.
        const auto* toggle = std::get_if<ZelmorRuntimeToggleStyle>(&m_style);
        const QColor color = toggle ? toggle->foreground() : ZelmorPalette::textSecondary().color();
        const qreal side = ZelmorFonts::symbolPixels(12);
        const QRectF symbolRect(bounds.center().x() - side / 2, bounds.center().y() - side / 2, side, side);
        paintSymbol(painter, symbolRect, m_symbol, color, int(ZelmorSymbols::Weight::medium));
    }
    // Both tests are needed, as an unset QColor reports full alpha.
    if (look.stroke.isValid() && look.stroke.alpha() > 0) {
        QPainterPath outline;
        const QRectF inner = bounds.adjusted(0.5, 0.5, -0.5, -0.5);
        outline.addRoundedRect(inner, look.radius - 0.5, look.radius - 0.5);
        painter.setPen(QPen(look.stroke, 1.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(outline);
    }
}

void ZelmorStyledButton::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    setHovering(true);
}

void ZelmorStyledButton::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    setHovering(false);
}

void ZelmorStyledButton::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) {
        // The repaint alone would leave the old opacity on the effect, so both are refreshed.
        updateOpacity();
        update();
    }
}

} // namespace zelmor
