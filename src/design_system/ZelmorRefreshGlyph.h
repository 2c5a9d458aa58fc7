#pragma once

#include <QBasicTimer>
#include <QWidget>

namespace zelmor {

// A circular refresh arrow that turns while work is pending: one turn every
// 0.9 s, its phase taken from the wall clock so that every spinning glyph on
// screen turns in step. With reduce motion on it stands still. Drawn in the
// colour given, in a square of `size` points; it takes no clicks (its host
// button does).
class ZelmorRefreshGlyph : public QWidget {
    Q_OBJECT
public:
    explicit ZelmorRefreshGlyph(int size = 12, QWidget* parent = nullptr);

    bool isSpinning() const { return m_spinning; }
    void setSpinning(bool spinning);
    void setColor(const QColor& color);
    // The angle drawn now, in degrees clockwise (0 while standing still).
    qreal angle() const;
    // Whether the glyph is turning on screen (spinning, shown, motion allowed).
    bool isTurning() const { return m_frames.isActive(); }

    QSize sizeHint() const override { return { m_size, m_size }; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void updateFrames();

    int m_size;
    bool m_spinning = false;
    QColor m_color;
    QBasicTimer m_frames;
};

} // namespace zelmor
