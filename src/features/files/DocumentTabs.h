#pragma once

// The document tabs' bookkeeping as plain values: which documents are open,
// which is selected, and the one document a plain open replaced last.

#include "app/ModelRecordTypes.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace zelmor {

// The document a plain open replaced in place, by which document and when.
struct ReplacedDocument {
    WorkspaceDocumentPreview preview;
    QString by;
    qint64 atMs = 0;
};

struct DocumentTabs {
    // Opening the replacing document in a new tab this soon after the
    // replacement brings the replaced one back beside it.
    static constexpr qint64 restoreWindowMs = 600;

    QList<WorkspaceDocumentPreview> documents;
    std::optional<QString> selectedId;
    std::optional<ReplacedDocument> lastReplaced;

    // Opens or selects `preview`: a plain open shows it in the selected
    // document tab in place of what that tab showed; `inNewTab` gives it a
    // tab of its own (restoring a document it just replaced). Selects it.
    void open(const WorkspaceDocumentPreview& preview, bool inNewTab, qint64 nowMs);
};

// A link path resolved against the worktree's path list (none while the list
// is unknown): an absolute path to the longest listed path it ends with, a
// relative one to itself when listed (or the list is empty), else to the
// shortest listed path that ends with it, else to itself.
std::optional<QString> resolveLinkPath(const QString& path, const std::optional<QStringList>& paths);

} // namespace zelmor
