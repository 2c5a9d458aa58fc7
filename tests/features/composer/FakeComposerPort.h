/*
 * Declares the fake port and the builders for the values put into it. Writing a field tells
 * nobody, so a test fills in all it needs and then emits the one signal by hand. Queries read the
 * fields at the moment they are called, and requests pile up in lists that the fake itself does
 * not empty. The result fields and gates decide how and when the operations answer.
 */
#pragma once

// A composer port over plain fields: tests set what the model would publish,
// call `changed()` and read what the composer asked of the model. Parking
// follows the model's rules for chat, hand-off and draft keys.

#include "features/composer/AttachmentImageStore.h"
#include "features/composer/ui/ComposerPort.h"

#include <QMap>

#include <Gate.h>
#include <functional>
#include <memory>

namespace zelmor::test {

// Most getters return copies of the public fields, so a caller's value doesn't follow later
// changes. The gates are raw pointers that the port doesn't own: each has to outlive the tasks
// waiting on it.
class FakeComposerPort : public ComposerPort {
    Q_OBJECT
public:
    FakeComposerPort();
    ~FakeComposerPort() override;

    // ---- published state ------------------------------------------------------------------
    std::optional<Chat> chat;
    // Also needed for the draft and hand-off checks below, which are false without a worktree.
    std::optional<Worktree> worktree;
    QList<WorkerInfo> workerList;
    // Feeds composerKey() by itself, but counts as selected only when its worktree is the selected
    // one.
    std::optional<DraftHandoffState> handoff;
    // Takes effect only together with a worktree, both in the key and in isDraftChatSelected().
    bool draftChatSelected = false;
    QSet<QString> handingOff;
    std::optional<Org> org;
    UserPreferences prefs;
    bool documentPreviewSelected = false;
    bool creatingChat = false;
    bool workspaceTabSelected = false;
    std::optional<Chat> handoffSource;
    // Keyed by the strings composerKey() builds. A test that writes here directly bypasses the
    // rules of parkComposer().
    QMap<QString, Parked> parked;
    // Owned here. attachmentImages() hands out a bare pointer that is valid only as long as this
    // port lives.
    std::unique_ptr<AttachmentImageStore> images;

    // One call may cover several field changes, so the composer needn't see them half done.
    void changed() { emit stateChanged(); }

    // ---- what the composer asked ----------------------------------------------------------
    struct Call {
        // The name of the operation, except that releaseSentParkedComposer() is recorded as
        // "release".
        QString name;
        // The sent text or the prompt. It is empty for cancelRun and for a hand-off without a
        // prompt.
        QString text;
        std::optional<ProviderSelection> selection;
        QList<AttachmentRef> attachments;
        // Depends on the operation: the selected chat for sendMessage, the target for handoffChat,
        // and the parking key for "release".
        std::optional<QString> chatId;
        // Set only by "release"; the other operations leave the default.
        bool keepAttachments = false;
    };
    // One list for several operations, so their relative order can be checked. Uploads and
    // previews have lists of their own, and how they interleave with these calls is not kept.
    QList<Call> calls;
    QList<AttachmentPayload> uploads;
    QList<WorkspaceDocumentPreview> openedPreviews;

    // Answers of the operations.
    bool sendResult = true;
    // Shared by createChat, submitHandoffDraft and handoffChat. Uploads don't use it and fail
    // through uploadFailures instead.
    bool asyncResult = true;
    // While set, asynchronous operations wait for it before answering.
    Gate* asyncGate = nullptr;
    // While set, uploads wait for it before answering.
    Gate* uploadGate = nullptr;
    // Uploads of payloads with these names fail with this message.
    QMap<QString, QString> uploadFailures;

    // ---- the port ---------------------------------------------------------------------------
    QString composerKey() const override;
    std::optional<Chat> selectedChat() const override { return chat; }
    std::optional<Worktree> selectedWorktree() const override { return worktree; }
    QList<WorkerInfo> workers() const override { return workerList; }
    std::optional<DraftHandoffState> draftHandoff() const override { return handoff; }
    QSet<QString> handingOffChatIds() const override { return handingOff; }
    std::optional<Org> selectedOrg() const override { return org; }
    UserPreferences preferences() const override { return prefs; }
    bool isDocumentPreviewSelected() const override { return documentPreviewSelected; }
    bool isDraftChatSelected() const override { return draftChatSelected && worktree.has_value(); }
    // A hand-off for wt1 while wt2 is selected gives false here, though composerKey() would still
    // name the hand-off if no chat is set.
    bool isDraftHandoffSelected() const override { return handoff && worktree && handoff->worktreeId == worktree->id; }
    bool isCreatingChatInSelectedWorktree() const override { return creatingChat; }
    bool isWorkspaceTabSelected() const override { return workspaceTabSelected; }
    std::optional<Chat> handoffSourceChat() const override { return handoffSource; }
    std::optional<Parked> parkedComposer(const QString& key) const override;
    AttachmentImageStore* attachmentImages() const override { return images.get(); }

    void parkComposer(const Parked& content, const QString& key) override;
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
    // The common end of the three operations that answer with asyncResult.
    QCoro::Task<bool> answerLater();
    // Counts per port, so each new port starts again at att-1.
    int m_nextAttachment = 1;
};

// ---- fixtures ------------------------------------------------------------------------------

ProviderModelInfo modelInfo(const QString& id, const QString& name, QStringList efforts = {}, bool fast = false);
ProviderStatusInfo providerInfo(const QString& id, const QString& name, QList<ProviderModelInfo> models,
    QStringList efforts = { QStringLiteral("low"), QStringLiteral("medium"), QStringLiteral("high") });
WorkerInfo workerWith(QList<ProviderStatusInfo> providers, WorkerStatus status = WorkerStatus::online);
Chat chatWith(const QString& id, const QString& providerId, ChatStatus status = ChatStatus::idle);
// The default worker id matches the one workerWith() sets.
Worktree worktreeOn(const QString& id, const QString& workerId = QStringLiteral("w1"));
// A small PNG of the given size.
QByteArray pngBytes(int width = 4, int height = 3);

} // namespace zelmor::test
