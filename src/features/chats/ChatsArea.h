#pragma once

#include "app/ChatsModelHooks.h"
#include "features/chats/ChatsPorts.h"
#include "models/AttachmentRef.h"
#include "models/ProviderSelection.h"
#include "models/transcript/ProvisionalTranscript.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <memory>
#include <optional>

namespace zelmor {

class AppModel;
class ChatsState;

// The chats of the session's worktrees with who takes part and who is
// present, and the chats' operations: storing and renaming chat records,
// sending messages on one serial chain per chat with retry and discard,
// creating chats and handing them off under client request ids that survive
// restarts, stopping runs with an optimistic idle status, acting on queued
// messages, and uploading attachments. The published fields and the
// session's chat state (the open chat and each chat's window of history,
// which the chats' history area works on through the operations below)
// belong to the session: each is one value, replaced whole when the session
// ends. Lives on the GUI thread.
class ChatsArea final : public ChatsModelHooks {
    Q_OBJECT
public:
    // Takes the ports as its child; the session's chat state publishes its
    // fields on `model`'s areas.
    ChatsArea(AppModel* model, ChatsPorts* ports, QObject* parent = nullptr);
    ~ChatsArea() override;

    // ---- the session's chat state ----
    // The session's value, read only: every write is an operation of the
    // area. It is replaced whole when the session ends, so code that suspends
    // holds the area through a QPointer and asks again, never keeping a
    // reference.
    const ChatsState& chatsState() const;
    const std::optional<Chat>& selectedChat() const override;
    void setSelectedChat(std::optional<Chat> chat) override;
    void holdChatEvents(const QString& chatId, QList<ChatEvent> events) override;
    void noteActivity(const QString& chatId) override;
    void replaceSessionChats() override;
    // The loaded events of each chat, ascending by seq.
    const QMap<QString, QList<ChatEvent>>& eventsByChat() const;
    // Drops the chat's loaded window.
    void dropChatEvents(const QString& chatId);
    // Moves the chat's loaded window out (empty when none is held), so that a
    // merge appends to the only reference; a held window stays held, empty,
    // until the caller puts it back.
    QList<ChatEvent> takeChatEvents(const QString& chatId);
    // Events a worker on this machine pushed before the service sequenced them.
    const ProvisionalTranscript& provisional() const;
    // Records the chat's events a worker on this machine pushed that were not
    // seen before; true when one was added.
    bool recordProvisionalEvents(
        const QString& chatId, const QList<ProvisionalChatEvent>& events, qint64 receivedAtMilliseconds);
    // Drops the pushed events at least `timeToLiveSeconds` old; answers the chats that changed.
    QSet<QString> expireProvisionalEvents(qint64 nowMilliseconds, double timeToLiveSeconds);
    // The highest seq held of the chat without a gap (0 for none).
    qint64 contiguousSeq(const QString& chatId) const;
    void setContiguousSeq(const QString& chatId, qint64 seq);
    // Drops the provisional events a service batch of the chat confirms.
    void confirmProvisionalEvents(const QString& chatId, const QList<ChatEvent>& batch);
    // Drops what a worker pushed ahead of the service for the chat; true when it held any.
    bool forgetProvisionalEvents(const QString& chatId);
    // Each chat's activity stamp: it grows each time something happens in the chat.
    const QMap<QString, quint64>& chatActivity() const;
    // Forgets the chat's activity stamp and its resume cursor.
    void forgetChatActivity(const QString& chatId);
    // Drops everything the chats held of the organisation being left.
    void forgetOrganisationChats();
    // Whether the chat's history is being replayed after a (re)subscription,
    // until its next presence.
    bool isReplayingChat(const QString& chatId) const;
    void setChatReplaying(const QString& chatId, bool replaying);
    // A request to recover the chat's history: merged into the recovery under
    // way (true), or noted as a recovery that the caller now runs (false).
    bool joinChatRecovery(const QString& chatId, const QString& reason);
    // Ends a run of the chat's history recovery: the reason of a request
    // merged into it meanwhile, for one more run, or none once the recovery
    // is over (it is forgotten then).
    std::optional<QString> nextChatRecoveryRun(const QString& chatId);
    // Assistant chats followed over the realtime connection.
    const QSet<QString>& subscribedAssistantChatIds() const;
    void setAssistantChatSubscribed(const QString& chatId, bool subscribed);
    // Every worktree may be prefetched again.
    void forgetPrefetchedWorktrees();

    // ---- published fields ----
    const QMap<QString, QList<Chat>>& chatsByWorktree() const override { return m_session.chatsByWorktree; }
    // Per worktree, every user who took part in one of its chats, sorted.
    const QMap<QString, QStringList>& participantIdsByWorktree() const override
    {
        return m_session.participantIdsByWorktree;
    }
    const QMap<QString, QList<PresenceUser>>& presenceByChat() const override { return m_session.presenceByChat; }
    // Whether a send is under way.
    const bool& isSending() const { return m_session.isSending; }
    // Chats whose history was cut by this device's size limits.
    const QSet<QString>& historyTrimmedByChat() const override { return m_session.historyTrimmedByChat; }
    // Worktrees with a chat creation in flight, and chats with a hand-off in flight.
    const QSet<QString>& creatingChatWorktreeIds() const { return m_session.creatingChatWorktreeIds; }
    const QSet<QString>& handingOffChatIds() const { return m_session.handingOffChatIds; }

    // Every write announces its field, also when the value is unchanged.
    void setChatsByWorktree(QMap<QString, QList<Chat>> chats) override;
    void setParticipantIdsByWorktree(QMap<QString, QStringList> participants) override;
    void setPresenceByChat(QMap<QString, QList<PresenceUser>> presence) override;
    void setIsSending(bool sending);
    void setHistoryTrimmedByChat(QSet<QString> trimmed) override;
    void setCreatingChatWorktreeIds(QSet<QString> worktreeIds);
    void setHandingOffChatIds(QSet<QString> chatIds);

    void resetSession() override;

    // ---- chat records ----
    // Merges a chat the service sent into its worktree's list (newest
    // activity first) and its participants into the worktree's; the held
    // record stays when `keepExisting` or when it is the more recent one.
    // Returns the record now held.
    Chat upsertChat(const Chat& chat, bool keepExisting) override;
    // Puts the chat in its worktree's list as it is, in place or at the end.
    Chat upsertChat(const Chat& chat) override;
    void mergeParticipants(const QStringList& userIds, const QString& worktreeId);
    void applyChatParticipants(
        const QStringList& participantIds, const QString& chatId, const QString& worktreeId) override;
    // Keeps the worktree's chats the service listed (and only those) and
    // merges them; returns the worktree's list.
    QList<Chat> applyWorktreeChats(const QList<Chat>& chats, const QString& worktreeId) override;
    // Stores the record, and in the selection when it is the selected chat.
    void storeChat(const Chat& chat) override;
    // Shows the trimmed title at once and asks the service; a failure puts
    // the old title back (unless another rename came since) and shows a notice.
    QCoro::Task<> renameChat(Chat chat, QString title);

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
    // Shows `status` for the chat ahead of the service until its next record
    // arrives, remembering the status it had; returns the write's token for
    // a rollback.
    quint64 setOptimisticChatStatus(ChatStatus status, const Chat& chat);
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

Q_SIGNALS:
    void chatsByWorktreeChanged();
    void participantIdsByWorktreeChanged();
    void presenceByChatChanged();
    void isSendingChanged();
    void historyTrimmedByChatChanged();
    void creatingChatWorktreeIdsChanged();
    void handingOffChatIdsChanged();

private:
    // The session's chat state, for the area's own writes.
    ChatsState& state();

    // What belongs to the session.
    struct SessionChats {
        QMap<QString, QList<Chat>> chatsByWorktree;
        QMap<QString, QStringList> participantIdsByWorktree;
        QMap<QString, QList<PresenceUser>> presenceByChat;
        bool isSending = false;
        QSet<QString> historyTrimmedByChat;
        QSet<QString> creatingChatWorktreeIds;
        QSet<QString> handingOffChatIds;
    };

    // Adds or removes one id of a published set; writes (and announces) only on a change.
    void markCreatingChat(const QString& worktreeId, bool creating);
    void markHandingOff(const QString& chatId, bool handingOff);

    QCoro::Task<bool> performSend(SharedTask<bool> previous, PendingSend pending, quint64 epoch);

    QPointer<ChatsPorts> m_ports;
    SessionChats m_session;
    std::unique_ptr<ChatsState> m_state;
};

// The chats' operations over the model, their ports owned by them.
std::unique_ptr<ChatsArea> makeChatsArea(AppModel& model);

} // namespace zelmor
