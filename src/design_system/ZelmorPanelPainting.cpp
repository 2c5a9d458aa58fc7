#include "design_system/ZelmorPanelPainting.h"

#include "design_system/ProviderMarks.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorSymbols.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextDocument>

namespace zelmor {

void paintProviderLogo(QPainter& painter, const QRectF& rect, const QString& providerId)
{
    ProviderLogo::paintLogo(&painter, rect, providerId);
}

void paintSymbolCentred(QPainter& painter, const QRectF& frame, const QString& name, qreal fontSize,
                        const QColor& color, int weight)
{
    const qreal side = ZelmorFonts::symbolPixels(fontSize);
    const QRectF rect(frame.center().x() - side / 2, frame.center().y() - side / 2, side, side);
    ZelmorSymbols::paint(&painter, rect, name, color, ZelmorSymbols::Weight(weight));
}

void paintElidedText(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font,
                     const QColor& color, Qt::TextElideMode mode, Qt::Alignment alignment)
{
    if (rect.width() <= 0)
        return;
    const QFontMetricsF metrics(font);
    const QString shown = metrics.elidedText(text, mode, rect.width() + 0.5);
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(rect, int(alignment | Qt::AlignVCenter | Qt::TextSingleLine), shown);
    painter.restore();
}

QString plainToolTip(const QString& text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    return QStringLiteral("<qt>") + text.toHtmlEscaped() + QStringLiteral("</qt>");
}

} // namespace zelmor
