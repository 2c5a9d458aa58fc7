/*
 * Declares the adapter that gives the worktrees area access to the application model.
 */
#pragma once

#include "features/worktrees/WorktreesPorts.h"

#include <QPointer>

namespace zelmor {

class AppModel;

// The worktrees area's ports over the model.
class AppModelWorktreesPorts final : public WorktreesPorts {
public:
    explicit AppModelWorktreesPorts(AppModel* model);

    quint64 epoch() const override;
    bool isDemo() const override;
    std::shared_ptr<const APIClient> api() const override;
    void showNotice(const QString& message) override;

    // This and selectedChat() return references into the model's state, so call them only while
    // the model is alive; the other overrides tolerate a null model.
    const WorktreesState& state() const override;
    const std::optional<Chat>& selectedChat() const override;
    void publishRenamingWorktreeID(std::optional<QString> worktreeId) override;
    void publishSelectedWorktree(std::optional<Worktree> worktree) override;
    void upsertWorktree(const Worktree& worktree) override;

    QList<Chat> chatsOfWorktree(const QString& worktreeId) const override;
    void publishSelectedChat(std::optional<Chat> chat) override;
    std::optional<WorkerInfo> worktreeWorker(const Worktree& worktree) const override;

private:
    // Not owned; turns null by itself when the model is destroyed.
    QPointer<AppModel> m_model;
};

} // namespace zelmor
