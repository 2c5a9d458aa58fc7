#pragma once

#include "features/chats/ChatsPorts.h"
#include "models/AttachmentRef.h"
#include "models/ProviderSelection.h"
#include "models/transcript/ProvisionalTranscript.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <memory>
#include <optional>

namespace zelmor {

class AppModel;

// The chats' operations: sending messages on one serial chain per chat with
// retry and discard, creating chats and handing them off under client
// request ids that survive restarts, stopping runs with an optimistic idle
// status, acting on queued messages, and uploading attachments. The chats'
// state lives in the session and is reached through the ports. Lives on the
// GUI thread.
class ChatsArea final : public QObject {
    Q_OBJECT
public:
    // Takes the ports as its child.
    explicit ChatsArea(ChatsPorts* ports, QObject* parent = nullptr);
    ~ChatsArea() override;

    // ---- sending ----
    // Sends to the selected chat without waiting; false when there is no
    // chat or nothing to send. The message shows at once as a pending send.
    bool sendMessage(QString text, std::optional<ProviderSelection> selection, QList<AttachmentRef> attachments);
    // Sends to the selected chat and answers whether the service took it.
    QCoro::Task<bool> sendToSelectedChat(
        QString text, std::optional<ProviderSelection> selection, QList<AttachmentRef> attachments);
    // Makes the pending send of a message (shown at once) with its client request id.
    PendingSend buildSendRequest(const QString& text, const Chat& chat, const ProviderSelection& selection,
        const QList<AttachmentRef>& attachments, const std::optional<QString>& nonce);
    // Sends after every send queued earlier for the same chat.
    QCoro::Task<bool> enqueueSend(PendingSend pending);
    void retryPendingSend(const QString& chatId, const QString& clientRequestId);
    void discardPendingSend(const QString& chatId, const QString& clientRequestId);
    void setPendingSendState(const PendingSend::State& state, const QString& chatId, const QString& clientRequestId);
    void updateChatProvider(const QString& chatId, const ProviderSelection& selection);

    // ---- creation and hand-offs ----
    // Creates a chat in the selected worktree and opens it; false when refused or failed.
    QCoro::Task<bool> createChat(QString prompt, ProviderSelection selection, QList<AttachmentRef> attachments);
    QCoro::Task<bool> handoffChat(Chat source, ProviderSelection selection, std::optional<QString> prompt,
        std::optional<DraftHandoffState> draft, bool reroute);
    QCoro::Task<bool> submitHandoffDraft(ProviderSelection selection, std::optional<QString> prompt);
    QCoro::Task<bool> continueOnAnotherWorker();
    bool isCurrentDraftHandoff(const DraftHandoffState& draft) const;
    std::optional<Chat> handoffSourceChat() const;

    // ---- runs and queued messages ----
    QCoro::Task<> cancelRun();
    void setChatStatus(ChatStatus status, const QString& chatId, const QString& worktreeId);
    void rollbackOptimisticChatStatus(quint64 token, const QString& chatId, const QString& worktreeId);
    QCoro::Task<std::optional<QString>> resolveActiveJobId(QString chatId, std::optional<QString> knownJobId);
    QCoro::Task<> reviseQueuedMessage(QString chatId, QString turnId, QString text);
    QCoro::Task<> withdrawQueuedMessage(QString chatId, QString turnId);
    QCoro::Task<> sendQueuedMessageNow(QString chatId, QString turnId);

    // ---- questions about any worktree, and prefetch ----
    // The worker of any listed worktree (the selected one first); none when unknown.
    std::optional<WorkerInfo> workerForWorktree(const QString& worktreeId) const;
    // Whether a chat of the worktree is queued or running.
    bool worktreeHasActiveRun(const QString& worktreeId) const;
    // Warms a worktree the pointer rests on: its detail, then the latest
    // turns of the chat that would open first, into the event cache. At most
    // once per worktree until the organisation is loaded again.
    void prefetchWorktree(const Worktree& worktree);
    std::optional<Chat> chatToPrefetch(const QString& worktreeId) const;
    QCoro::Task<> prefetchChatHistory(QString chatId, quint64 epoch);
    const QSet<QString>& prefetchedWorktreeIds() const;

    // ---- uploads ----
    // Uploads an attachment's bytes to the selected organisation; fails with
    // `APIError` (the local checks use status 400 and their own codes).
    QCoro::Task<AttachmentRef> uploadAttachment(QByteArray data, QString mediaType, std::optional<QString> name,
        std::optional<qint64> width, std::optional<qint64> height);

private:
    // The session's chat state (the session outlives every call into the area).
    ChatsState& chatsState() const;
    QCoro::Task<bool> performSend(SharedTask<bool> previous, PendingSend pending, quint64 epoch);

    QPointer<ChatsPorts> m_ports;
    // Optimistic status tokens count on across sessions, so a late rollback
    // of an earlier session can never match a write of the current one.
    quint64 m_optimisticTokenCounter = 0;
};

// The chats' operations over the model, their ports owned by them.
std::unique_ptr<ChatsArea> makeChatsArea(AppModel& model);

} // namespace zelmor
