#pragma once

// Small drawing helpers shared by the painted menus, chips and tiles.

#include <QCache>
#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

#include <memory>
#include <vector>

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

// The measures of one-line texts that a painted list draws again and again:
// each text's width and the part of it that fits a given width, shaped once
// rather than on every repaint. Draws exactly as `paintElidedText` does. At
// most `capacity` texts per font are kept; fonts are told apart by value, so
// a changed font (a new text scale) is measured afresh.
class ElidedTextMeasures {
public:
    explicit ElidedTextMeasures(int capacity = 1024);

    // The text's advance in `font`, as QFontMetricsF::horizontalAdvance.
    qreal width(const QString& text, const QFont& font);
    // The text as `paintElidedText` shows it in `width`.
    QString elided(const QString& text, const QFont& font, Qt::TextElideMode mode, qreal width);
    void paint(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font, const QColor& color,
        Qt::TextElideMode mode, Qt::Alignment alignment = Qt::AlignLeft);

private:
    struct Measured {
        qreal width = -1;
        // The shown text for the last width and mode asked, which stay the
        // same from one repaint to the next.
        qreal elidedFor = -1;
        Qt::TextElideMode elidedMode = Qt::ElideNone;
        QString elided;
    };
    struct PerFont {
        QFont font;
        std::unique_ptr<QCache<QString, Measured>> texts;
    };
    Measured& measured(const QString& text, const QFont& font);

    int m_capacity;
    std::vector<PerFont> m_fonts;
};

// A rounded panel: `fill` over the whole of `bounds`, then a one-point
// `border` along the inside of its edge, as one antialiased shape would draw
// them. Where the panel lies on whole device pixels, only its four corners are
// rasterised; the straight runs between them are plain rectangles. Large
// antialiased shapes are slow to blend (the raster engine hands them to worker
// threads), and a panel repaints on every keystroke of its search.
void paintRoundedPanel(QPainter& painter, const QRect& bounds, qreal radius, const QColor& fill, const QColor& border);

// The soft shadow a floating panel casts: `color` at the panel's edge fading
// to nothing over `blur` points, shifted down by `offsetY`. Draw it before the
// panel; the panel covers the part under itself.
void paintSoftShadow(
    QPainter& painter, const QRectF& panel, qreal radius, const QColor& color, qreal blur, qreal offsetY);

// A tooltip that shows `text` literally: Qt guesses rich text in tooltips, so
// text that looks like markup is escaped.
QString plainToolTip(const QString& text);

} // namespace zelmor
