/*
 * Divides the inspector's height between a tab area and a terminal section, and lets the user move
 * the border. The handle holds no current height of its own: it reads and writes it through two
 * callbacks into InspectorTerminalSplit, whose setters keep the value, save it if there is a
 * defaults store and call relayout. relayout derives the displayed height from the chosen one and
 * the room there is, and gives the handle its new range. The chosen height itself is left alone,
 * so a small window does not shrink it for good.
 */
#include "features/terminals/ui/InspectorTerminalSplit.h"

#include "core/DefaultsStore.h"
#include "design_system/ZelmorPalette.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace zelmor {

InspectorSplitHandle::InspectorSplitHandle(std::function<double()> height, std::function<void(double)> setHeight,
    double lower, double upper, double ideal, QWidget* parent)
    : QWidget(parent)
    , m_height(std::move(height))
    , m_setHeight(std::move(setHeight))
    , m_lower(lower)
    , m_upper(std::max(lower, upper))
    , m_ideal(ideal)
{
    setFixedHeight(hitHeight);
    setCursor(Qt::SizeVerCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Terminal section divider"));
    setAccessibleDescription(QStringLiteral("Drag to resize the terminal section"));
}

void InspectorSplitHandle::setRange(double lower, double upper)
{
    m_lower = lower;
    m_upper = std::max(lower, upper);
}

double InspectorSplitHandle::clampedHeight() const
{
    return std::min(std::max(m_height(), m_lower), m_upper);
}

void InspectorSplitHandle::increment()
{
    m_setHeight(std::min(m_upper, clampedHeight() + step));
}

void InspectorSplitHandle::decrement()
{
    // Steps start from the clamped height: with 500 stored and a range of 140 to 300, one step
    // down gives 276, not 476.
    m_setHeight(std::max(m_lower, clampedHeight() - step));
}

void InspectorSplitHandle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const bool dark = ZelmorAppearance::shared().isDark();
    QColor line = dark ? QColor(0xE0, 0xE5, 0xED) : QColor(0x17, 0x20, 0x2A);
    line.setAlphaF(0.06);
    painter.fillRect(QRectF(0, height() / 2.0 - 0.5, width(), 1), line);
    if (hasFocus()) {
        QColor ring = ZelmorPalette::accent().color();
        painter.fillRect(QRectF(0, height() / 2.0 - 1, width(), 2), ring);
    }
}

void InspectorSplitHandle::mousePressEvent(QMouseEvent* event)
{
    // Global coordinates are needed because the handle itself moves during the drag, which would
    // shift local ones.
    m_pressY = event->globalPosition().y();
    m_dragBase.reset();
}

void InspectorSplitHandle::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    const double translation = event->globalPosition().y() - m_pressY;
    if (!m_dragBase) {
        // Movement under one pixel does not start a drag, so a plain click writes no height. Once
        // started, the base stays fixed and the whole distance from the press counts: base 320 and
        // 50 pixels up is 320 - (-50) = 370, then clamped.
        if (std::abs(translation) < 1)
            return;
        m_dragBase = clampedHeight();
    }
    m_setHeight(std::min(std::max(*m_dragBase - translation, m_lower), m_upper));
}

void InspectorSplitHandle::mouseReleaseEvent(QMouseEvent*)
{
    m_dragBase.reset();
}

void InspectorSplitHandle::mouseDoubleClickEvent(QMouseEvent*)
{
    // The ideal is passed on unclamped; displayedHeight limits it at layout time.
    m_setHeight(m_ideal);
}

void InspectorSplitHandle::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Up)
        increment();
    else if (event->key() == Qt::Key_Down)
        decrement();
    else
        QWidget::keyPressEvent(event);
}

InspectorTerminalSplit::InspectorTerminalSplit(QWidget* tabArea,
    std::function<QWidget*(std::function<bool()> collapsed, std::function<void(bool)> setCollapsed)> section,
    DefaultsStore* defaults, QWidget* parent)
    : QWidget(parent)
    , m_defaults(defaults)
    , m_tabArea(tabArea)
{
    if (m_defaults) {
        bool ok = false;
        const double stored = m_defaults->value(heightKey).toDouble(&ok);
        // A missing or unreadable value leaves the default of idealHeight.
        if (ok)
            m_terminalHeight = stored;
        m_collapsed = m_defaults->value(collapsedKey).toBool();
    }
    m_tabArea->setParent(this);
    m_divider = new QWidget(this);
    m_divider->setFixedHeight(1);
    m_divider->setAutoFillBackground(true);
    m_handle = new InspectorSplitHandle([this] { return m_terminalHeight; },
        [this](double height) { setTerminalHeight(height); }, minimumHeight, minimumHeight, idealHeight, this);
    m_section = section([this] { return m_collapsed; }, [this](bool collapsed) { setCollapsed(collapsed); });
    m_section->setParent(this);
    m_handle->raise();
    // relayout uses the four child widgets without null checks, so it must wait until the section
    // exists.
    relayout();
}

void InspectorTerminalSplit::setTerminalHeight(double height)
{
    m_terminalHeight = height;
    if (m_defaults)
        m_defaults->setValue(heightKey, height);
    relayout();
}

void InspectorTerminalSplit::setCollapsed(bool collapsed)
{
    if (m_collapsed == collapsed)
        return;
    m_collapsed = collapsed;
    if (m_defaults)
        m_defaults->setValue(collapsedKey, collapsed);
    relayout();
}

double InspectorTerminalSplit::displayedHeight(double available) const
{
    // The tab area is granted 200 first: a body of 600 caps the section at 400, while one of 300
    // leaves 100 and falls back to the minimum of 140.
    const double maximum = std::max(minimumHeight, available - tabPaneRoom);
    return std::min(maximum, std::max(m_terminalHeight, minimumHeight));
}

void InspectorTerminalSplit::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void InspectorTerminalSplit::relayout()
{
    const double available = height();
    const double displayed = displayedHeight(available);
    m_handle->setRange(minimumHeight, std::max(minimumHeight, available - tabPaneRoom));
    const int frame = int(m_collapsed ? collapsedHeight : displayed);
    // The row at top belongs to the divider: a body of 600 with a section of 320 gives 600 - 320 -
    // 1 = 279. The handle then starts at 275, so the line in its middle falls on 279.
    const int top = std::max(0, height() - frame - 1);
    m_tabArea->setGeometry(0, 0, width(), top);
    m_divider->setGeometry(0, top, width(), 1);
    m_divider->setVisible(m_collapsed);
    m_handle->setVisible(!m_collapsed);
    m_handle->setGeometry(0, top - InspectorSplitHandle::hitHeight / 2, width(), InspectorSplitHandle::hitHeight);
    // A collapsed section keeps its full layout and shows only its top.
    m_section->setGeometry(0, top + 1, width(), int(displayed));
    m_handle->raise();
}

} // namespace zelmor
