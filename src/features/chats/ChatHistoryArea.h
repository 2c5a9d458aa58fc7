#pragma once

#include "app/ChatHistoryModelHooks.h"
#include "app/SharedTask.h"
#include "core/Cancellation.h"
#include "features/chats/ChatHistoryPorts.h"
#include "features/chats/TranscriptFoldTask.h"
#include "models/transcript/TranscriptBlockStore.h"
#include "networking/IdempotentRetry.h"

#include <QMap>
#include <QPointer>
#include <QSet>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

namespace zelmor {

class AppModel;
struct CachedChatHistory;
struct ChatEventsPage;

// The chats' transcript and history: the transcript store the conversation
// views observe, the event batches that merge into each chat's window of
// history and the fold that turns it into blocks, the in-memory limits,
// loading, paging and subscribing the selected chat, writing applied
// batches to the event cache in order, reading cached windows and recovering
// broken histories from the service. The store, the fold and the cache's
// write queue live as long as the area; what the session holds of the
// windows is one value, replaced whole when the session ends. The windows'
// events, cursors and provisional entries stay in the session's chat state,
// which the other chat operations read too. Lives on the GUI thread.
class ChatHistoryArea final : public ChatHistoryModelHooks, private TranscriptFoldInputs {
    Q_OBJECT
public:
    // Takes the ports as its child.
    explicit ChatHistoryArea(ChatHistoryPorts* ports, QObject* parent = nullptr);
    ~ChatHistoryArea() override;

    // What each chat's window holds beside its events; one value a session.
    struct SessionHistory {
        // The estimated bytes of each window.
        QMap<QString, qint64> eventBytesByChat;
        // The seq of each window's oldest event; 1: the chat's beginning is held.
        QMap<QString, qint64> oldestLoadedSeqByChat;
        // Client request ids whose user message came back; the next published fold drops their pending sends.
        QMap<QString, QSet<QString>> echoedRequestIds;
        // Chats whose cached copy may lack events: their next write stores the whole window.
        QSet<QString> chatsPendingCacheRecovery;
        // The token usage of each chat's last assistant block.
        QMap<QString, TokenUsage> latestUsageByChat;
        // When each chat's last recovery ended, and how many recoveries in a
        // row followed one another closely before it.
        struct RecoveryPace {
            std::chrono::steady_clock::time_point endedAt;
            int streak = 0;
        };
        QMap<QString, RecoveryPace> recoveryPaceByChat;
        // Cancelled when the session's history is left: recoveries still
        // pausing end without fetching.
        CancellationSource recoveryPauses;
    };
    const SessionHistory& session() const { return m_session; }

    // ---- what the conversation views observe ----
    // Each chat's folded blocks, pending sends and older-history state (the
    // store's own signals announce changes; it lives as long as the area).
    TranscriptBlockStore& transcriptBlocks() const;
    // The chat's pending sends in order; empty when there are none.
    QList<PendingSend> pendingSends(const QString& chatId) const;
    // The token usage of the chat's last assistant block; read again on the store's block changes.
    std::optional<TokenUsage> latestUsage(const QString& chatId) const;

    // ---- event batches ----
    bool applyEventBatch(QList<ChatEvent> events, QString chatId, EventBatchContext scope) override;
    void resetTranscriptFold(const QString& chatId);
    void scheduleTranscriptFold(const QString& chatId) override;
    void beginChatReplay(const QString& chatId);
    void publishTranscriptBlocks(const BlockList& blocks, const std::optional<TokenUsage>& usage, const QString& chatId,
        const QSet<QString>& echoed) override;

    // Chat activity and the in-memory limits (the records are the chats area's).
    static constexpr qsizetype maxChatsInMemory = 20;
    static constexpr qsizetype maxChatActivityRecords = 500;
    void noteChatActivity(const QString& chatId) override;

    // ---- history loading, paging and subscription of the selected chat ----
    QCoro::Task<> loadChatHistory(
        QString chatId, quint64 epoch, QUuid requestId, CancellationToken cancel = {}) override;
    QCoro::Task<> applyEventsPage(ChatEventsPage page, QString chatId);
    // Behind "Load earlier messages": fetches 20 older turns.
    QCoro::Task<> loadOlderHistory(QString chatId);
    void updateOlderHistoryState(const QString& chatId);
    void subscribeChatUpdates(const QString& chatId) override;
    QCoro::Task<> unsubscribePreviousChat(QString chatId) override;
    void dropLocalChatFeed(const QString& chatId);
    bool holdsTranscript(const QString& chatId) const override;

    // ---- the event cache: writes in the order applied and recovery ----
    SharedTask<bool> persistChatEvents(QList<ChatEvent> events, QString chatId, EventBatchContext scope) override;
    QList<ChatEvent> eventsPendingCacheRecovery(const QString& chatId) const;
    void applyCachedEvents(const CachedChatHistory& cached, const QString& chatId);
    QCoro::Task<> loadChatEvents(QString chatId, quint64 epoch, std::function<bool()> isCurrent) override;
    // Recovers the chat's history (one run at a time per chat is the
    // caller's, which merges the requests that arrive meanwhile). A recovery
    // that closely follows the chat's previous one first pauses until that
    // one is a spacing old: 1 s, doubling with each recovery in a row up to
    // 30 s, so a storm of gaps costs a few refetches, not one each.
    QCoro::Task<> recoverChatHistory(QString chatId, QString reason) override;
    static constexpr std::chrono::milliseconds recoveryBaseSpacing { 1000 };
    static constexpr std::chrono::milliseconds recoveryMaxSpacing { 30000 };
    // Fetches the chat again (forward pages or the latest turns); yields the error, if any.
    struct RefetchOutcome {
        std::exception_ptr error;
    };
    QCoro::Task<RefetchOutcome> refetchSelectedChat(QString chatId, std::function<bool()> guard);
    // Clears the chat side of the session (organisation change, sign-out).
    void clearChatState() override;
    void showDemoChat(const QString& chatId) override;

    // The session's state was replaced with an empty one: the windows' state
    // starts again and the store announces its emptied maps.
    void resetSession();

    // ---- what lives as long as the area ----
    std::unique_ptr<TranscriptFoldTask> fold;
    // The newest queued cache write; each write waits for the one before.
    SharedTask<bool> persistTail;
    // The pause between attempts of a retried mutation; the shared default when empty.
    RetrySleep retrySleep;
    // The pause before a recovery that follows the chat's previous one
    // closely; a cancellable sleep when empty.
    RetrySleep recoveryPause;

private:
    // What the newest queued write will write, until it starts: live batches
    // of its chat that follow it join it instead of queueing a write each.
    struct QueuedChatWrite {
        QList<ChatEvent> events;
        QString chatId;
        EventBatchContext scope;
        quint64 epoch = 0;
        quint64 generation = 0;
        bool started = false;
    };

    // TranscriptFoldInputs
    QList<ChatEvent> events(const QString& chatId) const override;
    QList<ProvisionalChatEvent> provisionalEvents(const QString& chatId) const override;
    QSet<QString> echoedRequestIds(const QString& chatId) const override;

    // The recovery itself, once its pause is over.
    QCoro::Task<> recoverChatHistoryNow(QString chatId, QString reason, quint64 epoch);

    QCoro::Task<bool> writeChatEvents(
        QList<ChatEvent> events, QString chatId, EventBatchContext scope, quint64 epoch, quint64 generation);
    void evictChatHistory(const QString& chatId);

    QPointer<ChatHistoryPorts> m_ports;
    std::unique_ptr<TranscriptBlockStore> m_blocks;
    std::shared_ptr<QueuedChatWrite> m_queuedWrite;
    SessionHistory m_session;
};

// The chats' history over the model, its ports owned by it.
std::unique_ptr<ChatHistoryArea> makeChatHistoryArea(AppModel& model);

} // namespace zelmor
