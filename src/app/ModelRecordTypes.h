#pragma once

// Value types of the app model that carry service records.

#include "app/ModelValueTypes.h"
#include "models/Chat.h"
#include "models/DirectTransportDescriptor.h"
#include "models/DirectoryListingResponse.h"
#include "models/LoopbackTransportDescriptor.h"
#include "models/OrgDetailResponse.h"
#include "models/Repo.h"
#include "models/SnapshotDiffResponse.h"
#include "models/SnapshotSummary.h"
#include "models/WorkerInfo.h"
#include "models/Worktree.h"

#include <QList>

#include <optional>

namespace zelmor {

// The state of one directory listing of the file browser.
struct DirectoryListingState {
    enum class Kind { entries, failed, loading };
    Kind kind = Kind::loading;
    QList<DirectoryEntry> entries; // entries only
    bool truncated = false; // entries only: the list was cut short
    QString error; // failed only

    static DirectoryListingState listing(QList<DirectoryEntry> entries, bool truncated)
    {
        return { Kind::entries, std::move(entries), truncated, {} };
    }
    static DirectoryListingState failed(const QString& error) { return { Kind::failed, {}, false, error }; }
    static DirectoryListingState loading() { return {}; }
    bool operator==(const DirectoryListingState&) const = default;
};

// A document shown in a preview tab of the workspace.
struct WorkspaceDocumentPreview {
    enum class Kind { file, diff, attachment };
    Kind kind = Kind::file;
    QString path; // file
    SnapshotFileSummary summary; // diff
    SnapshotDiffScope scope = SnapshotDiffScope::changes; // diff
    AttachmentDocument document; // attachment

    static WorkspaceDocumentPreview file(const QString& path)
    {
        WorkspaceDocumentPreview preview;
        preview.path = path;
        return preview;
    }
    static WorkspaceDocumentPreview diff(const SnapshotFileSummary& summary, SnapshotDiffScope scope)
    {
        WorkspaceDocumentPreview preview;
        preview.kind = Kind::diff;
        preview.summary = summary;
        preview.scope = scope;
        return preview;
    }
    static WorkspaceDocumentPreview attachment(const AttachmentDocument& document)
    {
        WorkspaceDocumentPreview preview;
        preview.kind = Kind::attachment;
        preview.document = document;
        return preview;
    }

    // "file:" + path, "diff:" + the summary's path, "attachment:" + the document's id.
    QString id() const
    {
        switch (kind) {
        case Kind::file:
            return QStringLiteral("file:") + path;
        case Kind::diff:
            return QStringLiteral("diff:") + summary.path;
        case Kind::attachment:
            return QStringLiteral("attachment:") + document.id;
        }
        return {};
    }

    // Same case; files by path, diffs by summary and scope, attachments by
    // the documents' ids only.
    bool operator==(const WorkspaceDocumentPreview& other) const
    {
        if (kind != other.kind)
            return false;
        switch (kind) {
        case Kind::file:
            return path == other.path;
        case Kind::diff:
            return summary == other.summary && scope == other.scope;
        case Kind::attachment:
            return document.id == other.document.id;
        }
        return false;
    }
};

// The direct transports the selected worktree's worker advertises.
struct DirectTransportFingerprint {
    std::optional<DirectTransportDescriptor> tailscale;
    std::optional<LoopbackTransportDescriptor> loopback;
    bool operator==(const DirectTransportFingerprint&) const = default;
};

// A worktree change shown before the service confirmed it.
struct OptimisticWorktreeWrite {
    quint64 token = 0;
    Worktree previous; // restored if the write fails
};

// A chat status shown before the service confirmed it.
struct OptimisticChatStatus {
    quint64 token = 0;
    ChatStatus previous = ChatStatus::idle;
};

// One organisation's shell, loaded together and applied as a whole.
struct OrgShellLoad {
    OrgDetailResponse detail;
    QList<Repo> repos;
    QList<WorkerInfo> workers;
    QList<Worktree> worktrees;
};

} // namespace zelmor
