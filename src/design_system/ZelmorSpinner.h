#pragma once

#include <QBasicTimer>
#include <QWidget>

namespace zelmor {

// The small indeterminate progress spinner: twelve spokes whose brightness
// runs round. It turns only while shown.
class ZelmorSpinner : public QWidget {
    Q_OBJECT
public:
    // Size of the small spinner.
    static constexpr int smallSize = 16;

    explicit ZelmorSpinner(QWidget* parent = nullptr, int size = smallSize);

    int spinnerSize() const { return m_size; }
    // Scale about the centre (0.7 inside a compact label).
    void setScale(qreal scale);
    qreal scale() const { return m_scale; }
    int phase() const { return m_phase; }

    QSize sizeHint() const override { return QSize(m_size, m_size); }

    // Paints a spinner of the given phase into rect; used by controls that
    // draw a spinner as part of themselves.
    static void paintSpinner(QPainter* painter, const QRectF& rect, int phase, const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    QBasicTimer m_timer;
    int m_size;
    qreal m_scale = 1.0;
    int m_phase = 0;
};

} // namespace zelmor
