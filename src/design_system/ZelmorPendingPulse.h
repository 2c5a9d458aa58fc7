#pragma once

#include <QWidget>

class QGraphicsOpacityEffect;
class QSequentialAnimationGroup;

namespace zelmor {

// Makes its content breathe between `dim` and full opacity (0.95 s each way,
// ease-in-out, for as long as it is shown) while something is pending. With
// reduce motion on it shows the content at full opacity without animating.
class ZelmorPendingPulse : public QWidget {
    Q_OBJECT
public:
    // The assistant passes 0.35.
    ZelmorPendingPulse(QWidget* content, qreal dim, QWidget* parent = nullptr);

    QWidget* content() const { return m_content; }
    qreal dim() const { return m_dim; }
    bool isPulsing() const { return m_pulsing; }
    bool isAnimating() const;
    qreal currentOpacity() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void start();
    void reduceMotionChanged(bool on);

    QWidget* m_content;
    qreal m_dim;
    bool m_pulsing = false;
    QGraphicsOpacityEffect* m_opacity;
    QSequentialAnimationGroup* m_pulse;
};

} // namespace zelmor
