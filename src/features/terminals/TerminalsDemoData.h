#pragma once

// What the terminal of a worktree shows in demo mode.

#include <QByteArray>
#include <QString>

namespace zelmor {

// A short shell session with colours: a status, a test run and a prompt.
QByteArray demoTerminalOutput(const QString& worktreeName);

} // namespace zelmor
