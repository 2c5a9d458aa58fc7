/*
 * Watches a scroll area and softens each end that has more content beyond it. Scroll bar signals
 * and filtered events lead to measure(), which turns geometry() into two flags through
 * scrollEdges() and, only when they differ from m_edges, stores them, calls applyMask() and emits
 * edgesChanged. applyMask() then either places and shows two painted bands or sets a gradient
 * opacity mask on the viewport.
 */
#include "design_system/ZelmorScrollFade.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTreeView>

namespace zelmor {

// The area is also the QObject parent, so it deletes the fade. Nothing is measured here: both
// edges start false until a scroll bar signal or a watched event calls measure().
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
    // The widget is looked up once, so a QScrollArea needs its widget set before the fade is made
    // for its moves and resizes to be watched.
    if (auto* scroll = qobject_cast<QScrollArea*>(area); scroll && scroll->widget()) {
        m_scrolledWidget = scroll->widget();
        m_scrolledWidget->installEventFilter(this);
    }
}

ZelmorScrollFade::ZelmorScrollFade(
    QAbstractScrollArea* area, Qt::Orientation axis, qreal length, ZelmorColor background)
    : ZelmorScrollFade(area, axis, length)
{
    m_band = true;
    // Children of the area, not of the viewport: an item view scrolls its
    // viewport's children along with its rows.
    m_leadingBand = new ZelmorScrollFadeBand(area, axis, true, background);
    m_trailingBand = new ZelmorScrollFadeBand(area, axis, false, background);
    m_leadingBand->hide();
    m_trailingBand->hide();
    // The bands cache their gradient but compare its colour when painting, so an update is enough
    // to redraw it for the new appearance.
    connect(&ZelmorAppearance::shared(), &ZelmorAppearance::appearanceChanged, this, [this] {
        for (QWidget* band : { m_leadingBand.data(), m_trailingBand.data() }) {
            if (band)
                band->update();
        }
    });
    placeBands();
}

// With content 500, container 200 and no insets, offset 0 gives top false and bottom true (300
// left); offset 299.5 gives top true and bottom false, as only 0.5 is left.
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
    const Geometry measured = geometry();
    const QMargins margins = m_area->viewport()->contentsMargins();
    const qreal leading = m_axis == Qt::Vertical ? margins.top() : margins.left();
    const qreal trailing = m_axis == Qt::Vertical ? margins.bottom() : margins.right();
    const ZelmorScrollEdges edges
        = scrollEdges(measured.offset, measured.content, measured.container, leading, trailing);
    if (edges == m_edges)
        return;
    // Stored before applyMask(), which reads m_edges, and before the signal, so that slots calling
    // edges() get the new value.
    m_edges = edges;
    ++m_edgeChanges;
    applyMask();
    emit edgesChanged(edges);
}

ZelmorScrollFade::Geometry ZelmorScrollFade::geometry() const
{
    Geometry g;
    if (!m_guard)
        return g;
    const bool vertical = m_axis == Qt::Vertical;
    const QWidget* viewport = m_area->viewport();
    g.container = vertical ? viewport->height() : viewport->width();

    // A scroll area moves its widget inside the viewport: read it directly.
    if (auto* scroll = qobject_cast<QScrollArea*>(m_area); scroll && scroll->widget()) {
        const QWidget* content = scroll->widget();
        g.offset = vertical ? -content->y() : -content->x();
        g.content = vertical ? content->height() : content->width();
        return g;
    }

    // An item view may scroll by items: measure its first and last rows (or
    // columns) where they are drawn.
    if (auto* view = qobject_cast<QAbstractItemView*>(m_area); view && view->model()) {
        const QAbstractItemModel* model = view->model();
        const QModelIndex root = view->rootIndex();
        const int count = vertical ? model->rowCount(root) : model->columnCount(root);
        if (count == 0) {
            g.content = 0;
            return g;
        }
        const QModelIndex first = model->index(0, 0, root);
        QModelIndex last = vertical ? model->index(count - 1, 0, root) : model->index(0, count - 1, root);
        if (auto* tree = qobject_cast<QTreeView*>(view); tree && vertical) {
            // An expanded last row is followed by its children, so the lowest row is found by
            // going down through the last child of each expanded level.
            while (tree->isExpanded(last) && model->rowCount(last) > 0)
                last = model->index(model->rowCount(last) - 1, 0, last);
        }
        const QRect head = view->visualRect(first);
        const QRect tail = view->visualRect(last);
        // An invalid rectangle, such as that of a hidden row, gives no position, so the scroll bar
        // estimate below is used instead.
        if (head.isValid() && tail.isValid()) {
            // With head.top() at -40 and tail.bottom() at 359, the offset is 40 and the content
            // 359 + 1 + 40 = 400. The 1 is needed because bottom() and right() of a QRect are
            // inclusive.
            g.offset = vertical ? -head.top() : -head.left();
            g.content = vertical ? tail.bottom() + 1 - head.top() : tail.right() + 1 - head.left();
            return g;
        }
    }

    // Anything else: scroll bar steps converted to points, one page step
    // being the viewport's extent.
    const QScrollBar* bar = vertical ? m_area->verticalScrollBar() : m_area->horizontalScrollBar();
    // With a viewport of 200 and a page step of 10, one step is 20 points: value 3 in the range 0
    // to 15 gives offset 60 and content (15 + 10) * 20 = 500. The fallback of 1.0 avoids dividing
    // by zero.
    const qreal pointsPerStep = bar->pageStep() > 0 ? g.container / bar->pageStep() : 1.0;
    g.offset = (bar->value() - bar->minimum()) * pointsPerStep;
    g.content = (bar->maximum() - bar->minimum() + bar->pageStep()) * pointsPerStep;
    return g;
}

// Works from the viewport's rectangle in the area's coordinates, as the bands are the area's
// children. On a horizontal axis the edges' top and bottom mean left and right.
void ZelmorScrollFade::placeBands()
{
    if (!m_guard || !m_leadingBand || !m_trailingBand)
        return;
    const QRect port = m_viewport->geometry();
    const bool vertical = m_axis == Qt::Vertical;
    const int extent = vertical ? port.height() : port.width();
    // As the mask: never more than half the viewport per end.
    const int band = qMax(0, qMin(qRound(m_length), extent / 2));
    if (vertical) {
        m_leadingBand->setGeometry(port.left(), port.top(), port.width(), band);
        m_trailingBand->setGeometry(port.left(), port.bottom() + 1 - band, port.width(), band);
    } else {
        m_leadingBand->setGeometry(port.left(), port.top(), band, port.height());
        m_trailingBand->setGeometry(port.right() + 1 - band, port.top(), band, port.height());
    }
    const bool any = band > 0;
    m_leadingBand->setVisible(any && m_edges.top);
    m_trailingBand->setVisible(any && m_edges.bottom);
    // Above the viewport, whatever was added to the area since.
    m_leadingBand->raise();
    m_trailingBand->raise();
}

void ZelmorScrollFade::applyMask()
{
    if (!m_guard)
        return;
    if (m_band) {
        placeBands();
        return;
    }
    QWidget* viewport = m_viewport;
    // The effect is switched off rather than removed, so the viewport paints directly until an end
    // fades again and the same object is reused.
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
    // Gradient stops are fractions of the extent: length 24 in 200 points gives 0.12, so the inner
    // stops lie at 0.12 and 0.88. The cap of 0.5 keeps them from crossing. Only alpha counts in
    // the mask, so an end without more content gets an opaque stop.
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
    // Inside a QScrollArea, a move of the inner widget is the scrolling itself, and a resize
    // changes the content length.
    if (m_scrolledWidget && watched == m_scrolledWidget.data()) {
        if (type == QEvent::Resize || type == QEvent::Move)
            measure();
        return QObject::eventFilter(watched, event);
    }
    // A move matters only for bands, which must follow the viewport within the area; a mask
    // belongs to the viewport and moves with it.
    if (type != QEvent::Resize && type != QEvent::Show && type != QEvent::LayoutRequest
        && !(type == QEvent::Move && m_band))
        return QObject::eventFilter(watched, event);
    if (watched == m_viewport || watched == m_area) {
        measure();
        // measure() stops early when the edges stay the same, but band positions and gradient
        // stops still depend on the new size.
        if ((type == QEvent::Resize || type == QEvent::Move) && watched == m_viewport)
            applyMask();
    }
    return QObject::eventFilter(watched, event);
}

// ---- painted band --------------------------------------------------------------------------

ZelmorScrollFadeBand::ZelmorScrollFadeBand(QWidget* parent, Qt::Orientation axis, bool leading, ZelmorColor background)
    : QWidget(parent)
    , m_axis(axis)
    , m_leading(leading)
    , m_background(std::move(background))
{
    setObjectName(leading ? QStringLiteral("scrollFadeLeading") : QStringLiteral("scrollFadeTrailing"));
    // Clicks go through to the content below, and without a system background that content shows
    // through the clear part of the gradient.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
}

void ZelmorScrollFadeBand::paintEvent(QPaintEvent*)
{
    if (width() <= 0 || height() <= 0)
        return;
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    const QColor solid = m_background.color();
    // The image is reused while pixel size, scale and colour all match. A 200 x 24 band at ratio 2
    // needs 400 x 48 pixels.
    if (m_cache.size() != pixels || m_cache.devicePixelRatio() != ratio || m_cachedColour != solid) {
        m_cache = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        m_cache.setDevicePixelRatio(ratio);
        m_cache.fill(Qt::transparent);
        QColor clear = solid;
        clear.setAlpha(0);
        const bool vertical = m_axis == Qt::Vertical;
        QLinearGradient gradient = vertical ? QLinearGradient(0, 0, 0, height()) : QLinearGradient(0, 0, width(), 0);
        gradient.setColorAt(0.0, m_leading ? solid : clear);
        gradient.setColorAt(1.0, m_leading ? clear : solid);
        QPainter image(&m_cache);
        image.fillRect(QRectF(0, 0, width(), height()), gradient);
        m_cachedColour = solid;
        ++m_renders;
    }
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), m_cache);
}

} // namespace zelmor
