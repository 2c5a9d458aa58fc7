#pragma once

#include <QFont>

namespace zelmor {

// The app's text styles. Text is Inter, code JetBrains Mono, each with
// fallbacks. Sizes are the standard desktop text styles in device-independent
// pixels, multiplied by the text scale.
class ZelmorFonts {
public:
    enum class TextStyle {
        largeTitle,
        title,
        title2,
        title3,
        headline,
        body,
        callout,
        subheadline,
        footnote,
        caption,
        caption2
    };

    // Base size of a style at a text scale of 1.
    static qreal baseSize(TextStyle style);
    // The app's text-size factor; lengths "relative to the body text style"
    // are multiplied by it. There is no system text-size setting here, so it
    // is 1 unless the app sets it.
    static qreal textScale();
    static void setTextScale(qreal scale);
    // A length that scales with text size (for example a control height).
    static qreal scaled(qreal base) { return base * textScale(); }

    static QFont font(TextStyle style, QFont::Weight weight = QFont::Normal, bool italic = false);
    static QFont monospace(TextStyle style = TextStyle::body, QFont::Weight weight = QFont::Normal);
    // The system-symbol font size to icon size: symbols are drawn a little
    // larger than the text's point size.
    static int symbolPixels(qreal fontSize);
};

} // namespace zelmor
