/*
 * Lays out a row of tabs with a trailing control, and picks one of two layouts by comparing the
 * width everything needs with the strip's own width. When all fits, the control follows the last
 * tab; otherwise the row scrolls beneath a control area held at the right edge, and fades cover
 * the ends where tabs are hidden. relayout() makes the choice and sets all geometry, after
 * resizes, tab changes and layout events of the children. Scroll bar signals only update the edge
 * state that the fades read. The add and close buttons paint themselves and share the palette's
 * hover fill.
 */
#include "design_system/ZelmorPinnedTabStrip.h"

#include "design_system/ZelmorControlAccessibility.h"
#include "design_system/ZelmorFocusRing.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorPanelPainting.h"
#include "design_system/ZelmorSymbols.h"

#include <QEvent>
#include <QFocusEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>

#include <cmath>

namespace zelmor {

namespace {

// The size a widget asks for, within its own minimum and maximum.
QSize idealSize(const QWidget* widget)
{
    QSize hint = widget->sizeHint();
    // A plain widget without a layout has no valid hint, so its minimum size stands in. The
    // maximum is applied last and therefore wins over the minimum.
    if (!hint.isValid())
        hint = widget->minimumSize();
    return hint.expandedTo(widget->minimumSize()).boundedTo(widget->maximumSize());
}

// The fades at the ends of the scrolled row, painted in the strip's background
// over the tabs (the tabs dissolve into the background).
class StripFades : public QWidget {
public:
    explicit StripFades(ZelmorPinnedTabStrip* strip)
        : QWidget(strip)
        , m_strip(strip)
    {
        // The fades lie over the whole strip while it scrolls, so without this they would take the
        // clicks meant for the tabs.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QColor opaque = m_strip->metrics().background.color();
        // The same colour at zero alpha, so that only the opacity changes along the gradient.
        QColor clear = opaque;
        clear.setAlpha(0);
        const qreal fade = ZelmorPinnedTabStrip::fadeWidth;
        const ZelmorPinnedTabStrip::Edges edges = m_strip->edges();
        if (edges.leading) {
            QLinearGradient gradient(0, 0, fade, 0);
            gradient.setColorAt(0, opaque);
            gradient.setColorAt(1, clear);
            painter.fillRect(QRectF(0, 0, fade, height()), gradient);
        }
        if (edges.trailing) {
            // The trailing fade ends where the control area begins, not at the strip's edge. For
            // example, a width of 400 with a gap of 8, a reserved width of 60 and an inset of 12
            // gives 400 - 80 = 320.
            const qreal right = width()
                - (m_strip->metrics().controlGap + m_strip->reservedTrailingWidth() + m_strip->metrics().inset);
            QLinearGradient gradient(right - fade, 0, right, 0);
            gradient.setColorAt(0, clear);
            gradient.setColorAt(1, opaque);
            painter.fillRect(QRectF(right - fade, 0, fade, height()), gradient);
        }
    }

private:
    ZelmorPinnedTabStrip* m_strip;
};

// The area that holds the trailing controls; opaque while the tabs scroll
// underneath it.
class TrailingArea : public QWidget {
public:
    explicit TrailingArea(ZelmorPinnedTabStrip* strip)
        : QWidget(strip)
        , m_strip(strip)
    { }
    bool opaque = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!opaque)
            return;
        QPainter painter(this);
        painter.fillRect(rect(), m_strip->metrics().background.color());
    }

private:
    ZelmorPinnedTabStrip* m_strip;
};

} // namespace

ZelmorPinnedTabStrip::ZelmorPinnedTabStrip(Metrics metrics, QWidget* trailing, QWidget* parent)
    : QWidget(parent)
    , m_metrics(std::move(metrics))
    , m_trailing(trailing)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(int(std::lround(m_metrics.height)));

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(false);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_scroll->viewport()->setAutoFillBackground(false);
    m_row = new QWidget;
    m_row->setAutoFillBackground(false);
    m_rowLayout = new QHBoxLayout(m_row);
    m_rowLayout->setSpacing(int(std::lround(m_metrics.spacing)));
    m_rowLayout->setContentsMargins(0, 0, 0, 0);
    // relayout() sets the row's size by hand, so neither the scroll area nor this layout may
    // impose one of its own.
    m_rowLayout->setSizeConstraint(QLayout::SetNoConstraint);
    // The row was made without a parent; the scroll area takes ownership of it here.
    m_scroll->setWidget(m_row);
    m_row->setAutoFillBackground(false); // the scroll area turns it on

    m_fades = new StripFades(this);
    m_trailingArea = new TrailingArea(this);
    if (m_trailing) {
        m_trailing->setParent(m_trailingArea);
        // Lets eventFilter() lay the strip out again when the control changes its size hint or is
        // shown or hidden.
        m_trailing->installEventFilter(this);
        m_trailing->show();
    }

    QScrollBar* bar = m_scroll->horizontalScrollBar();
    // What is hidden at each end depends on the scroll position and on the range, so either change
    // has to be tracked.
    connect(bar, &QScrollBar::valueChanged, this, [this] { trackEdges(); });
    connect(bar, &QScrollBar::rangeChanged, this, [this] { trackEdges(); });
    connect(&ZelmorAppearance::shared(), &ZelmorAppearance::appearanceChanged, this, [this] {
        update();
        m_fades->update();
        m_trailingArea->update();
    });
    relayout();
}

void ZelmorPinnedTabStrip::setTabs(const QList<QWidget*>& tabs)
{
    const QList<QWidget*> old = this->tabs();
    for (QWidget* tab : old) {
        m_rowLayout->removeWidget(tab);
        // The strip gives up tabs that are not in the new list and deletes them, so callers must
        // not keep using them. Going from A, B, C to C, A deletes B and adds the other two again
        // in their new order. Deletion is deferred, so a tab whose own handler led to this call
        // lives until control is back in the event loop.
        if (!tabs.contains(tab)) {
            tab->removeEventFilter(this);
            tab->deleteLater();
        }
    }
    for (QWidget* tab : tabs) {
        m_rowLayout->addWidget(tab, 0, Qt::AlignVCenter);
        // Installing the same filter again on a kept tab only moves it, so its events are not
        // handled twice.
        tab->installEventFilter(this);
        tab->show();
    }
    relayout();
}

void ZelmorPinnedTabStrip::scrollToTab(QWidget* tab)
{
    if (!tab || !tabs().contains(tab))
        return;
    // Pending layout work is finished first, because the tab's position and the scroll range are
    // read below.
    m_rowLayout->activate();
    relayout();
    if (!m_scrolling)
        return;
    // Centres the tab in the part left of the control area, not in the whole viewport. A tab at
    // 500, 100 wide, with 320 free gives 500 + 50 - 160 = 390; the scroll bar clamps values beyond
    // its range.
    const int free = int(std::lround(trailingAreaLeft()));
    m_scroll->horizontalScrollBar()->setValue(tab->x() + tab->width() / 2 - free / 2);
}

void ZelmorPinnedTabStrip::ensureTabVisible(QWidget* tab)
{
    if (!tab || !tabs().contains(tab))
        return;
    m_rowLayout->activate();
    relayout();
    if (!m_scrolling)
        return;
    QScrollBar* bar = m_scroll->horizontalScrollBar();
    const int free = int(std::lround(trailingAreaLeft()));
    const int fade = int(std::lround(fadeWidth));
    int value = bar->value();
    // Scrolls by the least amount that brings the tab clear of the fade as well. With 320 free, a
    // fade of 20 and the bar at 0, a tab at 350 that is 80 wide ends at 450 including the fade, so
    // the value becomes 130.
    if (tab->x() + tab->width() + fade - value > free)
        value = tab->x() + tab->width() + fade - free;
    // Checked second so that the start of the tab wins when it is too wide for the free space. A
    // first tab may give a negative value, which the scroll bar clamps.
    if (tab->x() - fade < value)
        value = tab->x() - fade;
    bar->setValue(value);
}

QList<QWidget*> ZelmorPinnedTabStrip::tabs() const
{
    // The row layout is the only record of the tabs and their order, so the list is built from it
    // on each call.
    QList<QWidget*> result;
    for (int i = 0; i < m_rowLayout->count(); ++i) {
        if (QWidget* widget = m_rowLayout->itemAt(i)->widget())
            result.append(widget);
    }
    return result;
}

// The width at which everything fits without scrolling. It uses ideal sizes and not current
// geometry, so the result does not depend on which layout is active. For example, an inset of 12,
// tabs of 100 and 80, a spacing of 4 and a control of 60 give 12 + 184 + 60 + 12, plus 4 before
// the control: 272.
qreal ZelmorPinnedTabStrip::fittingWidth() const
{
    const QList<QWidget*> list = tabs();
    qreal tabsWidth = 0;
    for (QWidget* tab : list)
        tabsWidth += idealSize(tab).width();
    if (list.size() > 1)
        tabsWidth += m_metrics.spacing * (list.size() - 1);
    const qreal trailingWidth = m_trailing ? idealSize(m_trailing).width() : 0;
    qreal width = m_metrics.inset + tabsWidth + trailingWidth + m_metrics.inset;
    if (!list.isEmpty() && m_trailing)
        width += m_metrics.spacing;
    return width;
}

qreal ZelmorPinnedTabStrip::trailingAreaLeft() const
{
    // Current only after relayout(). In the scrolling layout the area includes the gap before the
    // control, so this is also the width left free for tabs.
    return m_trailingArea->x();
}

// An end counts as hiding content only beyond one pixel, which absorbs rounding. With content of
// 600 in a view of 400, offset 0 gives only the trailing edge, offset 100 gives both, and offset
// 200 gives only the leading one.
ZelmorPinnedTabStrip::Edges ZelmorPinnedTabStrip::computeEdges(
    qreal offset, qreal leadingInset, qreal contentWidth, qreal trailingInset, qreal visibleWidth)
{
    Edges edges;
    edges.leading = offset + leadingInset > 1;
    edges.trailing = (contentWidth + trailingInset) - (visibleWidth + offset) > 1;
    return edges;
}

void ZelmorPinnedTabStrip::trackEdges()
{
    if (!m_scrolling)
        return;
    // The row's width includes the right margin kept for the control area, so the trailing fade
    // goes away only once the last tab has come out from under that area.
    const Edges edges
        = computeEdges(m_scroll->horizontalScrollBar()->value(), 0, m_row->width(), 0, m_scroll->viewport()->width());
    if (edges != m_edges) {
        m_edges = edges;
        m_fades->update();
    }
}

void ZelmorPinnedTabStrip::measureTrailing()
{
    if (!m_trailing)
        return;
    const qreal width = m_trailing->width();
    // A width of zero is ignored, so the last real measurement stays.
    if (width > 0 && (!m_measuredTrailingWidth || *m_measuredTrailingWidth != width))
        m_measuredTrailingWidth = width;
}

void ZelmorPinnedTabStrip::relayout()
{
    // A call that arrives while the geometry is being set returns at once, so the running pass
    // finishes with one consistent set of sizes.
    if (m_inLayout)
        return;
    m_inLayout = true;
    const int h = height();
    const int inset = int(std::lround(m_metrics.inset));
    const QSize trailingSize = m_trailing ? idealSize(m_trailing) : QSize(0, 0);
    const QList<QWidget*> list = tabs();

    // Decided before any geometry changes. An exact fit does not scroll: 272 needed in a strip 272
    // wide keeps the plain layout.
    m_scrolling = fittingWidth() > width();
    if (m_trailing) {
        // The control is resized before it is measured, since measureTrailing() reads its actual
        // width.
        m_trailing->resize(trailingSize.width(), trailingSize.height());
        measureTrailing();
    }

    if (!m_scrolling) {
        m_rowLayout->setContentsMargins(inset, 0, 0, 0);
        // Read after the margins are set, because the hint includes them. With an inset of 12 and
        // tabs of 100 and 80 spaced by 4 the row is 196 wide, so the control starts at 200.
        const int rowWidth = m_rowLayout->sizeHint().width();
        m_row->resize(rowWidth, h);
        m_scroll->setGeometry(0, 0, rowWidth, h);
        // Undoes any offset left from the scrolling layout, which would otherwise cut off the
        // first tabs.
        m_scroll->horizontalScrollBar()->setValue(0);
        int x = rowWidth + (list.isEmpty() ? 0 : int(std::lround(m_metrics.spacing)));
        // Without tabs there is no spacing to add, and the control starts at the inset.
        if (list.isEmpty())
            x = inset;
        m_trailingArea->setGeometry(x, 0, trailingSize.width(), h);
        static_cast<TrailingArea*>(m_trailingArea)->opaque = false;
        if (m_trailing)
            m_trailing->move(0, (h - trailingSize.height()) / 2);
        m_fades->hide();
    } else {
        const int gap = int(std::lround(m_metrics.controlGap));
        const int reserved = int(std::lround(reservedTrailingWidth()));
        // The right margin lets the last tab scroll clear of the control area. With an inset of
        // 12, a gap of 8 and 60 reserved it is 92, while the area for a control of 60 takes 80, so
        // the tab comes to rest 12 before it.
        m_rowLayout->setContentsMargins(inset, 0, inset + gap + reserved + inset, 0);
        const int rowWidth = m_rowLayout->sizeHint().width();
        m_row->resize(rowWidth, h);
        m_scroll->setGeometry(0, 0, width(), h);
        const int areaWidth = gap + trailingSize.width() + inset;
        m_trailingArea->setGeometry(width() - areaWidth, 0, areaWidth, h);
        static_cast<TrailingArea*>(m_trailingArea)->opaque = true;
        if (m_trailing)
            m_trailing->move(gap, (h - trailingSize.height()) / 2);
        m_fades->setGeometry(0, 0, width(), h);
        m_fades->show();
        // The stacking order matters: fades above the tabs, then the control area above the fades.
        m_fades->raise();
    }
    m_trailingArea->raise();
    m_trailingArea->update();
    m_inLayout = false;
    // The scroll bar may have signalled halfway through, so the edges are worked out again from
    // the final geometry.
    trackEdges();
    update();
}

QSize ZelmorPinnedTabStrip::sizeHint() const
{
    return QSize(int(std::ceil(fittingWidth())), int(std::lround(m_metrics.height)));
}

QSize ZelmorPinnedTabStrip::minimumSizeHint() const
{
    // Leaves out the tabs, since they can scroll; only the control with its gap and both insets
    // has to fit.
    const qreal trailing = m_trailing ? idealSize(m_trailing).width() : 0;
    return QSize(
        int(std::ceil(m_metrics.inset * 2 + m_metrics.controlGap + trailing)), int(std::lround(m_metrics.height)));
}

void ZelmorPinnedTabStrip::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void ZelmorPinnedTabStrip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_metrics.background.color());
}

bool ZelmorPinnedTabStrip::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn && showsFocusRing(static_cast<QFocusEvent*>(event)->reason())) {
        // Focus the keyboard moved onto a tab out of sight is brought into
        // view with it; a tab chosen with the pointer leaves the strip where
        // it is.
        auto* tab = qobject_cast<QWidget*>(watched);
        if (tab && tabs().contains(tab))
            ensureTabVisible(tab);
    }
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show || event->type() == QEvent::Hide) {
        // Queued because a filter runs before the widget has handled the event itself; the layout
        // then sees the widget's new state.
        if (watched == m_trailing || tabs().contains(qobject_cast<QWidget*>(watched)))
            QMetaObject::invokeMethod(
                this, [this] { relayout(); }, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// Add button

ZelmorTabStripAddButton::ZelmorTabStripAddButton(const QString& help, bool isEnabled, QWidget* parent)
    : QAbstractButton(parent)
{
    setFixedSize(28, 28);
    // The tooltip is escaped against being read as markup, while the accessible name takes the
    // text as it is.
    setToolTip(plainToolTip(help));
    setAccessibleName(help);
    setEnabled(isEnabled);
    // Reached with the Tab key, but a click does not move the focus here.
    setFocusPolicy(Qt::TabFocus);
    connect(&ZelmorAppearance::shared(), &ZelmorAppearance::appearanceChanged, this, [this] { update(); });
    ZelmorFocusRing::attach(this, 6);
}

QColor ZelmorTabStripAddButton::foreground() const
{
    return isEnabled() ? ZelmorPalette::textSecondary().color() : ZelmorPalette::textTertiary().color();
}

void ZelmorTabStripAddButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 6, 6);
    painter.fillPath(shape, ZelmorPalette::hoverFill().color());
    paintSymbolCentred(
        painter, QRectF(rect()), QStringLiteral("plus"), 11, foreground(), int(ZelmorSymbols::Weight::semibold));
}

// ---------------------------------------------------------------------------
// Close button

ZelmorTabCloseButton::ZelmorTabCloseButton(const QString& label, bool visible, qreal width, QWidget* parent)
    : QAbstractButton(parent)
    , m_label(label)
    , m_shown(visible)
    , m_width(width)
    , m_shadow(new QGraphicsDropShadowEffect(this))
{
    installZelmorControlAccessibility();
    setFixedSize(int(std::lround(width)), 28);
    m_shadow->setBlurRadius(7);
    // Shifted left only, so the shadow softens the side where the button meets the tab's content.
    m_shadow->setOffset(-5, 0);
    setGraphicsEffect(m_shadow);
    connect(&ZelmorAppearance::shared(), &ZelmorAppearance::appearanceChanged, this, [this] { refresh(); });
    refresh();
    ZelmorFocusRing::attach(this, 0);
}

QSize ZelmorTabCloseButton::sizeHint() const
{
    return QSize(int(std::lround(m_width)), 28);
}

void ZelmorTabCloseButton::setShown(bool shown)
{
    if (m_shown == shown)
        return;
    m_shown = shown;
    refresh();
}

// Applies the shown state and the current colours together. A button that is not shown is never
// hidden as a widget, so it keeps its place in the layout; instead its shadow, mouse input, tab
// focus, accessible name and tooltip are all turned off here. Any change of the shown state has to
// go through this method.
void ZelmorTabCloseButton::refresh()
{
    m_shadow->setColor(ZelmorPalette::hoverFill().color());
    m_shadow->setEnabled(m_shown);
    setAttribute(Qt::WA_TransparentForMouseEvents, !m_shown);
    setFocusPolicy(m_shown ? Qt::TabFocus : Qt::NoFocus);
    setAccessibleName(m_shown ? m_label : QString());
    setToolTip(m_shown ? plainToolTip(m_label) : QString());
    update();
}

bool ZelmorTabCloseButton::hitButton(const QPoint& pos) const
{
    // The mouse attribute only affects delivery by position, so this also refuses presses sent to
    // the button directly.
    return m_shown && QAbstractButton::hitButton(pos);
}

void ZelmorTabCloseButton::paintEvent(QPaintEvent*)
{
    if (!m_shown)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), ZelmorPalette::hoverFill().color());
    paintSymbolCentred(painter, QRectF(rect()), QStringLiteral("xmark"), 9, ZelmorPalette::textPrimary().color(),
        int(ZelmorSymbols::Weight::semibold));
}

} // namespace zelmor
