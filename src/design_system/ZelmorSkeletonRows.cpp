/*
 * Paints rounded bars whose rectangles are worked out afresh from the current width at each paint.
 * The size hint uses the same count, height and spacing, so the fixed vertical policy reserves the
 * room the bars need.
 */
#include "design_system/ZelmorSkeletonRows.h"

#include "design_system/ZelmorAccessibility.h"
#include "design_system/ZelmorPalette.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace zelmor {

ZelmorSkeletonRows::ZelmorSkeletonRows(int rows, qreal height, qreal spacing, QWidget* parent)
    : QWidget(parent)
    , m_rows(rows)
    , m_height(height)
    , m_spacing(spacing)
{
    installZelmorAccessibility();
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("Loading"));
}

int ZelmorSkeletonRows::barCount() const
{
    // A count of zero or below becomes one, which also keeps n - 1 from going negative in
    // sizeHint().
    return qMax(1, m_rows);
}

QList<QRectF> ZelmorSkeletonRows::barRects() const
{
    QList<QRectF> rects;
    const int n = barCount();
    for (int i = 0; i < n; ++i) {
        // Three bars in a width of 500 are 500, 500 and 220 wide; in a width of 150 all are 150.
        const qreal w = i == n - 1 ? qMin<qreal>(width(), lastBarMaxWidth) : width();
        rects.append(QRectF(0, i * (m_height + m_spacing), w, m_height));
    }
    return rects;
}

QSize ZelmorSkeletonRows::sizeHint() const
{
    const int n = barCount();
    // Three bars 10 high and 6 apart need 30 + 12 = 42.
    return QSize(int(lastBarMaxWidth), int(std::ceil(n * m_height + (n - 1) * m_spacing)));
}

QSize ZelmorSkeletonRows::minimumSizeHint() const
{
    return QSize(0, sizeHint().height());
}

void ZelmorSkeletonRows::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor fill = ZelmorPalette::hoverFill().color();
    for (const QRectF& bar : barRects()) {
        QPainterPath path;
        path.addRoundedRect(bar, cornerRadius, cornerRadius);
        p.fillPath(path, fill);
    }
}

} // namespace zelmor
