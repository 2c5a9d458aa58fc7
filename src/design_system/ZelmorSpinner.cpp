/*
 * Animates a ring of fading spokes by stepping a phase on a timer that starts on show and stops on
 * hide. Each step repaints, and paintEvent hands the phase to the static painter, which keeps no
 * state and so also serves callers with a phase of their own.
 */
#include "design_system/ZelmorSpinner.h"

#include "design_system/ZelmorAccessibility.h"
#include "design_system/ZelmorPalette.h"

#include <QPainter>
#include <QTimerEvent>

#include <cmath>

namespace zelmor {

namespace {
constexpr int kSpokes = 12;
constexpr int kStepMs = 83; // one turn a second
} // namespace

ZelmorSpinner::ZelmorSpinner(QWidget* parent, int size)
    : QWidget(parent)
    , m_size(size)
{
    installZelmorAccessibility();
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(size, size);
    setAccessibleName(QStringLiteral("Loading"));
}

void ZelmorSpinner::setScale(qreal scale)
{
    // Only the drawing scales; the widget keeps its fixed size. Size 16 at 0.7 paints a square of
    // side 11.2, inset by 2.4.
    m_scale = scale;
    update();
}

void ZelmorSpinner::paintSpinner(QPainter* painter, const QRectF& rect, int phase, const QColor& color)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QPointF centre = rect.center();
    const qreal radius = qMin(rect.width(), rect.height()) / 2.0;
    QPen pen(color);
    pen.setWidthF(qMax(1.0, radius * 0.2));
    pen.setCapStyle(Qt::RoundCap);
    for (int i = 0; i < kSpokes; ++i) {
        // Adding kSpokes keeps the remainder from going negative: at phase 0, spoke 1 gets (0 - 1
        // + 12) % 12 = 11, the faintest.
        const int age = (phase - i + kSpokes) % kSpokes; // 0 = brightest
        QColor c = color;
        // Opacity falls evenly from the full colour at age 0 to a quarter of it at age 11.
        c.setAlphaF(float(color.alphaF() * (1.0 - 0.75 * age / double(kSpokes - 1))));
        pen.setColor(c);
        painter->setPen(pen);
        // The quarter turn taken off puts spoke 0 at the top; as y grows downwards, higher spokes
        // follow clockwise.
        const qreal angle = 2.0 * M_PI * i / kSpokes - M_PI / 2.0;
        const QPointF dir(std::cos(angle), std::sin(angle));
        painter->drawLine(centre + dir * radius * 0.5, centre + dir * radius * 0.9);
    }
    painter->restore();
}

void ZelmorSpinner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const qreal side = m_size * m_scale;
    const QRectF r(QPointF(width() / 2.0 - side / 2.0, height() / 2.0 - side / 2.0), QSizeF(side, side));
    paintSpinner(&p, r, m_phase, ZelmorPalette::textSecondary().color());
}

void ZelmorSpinner::showEvent(QShowEvent*)
{
    m_timer.start(kStepMs, this);
}

void ZelmorSpinner::hideEvent(QHideEvent*)
{
    m_timer.stop();
}

void ZelmorSpinner::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_timer.timerId())
        return QWidget::timerEvent(event);
    m_phase = (m_phase + 1) % kSpokes;
    update();
}

} // namespace zelmor
