/*
 * Paints a rounded, bordered card with two soft shadows behind whatever is laid out in it: the
 * contents margins set in the constructor keep children inside the card, cardRect() returns what
 * they leave, and paintEvent() draws the shadows into the room around that.
 */
#include "shell/ModalCardChrome.h"

#include "design_system/ZelmorPalette.h"

#include <QPainter>
#include <QPainterPath>

namespace zelmor {

ModalCardChrome::ModalCardChrome(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    // Left and right 28, top 14, bottom 40: more room below, since both shadows fall downwards.
    setContentsMargins(shadowMargin, shadowMargin / 2, shadowMargin, shadowMargin + 12);
}

QRect ModalCardChrome::cardRect() const
{
    return contentsRect();
}

void ModalCardChrome::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in, so that the 1 wide border, centred on the path, fills whole pixels.
    const QRectF card = QRectF(cardRect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor shadow = ZelmorPalette::shadow().color();
    // Two soft shadows, drawn as widening translucent outlines.
    const auto paintShadow = [&](qreal blur, qreal offset) {
        const int steps = 8;
        for (int i = steps; i >= 1; --i) {
            const qreal spread = blur * i / steps;
            QColor layer = shadow;
            // Where all eight layers overlap they add up to at most 0.9 of the shadow's alpha.
            layer.setAlphaF(shadow.alphaF() / steps * 0.9);
            QPainterPath path;
            path.addRoundedRect(card.translated(0, offset).adjusted(-spread / 2, -spread / 2, spread / 2, spread / 2),
                cornerRadius + spread / 2, cornerRadius + spread / 2);
            painter.fillPath(path, layer);
        }
    };
    paintShadow(16, 12);
    paintShadow(4, 2);
    QPainterPath path;
    path.addRoundedRect(card, cornerRadius, cornerRadius);
    painter.fillPath(path, ZelmorPalette::surface().color());
    painter.setPen(QPen(ZelmorPalette::border().color(), 1));
    painter.drawPath(path);
}

} // namespace zelmor
