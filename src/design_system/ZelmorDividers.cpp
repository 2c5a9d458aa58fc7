/*
 * Paints thin separator lines as plain colour fills. Each constructor fixes the line's thickness,
 * and the parent's layout decides the length of those that stretch. Colours are read from the
 * palette at every paint and not stored, so a repaint picks up the current ones.
 */
#include "design_system/ZelmorDividers.h"

#include "design_system/ZelmorAccessibility.h"
#include "design_system/ZelmorPalette.h"

#include <QPainter>

namespace zelmor {

PaneDivider::PaneDivider(QWidget* parent)
    : QWidget(parent)
{
    installZelmorAccessibility();
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedWidth(1);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
}

void PaneDivider::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // At height 100 this fills 98 rows from y = 1; below height 3 the clamp leaves nothing to
    // fill.
    p.fillRect(QRect(0, 1, 1, qMax(0, height() - 2)), ZelmorPalette::divider().color());
}

RowDivider::RowDivider(QWidget* parent)
    : QWidget(parent)
{
    installZelmorAccessibility();
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void RowDivider::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), ZelmorPalette::divider().color());
}

ChromeDivider::ChromeDivider(QWidget* parent)
    : QWidget(parent)
{
    installZelmorAccessibility();
    // Promises Qt that paintEvent covers every pixel, so Qt does not clear the area first; the
    // background fill there must stay.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ChromeDivider::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), ZelmorPalette::windowBackground().color());
    p.fillRect(rect(), ZelmorPalette::divider().color());
}

ZelmorControlSeparator::ZelmorControlSeparator(QWidget* parent)
    : QWidget(parent)
{
    installZelmorAccessibility();
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(1, 14);
}

void ZelmorControlSeparator::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), ZelmorPalette::borderStrong().color());
}

} // namespace zelmor
