#pragma once

// The state of one worktree's pull-request editor as a plain value: what the
// service last reported, the local draft, its conflicts and the bookkeeping
// of the actions. The editor owns one and publishes it; the gating, the
// availability tests and the status rows are pure functions of it.

#include "models/PrWorkspace.h"

#include <QSet>
#include <QString>

#include <optional>

namespace zelmor {

struct PrEditorState {
    std::optional<PrWorkspace> workspace;
    PrDraft draft;
    std::optional<PrDraft> remoteDraft;
    std::optional<PrGitHub> metadataConflict;
    std::optional<GitPreparation> preparation;
    QString saveStatus = QStringLiteral("Loading draft");
    std::optional<QString> error;
    bool busy = false;
    bool refreshing = false;
    std::optional<RunPrActionRequest> uncertainAction;
    QSet<QString> selectedPaths;
    bool selectedScope = false;
    QString providerId;
    QString writingModel;
    bool inferCommitConvention = false;
    QString templatePath;
    QString worktreeId;
    bool active = true;
    bool dirty = false;
    bool loaded = false;
    bool saving = false;
    std::optional<QString> metadataRevision;
    std::optional<UpdatePrMetadataRequest> uncertainMetadata;
    qint64 editVersion = 0;
    std::optional<QString> runningFlow;
    bool waitingForAgent = false;

    bool operator==(const PrEditorState&) const = default;
};

// The save status texts.
namespace prSaveStatus {
inline const QString loading = QStringLiteral("Loading draft");
inline const QString savedOnDevice = QStringLiteral("Draft saved on this device");
inline const QString recoveredOnDevice = QStringLiteral("Not saved \u00B7 recovered on this device");
inline const QString saving = QStringLiteral("Saving draft");
inline const QString saved = QStringLiteral("Draft saved");
inline const QString fieldLimits = QStringLiteral("Not saved \u00B7 check field limits");
inline const QString failed = QStringLiteral("Not saved \u00B7 text recovered on this device");
inline const QString otherClient = QStringLiteral("Not saved \u00B7 another client edited this draft");
} // namespace prSaveStatus

} // namespace zelmor
