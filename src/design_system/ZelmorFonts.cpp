/*
 * Turns a text style into a ready QFont: a base size chosen by style is multiplied by one scale
 * shared by the whole process, then rounded to whole pixels. The scale is read as each font is
 * built, so a font made earlier keeps its size until its holder asks for a new one.
 */
#include "design_system/ZelmorFonts.h"

#include <QStringList>

#include <atomic>
#include <cmath>

namespace zelmor {

namespace {
std::atomic<double> g_textScale { 1.0 };
}

qreal ZelmorFonts::baseSize(TextStyle style)
{
    switch (style) {
    case TextStyle::largeTitle:
        return 26;
    case TextStyle::title:
        return 22;
    case TextStyle::title2:
        return 17;
    case TextStyle::title3:
        return 15;
    case TextStyle::headline:
        return 13;
    case TextStyle::body:
        return 13;
    case TextStyle::callout:
        return 12;
    case TextStyle::subheadline:
        return 11;
    case TextStyle::footnote:
        return 10;
    case TextStyle::caption:
        return 10;
    case TextStyle::caption2:
        return 10;
    }
    return 13;
}

qreal ZelmorFonts::textScale()
{
    return g_textScale.load();
}

void ZelmorFonts::setTextScale(qreal scale)
{
    // Zero, a negative scale or NaN fails the test and puts the scale back to 1.
    g_textScale.store(scale > 0 ? scale : 1.0);
}

QFont ZelmorFonts::font(TextStyle style, QFont::Weight weight, bool italic)
{
    QFont f;
    f.setFamilies({ QStringLiteral("Inter"), QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans"),
        QStringLiteral("Liberation Sans"), QStringLiteral("sans-serif") });
    f.setStyleHint(QFont::SansSerif);
    // At a scale of 1.25 body text is 13 * 1.25 = 16.25, so 16 pixels; the floor of 1 keeps a tiny
    // scale from rounding to 0, which setPixelSize rejects.
    f.setPixelSize(qMax(1, int(std::lround(baseSize(style) * textScale()))));
    // Headline and body are both 13 pixels, so weight alone sets a headline apart: Normal, the
    // default argument, becomes DemiBold.
    f.setWeight(style == TextStyle::headline && weight == QFont::Normal ? QFont::DemiBold : weight);
    f.setItalic(italic);
    return f;
}

QFont ZelmorFonts::monospace(TextStyle style, QFont::Weight weight)
{
    QFont f;
    f.setFamilies({ QStringLiteral("JetBrains Mono"), QStringLiteral("DejaVu Sans Mono"),
        QStringLiteral("Liberation Mono"), QStringLiteral("Noto Sans Mono"), QStringLiteral("monospace") });
    f.setStyleHint(QFont::Monospace);
    f.setFixedPitch(true);
    f.setPixelSize(qMax(1, int(std::lround(baseSize(style) * textScale()))));
    f.setWeight(weight);
    return f;
}

int ZelmorFonts::symbolPixels(qreal fontSize)
{
    // A font size of 13 gives 14.95, so 15 pixels; the text scale is not applied here.
    return qMax(1, int(std::lround(fontSize * 1.15)));
}

} // namespace zelmor
