/*
 * Paints a fixed-size button by hand, with the optional backing first and the symbol centred over
 * it. Changing the symbol or the backing stores the value and schedules a repaint.
 */
#include "features/composer/ui/ComposerSymbolButton.h"

#include "design_system/ZelmorFocusRing.h"
#include "design_system/ZelmorFonts.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>

namespace zelmor {

QString plainTextToolTip(const QString& text)
{
    // Qt renders a tooltip that looks like markup as rich text. Escaping it inside a pre-wrap
    // paragraph shows "<b>a</b>" with its tags and keeps line breaks and repeated spaces.
    if (!Qt::mightBeRichText(text))
        return text;
    return QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

ComposerSymbolButton::ComposerSymbolButton(const QString& symbol, qreal symbolSize, ZelmorSymbols::Weight weight,
    ZelmorColor color, QSize frame, QWidget* parent)
    : QAbstractButton(parent)
    , m_symbol(symbol)
    , m_symbolSize(symbolSize)
    , m_weight(weight)
    , m_color(std::move(color))
    , m_frame(frame)
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::ArrowCursor);
    setFixedSize(frame);
    // Passes half the shorter side, which is 8 for a 20 by 16 frame.
    ZelmorFocusRing::attach(this, std::min(frame.width(), frame.height()) / 2.0);
}

void ComposerSymbolButton::setSymbol(const QString& symbol)
{
    m_symbol = symbol;
    update();
}

void ComposerSymbolButton::setBacking(std::optional<ZelmorColor> fill, qreal radius)
{
    m_backing = std::move(fill);
    m_radius = radius;
    update();
}

void ComposerSymbolButton::setLabel(const QString& label)
{
    setAccessibleName(label);
    setToolTip(plainTextToolTip(label));
}

void ComposerSymbolButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before anything is drawn, so it dims backing and symbol alike. The disabled state takes
    // precedence over the pressed one.
    if (!isEnabled())
        painter.setOpacity(0.45);
    else if (isDown())
        painter.setOpacity(0.7);
    if (m_backing) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), m_radius, m_radius);
        painter.fillPath(path, m_backing->color());
    }
    const qreal side = ZelmorFonts::symbolPixels(m_symbolSize);
    const QRectF target((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    ZelmorSymbols::paint(&painter, target, m_symbol, m_color.color(), m_weight);
}

} // namespace zelmor
