#pragma once

#include "app/AppModel.h"
#include "app/ModelValueTypes.h"
#include "app/Published.h"

#include <QHash>
#include <QMap>
#include <QSet>

namespace zelmor {

// What the composer left behind when it moved to other content: the parked
// composer of each chat, of each worktree's new-chat draft and of each open
// hand-off draft, and the generations that key prepared new-chat drafts.
// Plain memory on the GUI thread: nothing here is saved or sent. Lives as
// long as the model; the parked composers and the review marks are emptied
// when the organisation changes or the session ends, the generations never.
class ComposerDraftsArea final : public ModelArea {
public:
    using ModelArea::ModelArea;

    // Worktrees whose open new-chat draft was prepared as a review.
    Published<QSet<QString>> reviewDraftWorktreeIds { this, &AppModel::reviewDraftWorktreeIdsChanged };
    // How often each worktree's draft was opened with prepared content; part of its composer key.
    Published<QMap<QString, qint64>> draftChatGenerations { this, &AppModel::draftChatGenerationsChanged };

    // Keyed by worktree id, chat id and hand-off draft.
    QMap<QString, AppModel::ParkedComposer> parkedDraftChats;
    QMap<QString, AppModel::ParkedComposer> parkedChatComposers;
    QHash<DraftHandoffState, AppModel::ParkedComposer> parkedHandoffs;
};

} // namespace zelmor
