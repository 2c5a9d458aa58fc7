#pragma once

#include <QObject>

namespace zelmor {

// The worktrees feature's published fields as the model's core sees them:
// their change signals. The fields' values live in the session's worktree
// state, which the core writes; each write is announced on the worktrees
// area registered on the model, which implements this. Views read the
// fields and watch the signals on the area. Lives on the GUI thread.
class WorktreesModelHooks : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    void worktreesChanged();
    void worktreesLoadedChanged();
    void selectedWorktreeChanged();
    void selectedChatChanged();
    void snapshotChanged();
    void pullRequestsByWorktreeChanged();
    void pendingTaskWorktreeIDsChanged();
    void sidebarEnrichmentGenerationChanged();
    void renamingWorktreeIDChanged();
    void draftWorktreeIdChanged();
    void draftHandoffChanged();
    void openDraftChatWorktreeIdsChanged();
    void unreadChatIdsChanged();
    void gitActionOutcomeChanged();
};

} // namespace zelmor
