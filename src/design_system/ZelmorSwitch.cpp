/*
 * A checkable button that draws itself as a track, a knob and an optional label to the right. Two
 * animated values carry the look, one following the checked state and one the pointer, each
 * heading for 0 or 1. The event handlers and the toggled signal only set their targets, while the
 * current… methods turn the values of the moment into colours and a knob position. The size hint
 * and the painting use the same label test and font, so the two must change together.
 */
#include "design_system/ZelmorSwitch.h"

#include "design_system/ZelmorFocusRing.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorText.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace zelmor {

const ZelmorColor& ZelmorSwitchToggleStyle::trackFill(bool on, bool hovering)
{
    if (on)
        return ZelmorPalette::accent();
    return hovering ? ZelmorPalette::borderStrong() : ZelmorPalette::selectedFill();
}

const ZelmorColor& ZelmorSwitchToggleStyle::trackStroke(bool on)
{
    // Static because the function returns a reference. An unstroked track is a fully transparent
    // colour, so the blend in currentTrackStroke fades the outline out.
    static const ZelmorColor clear(QColor(0, 0, 0, 0));
    return on ? clear : ZelmorPalette::borderStrong();
}

const ZelmorColor& ZelmorSwitchToggleStyle::knobFill(bool on)
{
    return on ? ZelmorPalette::switchThumbOn() : ZelmorPalette::foreground();
}

ZelmorSwitch::ZelmorSwitch(const QString& label, bool on, QWidget* parent)
    : QAbstractButton(parent)
    , m_on(new ZelmorAnimatedValue(this, on ? 1.0 : 0.0))
    , m_hover(new ZelmorAnimatedValue(this))
{
    // Must come before setChecked, which does nothing on a button that is not checkable.
    setCheckable(true);
    setChecked(on);
    setText(label);
    setAccessibleName(label);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Connected after setChecked, so a switch created on starts at rest at 1 instead of sliding
    // there.
    connect(this, &QAbstractButton::toggled, this,
        [this](bool checked) { m_on->animateTo(checked ? 1.0 : 0.0, ZelmorMotion::hover()); });
    // The radius is the track's own end radius plus the outset, 9 + 3 = 12, which keeps the ring
    // parallel to the capsule.
    ZelmorFocusRing::attach(this, ZelmorSwitchToggleStyle::trackHeight / 2 + ZelmorSwitchToggleStyle::focusOutset,
        nullptr, ZelmorSwitchToggleStyle::focusOutset);
}

void ZelmorSwitch::setLabelsVisibility(ZelmorSwitchToggleStyle::LabelsVisibility visibility)
{
    m_labels = visibility;
    // The size hint depends on the label being shown, so layouts have to ask for it again.
    updateGeometry();
    update();
}

QFont ZelmorSwitch::labelFont() const
{
    return ZelmorFonts::font(ZelmorFonts::TextStyle::body);
}

QSize ZelmorSwitch::sizeHint() const
{
    int w = int(ZelmorSwitchToggleStyle::trackWidth);
    int h = int(ZelmorSwitchToggleStyle::trackHeight);
    if (showsLabel() && !text().isEmpty()) {
        const QFontMetrics fm(labelFont());
        // A label 40 wide gives 30 + 8 + 40 + 1 = 79; painting starts it at 38, which leaves one
        // spare pixel.
        w += int(ZelmorSwitchToggleStyle::spacing) + fm.horizontalAdvance(text()) + 1;
        h = qMax(h, fm.height());
    }
    return QSize(w, h);
}

QRectF ZelmorSwitch::trackRect() const
{
    return QRectF(0, (height() - ZelmorSwitchToggleStyle::trackHeight) / 2.0, ZelmorSwitchToggleStyle::trackWidth,
        ZelmorSwitchToggleStyle::trackHeight);
}

QColor ZelmorSwitch::currentTrackFill() const
{
    // A disabled switch shows no hover feedback.
    const qreal hover = isEnabled() ? m_hover->value() : 0.0;
    // Hover is blended into the off colour first, so its effect shrinks as the switch turns on.
    const QColor offFill = blendColors(ZelmorSwitchToggleStyle::trackFill(false, false).color(),
        ZelmorSwitchToggleStyle::trackFill(false, true).color(), hover);
    return blendColors(offFill, ZelmorSwitchToggleStyle::trackFill(true, false).color(), m_on->value());
}

QColor ZelmorSwitch::currentTrackStroke() const
{
    return blendColors(ZelmorSwitchToggleStyle::trackStroke(false).color(),
        ZelmorSwitchToggleStyle::trackStroke(true).color(), m_on->value());
}

QColor ZelmorSwitch::currentKnobFill() const
{
    return blendColors(ZelmorSwitchToggleStyle::knobFill(false).color(),
        ZelmorSwitchToggleStyle::knobFill(true).color(), m_on->value());
}

QRectF ZelmorSwitch::currentKnobRect() const
{
    const QRectF track = trackRect();
    // The travel is 30 - 14 - 2 * 2 = 12: the knob's left edge moves from 2 to 14, and its right
    // edge then stops at 28, again 2 from the track's end.
    const qreal travel = ZelmorSwitchToggleStyle::trackWidth - ZelmorSwitchToggleStyle::knobSize
        - 2 * ZelmorSwitchToggleStyle::knobInset;
    return QRectF(track.left() + ZelmorSwitchToggleStyle::knobInset + travel * m_on->value(),
        track.top() + ZelmorSwitchToggleStyle::knobInset, ZelmorSwitchToggleStyle::knobSize,
        ZelmorSwitchToggleStyle::knobSize);
}

void ZelmorSwitch::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(currentOpacity());
    const QRectF track = trackRect();
    const qreal radius = track.height() / 2.0;
    QPainterPath capsule;
    capsule.addRoundedRect(track, radius, radius);
    p.fillPath(capsule, currentTrackFill());
    const QColor stroke = currentTrackStroke();
    if (stroke.alpha() > 0) {
        QPen pen(stroke, 1.0);
        pen.setMiterLimit(10);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // A pen 1 wide straddles its path, so the path is moved in by half a pixel to keep the
        // outline inside the track, with the radius reduced to match.
        p.drawRoundedRect(track.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(currentKnobFill());
    p.drawEllipse(currentKnobRect());
    if (showsLabel() && !text().isEmpty()) {
        p.setFont(labelFont());
        p.setPen(inheritedForeground(this).color());
        const int x = int(ZelmorSwitchToggleStyle::trackWidth + ZelmorSwitchToggleStyle::spacing);
        p.drawText(QRect(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    }
}

void ZelmorSwitch::enterEvent(QEnterEvent* event)
{
    // The flag flips at once, while the drawn hover catches up through the animation.
    m_hovering = true;
    m_hover->animateTo(1.0, ZelmorMotion::hover());
    QAbstractButton::enterEvent(event);
}

void ZelmorSwitch::leaveEvent(QEvent* event)
{
    m_hovering = false;
    m_hover->animateTo(0.0, ZelmorMotion::hover());
    QAbstractButton::leaveEvent(event);
}

} // namespace zelmor
