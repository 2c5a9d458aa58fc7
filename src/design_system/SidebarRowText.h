#pragma once

#include "models/Chat.h"
#include "models/Worktree.h"

#include <QList>
#include <QString>

#include <optional>

namespace zelmor {

// A task's added and deleted line counts.
struct SnapshotDiffTotals {
    qint64 additions = 0;
    qint64 deletions = 0;
    bool operator==(const SnapshotDiffTotals&) const = default;
};

// The compact line-count texts of a task: "+12", "−3" (a minus sign),
// "1.5k", "12k". Empty texts for counts below 1.
struct SnapshotStatsText {
    QString additions;
    QString deletions;
    QString accessibilityLabel;
    bool isEmpty() const { return additions.isEmpty() && deletions.isEmpty(); }

    static SnapshotStatsText of(const SnapshotDiffTotals& totals);
    // One count (n ≥ 1): digits below 1000, else thousands as "1.5k" or "12k".
    static QString count(qint64 n);
};

// The one mark a task row shows at its trailing edge.
enum class WorktreeRunMark { none, failed, running, queued, unread };

WorktreeRunMark worktreeRunMark(const Worktree& worktree, const QList<Chat>& chats, bool unread);

// What the row shows as the task's title: its name, or its branch when the name is empty.
QString worktreeTitle(const Worktree& worktree);

// The letter a repository's tile shows: the first letter or digit of the
// name, else of the last piece of the GitHub name, else of the GitHub name,
// upper-cased; "#" when none has one.
QString repoMonogram(const QString& name, const std::optional<QString>& githubFullName);

} // namespace zelmor
