#pragma once

// Seeded random terminal output for the emulator's fuzz runs: escape
// sequences a full-screen program sends (scrolling regions and margins,
// the alternate screen, line attributes, scrolls, cursor moves, status
// requests, strings) with odd arguments, text, stray bytes and grid
// resizes, cut into writes at random points so that sequences arrive split.
// The same seed gives the same input everywhere.

#include "features/terminals/TerminalEmulator.h"
#include "features/terminals/TerminalSessionRelay.h"

#include <QByteArray>
#include <QList>

#include <array>
#include <cstdint>
#include <optional>

namespace zelmor::terminalfuzz {

// A step is output bytes, or "@CxR" to measure a grid of C columns and R rows.
using Steps = QByteArrayList;

// The grid a step measures, when it is one.
inline std::optional<TerminalViewport> gridOf(const QByteArray& step)
{
    if (!step.startsWith('@'))
        return std::nullopt;
    const QList<QByteArray> size = step.mid(1).split('x');
    bool columnsRead = false;
    bool rowsRead = false;
    TerminalViewport viewport;
    if (size.size() == 2) {
        viewport.columns = size.at(0).toUShort(&columnsRead);
        viewport.rows = size.at(1).toUShort(&rowsRead);
    }
    if (!columnsRead || !rowsRead)
        return std::nullopt;
    return viewport;
}

class Random {
public:
    explicit Random(std::uint64_t seed)
        : m_state(seed)
    {
        // Neighbouring seeds start far apart.
        m_state = next() ^ 0x5851F42D4C957F2DULL;
    }
    // splitmix64: small, and the same on every platform.
    std::uint64_t next()
    {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    int below(int bound) { return int(next() % std::uint64_t(bound)); }
    bool oneIn(int chance) { return below(chance) == 0; }

private:
    std::uint64_t m_state;
};

inline QByteArray argument(Random& random)
{
    static constexpr std::array<const char*, 14> odd = { "", "0", "1", "2", "3", "5", "10", "20", "69", "100", "1000",
        "65535", "2147483647", "99999999999999999999" };
    if (random.oneIn(3))
        return QByteArray::number(random.below(40));
    return odd[std::size_t(random.below(int(odd.size())))];
}

inline QByteArray arguments(Random& random, int most)
{
    QByteArray out;
    const int count = random.below(most + 1);
    for (int index = 0; index < count; ++index) {
        if (index > 0)
            out += random.oneIn(12) ? ':' : ';';
        out += argument(random);
    }
    return out;
}

// One piece of output.
inline QByteArray piece(Random& random)
{
    static constexpr std::array<int, 18> privateModes
        = { 1, 3, 5, 6, 7, 25, 47, 69, 1000, 1002, 1003, 1006, 1015, 1047, 1048, 1049, 2004, 12 };
    static constexpr std::array<const char*, 18> escapes
        = { "7", "8", "D", "E", "M", "c", "#3", "#4", "#5", "#6", "#8", "=", ">", "(0", "(B", " F", " G", "H" };
    static constexpr const char csiFinals[] = "@ABCDEFGHIJKLMPSTXZ`abcdefghilmnqrstu";
    static constexpr std::array<const char*, 9> requests = { "m", "r", "s", " q", "\"q", "-", "", "$q", "xyz" };
    static constexpr std::array<const char*, 10> texts = { "hello", "wide \xe4\xb8\xad\xe6\x96\x87",
        "e\xcc\x81\xcc\x82", "\t", "\r\n", "\n\n\n", "\xef\xbc\xa1\xef\xbc\xa2",
        "\xc2\x9b"
        "1;1H",
        "\xff\xfe\x80", "\x08\x08" };
    switch (random.below(16)) {
    case 0:
    case 1: {
        QByteArray mode
            = "\x1b[?" + QByteArray::number(privateModes[std::size_t(random.below(int(privateModes.size())))]);
        if (random.oneIn(4))
            mode += ';' + QByteArray::number(privateModes[std::size_t(random.below(int(privateModes.size())))]);
        return mode + (random.oneIn(2) ? 'h' : 'l');
    }
    case 2:
        return "\x1b[" + argument(random) + ';' + argument(random) + 'r';
    case 3:
        return "\x1b[" + argument(random) + ';' + argument(random) + 's';
    case 4:
        return "\x1b[" + argument(random) + (random.oneIn(2) ? 'S' : 'T');
    case 5:
    case 6:
        return "\x1b[" + arguments(random, 3) + csiFinals[random.below(int(sizeof(csiFinals)) - 1)];
    case 7:
        return "\x1b[" + arguments(random, 2) + "'" + (random.oneIn(2) ? '}' : '~');
    case 8:
        return QByteArray("\x1b") + escapes[std::size_t(random.below(int(escapes.size())))];
    case 9:
        return QByteArray("\x1bP$q") + requests[std::size_t(random.below(int(requests.size())))]
            + (random.oneIn(2) ? "\x1b\\" : "\x07");
    case 10:
        return "\x1b]" + QByteArray::number(random.below(3)) + ";title " + QByteArray(random.below(100), 'x')
            + (random.oneIn(2) ? "\x1b\\" : "\x07");
    case 11:
        // Many arguments.
        return "\x1b[" + QByteArray(random.below(40), ';') + argument(random) + 'm';
    case 12: {
        QByteArray noise;
        for (int count = random.below(8); count >= 0; --count)
            noise += char(random.below(256));
        return noise;
    }
    case 13:
        return "\x1b[" + argument(random) + ';' + argument(random) + 'H';
    default:
        return texts[std::size_t(random.below(int(texts.size())))];
    }
}

inline QByteArray grid(Random& random)
{
    // Measurements below the emulator's least grid (0 and 1) too.
    const int columns = random.oneIn(3) ? random.below(6) : 2 + random.below(140);
    const int rows = random.oneIn(3) ? random.below(6) : 2 + random.below(60);
    return '@' + QByteArray::number(columns) + 'x' + QByteArray::number(rows);
}

inline Steps stepsOf(std::uint64_t seed)
{
    Random random(seed);
    Steps steps { grid(random) };
    QByteArray output;
    for (int count = 4 + random.below(24); count > 0; --count) {
        if (random.oneIn(5)) {
            steps.append(output);
            output.clear();
            steps.append(grid(random));
            continue;
        }
        output += piece(random);
        // Writes end anywhere, inside a sequence too.
        if (random.oneIn(3)) {
            const int cut = random.below(int(output.size()) + 1);
            steps.append(output.left(cut));
            output = output.mid(cut);
        }
    }
    steps.append(output);
    return steps;
}

// Runs the steps through a fresh emulator; false with `problem` set when
// its screen came out wrong (a crash stops the program under the sanitizers).
inline bool run(const Steps& steps, QByteArray* problem = nullptr)
{
    TerminalEmulator emulator(std::make_shared<TerminalSessionRelay>());
    for (const QByteArray& step : steps) {
        if (const std::optional<TerminalViewport> viewport = gridOf(step)) {
            emulator.measure(*viewport);
        } else {
            emulator.write(step);
        }
        const bool cursorOnGrid = emulator.cursorRow() >= 0 && emulator.cursorRow() < emulator.rows()
            && emulator.cursorColumn() >= 0 && emulator.cursorColumn() < emulator.columns();
        if (!cursorOnGrid) {
            if (problem)
                *problem = "cursor at " + QByteArray::number(emulator.cursorRow()) + ','
                    + QByteArray::number(emulator.cursorColumn()) + " on a grid of "
                    + QByteArray::number(emulator.columns()) + 'x' + QByteArray::number(emulator.rows());
            return false;
        }
    }
    // Every cell of the screen and the scrollback reads.
    const std::optional<QString> text = emulator.visibleText();
    for (int row = -emulator.scrollbackLines(); row < emulator.rows(); ++row)
        emulator.textOfRange(row, 0, row, emulator.columns() - 1);
    return text.has_value();
}

// The steps in a form to paste into a test table.
inline QByteArray describe(const Steps& steps)
{
    QByteArrayList out;
    for (const QByteArray& step : steps) {
        QByteArray shown;
        for (const char byte : step) {
            const auto code = static_cast<unsigned char>(byte);
            if (code < 0x20 || code >= 0x7F || byte == '"' || byte == '\\')
                shown += '\\' + QByteArray::number(code, 8).rightJustified(3, '0');
            else
                shown += byte;
        }
        out += '"' + shown + '"';
    }
    return out.join(", ");
}

} // namespace zelmor::terminalfuzz
