#pragma once

// The composer's port over the app model: the fields the model publishes
// are read from it and their change signals re-read; the chat operations
// (sending, creating, handing off, parking, uploading) go to the model's own
// operations unless the app installs a hook in their place.

#include "features/composer/ui/ComposerPort.h"

#include <QPointer>

#include <functional>

namespace zelmor {

class AppModel;

class AppModelComposerPort : public ComposerPort {
    Q_OBJECT
public:
    // Hooks in place of the model's own operations. An absent hook calls the
    // model; with the model gone it answers as the model does when it cannot
    // act (false, nothing, none).
    struct ChatOperations {
        std::function<QString()> composerKey;
        std::function<QSet<QString>()> handingOffChatIds;
        std::function<bool()> isCreatingChatInSelectedWorktree;
        std::function<bool()> isWorkspaceTabSelected;
        std::function<std::optional<Chat>()> handoffSourceChat;
        std::function<std::optional<Parked>(const QString&)> parkedComposer;
        std::function<void(const Parked&, const QString&)> parkComposer;
        std::function<void(const QString&, const QString&, bool)> releaseSentParkedComposer;
        std::function<bool(const QString&, const std::optional<ProviderSelection>&, const QList<AttachmentRef>&)>
            sendMessage;
        std::function<QCoro::Task<bool>(QString, ProviderSelection, QList<AttachmentRef>)> createChat;
        std::function<QCoro::Task<bool>(ProviderSelection, QString)> submitHandoffDraft;
        std::function<QCoro::Task<bool>(
            Chat, ProviderSelection, std::optional<QString>, std::optional<DraftHandoffState>, bool)>
            handoffChat;
        std::function<QCoro::Task<>()> cancelRun;
        std::function<QCoro::Task<AttachmentRef>(AttachmentPayload)> uploadAttachment;
        std::function<void(const WorkspaceDocumentPreview&, bool)> openDocumentPreview;
        std::function<AttachmentImageStore*()> attachmentImages;
    };

    AppModelComposerPort(AppModel* model, ChatOperations operations, QObject* parent = nullptr);

    // Tells the composer to read again (after a change the model's signals do not carry).
    void notifyChanged() { emit stateChanged(); }

    QString composerKey() const override;
    std::optional<Chat> selectedChat() const override;
    std::optional<Worktree> selectedWorktree() const override;
    QList<WorkerInfo> workers() const override;
    std::optional<DraftHandoffState> draftHandoff() const override;
    QSet<QString> handingOffChatIds() const override;
    std::optional<Org> selectedOrg() const override;
    UserPreferences preferences() const override;
    bool isDocumentPreviewSelected() const override;
    bool isDraftChatSelected() const override;
    bool isDraftHandoffSelected() const override;
    bool isCreatingChatInSelectedWorktree() const override;
    bool isWorkspaceTabSelected() const override;
    std::optional<Chat> handoffSourceChat() const override;
    std::optional<Parked> parkedComposer(const QString& key) const override;
    AttachmentImageStore* attachmentImages() const override;

    void parkComposer(const Parked& parked, const QString& key) override;
    void releaseSentParkedComposer(const QString& key, const QString& sentText, bool keepAttachments) override;
    bool sendMessage(const QString& text, const std::optional<ProviderSelection>& selection,
        const QList<AttachmentRef>& attachments) override;
    QCoro::Task<bool> createChat(
        QString prompt, ProviderSelection selection, QList<AttachmentRef> attachments) override;
    QCoro::Task<bool> submitHandoffDraft(ProviderSelection selection, QString prompt) override;
    QCoro::Task<bool> handoffChat(Chat chat, ProviderSelection selection, std::optional<QString> prompt,
        std::optional<DraftHandoffState> draft, bool reroute) override;
    QCoro::Task<> cancelRun() override;
    QCoro::Task<AttachmentRef> uploadAttachment(AttachmentPayload payload) override;
    void openDocumentPreview(const WorkspaceDocumentPreview& preview, bool newTab) override;

private:
    QPointer<AppModel> m_model;
    ChatOperations m_operations;
};

} // namespace zelmor
