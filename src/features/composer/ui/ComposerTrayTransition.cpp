/*
 * Animates a still picture of a tray item in an overlay on the host. start() grabs the picture,
 * the constructor places the overlay and runs the animation, and each step repaints with a scale
 * and opacity derived from the progress. finish() reveals an entering view and disposes of the
 * overlay.
 */
#include "features/composer/ui/ComposerTrayTransition.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QVariantAnimation>

namespace zelmor {

ComposerTrayTransition* ComposerTrayTransition::start(Kind kind, QWidget* view, QWidget* host)
{
    if (!view || !host || view->size().isEmpty())
        return nullptr;
    // Grabbed before the constructor makes an entering view transparent; a later picture would
    // come out blank.
    const QPixmap picture = view->grab();
    return new ComposerTrayTransition(kind, picture, view, host);
}

ComposerTrayTransition::ComposerTrayTransition(Kind kind, const QPixmap& picture, QWidget* view, QWidget* host)
    : QWidget(host)
    , m_kind(kind)
    , m_picture(picture)
    , m_view(kind == Kind::enter ? view : nullptr)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    // mapTo() requires the host to be an ancestor of the view.
    setGeometry(QRect(view->mapTo(host, QPoint()), view->size()));
    if (m_view) {
        // The real item stays in place (and keeps focus) but is not drawn
        // until its picture has settled.
        auto* hidden = new QGraphicsOpacityEffect(m_view);
        hidden->setOpacity(0);
        m_view->setGraphicsEffect(hidden);
    }
    m_animation = new QVariantAnimation(this);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setDuration(durationMs);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_progress = value.toReal();
        update();
    });
    connect(m_animation, &QVariantAnimation::finished, this, &ComposerTrayTransition::finish);
    raise();
    show();
    m_animation->start();
}

qreal ComposerTrayTransition::scale() const
{
    // A leaving item runs the same curve backwards. At progress 0.25 an entering item has scale
    // 0.97 and a leaving one 0.99.
    const qreal t = m_kind == Kind::enter ? m_progress : 1 - m_progress;
    return startScale + (1 - startScale) * t;
}

qreal ComposerTrayTransition::opacity() const
{
    return m_kind == Kind::enter ? m_progress : 1 - m_progress;
}

void ComposerTrayTransition::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(opacity());
    const QSizeF size = QSizeF(rect().size()) * scale();
    const QRectF target(QPointF(width() - size.width(), height() - size.height()) / 2, size);
    painter.drawPixmap(target, m_picture, QRectF(m_picture.rect()));
}

void ComposerTrayTransition::finish()
{
    // The pointer is null for a leaving item, or if the view was destroyed meanwhile. Clearing the
    // effect also deletes it.
    if (m_view)
        m_view->setGraphicsEffect(nullptr);
    hide();
    // Deferred because this runs inside a signal of the animation, which is a child of this
    // widget.
    deleteLater();
}

} // namespace zelmor
