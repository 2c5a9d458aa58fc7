#pragma once

// What the prompt composer reads of the app model and the operations it calls
// on it. The composer holds one port; the app connects it to the model
// (`AppModelComposerPort`), tests put a double in its place. Every read is of
// the model's current state; `stateChanged` tells the composer to read again.

#include "app/ModelRecordTypes.h"
#include "app/ModelValueTypes.h"
#include "features/composer/ui/ComposerAttachmentTray.h"
#include "models/AttachmentRef.h"
#include "models/Chat.h"
#include "models/Org.h"
#include "models/ProviderSelection.h"
#include "models/UserPreferences.h"
#include "models/WorkerInfo.h"
#include "models/Worktree.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QSet>

#include <optional>

class QWidget;

namespace zelmor {

class AttachmentImageStore;

class ComposerPort : public QObject {
    Q_OBJECT
public:
    // What the composer parks under a composer key when it moves to other content.
    struct Parked {
        QString text;
        std::optional<ProviderSelection> selection;
        QList<ComposerAttachment> attachments;
    };

    using QObject::QObject;
    ~ComposerPort() override;

    // ---- reads -------------------------------------------------------------------------
    // The key of the content the composer shows: the selected chat's id,
    // "handoff:…", "draft:…" or "none".
    virtual QString composerKey() const = 0;
    virtual std::optional<Chat> selectedChat() const = 0;
    virtual std::optional<Worktree> selectedWorktree() const = 0;
    virtual QList<WorkerInfo> workers() const = 0;
    virtual std::optional<DraftHandoffState> draftHandoff() const = 0;
    virtual QSet<QString> handingOffChatIds() const = 0;
    virtual std::optional<Org> selectedOrg() const = 0;
    virtual UserPreferences preferences() const = 0;
    virtual bool isDocumentPreviewSelected() const = 0;
    virtual bool isDraftChatSelected() const = 0;
    virtual bool isDraftHandoffSelected() const = 0;
    virtual bool isCreatingChatInSelectedWorktree() const = 0;
    // Whether the workspace shows a terminal or browser tab instead of the chat.
    virtual bool isWorkspaceTabSelected() const = 0;
    virtual std::optional<Chat> handoffSourceChat() const = 0;
    virtual std::optional<Parked> parkedComposer(const QString& key) const = 0;
    // The image store of uploaded attachments; may be null.
    virtual AttachmentImageStore* attachmentImages() const = 0;

    // ---- operations -------------------------------------------------------------------
    virtual void parkComposer(const Parked& parked, const QString& key) = 0;
    virtual void releaseSentParkedComposer(const QString& key, const QString& sentText, bool keepAttachments) = 0;
    // True when the message was accepted for the selected chat.
    virtual bool sendMessage(
        const QString& text, const std::optional<ProviderSelection>& selection, const QList<AttachmentRef>& attachments)
        = 0;
    virtual QCoro::Task<bool> createChat(QString prompt, ProviderSelection selection, QList<AttachmentRef> attachments)
        = 0;
    virtual QCoro::Task<bool> submitHandoffDraft(ProviderSelection selection, QString prompt) = 0;
    virtual QCoro::Task<bool> handoffChat(Chat chat, ProviderSelection selection, std::optional<QString> prompt,
        std::optional<DraftHandoffState> draft, bool reroute)
        = 0;
    virtual QCoro::Task<> cancelRun() = 0;
    // Uploads a payload to the selected organisation; throws with a user-facing error.
    virtual QCoro::Task<AttachmentRef> uploadAttachment(AttachmentPayload payload) = 0;
    virtual void openDocumentPreview(const WorkspaceDocumentPreview& preview, bool newTab) = 0;

    // ---- neighbouring views (none by default) ---------------------------------------
    // The queued messages of a chat, shown above the composer.
    virtual QWidget* makeQueueDock(const QString& chatId, QWidget* parent);
    // The context-usage meter of a chat, shown in the footer.
    virtual QWidget* makeContextMeter(const QString& chatId, const QString& modelName, QWidget* parent);

signals:
    // Any of the reads may have changed.
    void stateChanged();
};

} // namespace zelmor
