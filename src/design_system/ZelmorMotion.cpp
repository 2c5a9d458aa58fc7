/*
 * Turns shared timing tokens into running animations of a single number. animateTo copies a
 * token's curve, duration and loop count onto one reused QVariantAnimation, whose ticks come back
 * through step, which stores the number, repaints the owner and emits valueChanged. Reduce motion
 * is read when a run starts, so toggling it leaves a run in progress as it is.
 */
#include "design_system/ZelmorMotion.h"

#include "design_system/ZelmorPalette.h"

#include <QColor>
#include <QVariantAnimation>
#include <QWidget>

namespace zelmor {

int ZelmorAnimation::effectiveDurationMs() const
{
    return ZelmorAppearance::shared().reduceMotion() ? 0 : durationMs;
}

void ZelmorAnimation::apply(QVariantAnimation* animation) const
{
    animation->setEasingCurve(curve);
    animation->setDuration(effectiveDurationMs());
    // A count of -1 loops until stopped. Under reduce motion the duration is 0, so the count goes
    // back to 1 and the run can end.
    animation->setLoopCount(repeatsReversing && effectiveDurationMs() > 0 ? -1 : 1);
}

QEasingCurve ZelmorMotion::easeOut()
{
    // The standard ease-out timing: cubic Bézier (0, 0, 0.58, 1).
    QEasingCurve curve(QEasingCurve::BezierSpline);
    // The third point ends the segment; an easing spline starts at (0, 0) implicitly and has to
    // end at (1, 1).
    curve.addCubicBezierSegment(QPointF(0.0, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    return curve;
}

QEasingCurve ZelmorMotion::easeInOut()
{
    // The standard ease-in-out timing: cubic Bézier (0.42, 0, 0.58, 1).
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    return curve;
}

const ZelmorAnimation& ZelmorMotion::hover()
{
    static const ZelmorAnimation value { easeOut(), 80, false };
    return value;
}

const ZelmorAnimation& ZelmorMotion::press()
{
    static const ZelmorAnimation value { easeOut(), 80, false };
    return value;
}

const ZelmorAnimation& ZelmorMotion::quick()
{
    static const ZelmorAnimation value { easeOut(), 100, false };
    return value;
}

const ZelmorAnimation& ZelmorMotion::activity()
{
    static const ZelmorAnimation value { easeOut(), 80, false };
    return value;
}

const ZelmorAnimation& ZelmorMotion::panel()
{
    static const ZelmorAnimation value { easeOut(), 160, false };
    return value;
}

const ZelmorAnimation& ZelmorMotion::listChange()
{
    static const ZelmorAnimation value { easeOut(), 160, false };
    return value;
}

const ZelmorAnimation& ZelmorMotion::pendingPulse()
{
    static const ZelmorAnimation value { easeInOut(), 950, true };
    return value;
}

// ---------------------------------------------------------------------------

ZelmorAnimatedValue::ZelmorAnimatedValue(QWidget* owner, qreal initial)
    : QObject(owner)
    , m_owner(owner)
    , m_animation(new QVariantAnimation(this))
    , m_value(initial)
    , m_target(initial)
{
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { step(v.toReal()); });
}

bool ZelmorAnimatedValue::isRunning() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

void ZelmorAnimatedValue::animateTo(qreal target, const ZelmorAnimation& animation)
{
    // Repeating the current target does not restart a run that is already heading there.
    if (qFuzzyCompare(target, m_target) && (isRunning() || qFuzzyCompare(m_value, target)))
        return;
    m_target = target;
    m_animation->stop();
    if (animation.effectiveDurationMs() <= 0) {
        step(target);
        return;
    }
    animation.apply(m_animation);
    // Starting from the current value avoids a jump on a change of direction: at 0.4 on the way to
    // 1, a new target of 0 runs from 0.4 to 0.
    m_animation->setStartValue(m_value);
    m_animation->setEndValue(target);
    m_animation->start();
}

void ZelmorAnimatedValue::setImmediately(qreal target)
{
    m_animation->stop();
    m_target = target;
    step(target);
}

void ZelmorAnimatedValue::step(qreal value)
{
    // qFuzzyCompare is relative and of little use near zero, so both sides are shifted by 1: 0 and
    // 1e-15 then count as equal and cause no repaint.
    if (qFuzzyCompare(value + 1.0, m_value + 1.0))
        return;
    m_value = value;
    if (m_owner)
        m_owner->update();
    emit valueChanged(value);
}

QColor blendColors(const QColor& a, const QColor& b, qreal t)
{
    if (t <= 0.0)
        return a;
    if (t >= 1.0)
        return b;
    // Channels are mixed in RGB, alpha included: alphas 0.2 and 0.6 at t = 0.5 give 0.4.
    const QColor x = a.toRgb();
    const QColor y = b.toRgb();
    return QColor::fromRgbF(float(x.redF() + (y.redF() - x.redF()) * t),
        float(x.greenF() + (y.greenF() - x.greenF()) * t), float(x.blueF() + (y.blueF() - x.blueF()) * t),
        float(x.alphaF() + (y.alphaF() - x.alphaF()) * t));
}

} // namespace zelmor
