#pragma once

// 50 MB of the output a busy terminal shows: build log lines, coloured test
// results, 256-colour and true-colour blocks with wide UTF-8, and progress
// lines that erase themselves; every line ends in a line feed, so the screen
// scrolls all the time.
#include <QByteArray>

namespace zelmor::bench {

constexpr qsizetype mixedTerminalOutputBytes = 50LL * 1000 * 1000;

inline const QByteArray& mixedTerminalOutput()
{
    static const QByteArray bytes = [] {
        QByteArray out;
        out.reserve(mixedTerminalOutputBytes + 256);
        int line = 0;
        while (out.size() < mixedTerminalOutputBytes) {
            switch (line % 4) {
            case 0:
                out += "src/features/terminals/TerminalsArea.cpp:" + QByteArray::number(line)
                    + ": plain text of a build log line\r\n";
                break;
            case 1:
                out += "\x1b[32m  PASS\x1b[0m \x1b[1mtest " + QByteArray::number(line)
                    + "\x1b[0m (\x1b[33m12 ms\x1b[0m)\r\n";
                break;
            case 2:
                out += "\x1b[38;5;" + QByteArray::number(line % 256) + "m\xe2\x96\x88\xe2\x96\x88\x1b[48;2;20;40;"
                    + QByteArray::number(line % 200) + "m colour \x1b[0m\xc3\xa9t\xc3\xa9\r\n";
                break;
            default:
                out += "\x1b[2K\r\x1b[36mprogress " + QByteArray::number(line % 100) + "%\x1b[0m\r\n";
                break;
            }
            ++line;
        }
        out.truncate(mixedTerminalOutputBytes);
        return out;
    }();
    return bytes;
}

} // namespace zelmor::bench
