/*
 * Places child items in rows, starting a new row when the next item would pass the width limit.
 * One pass, arrange, serves both measuring and placing: sizeHint runs it without a limit,
 * heightForWidth and minimumSize with a given width, and setGeometry with the real rectangle, so
 * the measured height matches the rows placed at that width.
 */
#include "design_system/ChipFlowLayout.h"

#include <QWidget>

#include <cmath>

namespace zelmor {

ChipFlowLayout::Arrangement ChipFlowLayout::arrange(const QList<QSizeF>& sizes, qreal widthLimit, qreal spacing)
{
    Arrangement result;
    qreal x = 0, y = 0, rowHeight = 0, widest = 0;
    for (const QSizeF& size : sizes) {
        // With widths 40, 40, 40, limit 100 and spacing 8, the second chip ends at 88 and stays;
        // the third would end at 136, so it starts the next row, and the widest row is 88.
        if (x > 0 && x + size.width() > widthLimit) {
            y += rowHeight + spacing;
            x = 0;
            rowHeight = 0;
        }
        result.origins.append(QPointF(x, y));
        rowHeight = std::max(rowHeight, size.height());
        widest = std::max(widest, x + size.width());
        x += size.width() + spacing;
    }
    result.size = QSizeF(widest, y + rowHeight);
    return result;
}

ChipFlowLayout::ChipFlowLayout(qreal spacing, QWidget* parent)
    : QLayout(parent)
    , m_spacing(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

ChipFlowLayout::~ChipFlowLayout()
{
    // The layout owns its items; takeAt returns null once the list is empty, which ends the loop.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void ChipFlowLayout::setChipSpacing(qreal spacing)
{
    m_spacing = spacing;
    invalidate();
}

void ChipFlowLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
}

QLayoutItem* ChipFlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    return m_items.takeAt(index);
}

QList<QSizeF> ChipFlowLayout::childSizes() const
{
    QList<QSizeF> sizes;
    // An empty item, such as a hidden widget, still gets an entry, so sizes and origins keep the
    // same indexes as m_items.
    for (QLayoutItem* item : m_items)
        sizes.append(item->isEmpty() ? QSizeF(0, 0) : QSizeF(item->sizeHint()));
    return sizes;
}

QSize ChipFlowLayout::sizeHint() const
{
    const QSizeF size = arrange(childSizes(), std::numeric_limits<qreal>::infinity(), m_spacing).size;
    return QSize(int(std::ceil(size.width())), int(std::ceil(size.height())));
}

QSize ChipFlowLayout::minimumSize() const
{
    qreal widest = 0;
    for (const QSizeF& size : childSizes())
        widest = std::max(widest, size.width());
    return QSize(int(std::ceil(widest)), heightForWidth(int(std::ceil(widest))));
}

int ChipFlowLayout::heightForWidth(int width) const
{
    return int(std::ceil(arrange(childSizes(), width, m_spacing).size.height()));
}

void ChipFlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    const QList<QSizeF> sizes = childSizes();
    const Arrangement arrangement = arrange(sizes, rect.width(), m_spacing);
    for (int i = 0; i < m_items.size(); ++i) {
        // Origins count from the flow's own corner, so the position of rect is added below.
        const QPointF origin = arrangement.origins.value(i);
        m_items[i]->setGeometry(QRect(
            QPoint(rect.x() + int(std::round(origin.x())), rect.y() + int(std::round(origin.y()))), sizes[i].toSize()));
    }
}

} // namespace zelmor
