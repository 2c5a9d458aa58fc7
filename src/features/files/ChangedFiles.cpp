/*
 * Chooses which entries of a snapshot summary the changed-files list shows and supplies the marks,
 * wording and paths for discarding one of them. The list may show the branch's changes, while
 * changeForPath searches only the uncommitted ones. From such an entry come the texts of the menu
 * and confirmation and the paths to send, and summaryWithoutPaths works out the summary that
 * remains. The functions keep no state and read only their arguments.
 */
#include "features/files/ChangedFiles.h"

#include <QFileInfo>

namespace zelmor {

QList<SnapshotFileSummary> listedChanges(const std::optional<SnapshotSummary>& snapshot)
{
    if (!snapshot)
        return {};
    // The test is whether the branch list is present, not whether it has entries: a present but
    // empty list shows nothing instead of falling back to the uncommitted changes.
    return snapshot->branchChanges ? *snapshot->branchChanges : snapshot->changes;
}

SnapshotDiffScope listedScope(const std::optional<SnapshotSummary>& snapshot)
{
    // This must test the same condition as listedChanges, or a listed entry would be paired with a
    // diff of the other scope. Without a snapshot the scope is changes.
    return snapshot && snapshot->branchChanges ? SnapshotDiffScope::branch : SnapshotDiffScope::changes;
}

std::optional<SnapshotFileSummary> changeForPath(const QString& path, const std::optional<SnapshotSummary>& snapshot)
{
    if (!snapshot)
        return std::nullopt;
    for (const SnapshotFileSummary& entry : snapshot->changes) {
        if (entry.path == path || (entry.oldPath && *entry.oldPath == path))
            return entry;
    }
    return std::nullopt;
}

QStringList discardPaths(const SnapshotFileSummary& entry)
{
    QStringList paths { entry.path };
    // A rename touches two paths, so both are sent: "b.txt" renamed from "a.txt" gives "b.txt",
    // "a.txt". An old path equal to the new one is left out to avoid a duplicate.
    if (entry.oldPath && *entry.oldPath != entry.path)
        paths << *entry.oldPath;
    return paths;
}

QString discardConfirmationMessage(const SnapshotFileSummary& entry)
{
    // The switch has no default, so a compiler can warn when a new status lacks its text; the
    // empty string after it serves values outside the enum.
    switch (entry.status) {
    case FileChangeStatus::added:
    case FileChangeStatus::untracked:
        return QStringLiteral(
            "The file is not in any commit, so this removes it from the worktree. This can't be undone.");
    case FileChangeStatus::modified:
        return QStringLiteral(
            "Uncommitted edits to this file are lost and it returns to the last commit. This can't be undone.");
    case FileChangeStatus::deleted:
        return QStringLiteral("The file comes back exactly as it is in the last commit.");
    case FileChangeStatus::renamed:
        // The old path is optional even for a rename, so the sentence has a generic wording to
        // fall back on.
        return QStringLiteral("The file goes back to ") + entry.oldPath.value_or(QStringLiteral("its previous path"))
            + QStringLiteral(" with its committed contents.");
    }
    return {};
}

QString discardMenuTitle(const SnapshotFileSummary& entry)
{
    switch (entry.status) {
    case FileChangeStatus::added:
    case FileChangeStatus::untracked:
        return QStringLiteral("Delete file\u2026");
    case FileChangeStatus::modified:
        return QStringLiteral("Discard changes\u2026");
    case FileChangeStatus::deleted:
        return QStringLiteral("Restore file\u2026");
    case FileChangeStatus::renamed:
        return QStringLiteral("Undo rename\u2026");
    }
    return {};
}

QString discardButtonTitle(const SnapshotFileSummary& entry)
{
    switch (entry.status) {
    case FileChangeStatus::added:
    case FileChangeStatus::untracked:
        return QStringLiteral("Delete file");
    default:
        return QStringLiteral("Discard changes");
    }
}

QString discardConfirmationTitle(const std::optional<SnapshotFileSummary>& entry)
{
    if (!entry)
        return QStringLiteral("Discard changes?");
    // Only the last path component is shown: "src/ui/a.cpp" gives "Discard changes to a.cpp?".
    return QStringLiteral("Discard changes to ") + QFileInfo(entry->path).fileName() + QStringLiteral("?");
}

ChangeMark changeMark(const SnapshotFileSummary& entry)
{
    // A conflict outranks the status, so a conflicted modified file shows "!" and not "M". An
    // unknown conflict flag counts as no conflict.
    if (entry.conflicted.value_or(false))
        return { QStringLiteral("!"), ChangeMark::Tone::danger };
    switch (entry.status) {
    case FileChangeStatus::added:
        return { QStringLiteral("A"), ChangeMark::Tone::success };
    case FileChangeStatus::modified:
        return { QStringLiteral("M"), ChangeMark::Tone::pending };
    case FileChangeStatus::deleted:
        return { QStringLiteral("D"), ChangeMark::Tone::danger };
    case FileChangeStatus::renamed:
        return { QStringLiteral("R"), ChangeMark::Tone::pending };
    case FileChangeStatus::untracked:
        return { QStringLiteral("U"), ChangeMark::Tone::success };
    }
    return {};
}

SnapshotSummary summaryWithoutPaths(const SnapshotSummary& summary, const QStringList& paths)
{
    SnapshotSummary result = summary;
    result.changes.clear();
    for (const SnapshotFileSummary& entry : summary.changes) {
        if (paths.contains(entry.path) || (entry.oldPath && paths.contains(*entry.oldPath)))
            continue;
        result.changes << entry;
    }
    // An absent branch list stays absent, since making it an empty one would switch listedChanges
    // over to it.
    if (summary.branchChanges) {
        QList<SnapshotFileSummary> kept;
        for (const SnapshotFileSummary& entry : *summary.branchChanges) {
            if (!paths.contains(entry.path))
                kept << entry;
        }
        result.branchChanges = kept;
    }
    // The totals cover the uncommitted changes only and are counted after filtering. If entries
    // with +5 -2 and +3 -1 are listed and the first is discarded, the result is 1 file, +3 -1.
    result.totals.files = result.changes.size();
    result.totals.additions = 0;
    result.totals.deletions = 0;
    for (const SnapshotFileSummary& entry : result.changes) {
        result.totals.additions += entry.additions;
        result.totals.deletions += entry.deletions;
    }
    return result;
}

} // namespace zelmor
