/*
 * Declares the workspace frame's adapter over the app model, together with the factory that builds
 * the area on it.
 */
#pragma once

#include "features/workspace/WorkspacePorts.h"

#include <QPointer>

#include <memory>

namespace zelmor {

class AppModel;
class WorkspaceArea;

// The workspace frame's ports over the app model.
class AppModelWorkspacePorts final : public WorkspacePorts {
public:
    explicit AppModelWorkspacePorts(AppModel* model);

    std::optional<Worktree> selectedWorktree() const override;
    std::optional<Chat> selectedChat() const override;
    QList<Worktree> worktrees() const override;
    QList<Chat> worktreeChats(const QString& worktreeId) const override;
    void scheduleShellSave() override;
    void clearSelection() override;
    QCoro::Task<> selectWorktree(Worktree worktree) override;
    QCoro::Task<> selectChat(Chat chat) override;
    void putConversationInFront() override;

private:
    // Not owned, and null once the model is destroyed, so methods test it before use.
    QPointer<AppModel> m_model;
};

// The returned area owns its ports, but the ports do not own the model.
std::unique_ptr<WorkspaceArea> makeWorkspaceArea(AppModel& model);

} // namespace zelmor
