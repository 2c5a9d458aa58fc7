#pragma once

#include <QColor>
#include <QList>
#include <QPair>
#include <QString>

#include <array>

namespace zelmor {

// Where a terminal surface is shown; it only picks the background colours.
enum class TerminalSurfaceLevel { canvas, workspace };

// One ordered setting of a terminal's look: a configuration key and its text.
using TerminalConfigurationLine = QPair<QString, QString>;
using TerminalConfiguration = QList<TerminalConfigurationLine>;

// The colours of one appearance of a terminal, in the form the view paints.
struct TerminalTheme {
    QColor background;
    QColor foreground;
    QColor selectionBackground;
    bool dark = false;
    std::array<QColor, 16> palette;

    bool operator==(const TerminalTheme&) const = default;

    // The theme of a level in light or dark.
    static TerminalTheme forLevel(TerminalSurfaceLevel level, bool dark);
    // The theme's settings, in order: background, foreground, bold-color,
    // cursor-color, cursor-text, selection-background, selection-foreground,
    // then the 16 palette entries.
    TerminalConfiguration configuration() const;
};

// "#" and six upper-case hexadecimal digits.
QString terminalColorText(const QColor& color);

// The settings every surface shares, built once.
const TerminalConfiguration& terminalBaseConfiguration();

// Settings of the base configuration the view reads.
struct TerminalBaseMetrics {
    double fontSize = 12.0;
    int paddingX = 8;
    int paddingY = 7;
    double minimumContrast = 1.25;
    bool cursorBlinks = true;
};
const TerminalBaseMetrics& terminalBaseMetrics();

} // namespace zelmor
