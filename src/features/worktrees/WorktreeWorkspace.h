#pragma once

#include <QString>

namespace zelmor {

class AppModel;

// Drops a worktree's local workspace state (its in-app browser tabs, its
// new-chat draft and its open hand-offs); deselects it, and its chat, when it
// is the selected one.
void clearWorktreeWorkspace(AppModel& model, const QString& worktreeId);

} // namespace zelmor
