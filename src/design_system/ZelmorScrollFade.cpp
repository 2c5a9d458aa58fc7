#include "design_system/ZelmorScrollFade.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLinearGradient>
#include <QScrollBar>

namespace zelmor {

ZelmorScrollFade::ZelmorScrollFade(QAbstractScrollArea* area, Qt::Orientation axis, qreal length)
    : QObject(area)
    , m_area(area)
    , m_viewport(area->viewport())
    , m_guard(area)
    , m_axis(axis)
    , m_length(length)
{
    QScrollBar* bar = axis == Qt::Vertical ? area->verticalScrollBar() : area->horizontalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, &ZelmorScrollFade::measure);
    connect(bar, &QScrollBar::rangeChanged, this, &ZelmorScrollFade::measure);
    area->viewport()->installEventFilter(this);
    area->installEventFilter(this);
}

ZelmorScrollEdges ZelmorScrollFade::scrollEdges(
    qreal offset, qreal contentLength, qreal containerLength, qreal leadingInset, qreal trailingInset)
{
    return ZelmorScrollEdges { (offset + leadingInset) > 1.0,
        (contentLength + trailingInset) - (offset + containerLength) > 1.0 };
}

void ZelmorScrollFade::measure()
{
    if (!m_guard)
        return;
    QScrollBar* bar = m_axis == Qt::Vertical ? m_area->verticalScrollBar() : m_area->horizontalScrollBar();
    // In scroll-bar units the content spans minimum … maximum + page step and
    // the visible part is one page step from the value.
    const qreal offset = bar->value() - bar->minimum();
    const qreal container = bar->pageStep();
    const qreal content = bar->maximum() - bar->minimum() + bar->pageStep();
    const QMargins margins = m_area->viewport()->contentsMargins();
    const qreal leading = m_axis == Qt::Vertical ? margins.top() : margins.left();
    const qreal trailing = m_axis == Qt::Vertical ? margins.bottom() : margins.right();
    const ZelmorScrollEdges edges = scrollEdges(offset, content, container, leading, trailing);
    if (edges == m_edges)
        return;
    m_edges = edges;
    ++m_edgeChanges;
    applyMask();
    emit edgesChanged(edges);
}

void ZelmorScrollFade::applyMask()
{
    if (!m_guard)
        return;
    QWidget* viewport = m_viewport;
    if (!m_edges.top && !m_edges.bottom) {
        if (m_effect)
            m_effect->setEnabled(false);
        return;
    }
    if (!m_effect) {
        m_effect = new QGraphicsOpacityEffect(viewport);
        viewport->setGraphicsEffect(m_effect);
    }
    const qreal extent = m_axis == Qt::Vertical ? viewport->height() : viewport->width();
    QLinearGradient gradient
        = m_axis == Qt::Vertical ? QLinearGradient(0, 0, 0, extent) : QLinearGradient(0, 0, extent, 0);
    const qreal band = extent > 0 ? qMin(0.5, m_length / extent) : 0.0;
    gradient.setColorAt(0.0, m_edges.top ? QColor(0, 0, 0, 0) : QColor(0, 0, 0, 255));
    gradient.setColorAt(band, QColor(0, 0, 0, 255));
    gradient.setColorAt(1.0 - band, QColor(0, 0, 0, 255));
    gradient.setColorAt(1.0, m_edges.bottom ? QColor(0, 0, 0, 0) : QColor(0, 0, 0, 255));
    m_effect->setOpacity(1.0);
    m_effect->setOpacityMask(QBrush(gradient));
    m_effect->setEnabled(true);
}

bool ZelmorScrollFade::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::Resize && type != QEvent::Show && type != QEvent::LayoutRequest)
        return QObject::eventFilter(watched, event);
    if (watched == m_viewport || watched == m_area) {
        measure();
        if (type == QEvent::Resize && watched == m_viewport)
            applyMask();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace zelmor
