#pragma once

#include <QWidget>

namespace zelmor {

// Grey placeholder bars while a list loads: at least one bar, each full
// width except the last (at most 220 wide), hoverFill, corner radius 4.
class ZelmorSkeletonRows : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal lastBarMaxWidth = 220;
    static constexpr qreal cornerRadius = 4;

    ZelmorSkeletonRows(int rows, qreal height, qreal spacing, QWidget* parent = nullptr);

    int barCount() const;
    // The bars' rectangles for the current width.
    QList<QRectF> barRects() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_rows;
    qreal m_height;
    qreal m_spacing;
};

} // namespace zelmor
