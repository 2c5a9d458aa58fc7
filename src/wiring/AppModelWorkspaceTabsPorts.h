/*
 * Declares the tab strip's adapter over the app model: the selection, previews, drafts and unread
 * marks that the strip reads and changes, without the strip naming AppModel.
 */
#pragma once

#include "features/workspace/WorkspaceTabsPorts.h"

#include <QPointer>

namespace zelmor {

// A forward declaration keeps the app model's header out of the files that include this one.
class AppModel;

// The tab strip's ports over the app model.
class AppModelWorkspaceTabsPorts final : public WorkspaceTabsPorts {
public:
    explicit AppModelWorkspaceTabsPorts(AppModel* model);

    std::optional<Worktree> selectedWorktree() const override;
    QCoro::Task<> selectChat(Chat chat) override;
    QList<WorkspaceDocumentPreview> documentPreviews() const override;
    bool isDocumentPreviewSelected() const override;
    void setDocumentPreviewSelected(bool selected) override;
    void setSelectedDocumentPreviewID(const QString& id) override;
    void clearBrowserSelection() override;
    void clearTerminalSelection() override;
    QSet<QString> openDraftChatWorktreeIds() const override;
    QSet<QString> reviewDraftWorktreeIds() const override;
    std::optional<QString> draftWorktreeId() const override;
    void setDraftWorktreeId(const std::optional<QString>& worktreeId) override;
    std::optional<DraftHandoffState> draftHandoff() const override;
    void setDraftHandoff(const std::optional<DraftHandoffState>& handoff) override;
    void retireDraftChat(const QString& worktreeId) override;
    void forgetHandoffDraft(const QString& worktreeId, const QString& sourceChatId) override;
    // Not const, unlike the other getters, because reading first restores the unread chats into
    // the worktrees area.
    QSet<QString> unreadChatIds() override;
    // Replaces the full set and saves it, so start from unreadChatIds when changing a single chat.
    void setUnreadChatIds(const QSet<QString>& chatIds) override;

private:
    // A weak pointer that does not keep the model alive.
    QPointer<AppModel> m_model;
};

} // namespace zelmor
