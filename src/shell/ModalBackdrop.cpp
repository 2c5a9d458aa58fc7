#include "shell/ModalBackdrop.h"

#include "design_system/ZelmorPalette.h"
#include "shell/BackdropBlur.h"

#include <QEvent>
#include <QGraphicsEffect>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>

namespace zelmor {

namespace {

// A blur of a few points keeps nothing finer than a point, so the screen is
// drawn, blurred and kept at half a pixel per point, on a picture 4 (1x) to
// 16 (2x) times smaller than a grab of the display's pixels, and scaled up
// only as it is painted.
constexpr qreal pixelsPerPoint = 0.5;
// The blur effect spreads its blur over this many times its radius.
constexpr qreal effectRadiusScale = 2.5;

QSize reducedSize(const QSizeF& points)
{
    return (points * pixelsPerPoint).toSize().expandedTo(QSize(1, 1));
}

// Where widgets of `screen` draw through a graphics effect, in the screen's
// points, each place widened to even points and cut to what the widget's
// parents show.
QRegion effectsIn(QWidget* screen)
{
    QRegion region;
    const QList<QWidget*> widgets = screen->findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        const QGraphicsEffect* effect = widget->graphicsEffect();
        if (!effect || !effect->isEnabled() || widget->isWindow() || !widget->isVisibleTo(screen))
            continue;
        QRect place = effect->boundingRectFor(QRectF(widget->rect()))
                          .toAlignedRect()
                          .translated(widget->mapTo(screen, QPoint(0, 0)));
        for (QWidget* parent = widget->parentWidget(); parent && parent != screen; parent = parent->parentWidget())
            place &= QRect(parent->mapTo(screen, QPoint(0, 0)), parent->size());
        place &= screen->rect();
        if (place.isEmpty())
            continue;
        const int left = place.left() & ~1;
        const int top = place.top() & ~1;
        const int right = (place.left() + place.width() + 1) & ~1;
        const int bottom = (place.top() + place.height() + 1) & ~1;
        region += QRect(left, top, right - left, bottom - top) & screen->rect();
    }
    return region;
}

} // namespace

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

QPixmap ModalBackdrop::grabbed(QWidget* screen)
{
    if (!screen || screen->size().isEmpty())
        return {};
    // Drawn straight at the blur's half pixel per point: a grab at the
    // display's ratio paints every pixel of a large window, only for most of
    // them to be averaged away.
    const QSize size = reducedSize(QSizeF(screen->size()));
    const auto flags = QWidget::DrawWindowBackground | QWidget::DrawChildren | QWidget::IgnoreMask;
    QImage picture(size, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.scale(qreal(size.width()) / screen->width(), qreal(size.height()) / screen->height());
    screen->render(&painter, QPoint(), QRegion(), flags);
    // Qt clips a widget's graphics effect (a dimmed button, a shadow, a
    // fading edge) as if the painter were not scaled, so it shows in part or
    // not at all: where effects draw, the screen is drawn again at a pixel
    // per point and brought down.
    const QRegion effects = effectsIn(screen);
    if (!effects.isEmpty()) {
        const QRect bounds = effects.boundingRect();
        QImage whole(bounds.size(), QImage::Format_ARGB32_Premultiplied);
        whole.fill(Qt::transparent);
        screen->render(&whole, QPoint(), effects, flags);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        for (const QRect& place : effects)
            painter.drawImage(QRectF(place), whole, QRectF(place.translated(-bounds.topLeft())));
    }
    painter.end();
    QPixmap still = QPixmap::fromImage(std::move(picture));
    still.setDevicePixelRatio(pixelsPerPoint);
    return still;
}

QPixmap ModalBackdrop::blurred(const QPixmap& still, qreal radius)
{
    if (still.isNull() || radius <= 0)
        return still;
    // A still of more pixels (a grab at the display's ratio) is brought down
    // to half a pixel per point first. The blur is laid over a copy of the
    // still in the still's own format: opaque where the screen covered every
    // pixel, so the blurred picture is not searched again for translucent
    // pixels.
    const QSize size = reducedSize(QSizeF(still.size()) / still.devicePixelRatio());
    QImage picture
        = (still.size() == size ? still : still.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation))
              .toImage();
    // The blur as Qt's blur effect draws it with the performance hint, spread
    // as far as that effect spreads it.
    BackdropBlur::layOver(picture, effectRadiusScale * radius * pixelsPerPoint);
    QPixmap result = QPixmap::fromImage(std::move(picture));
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
    takeStill(grabbed(m_screen));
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
