#include "design_system/ZelmorPanelPainting.h"

#include "design_system/ProviderMarks.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorSymbols.h"

#include <QCache>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>

namespace zelmor {

void paintProviderLogo(QPainter& painter, const QRectF& rect, const QString& providerId)
{
    ProviderLogo::paintLogo(&painter, rect, providerId);
}

namespace {

// Rendered symbols: at most 512 of them and 4 MB.
constexpr int kSymbolCacheCount = 512;
constexpr qint64 kSymbolCacheBytes = 4 * 1024 * 1024;

QCache<QString, QPixmap>& symbolCache()
{
    static QCache<QString, QPixmap> cache(kSymbolCacheBytes);
    return cache;
}

} // namespace

void paintSymbol(QPainter& painter, const QRectF& rect, const QString& name, const QColor& color, int weight)
{
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const int side = std::max(1, int(std::lround(std::min(rect.width(), rect.height()))));
    const QString key = QStringLiteral("%1|%2|%3|%4|%5").arg(name).arg(color.rgba()).arg(side).arg(weight).arg(dpr);
    QPixmap* pixmap = symbolCache().object(key);
    if (!pixmap) {
        QPixmap rendered = ZelmorSymbols::pixmap(name, color, side, ZelmorSymbols::Weight(weight), dpr);
        if (rendered.isNull())
            return;
        // Each entry costs at least its share, so the byte limit also bounds the count.
        const qint64 cost
            = std::max<qint64>(qint64(rendered.width()) * rendered.height() * 4, kSymbolCacheBytes / kSymbolCacheCount);
        pixmap = new QPixmap(std::move(rendered));
        symbolCache().insert(key, pixmap, cost);
    }
    const QSizeF size = QSizeF(pixmap->size()) / pixmap->devicePixelRatio();
    const QPointF origin(rect.center().x() - size.width() / 2, rect.center().y() - size.height() / 2);
    painter.drawPixmap(QRectF(origin, size), *pixmap, QRectF(QPointF(0, 0), QSizeF(pixmap->size())));
}

void paintSymbolCentred(
    QPainter& painter, const QRectF& frame, const QString& name, qreal fontSize, const QColor& color, int weight)
{
    const qreal side = ZelmorFonts::symbolPixels(fontSize);
    const QRectF rect(frame.center().x() - side / 2, frame.center().y() - side / 2, side, side);
    paintSymbol(painter, rect, name, color, weight);
}

void paintElidedText(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font, const QColor& color,
    Qt::TextElideMode mode, Qt::Alignment alignment)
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

ElidedTextMeasures::ElidedTextMeasures(int capacity)
    : m_capacity(std::max(1, capacity))
{ }

ElidedTextMeasures::Measured& ElidedTextMeasures::measured(const QString& text, const QFont& font)
{
    auto perFont
        = std::find_if(m_fonts.begin(), m_fonts.end(), [&](const PerFont& entry) { return entry.font == font; });
    if (perFont == m_fonts.end()) {
        // A list draws in a handful of fonts; one that changed them all
        // (a new text scale) leaves the old ones behind.
        if (m_fonts.size() >= 8)
            m_fonts.clear();
        m_fonts.push_back({ font, std::make_unique<QCache<QString, Measured>>(m_capacity) });
        perFont = std::prev(m_fonts.end());
    }
    Measured* entry = perFont->texts->object(text);
    if (!entry) {
        entry = new Measured;
        entry->width = QFontMetricsF(font).horizontalAdvance(text);
        perFont->texts->insert(text, entry);
    }
    return *entry;
}

qreal ElidedTextMeasures::width(const QString& text, const QFont& font)
{
    return measured(text, font).width;
}

QString ElidedTextMeasures::elided(const QString& text, const QFont& font, Qt::TextElideMode mode, qreal width)
{
    Measured& entry = measured(text, font);
    if (entry.elidedFor != width || entry.elidedMode != mode) {
        entry.elided = QFontMetricsF(font).elidedText(text, mode, width + 0.5);
        entry.elidedFor = width;
        entry.elidedMode = mode;
    }
    return entry.elided;
}

void ElidedTextMeasures::paint(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font,
    const QColor& color, Qt::TextElideMode mode, Qt::Alignment alignment)
{
    if (rect.width() <= 0)
        return;
    const QString shown = elided(text, font, mode, rect.width());
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(rect, int(alignment | Qt::AlignVCenter | Qt::TextSingleLine), shown);
    painter.restore();
}

namespace {

void paintRoundedPanelShape(
    QPainter& painter, const QRectF& bounds, qreal radius, const QColor& fill, const QColor& border)
{
    QPainterPath shape;
    shape.addRoundedRect(bounds, radius, radius);
    painter.fillPath(shape, fill);
    QPainterPath outline;
    outline.addRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    painter.strokePath(outline, QPen(border, 1.0));
}

// Whether `bounds` lands on whole device pixels: no rotation or shear, a
// whole-number scale and a whole-pixel offset.
bool onWholePixels(const QPainter& painter)
{
    const QTransform transform = painter.deviceTransform();
    if (transform.type() > QTransform::TxScale)
        return false;
    const auto whole = [](qreal value) { return qFuzzyCompare(value, std::round(value)); };
    const auto wholeOffset = [](qreal value) { return qFuzzyIsNull(value - std::round(value)); };
    return whole(transform.m11()) && transform.m11() >= 1 && qFuzzyCompare(transform.m11(), transform.m22())
        && wholeOffset(transform.dx()) && wholeOffset(transform.dy());
}

// Fills `rect` in bands of a few dozen rows. Qt's raster engine hands a
// translucent fill of many rows to its worker threads, which for a panel's
// edge costs far more in waking them than the blending itself.
void fillInBands(QPainter& painter, const QRect& rect, const QColor& color)
{
    constexpr int kBandRows = 64;
    for (int top = rect.top(); top <= rect.bottom(); top += kBandRows)
        painter.fillRect(QRect(rect.left(), top, rect.width(), std::min(kBandRows, rect.bottom() + 1 - top)), color);
}

} // namespace

void paintRoundedPanel(QPainter& painter, const QRect& bounds, qreal radius, const QColor& fill, const QColor& border)
{
    // The square at each corner that holds its curve, with a pixel to spare.
    const int corner = int(std::ceil(radius)) + 1;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (radius < 0.5 || bounds.width() < 2 * corner || bounds.height() < 2 * corner || !onWholePixels(painter)) {
        paintRoundedPanelShape(painter, QRectF(bounds), radius, fill, border);
        painter.restore();
        return;
    }
    const int left = bounds.left();
    const int top = bounds.top();
    const int right = bounds.left() + bounds.width();
    const int bottom = bounds.top() + bounds.height();
    const int innerWidth = bounds.width() - 2 * corner;
    const int innerHeight = bounds.height() - 2 * corner;
    // The straight runs cover whole pixels, as the shape's do: the fill...
    fillInBands(painter, QRect(left + corner, top, innerWidth, bounds.height()), fill);
    fillInBands(painter, QRect(left, top + corner, corner, innerHeight), fill);
    fillInBands(painter, QRect(right - corner, top + corner, corner, innerHeight), fill);
    // ...and the border over it.
    painter.fillRect(QRect(left + corner, top, innerWidth, 1), border);
    painter.fillRect(QRect(left + corner, bottom - 1, innerWidth, 1), border);
    fillInBands(painter, QRect(left, top + corner, 1, innerHeight), border);
    fillInBands(painter, QRect(right - 1, top + corner, 1, innerHeight), border);
    // The corners: the whole shape, clipped to each.
    const QRect corners[] = { QRect(left, top, corner, corner), QRect(right - corner, top, corner, corner),
        QRect(left, bottom - corner, corner, corner), QRect(right - corner, bottom - corner, corner, corner) };
    const bool clipped = painter.hasClipping();
    const QRegion clip = clipped ? painter.clipRegion() : QRegion();
    for (const QRect& square : corners) {
        if (clipped) {
            painter.setClipRegion(clip);
            painter.setClipRect(square, Qt::IntersectClip);
        } else {
            painter.setClipRect(square);
        }
        paintRoundedPanelShape(painter, QRectF(bounds), radius, fill, border);
    }
    painter.restore();
}

namespace {

void paintSoftShadowRings(
    QPainter& painter, const QRectF& panel, qreal radius, const QColor& color, qreal blur, qreal offsetY)
{
    const int rings = std::max(1, int(std::lround(blur)));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The shape under the panel in the full colour, then one ring a point wide
    // per point of blur, each in its own alpha (rings never overlap, so even
    // the faint light shadow keeps its hue), falling off smoothly outwards.
    const QRectF base = panel.translated(0, offsetY);
    QPainterPath inner;
    inner.addRoundedRect(base, radius, radius);
    painter.fillPath(inner, color);
    for (int i = 1; i <= rings; ++i) {
        QPainterPath outer;
        outer.addRoundedRect(base.adjusted(-i, -i, i, i), radius + i, radius + i);
        const qreal falloff = 1.0 - (i - 0.5) / rings;
        QColor ring = color;
        ring.setAlphaF(float(color.alphaF() * falloff * falloff));
        painter.fillPath(outer.subtracted(inner), ring);
        inner = outer;
    }
    painter.restore();
}

} // namespace

void paintSoftShadow(
    QPainter& painter, const QRectF& panel, qreal radius, const QColor& color, qreal blur, qreal offsetY)
{
    // A panel's shadow is painted again under every change of the panel's
    // content, and its rings are costly to build: each shape's shadow is drawn
    // once into an image and copied from there.
    QPaintDevice* device = painter.device();
    if (!device || painter.worldTransform().type() > QTransform::TxTranslate || panel.isEmpty()) {
        paintSoftShadowRings(painter, panel, radius, color, blur, offsetY);
        return;
    }
    // At most this many shadows, and this many bytes, are kept.
    constexpr int maxShadows = 16;
    constexpr qsizetype maxBytes = 16 * 1024 * 1024;
    static QCache<QString, QImage> cache(maxBytes);

    const int rings = std::max(1, int(std::lround(blur)));
    const QRectF bounds = panel.translated(0, offsetY).adjusted(-rings, -rings, rings, rings);
    const QPointF origin(std::floor(bounds.left()), std::floor(bounds.top()));
    const QPointF fraction = bounds.topLeft() - origin;
    const qreal ratio = device->devicePixelRatioF();
    const QString key = QString::asprintf("%g %g %g %g %g %g %g %g %08x", panel.width(), panel.height(), fraction.x(),
        fraction.y(), radius, blur, offsetY, ratio, color.rgba());
    const QImage* image = cache.object(key);
    if (!image) {
        const QSize size(int(std::ceil(bounds.width() + fraction.x())), int(std::ceil(bounds.height() + fraction.y())));
        auto drawn = std::make_unique<QImage>(size * ratio, QImage::Format_ARGB32_Premultiplied);
        drawn->setDevicePixelRatio(ratio);
        drawn->fill(Qt::transparent);
        {
            QPainter imagePainter(drawn.get());
            imagePainter.translate(-origin);
            paintSoftShadowRings(imagePainter, panel, radius, color, blur, offsetY);
        }
        const qsizetype bytes = drawn->sizeInBytes();
        if (bytes > maxBytes) {
            paintSoftShadowRings(painter, panel, radius, color, blur, offsetY);
            return;
        }
        if (cache.count() >= maxShadows)
            cache.clear();
        image = drawn.get();
        cache.insert(key, drawn.release(), bytes);
    }
    painter.drawImage(origin, *image);
}

QString plainToolTip(const QString& text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    return QStringLiteral("<qt>") + text.toHtmlEscaped() + QStringLiteral("</qt>");
}

} // namespace zelmor
