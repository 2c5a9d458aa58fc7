/*
 * Drives both indicators from endlessly looping QVariantAnimations: each tick only asks for a
 * repaint, and painting derives the picture from the animation's current value. For the dot,
 * setFields stores the fields, fixes the size and lets applyMotion decide whether the animation
 * must be replaced; currentFrame then turns progress into scales, opacities and colours for
 * paintEvent. For the sweep, layoutSweep builds the animation from the widget's width, and the
 * animated value is the band's centre itself.
 */
#include "design_system/LiveIndicators.h"

#include "design_system/ZelmorControlAccessibility.h"
#include "design_system/ZelmorMotion.h"

#include <QLinearGradient>
#include <QPainter>

#include <cmath>

namespace zelmor {

namespace {

constexpr int kBeaconMs = 1200;
constexpr int kBreathHalfMs = 675;

QColor withAlphaOf(QColor color, qreal alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

} // namespace

// ---------------------------------------------------------------------------
// Dot

LiveDot::LiveDot(Fields fields, QWidget* parent)
    : QWidget(parent)
    , m_fields(std::move(fields))
{
    installZelmorControlAccessibility();
    setAccessibleName(QString());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&ZelmorAppearance::shared(), &ZelmorAppearance::appearanceChanged, this, [this] { update(); });
    setFields(m_fields);
}

qreal LiveDot::frameSide(LiveMotion motion, qreal diameter)
{
    return motion == LiveMotion::beacon ? 2.4 * diameter : diameter;
}

QSize LiveDot::sizeHint() const
{
    // The default diameter 6 gives 14.4 for the beacon, rounded up to a side of 15, and 6 for the
    // breath.
    const int side = int(std::ceil(frameSide(m_fields.motion, m_fields.diameter)));
    return QSize(side, side);
}

void LiveDot::setFields(Fields fields)
{
    m_fields = std::move(fields);
    setFixedSize(sizeHint());
    applyMotion();
    update();
}

void LiveDot::applyMotion()
{
    // The same motion and activity leave a running animation undisturbed.
    if (m_appliedMotion && *m_appliedMotion == m_fields.motion && m_appliedActive == m_fields.active)
        return;
    // m_appliedMotion is empty until the first call, so that call cannot be taken for a repeat.
    // Both values are recorded even for an inactive dot, which then has no animation and is drawn
    // still.
    m_appliedMotion = m_fields.motion;
    m_appliedActive = m_fields.active;
    if (m_animation) {
        // Deletion waits for the event loop; clearing the pointer at once makes currentFrame treat
        // the dot as still if no new animation follows.
        m_animation->stop();
        m_animation->deleteLater();
        m_animation = nullptr;
    }
    if (!m_fields.active)
        return;
    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setLoopCount(-1);
    if (m_fields.motion == LiveMotion::beacon) {
        animation->setDuration(kBeaconMs);
        animation->setEasingCurve(ZelmorMotion::easeOut());
    } else {
        // One full breath: in over 0.675 s, then back out over the same time.
        animation->setDuration(2 * kBreathHalfMs);
    }
    connect(animation, &QVariantAnimation::valueChanged, this, [this] { update(); });
    m_animation = animation;
    animation->start();
}

LiveDot::Frame LiveDot::currentFrame() const
{
    Frame frame;
    const QColor color = m_fields.color.color();
    const qreal progress = m_animation ? m_animation->currentValue().toReal() : 0.0;
    if (m_fields.motion == LiveMotion::beacon) {
        frame.coreColor = withAlphaOf(color, 0.82);
        frame.ringColor = color;
        if (m_animation) {
            // Halfway through, the ring has scale 1.4, opacity 0.175 and line width 2.5. At the
            // end it is fully transparent, so the loop's jump back to scale 1 does not show as
            // shrinking.
            frame.ringScale = 1 + 0.8 * progress;
            frame.ringOpacity = 0.35 * (1 - progress);
            frame.ringLineWidth = 1 + 3 * progress;
        }
    } else {
        frame.coreColor = color;
        if (m_animation) {
            // Folds linear progress into a rise and a fall, then eases each half separately: 0.25
            // and 0.75 both give 0.5. At progress 0.5 the core is smallest and faintest, with
            // scale 0.74 and opacity 0.4.
            const qreal half = progress < 0.5 ? progress * 2 : 2 - progress * 2;
            const qreal eased = ZelmorMotion::easeInOut().valueForProgress(half);
            frame.coreScale = 1 + (0.74 - 1) * eased;
            frame.coreOpacity = 1 + (0.4 - 1) * eased;
        }
    }
    return frame;
}

void LiveDot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Frame frame = currentFrame();
    const qreal d = m_fields.diameter;
    const QPointF centre(width() / 2.0, height() / 2.0);
    const QRectF dot(-d / 2, -d / 2, d, d);

    if (frame.ringColor.isValid() && frame.ringOpacity > 0) {
        painter.save();
        painter.translate(centre);
        // The ellipse is defined around the origin, so it grows about the dot's centre. The pen
        // scales too: a ring width of 2.5 at scale 1.4 is drawn 3.5 wide.
        painter.scale(frame.ringScale, frame.ringScale);
        painter.setOpacity(frame.ringOpacity);
        painter.setPen(QPen(frame.ringColor, frame.ringLineWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(dot);
        painter.restore();
    }
    painter.save();
    painter.translate(centre);
    painter.scale(frame.coreScale, frame.coreScale);
    painter.setOpacity(frame.coreOpacity);
    painter.setPen(Qt::NoPen);
    painter.setBrush(frame.coreColor);
    painter.drawEllipse(dot);
    painter.restore();
}

// ---------------------------------------------------------------------------
// Sweep

LiveSweep::LiveSweep(ZelmorColor color, qreal seconds, QWidget* parent)
    : QWidget(parent)
    , m_color(std::move(color))
    , m_seconds(seconds)
{
    installZelmorControlAccessibility();
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(QString());
    connect(&ZelmorAppearance::shared(), &ZelmorAppearance::appearanceChanged, this, [this] { update(); });
    layoutSweep();
}

void LiveSweep::setColor(ZelmorColor color)
{
    m_color = std::move(color);
    layoutSweep();
    update();
}

void LiveSweep::setSeconds(qreal seconds)
{
    m_seconds = seconds;
    layoutSweep();
}

qreal LiveSweep::bandCentre() const
{
    return m_animation ? m_animation->currentValue().toReal() : -0.5 * bandWidth();
}

void LiveSweep::layoutSweep()
{
    const qreal w = width();
    const qreal band = bandWidth();
    const qreal travel = w + band;
    // The same travel leaves the running sweep where it is.
    if (travel == m_travel && m_animation)
        return;
    m_travel = travel;
    if (m_animation) {
        m_animation->stop();
        m_animation->deleteLater();
    }
    // The centre runs from half a band left of the widget to half a band right of it, so the loop
    // restarts out of sight. At width 100 the band is 44 and the centre goes from -22 to 122, a
    // travel of 144.
    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(-0.5 * band);
    animation->setEndValue(w + 0.5 * band);
    animation->setDuration(std::max(1, int(std::lround(m_seconds * 1000))));
    animation->setLoopCount(-1);
    connect(animation, &QVariantAnimation::valueChanged, this, [this] { update(); });
    m_animation = animation;
    animation->start();
}

void LiveSweep::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutSweep();
}

void LiveSweep::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const qreal band = bandWidth();
    const qreal centre = bandCentre();
    const QRectF rect(centre - band / 2, 0, band, height());
    const QColor color = m_color.color();
    QLinearGradient gradient(rect.left(), 0, rect.right(), 0);
    // Both edges use the same colour at zero alpha, so the band fades out without shifting hue.
    gradient.setColorAt(0, withAlphaOf(color, 0));
    gradient.setColorAt(0.5, color);
    gradient.setColorAt(1, withAlphaOf(color, 0));
    painter.fillRect(rect, gradient);
}

} // namespace zelmor
