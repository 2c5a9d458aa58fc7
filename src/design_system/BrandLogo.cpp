/*
 * Draws the brand mark in a square at the left and, if asked for, the name beside it. `sizeHint()`
 * and `paintEvent()` derive the layout from the same mark size, spacing and font, so a change to
 * one must be matched in the other or the text no longer fits. The colour is looked up on each
 * paint, so a change of appearance needs just a repaint.
 */
#include "design_system/BrandLogo.h"

#include "design_system/ZelmorControlAccessibility.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorSymbols.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace zelmor {

namespace {
const QString kWordmark = QStringLiteral("Zelmor");
}

BrandLogo::BrandLogo(qreal markSize, bool showsWordmark, FontDesign wordmarkDesign, QWidget* parent)
    : QWidget(parent)
    , m_markSize(markSize)
    , m_showsWordmark(showsWordmark)
    , m_design(wordmarkDesign)
{
    installZelmorControlAccessibility();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(kWordmark);
    connect(&ZelmorAppearance::shared(), &ZelmorAppearance::appearanceChanged, this, [this] { update(); });
}

qreal BrandLogo::spacing() const
{
    // The gap grows with the mark but never drops below 7: a mark of 24 gives 9.12, while one of
    // 16 gives 6.08 and is raised to 7.
    return std::max(0.38 * m_markSize, 7.0);
}

QFont BrandLogo::wordmarkFont() const
{
    QFont font;
    switch (m_design) {
    case FontDesign::monospaced:
        font = ZelmorFonts::monospace(ZelmorFonts::TextStyle::body, QFont::DemiBold);
        break;
    case FontDesign::serif:
        // Starts from the standard body font to keep its weight, then replaces the families,
        // listed in order of preference.
        font = ZelmorFonts::font(ZelmorFonts::TextStyle::body, QFont::DemiBold);
        font.setFamilies({ QStringLiteral("Noto Serif"), QStringLiteral("DejaVu Serif"),
            QStringLiteral("Liberation Serif"), QStringLiteral("serif") });
        font.setStyleHint(QFont::Serif);
        break;
    case FontDesign::rounded:
    case FontDesign::defaultDesign:
        font = ZelmorFonts::font(ZelmorFonts::TextStyle::body, QFont::DemiBold);
        break;
    }
    // QFont rejects a pixel size of zero or less, so a tiny mark still gets 1.
    font.setPixelSize(std::max(1, int(std::lround(wordmarkSize()))));
    return font;
}

QSize BrandLogo::sizeHint() const
{
    qreal width = m_markSize;
    qreal height = m_markSize;
    if (m_showsWordmark) {
        const QFontMetricsF metrics(wordmarkFont());
        width += spacing() + metrics.horizontalAdvance(kWordmark);
        height = std::max(height, metrics.height());
    }
    // Rounding up keeps a fractional text width from being cut off.
    return QSize(int(std::ceil(width)), int(std::ceil(height)));
}

void BrandLogo::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = ZelmorPalette::textPrimary().color();
    const qreal top = (height() - m_markSize) / 2;
    ZelmorSymbols::paintImage(&painter, QRectF(0, top, m_markSize, m_markSize), QStringLiteral("BrandMark"), color);
    if (!m_showsWordmark)
        return;
    painter.setFont(wordmarkFont());
    painter.setPen(color);
    // The text gets the width left after the mark and gap, the same parts `sizeHint()` adds up.
    const QRectF textRect(m_markSize + spacing(), 0, width() - m_markSize - spacing(), height());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, kWordmark);
}

} // namespace zelmor
