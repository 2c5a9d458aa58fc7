/*
 * Turns a surface level and a light or dark choice into terminal colours, and renders colours and
 * shared look settings as ordered key and text pairs. The level affects the background alone;
 * foreground, selection and palette follow the dark flag. The base settings are also the source
 * from which the view's numeric metrics are parsed, so a value changed there reaches both.
 */
#include "features/terminals/TerminalSurfaceTheme.h"

namespace zelmor {

namespace {

// The position is the palette index that configuration writes out, so the order matters. In both
// palettes the last entry equals the foreground set in forLevel.
constexpr std::array<const char*, 16> lightTerminalPalette
    = { "#ECEFF3", "#B93845", "#137A55", "#9A650D", "#2F66C5", "#8540B0", "#0F7A87", "#555E6B", "#5F6976", "#CE4A57",
          "#1A8F64", "#B57A12", "#4A7FD9", "#9C55C9", "#16909E", "#171A1F" };
constexpr std::array<const char*, 16> darkTerminalPalette
    = { "#191B1A", "#F06A72", "#3CCB8E", "#F2B84B", "#8AB4F8", "#C99BF0", "#5CC8D2", "#A6ADB8", "#7D8693", "#FF8C93",
          "#6FDDAB", "#F7CD7A", "#A8C7FA", "#DDB8F7", "#8AD9E0", "#F0F2F5" };

} // namespace

QString terminalColorText(const QColor& color)
{
    // HexRgb leaves out alpha, so a translucent colour is written as if opaque. Qt returns
    // lower-case digits: "#2f66c5" becomes "#2F66C5".
    return color.name(QColor::HexRgb).toUpper();
}

TerminalTheme TerminalTheme::forLevel(TerminalSurfaceLevel level, bool dark)
{
    TerminalTheme theme;
    theme.dark = dark;
    if (level == TerminalSurfaceLevel::workspace)
        theme.background = QColor(dark ? "#121413" : "#FFFFFF");
    else
        theme.background = QColor(dark ? "#0C0D0C" : "#F5F6F8");
    theme.foreground = QColor(dark ? "#F0F2F5" : "#171A1F");
    theme.selectionBackground = QColor(dark ? "#1F2531" : "#EAF0F9");
    const auto& colors = dark ? darkTerminalPalette : lightTerminalPalette;
    for (std::size_t index = 0; index < colors.size(); ++index)
        theme.palette[index] = QColor(colors[index]);
    return theme;
}

TerminalConfiguration TerminalTheme::configuration() const
{
    const QString back = terminalColorText(background);
    const QString fore = terminalColorText(foreground);
    TerminalConfiguration lines = {
        { QStringLiteral("background"), back },
        { QStringLiteral("foreground"), fore },
        { QStringLiteral("bold-color"), fore },
        { QStringLiteral("cursor-color"), fore },
        { QStringLiteral("cursor-text"), back },
        { QStringLiteral("selection-background"), terminalColorText(selectionBackground) },
        { QStringLiteral("selection-foreground"), fore },
    };
    // The key "palette" repeats for all 16 entries and the index sits in the value, as in
    // "4=#2F66C5" for the light theme. Keyed storage with unique keys would keep just one of them.
    for (std::size_t index = 0; index < palette.size(); ++index)
        lines.append({ QStringLiteral("palette"), QString::number(index) + u'=' + terminalColorText(palette[index]) });
    return lines;
}

const TerminalConfiguration& terminalBaseConfiguration()
{
    static const TerminalConfiguration base = {
        { QStringLiteral("background-opacity"), QStringLiteral("1.0") },
        { QStringLiteral("minimum-contrast"), QStringLiteral("1.25") },
        { QStringLiteral("cursor-style"), QStringLiteral("bar") },
        { QStringLiteral("cursor-style-blink"), QStringLiteral("true") },
        { QStringLiteral("window-padding-x"), QStringLiteral("8") },
        { QStringLiteral("window-padding-y"), QStringLiteral("7") },
        { QStringLiteral("font-size"), QStringLiteral("12.0") },
    };
    return base;
}

const TerminalBaseMetrics& terminalBaseMetrics()
{
    // Parsed once, on the first call. A key missing from the base list leaves the struct's default
    // in place, but text that fails to parse gives 0. QString's number parsing uses the C locale,
    // so "1.25" reads the same under a user locale with a decimal comma.
    static const TerminalBaseMetrics metrics = [] {
        TerminalBaseMetrics read;
        for (const TerminalConfigurationLine& line : terminalBaseConfiguration()) {
            if (line.first == QLatin1String("font-size"))
                read.fontSize = line.second.toDouble();
            else if (line.first == QLatin1String("window-padding-x"))
                read.paddingX = line.second.toInt();
            else if (line.first == QLatin1String("window-padding-y"))
                read.paddingY = line.second.toInt();
            else if (line.first == QLatin1String("minimum-contrast"))
                read.minimumContrast = line.second.toDouble();
            else if (line.first == QLatin1String("cursor-style-blink"))
                read.cursorBlinks = line.second == QLatin1String("true");
        }
        return read;
    }();
    return metrics;
}

} // namespace zelmor
