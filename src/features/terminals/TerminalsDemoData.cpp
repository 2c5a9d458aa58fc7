/*
 * Builds a fixed shell transcript as raw terminal bytes, with ANSI escape sequences for the
 * styling and the worktree's name, in UTF-8, in each of its three prompts.
 */
#include "features/terminals/TerminalsDemoData.h"

namespace zelmor {

QByteArray demoTerminalOutput(const QString& worktreeName)
{
    const QByteArray name = worktreeName.toUtf8();
    QByteArray out;
    out += "\x1b[1;32m\xe2\x9e\x9c\x1b[0m \x1b[1;36m" + name + "\x1b[0m git status --short\r\n";
    // Lines end in CR and LF because a terminal's line feed alone moves down without returning to
    // the first column.
    out += " \x1b[31mM\x1b[0m src/auth/session.ts\r\n";
    out += " \x1b[31mM\x1b[0m src/auth/session.test.ts\r\n";
    out += "\x1b[32m??\x1b[0m src/auth/refresh.ts\r\n";
    out += "\x1b[1;32m\xe2\x9e\x9c\x1b[0m \x1b[1;36m" + name + "\x1b[0m npm test -- auth\r\n\r\n";
    out += "\x1b[1m> app@1.4.0 test\x1b[0m\r\n\r\n";
    out += " \x1b[42;30m PASS \x1b[0m src/auth/session.test.ts\r\n";
    out += "  \x1b[32m\xe2\x9c\x93\x1b[0m refreshes an expired token \x1b[2m(12 ms)\x1b[0m\r\n";
    out += "  \x1b[32m\xe2\x9c\x93\x1b[0m signs out when the refresh fails \x1b[2m(4 ms)\x1b[0m\r\n";
    out += "  \x1b[32m\xe2\x9c\x93\x1b[0m keeps one refresh in flight \x1b[2m(3 ms)\x1b[0m\r\n\r\n";
    out += "\x1b[1mTests:\x1b[0m       \x1b[1;32m3 passed\x1b[0m, 3 total\r\n";
    out += "\x1b[1mTime:\x1b[0m        0.84 s\r\n";
    // No line break follows, so the cursor rests after the last prompt.
    out += "\x1b[1;32m\xe2\x9e\x9c\x1b[0m \x1b[1;36m" + name + "\x1b[0m ";
    return out;
}

} // namespace zelmor
