#pragma once

#include "app/AppModel.h"
#include "app/Published.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <optional>

namespace zelmor {

// What the task lists of the session show beside the worktrees themselves:
// the task being renamed in place, unread chats, tasks still being created,
// and the generation that asks every listed task to load its detail again.
class SidebarArea final : public ModelArea {
public:
    using ModelArea::ModelArea;

    Published<std::optional<QString>> renamingWorktreeID { this, &AppModel::renamingWorktreeIDChanged };
    Published<QSet<QString>> unreadChatIds { this, &AppModel::unreadChatIdsChanged };
    Published<QSet<QString>> pendingTaskWorktreeIDs { this, &AppModel::pendingTaskWorktreeIDsChanged };
    Published<int> sidebarEnrichmentGeneration { this, &AppModel::sidebarEnrichmentGenerationChanged, 0 };

    // The generation each worktree was last enriched in.
    QHash<QString, int> enrichedGeneration;
    // Guards selection answers: one begun under another id is dropped.
    quint64 selectionRequest = 0;
};

} // namespace zelmor
