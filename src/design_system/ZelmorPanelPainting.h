#pragma once

// Small drawing helpers shared by the painted menus, chips and tiles.

#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;
class QFont;

namespace zelmor {

// A provider's logo fitted into `rect`: the "claude" mark tinted, the "codex"
// mark in its own colours, any other provider a dot of half the size.
void paintProviderLogo(QPainter& painter, const QRectF& rect, const QString& providerId);

// A system symbol fitted into `rect`. Rendered symbols are kept in a small
// cache (see the .cpp for its limits), since menus draw the same few symbols
// on every row.
void paintSymbol(QPainter& painter, const QRectF& rect, const QString& name, const QColor& color, int weight);

// A system symbol drawn at the size it takes in a system font of `fontSize`
// points, centred in `frame`.
void paintSymbolCentred(
    QPainter& painter, const QRectF& frame, const QString& name, qreal fontSize, const QColor& color, int weight);

// Text on one line in `rect`, cut with an ellipsis where it does not fit.
void paintElidedText(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font, const QColor& color,
    Qt::TextElideMode mode, Qt::Alignment alignment = Qt::AlignLeft);

// The soft shadow a floating panel casts: `color` at the panel's edge fading
// to nothing over `blur` points, shifted down by `offsetY`. Draw it before the
// panel; the panel covers the part under itself.
void paintSoftShadow(
    QPainter& painter, const QRectF& panel, qreal radius, const QColor& color, qreal blur, qreal offsetY);

// A tooltip that shows `text` literally: Qt guesses rich text in tooltips, so
// text that looks like markup is escaped.
QString plainToolTip(const QString& text);

} // namespace zelmor
