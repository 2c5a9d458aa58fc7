/*
 * Wraps a content widget and loops its opacity between a dim level and full through a graphics
 * effect. The first show event starts the loop, and after that the reduce-motion signal stops or
 * restarts it. The wrapper sizes itself from the content and always stretches the content over its
 * whole area.
 */
#include "design_system/ZelmorPendingPulse.h"

#include "design_system/ZelmorMotion.h"
#include "design_system/ZelmorPalette.h"

#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QSequentialAnimationGroup>

namespace zelmor {

ZelmorPendingPulse::ZelmorPendingPulse(QWidget* content, qreal dim, QWidget* parent)
    : QWidget(parent)
    , m_content(content)
    , m_dim(dim)
    , m_opacity(new QGraphicsOpacityEffect(this))
    , m_pulse(new QSequentialAnimationGroup(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    m_content->setParent(this);
    m_opacity->setOpacity(dim);
    m_content->setGraphicsEffect(m_opacity);

    const ZelmorAnimation& token = ZelmorMotion::pendingPulse();
    auto* up = new QPropertyAnimation(m_opacity, "opacity", m_pulse);
    up->setStartValue(dim);
    up->setEndValue(1.0);
    up->setDuration(token.durationMs);
    up->setEasingCurve(token.curve);
    auto* down = new QPropertyAnimation(m_opacity, "opacity", m_pulse);
    down->setStartValue(1.0);
    down->setEndValue(dim);
    down->setDuration(token.durationMs);
    down->setEasingCurve(token.curve);
    // Run one after the other, the halves join without a jump: with a dim of 0.35 the opacity goes
    // 0.35, 1.0, 0.35, and the next loop begins where this one ended.
    m_pulse->addAnimation(up);
    m_pulse->addAnimation(down);
    m_pulse->setLoopCount(-1);

    connect(&ZelmorAppearance::shared(), &ZelmorAppearance::reduceMotionChanged, this,
        &ZelmorPendingPulse::reduceMotionChanged);
}

bool ZelmorPendingPulse::isAnimating() const
{
    return m_pulse->state() == QAbstractAnimation::Running;
}

qreal ZelmorPendingPulse::currentOpacity() const
{
    return m_opacity->opacity();
}

void ZelmorPendingPulse::showEvent(QShowEvent* event)
{
    if (!m_pulsing)
        start();
    QWidget::showEvent(event);
}

void ZelmorPendingPulse::start()
{
    m_pulsing = true;
    // The pulse counts as started even when nothing moves, so that turning reduce motion off later
    // can begin the animation.
    if (ZelmorAppearance::shared().reduceMotion()) {
        m_opacity->setOpacity(1.0);
        return;
    }
    m_pulse->start();
}

void ZelmorPendingPulse::reduceMotionChanged(bool on)
{
    // Before the first show there is nothing to switch, because start() reads the setting itself.
    if (!m_pulsing)
        return;
    if (on) {
        m_pulse->stop();
        m_opacity->setOpacity(1.0);
    } else if (!isAnimating()) {
        m_opacity->setOpacity(m_dim);
        m_pulse->start();
    }
}

QSize ZelmorPendingPulse::sizeHint() const
{
    return m_content->sizeHint();
}

QSize ZelmorPendingPulse::minimumSizeHint() const
{
    return m_content->minimumSizeHint();
}

void ZelmorPendingPulse::resizeEvent(QResizeEvent*)
{
    m_content->setGeometry(rect());
}

} // namespace zelmor
