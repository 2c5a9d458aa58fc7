/*
 * Turns pointer drags, key presses and values set by assistive technologies into pane widths. The
 * handle paints the thin line and does the arithmetic, while a wider grip, a sibling under the
 * same parent, receives the input and calls dragTo, endDrag or resetToIdeal. The width itself
 * lives outside: m_read fetches it and m_write stores it, so the handle keeps only the base of a
 * drag in progress. Since the grip is no child of the handle, the handle has to place, show, hide
 * and delete it itself.
 */
#include "features/workspace/ui/PaneResizeHandle.h"

#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorText.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <mutex>

namespace zelmor {

namespace {

// The transparent strip that takes the pointer and the keyboard focus.
class PaneGrip : public QWidget {
public:
    PaneGrip(PaneResizeHandle* handle, QWidget* parent)
        : QWidget(parent)
        , m_handle(handle)
    {
        setCursor(Qt::SplitHCursor);
        setFocusPolicy(Qt::TabFocus);
        setAccessibleName(QStringLiteral("Pane divider"));
        setAccessibleDescription(QStringLiteral("Drag to resize; double-click to reset"));
        setToolTip(QStringLiteral("Drag to resize; double-click to reset"));
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        // Global, because the grip moves with the pane it resizes and a position within it would
        // shift under a still pointer.
        m_startX = event->globalPosition().x();
        m_dragging = true;
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (!m_dragging || !m_handle)
            return;
        const double dx = event->globalPosition().x() - m_startX;
        // Until a drag has a base, moves under 1 point are ignored, so a plain click writes
        // nothing. Once it has one, every move counts, including one back to 0.
        if (!m_handle->dragBase() && std::abs(dx) < 1)
            return;
        m_handle->dragTo(dx);
    }
    void mouseReleaseEvent(QMouseEvent*) override
    {
        m_dragging = false;
        if (m_handle)
            m_handle->endDrag();
    }
    void mouseDoubleClickEvent(QMouseEvent*) override
    {
        // m_dragging stays false here, so moving before the second release does not start a drag.
        if (m_handle)
            m_handle->resetToIdeal();
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        if (!m_handle) {
            QWidget::keyPressEvent(event);
            return;
        }
        switch (event->key()) {
        case Qt::Key_Left:
            // A whole drag in one step; ending it makes the next press start from the new width.
            // With GrowsFrom::leading, Left widens the pane: 300 becomes 310, if the range allows
            // it.
            m_handle->dragTo(-PaneResizeHandle::keyboardStep);
            m_handle->endDrag();
            return;
        case Qt::Key_Right:
            m_handle->dragTo(PaneResizeHandle::keyboardStep);
            m_handle->endDrag();
            return;
        case Qt::Key_Home:
            m_handle->resetToIdeal();
            return;
        default:
            QWidget::keyPressEvent(event);
        }
    }
    void focusInEvent(QFocusEvent* event) override
    {
        m_ringShown = isKeyboardFocusReason(event->reason());
        QWidget::focusInEvent(event);
        update();
    }
    void focusOutEvent(QFocusEvent* event) override
    {
        m_ringShown = false;
        QWidget::focusOutEvent(event);
        update();
    }
    // Reached from the keyboard, the divider shows a short grip in the
    // accent colour across its middle, not a line down the whole window.
    void paintEvent(QPaintEvent*) override
    {
        if (!hasFocus() || !m_ringShown)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal length = std::min<qreal>(gripLength, height());
        const QRectF grip(width() / 2.0 - 2, (height() - length) / 2.0, 4, length);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ZelmorPalette::accent().color());
        painter.drawRoundedRect(grip, 2, 2);
    }

private:
    static constexpr qreal gripLength = 36;

    QPointer<PaneResizeHandle> m_handle;
    double m_startX = 0;
    bool m_dragging = false;
    bool m_ringShown = false;

    friend class PaneGripAccessible;
};

// The grip as assistive technologies see it: a divider whose value is the
// pane's width, adjustable within its range.
class PaneGripAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit PaneGripAccessible(PaneGrip* grip)
        : QAccessibleWidget(grip, QAccessible::Separator)
    { }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast matters: the value interface is a second base class at its own address, so a
        // plain this passed through void* would be misread.
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QVariant currentValue() const override
    {
        const PaneResizeHandle* handle = this->handle();
        return handle ? QVariant(handle->currentWidth()) : QVariant();
    }
    void setCurrentValue(const QVariant& value) override
    {
        if (PaneResizeHandle* handle = this->handle())
            handle->setWidth(value.toDouble());
    }
    QVariant maximumValue() const override
    {
        const PaneResizeHandle* handle = this->handle();
        return handle ? QVariant(handle->range().upper) : QVariant();
    }
    QVariant minimumValue() const override
    {
        const PaneResizeHandle* handle = this->handle();
        return handle ? QVariant(handle->range().lower) : QVariant();
    }
    QVariant minimumStepSize() const override { return PaneResizeHandle::keyboardStep; }

private:
    // Null once the handle is gone; the callers then report an empty value or do nothing.
    PaneResizeHandle* handle() const { return static_cast<PaneGrip*>(widget())->m_handle; }
};

QAccessibleInterface* paneGripAccessibleFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("zelmor::PaneResizeHandle")) {
        // The drawn line: the grip beside it is what a user adjusts.
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Separator);
    }
    if (object && object->isWidgetType()) {
        // PaneGrip declares no meta-object of its own, so its class name reads as QWidget and only
        // a dynamic cast tells it apart.
        if (auto* grip = dynamic_cast<PaneGrip*>(object))
            return new PaneGripAccessible(grip);
    }
    // Null leaves the object to Qt's other factories.
    return nullptr;
}

} // namespace

PaneResizeHandle::PaneResizeHandle(std::function<double()> read, std::function<void(double)> write, Range range,
    double ideal, GrowsFrom grows, QWidget* parent)
    : QWidget(parent)
    , m_read(std::move(read))
    , m_write(std::move(write))
    , m_range(range)
    , m_ideal(ideal)
    , m_grows(grows)
{
    setFixedWidth(1);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    // The factory list is shared by the whole process, so one installation serves every handle.
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(paneGripAccessibleFactory); });
    m_grip = new PaneGrip(this, parent);
    connect(&ZelmorAppearance::shared(), &ZelmorAppearance::appearanceChanged, this, [this] { update(); });
}

PaneResizeHandle::~PaneResizeHandle()
{
    // The parent may have deleted the grip first; the QPointer is null then and the delete does
    // nothing.
    delete m_grip;
}

double PaneResizeHandle::dragWidth(double base, double dx, GrowsFrom grows, Range range)
{
    // From a base of 260, a dx of 30 gives 290 for trailing and 230 for leading. The clamp needs
    // lower to be no greater than upper.
    const double candidate = grows == GrowsFrom::trailing ? base + dx : base - dx;
    return std::clamp(candidate, range.lower, range.upper);
}

double PaneResizeHandle::currentWidth() const
{
    return std::clamp(m_read(), m_range.lower, m_range.upper);
}

void PaneResizeHandle::setWidth(double width)
{
    const double clamped = std::clamp(width, m_range.lower, m_range.upper);
    m_write(clamped);
    if (m_grip) {
        QAccessibleValueChangeEvent event(m_grip, clamped);
        QAccessible::updateAccessibility(&event);
    }
}

void PaneResizeHandle::beginDrag()
{
    // dx is the total since the press, not since the last move, so the base stays put during a
    // drag. From 250, a dx of 10 and then 20 gives 260 and 270; adding to the current width would
    // give 280.
    if (!m_dragBase)
        m_dragBase = m_read();
}

void PaneResizeHandle::dragTo(double dx)
{
    beginDrag();
    m_write(dragWidth(*m_dragBase, dx, m_grows, m_range));
}

void PaneResizeHandle::endDrag()
{
    m_dragBase.reset();
}

void PaneResizeHandle::resetToIdeal()
{
    // Written without clamping, so the ideal has to lie in the range.
    m_write(m_ideal);
}

void PaneResizeHandle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(QRect(0, 1, width(), std::max(0, height() - 2)), ZelmorPalette::divider().color());
}

void PaneResizeHandle::placeGrip()
{
    if (!m_grip || !m_grip->parentWidget())
        return;
    // The handle must stay somewhere under the grip's parent for mapTo to work. Starting 4 to the
    // left with a width of 9 centres the grip on the line, and raising it keeps the neighbouring
    // panes from covering it.
    const QPoint origin = mapTo(m_grip->parentWidget(), QPoint(0, 0));
    m_grip->setGeometry(origin.x() - 4, origin.y(), 9, height());
    m_grip->raise();
}

void PaneResizeHandle::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    placeGrip();
}

void PaneResizeHandle::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeGrip();
}

void PaneResizeHandle::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_grip)
        m_grip->show();
    placeGrip();
}

void PaneResizeHandle::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (m_grip)
        m_grip->hide();
}

} // namespace zelmor
