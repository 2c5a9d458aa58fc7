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

qreal ModalBackdrop::strength() const
{
    return m_fullRadius > 0 ? qBound<qreal>(0, m_radius / m_fullRadius, 1) : 0;
}

void ModalBackdrop::setBlurRadius(qreal radius)
{
    if (radius == m_radius)
        return;
    m_radius = radius;
    // Once the blur is whole the sharp still is no longer painted.
    if (strength() >= 1)
        m_still = QPixmap();
    followOpacity();
    update();
}

void ModalBackdrop::takeStill(const QPixmap& still)
{
    m_blurred = blurred(still, m_fullRadius);
    // The sharp still is painted under the blur only while the blur grows.
    m_still = strength() >= 1 ? QPixmap() : still;
    followOpacity();
}

qint64 ModalBackdrop::heldBytes() const
{
    const auto bytes
        = [](const QPixmap& pixmap) { return qint64(pixmap.width()) * pixmap.height() * pixmap.depth() / 8; };
    return bytes(m_still) + bytes(m_blurred);
}

void ModalBackdrop::followOpacity()
{
    // With the sharp still under it, or whole, the blur covers the screen.
    // A blur fading with no still (the card has gone) lies over the live
    // screen, which shows through it more and more.
    setAttribute(Qt::WA_OpaquePaintEvent, !m_still.isNull() || strength() >= 1);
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
    // and kept at half a pixel per point, on a picture 4 (1x) to 16 (2x)
    // times smaller than the still, and scaled up only as it is painted.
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
    QPixmap result = QPixmap::fromImage(small);
    result.setDevicePixelRatio(pixelsPerPoint);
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
    takeStill(m_screen->grab());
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
    if (testAttribute(Qt::WA_OpaquePaintEvent))
        painter.fillRect(event->rect(), ZelmorPalette::windowBackground().color());
    // The pictures fill the backdrop: the blurred one is scaled up from its
    // half pixel per point, and until a resize is grabbed again the last
    // grab stretches to fit.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!m_still.isNull())
        painter.drawPixmap(rect(), m_still);
    if (const qreal shown = strength(); shown > 0 && !m_blurred.isNull()) {
        painter.setOpacity(shown);
        painter.drawPixmap(rect(), m_blurred);
    }
}

} // namespace zelmor
