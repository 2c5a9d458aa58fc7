#pragma once

#include <QEasingCurve>
#include <QObject>
#include <QPointer>

class QVariantAnimation;

namespace zelmor {

// One shared animation: a curve, a duration and whether it repeats forever,
// reversing at each end.
struct ZelmorAnimation {
    QEasingCurve curve;
    int durationMs = 0;
    bool repeatsReversing = false;

    // The duration to run with: 0 while the app's reduce-motion setting is on.
    int effectiveDurationMs() const;
    // Sets curve, duration (honouring reduce motion) and repetition on an
    // animation.
    void apply(QVariantAnimation* animation) const;
};

// The theme's shared animation tokens, each built once on first use.
class ZelmorMotion {
public:
    static const ZelmorAnimation& hover();
    static const ZelmorAnimation& press();
    static const ZelmorAnimation& quick();
    static const ZelmorAnimation& activity();
    static const ZelmorAnimation& panel();
    static const ZelmorAnimation& listChange();
    static const ZelmorAnimation& pendingPulse();

    // The standard timing curves.
    static QEasingCurve easeOut();
    static QEasingCurve easeInOut();
};

// An animatable number (0 to 1 by convention) that a widget reads while it
// paints: setting a target runs towards it with a motion token, or jumps at
// once when reduce motion is on or no animation is given. The owner widget is
// repainted on every step.
class ZelmorAnimatedValue : public QObject {
    Q_OBJECT
public:
    explicit ZelmorAnimatedValue(QWidget* owner, qreal initial = 0.0);

    qreal value() const { return m_value; }
    qreal target() const { return m_target; }
    bool isRunning() const;

    void animateTo(qreal target, const ZelmorAnimation& animation);
    void setImmediately(qreal target);

signals:
    void valueChanged(qreal value);

private:
    void step(qreal value);

    QPointer<QWidget> m_owner;
    QVariantAnimation* m_animation;
    qreal m_value;
    qreal m_target;
};

// Linear blend of two colours, t = 0 gives a and t = 1 gives b.
QColor blendColors(const QColor& a, const QColor& b, qreal t);

} // namespace zelmor
