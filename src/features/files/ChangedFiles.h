#pragma once

// What the changed-files list and the diff preview share: which entries the
// list shows, their marks, and what a discard removes and how it is worded.

#include "models/SnapshotDiffResponse.h"
#include "models/SnapshotSummary.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace zelmor {

// The entries the changed-files list shows: the branch's changes when the
// summary has that list, else its uncommitted changes; none without a summary.
QList<SnapshotFileSummary> listedChanges(const std::optional<SnapshotSummary>& snapshot);
// The diff scope of the listed entries.
SnapshotDiffScope listedScope(const std::optional<SnapshotSummary>& snapshot);

// The uncommitted change of a path (its new or, failing that, its old path);
// never one of the branch's changes.
std::optional<SnapshotFileSummary> changeForPath(const QString& path, const std::optional<SnapshotSummary>& snapshot);
// The paths a discard of the entry sends: its path, then its old path when that differs.
QStringList discardPaths(const SnapshotFileSummary& entry);
QString discardConfirmationMessage(const SnapshotFileSummary& entry);
// The context-menu item and the confirmation's destructive button of a discard.
QString discardMenuTitle(const SnapshotFileSummary& entry);
QString discardButtonTitle(const SnapshotFileSummary& entry);
// "Discard changes to <file name>?", or "Discard changes?" with nothing pending.
QString discardConfirmationTitle(const std::optional<SnapshotFileSummary>& entry);

// The one-letter mark of a changed file and the tone it is drawn in.
struct ChangeMark {
    enum class Tone { danger, success, pending };
    QString text;
    Tone tone = Tone::pending;
    bool operator==(const ChangeMark&) const = default;
};
ChangeMark changeMark(const SnapshotFileSummary& entry);

// A summary without the discarded paths, its totals counted again (the demo's discard).
SnapshotSummary summaryWithoutPaths(const SnapshotSummary& summary, const QStringList& paths);

} // namespace zelmor
