/*
 * Paints a refresh arrow rotated by an angle worked out afresh at each paint from the wall clock,
 * so no rotation state is kept between frames. The frame timer only asks for repaints.
 * updateFrames() alone starts or stops it, from three conditions: spinning, visible and motion
 * allowed. Code that reacts to a change in one of these has to call it, or the timer keeps its old
 * state.
 */
#include "design_system/ZelmorRefreshGlyph.h"

#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorSymbols.h"

#include <QDateTime>
#include <QPainter>
#include <QTimerEvent>

namespace zelmor {

namespace {

constexpr qint64 turnMs = 900;
constexpr int frameMs = 16;

} // namespace

ZelmorRefreshGlyph::ZelmorRefreshGlyph(int size, QWidget* parent)
    : QWidget(parent)
    , m_size(size)
    , m_color(ZelmorPalette::textSecondary().color())
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&ZelmorAppearance::shared(), &ZelmorAppearance::reduceMotionChanged, this, [this] {
        updateFrames();
        update();
    });
}

void ZelmorRefreshGlyph::setSpinning(bool spinning)
{
    if (spinning == m_spinning)
        return;
    m_spinning = spinning;
    updateFrames();
    update();
}

void ZelmorRefreshGlyph::setColor(const QColor& color)
{
    m_color = color;
    update();
}

qreal ZelmorRefreshGlyph::angle() const
{
    if (!m_spinning || ZelmorAppearance::shared().reduceMotion())
        return 0.0;
    // The remainder runs from 0 to 899, so the angle stays below 360: 225 ms into a turn gives 360
    // * 225 / 900 = 90 degrees.
    const qint64 phase = QDateTime::currentMSecsSinceEpoch() % turnMs;
    return 360.0 * qreal(phase) / qreal(turnMs);
}

void ZelmorRefreshGlyph::updateFrames()
{
    if (m_spinning && isVisible() && !ZelmorAppearance::shared().reduceMotion())
        m_frames.start(frameMs, this);
    else
        m_frames.stop();
}

void ZelmorRefreshGlyph::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    // rotate() turns about the painter's origin, so the origin is moved to the centre first and
    // back afterwards.
    painter.translate(centre);
    painter.rotate(angle());
    painter.translate(-centre);
    const qreal side = m_size;
    ZelmorSymbols::paint(&painter, QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side),
        QStringLiteral("arrow.clockwise"), m_color);
}

void ZelmorRefreshGlyph::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spinning set while the widget was hidden started no timer; it starts here.
    updateFrames();
}

void ZelmorRefreshGlyph::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    updateFrames();
}

void ZelmorRefreshGlyph::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_frames.timerId())
        return QWidget::timerEvent(event);
    update();
}

} // namespace zelmor
