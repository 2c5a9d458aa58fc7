#include "shell/ModalBackdrop.h"

#include "design_system/ZelmorPalette.h"

#include <QEvent>
#include <QGraphicsBlurEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QPainter>
#include <QTimer>

namespace zelmor {

ModalBackdrop::ModalBackdrop(QWidget* screen, qreal fullRadius, QWidget* parent)
    : QWidget(parent)
    , m_screen(screen)
    , m_fullRadius(fullRadius)
{
    setObjectName(QStringLiteral("modalBackdrop"));
    // A picture of the screen behind the card: nothing to reach or click.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    if (m_screen)
        m_screen->installEventFilter(this);
    connect(&ZelmorAppearance::shared(), &ZelmorAppearance::appearanceChanged, this, &ModalBackdrop::recapture);
    // The screen is grabbed on the next turn, once a layout changed with the
    // card (settings closing for a new task) has settled; until then the
    // live screen shows, as it would at the blur's start.
    hide();
    recapture();
}

void ModalBackdrop::setBlurRadius(qreal radius)
{
    if (radius == m_radius)
        return;
    m_radius = radius;
    update();
}

void ModalBackdrop::recapture()
{
    if (m_capturePending || m_retired)
        return;
    m_capturePending = true;
    QTimer::singleShot(0, this, [this] {
        m_capturePending = false;
        capture();
    });
}

QPixmap ModalBackdrop::blurred(const QPixmap& still, qreal radius)
{
    if (still.isNull() || radius <= 0)
        return still;
    // A blur of a few points keeps nothing finer than a point, so it is made
    // at half a pixel per point, on a picture 4 (1x) to 16 (2x) times smaller
    // than the still, and scaled back up.
    constexpr qreal pixelsPerPoint = 0.5;
    const qreal ratio = still.devicePixelRatio();
    const QSize reducedSize = (QSizeF(still.size()) * (pixelsPerPoint / ratio)).toSize().expandedTo(QSize(1, 1));
    QPixmap reduced = still.scaled(reducedSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    reduced.setDevicePixelRatio(1);
    // Qt's blur, run once through a scene of its own. The sharp picture lies
    // under it, so that the blur's soft margins show the screen, not a hole.
    QGraphicsScene scene;
    auto* item = new QGraphicsPixmapItem(reduced);
    auto* blur = new QGraphicsBlurEffect;
    blur->setBlurHints(QGraphicsBlurEffect::PerformanceHint);
    blur->setBlurRadius(radius * pixelsPerPoint);
    item->setGraphicsEffect(blur);
    scene.addItem(item);
    QImage small(reducedSize, QImage::Format_ARGB32_Premultiplied);
    small.fill(Qt::transparent);
    QPainter painter(&small);
    painter.drawPixmap(QPointF(0, 0), reduced);
    const QRectF bounds(QPointF(0, 0), QSizeF(reducedSize));
    scene.render(&painter, bounds, bounds);
    painter.end();
    QPixmap result = QPixmap::fromImage(small.scaled(still.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    result.setDevicePixelRatio(ratio);
    return result;
}

void ModalBackdrop::retire()
{
    m_retired = true;
    hide();
    deleteLater();
}

void ModalBackdrop::capture()
{
    if (!m_screen || m_retired)
        return;
    m_still = m_screen->grab();
    m_blurred = blurred(m_still, m_fullRadius);
    follow();
    show();
    update();
}

void ModalBackdrop::follow()
{
    if (!m_screen)
        return;
    setGeometry(m_screen->geometry());
    raise();
}

bool ModalBackdrop::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_screen && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
        follow();
        if (event->type() == QEvent::Resize)
            recapture();
    }
    return QWidget::eventFilter(watched, event);
}

void ModalBackdrop::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), ZelmorPalette::windowBackground().color());
    if (m_still.isNull())
        return;
    // Until a resize is grabbed again, the last still stretches to fit.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(rect(), m_still);
    const qreal strength = m_fullRadius > 0 ? qBound<qreal>(0, m_radius / m_fullRadius, 1) : 0;
    if (strength > 0) {
        painter.setOpacity(strength);
        painter.drawPixmap(rect(), m_blurred);
    }
}

} // namespace zelmor
