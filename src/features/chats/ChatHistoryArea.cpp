// Chat event batches: merging them into each chat's window of history,
// scheduling the transcript fold, publishing its blocks; the in-memory
// limits on chat histories; the chat side of an organisation change and of
// the end of a session.

#include "features/chats/ChatHistoryArea.h"

#include "app/ChatsModelHooks.h"
#include "app/DemoFixtures.h"
#include "app/ModelListOrdering.h"
#include "app/ModelPorts.h"
#include "core/GuiThread.h"
#include "models/cache/EventCaching.h"
#include "models/transcript/TranscriptMerge.h"

#include <QLoggingCategory>
#include <QPointer>

#include <algorithm>

namespace zelmor {

namespace {

Q_LOGGING_CATEGORY(chatsLog, "zelmor.chats")

// Limits of a window when no event cache names its own.
constexpr qsizetype defaultMaxEvents = 5000;
constexpr qint64 defaultMaxEncodedBytes = 8'388'608;

QCoro::Task<> recoverLater(QPointer<ChatHistoryArea> area, QString chatId, QString reason)
{
    if (!area)
        co_return;
    QCoro::Task<> recovery = area->recoverChatHistory(std::move(chatId), std::move(reason));
    co_await std::move(recovery);
}

} // namespace

ChatHistoryArea::ChatHistoryArea(ChatHistoryPorts* ports, QObject* parent)
    : ChatHistoryModelHooks(parent)
    , m_ports(ports)
    , m_blocks(std::make_unique<TranscriptBlockStore>())
{
    ZELMOR_ASSERT_GUI_THREAD();
    ports->setParent(this);
    fold = std::make_unique<TranscriptFoldTask>(static_cast<TranscriptFoldInputs&>(*this));
}

ChatHistoryArea::~ChatHistoryArea() = default;

// ---- the fold's inputs and the published fields -------------------------------------------

QList<ChatEvent> ChatHistoryArea::events(const QString& chatId) const
{
    return m_ports ? m_ports->chatEvents(chatId) : QList<ChatEvent> {};
}

QList<ProvisionalChatEvent> ChatHistoryArea::provisionalEvents(const QString& chatId) const
{
    return m_ports ? m_ports->provisionalEvents(chatId) : QList<ProvisionalChatEvent> {};
}

QSet<QString> ChatHistoryArea::echoedRequestIds(const QString& chatId) const
{
    return m_session.echoedRequestIds.value(chatId);
}

TranscriptBlockStore& ChatHistoryArea::transcriptBlocks() const
{
    return *m_blocks;
}

QList<PendingSend> ChatHistoryArea::pendingSends(const QString& chatId) const
{
    return m_blocks->pendingSends(chatId);
}

std::optional<TokenUsage> ChatHistoryArea::latestUsage(const QString& chatId) const
{
    const auto it = m_session.latestUsageByChat.constFind(chatId);
    if (it == m_session.latestUsageByChat.cend())
        return std::nullopt;
    return *it;
}

bool ChatHistoryArea::holdsTranscript(const QString& chatId) const
{
    return !m_ports->chatEvents(chatId).isEmpty() && m_blocks->holdsBlocks(chatId);
}

// ---- batch application ---------------------------------------------------------------

bool ChatHistoryArea::applyEventBatch(QList<ChatEvent> events, QString chatId, EventBatchContext scope)
{
    // 1. Every event must belong to the chat.
    for (const ChatEvent& event : std::as_const(events)) {
        if (event.chatId != chatId) {
            qCWarning(chatsLog) << "An event batch named another chat; recovering the chat's history";
            runDetached(recoverLater(QPointer<ChatHistoryArea>(this), chatId,
                            QStringLiteral("An event batch contained the wrong chat id.")),
                "chat recovery");
            return false;
        }
    }
    // 2.
    if (events.isEmpty() && !scope.coverage && !scope.gapFrom)
        return false;

    // 3. The chat's window. It leaves the map for the merge, so that the merge
    // appends to the only reference instead of copying the whole window.
    QList<ChatEvent> held = m_ports->takeChatEvents(chatId);
    const qsizetype heldCount = held.size();
    const qint64 heldLastSeq = held.isEmpty() ? 0 : held.last().seq;
    const qint64 heldBytes = m_session.eventBytesByChat.value(chatId, 0);
    const qint64 contiguous = m_ports->contiguousSeq(chatId);
    qint64 oldest = 0;
    if (!held.isEmpty())
        oldest = m_session.oldestLoadedSeqByChat.value(chatId, held.first().seq);
    qsizetype maxEvents = defaultMaxEvents;
    qint64 maxBytes = defaultMaxEncodedBytes;
    if (const auto cache = m_ports->eventCaching()) {
        maxEvents = cache->tailLimits().maxEvents;
        maxBytes = cache->tailLimits().maxEncodedBytes;
    }

    // 4. Merge.
    const bool openedAfresh = held.isEmpty() || scope.gapFrom.has_value();
    TranscriptMerge::Result result
        = TranscriptMerge::merge(std::move(held), heldBytes, events, contiguous, oldest, scope, maxEvents, maxBytes);

    // 5. Store the window; anything but an append makes the next fold start
    // over. A window that grew and lost its oldest events needs no reset: the
    // fold finds its first events moved and folds it afresh by itself, and a
    // fold under way still publishes what it folded. Resetting there would
    // throw away every fold while a full chat keeps receiving events, so its
    // transcript would stand still for as long as they come.
    const bool unchanged = result.appendOnly && result.events.size() == heldCount
        && (heldCount == 0 || result.events.last().seq == heldLastSeq);
    if (!unchanged && !result.appendOnly && !result.appendedThenTrimmed)
        resetTranscriptFold(chatId);
    // An unchanged window goes back as it came, so an empty one stays absent.
    if (!unchanged || heldCount > 0)
        m_ports->holdChatEvents(chatId, std::move(result.events));

    // 6.
    m_session.eventBytesByChat.insert(chatId, result.bytes);
    m_ports->setContiguousSeq(chatId, result.cursor.contiguousSeq);
    m_session.oldestLoadedSeqByChat.insert(chatId, result.cursor.oldestLoadedSeq);

    // 7. The trimmed flag.
    ChatsModelHooks& chatsArea = m_ports->chats();
    if (result.trimmed) {
        if (!chatsArea.historyTrimmedByChat().contains(chatId)) {
            QSet<QString> trimmed = chatsArea.historyTrimmedByChat();
            trimmed.insert(chatId);
            chatsArea.setHistoryTrimmedByChat(std::move(trimmed));
        }
    } else if (openedAfresh && chatsArea.historyTrimmedByChat().contains(chatId)) {
        QSet<QString> trimmed = chatsArea.historyTrimmedByChat();
        trimmed.remove(chatId);
        chatsArea.setHistoryTrimmedByChat(std::move(trimmed));
    }

    // 8.
    updateOlderHistoryState(chatId);
    noteChatActivity(chatId);
    // The chat may have been evicted by its own activity note only if it is not among the newest; never here.

    // 9. Provisional events the service has now delivered.
    m_ports->confirmProvisionalEvents(chatId, events);

    // 10. Pending sends whose message came back.
    const QList<PendingSend> pending = m_blocks->pendingSends(chatId);
    if (!pending.isEmpty()) {
        const QSet<QString> echoed = collectEchoedRequestIds(events, pending);
        if (!echoed.isEmpty())
            m_session.echoedRequestIds[chatId].unite(echoed);
    }

    // 11-12.
    scheduleTranscriptFold(chatId);
    return true;
}

void ChatHistoryArea::resetTranscriptFold(const QString& chatId)
{
    fold->resetFold(chatId);
}

void ChatHistoryArea::scheduleTranscriptFold(const QString& chatId)
{
    fold->scheduleTranscriptFold(chatId);
}

void ChatHistoryArea::beginChatReplay(const QString& chatId)
{
    m_ports->beginChatReplaying(chatId);
    if (m_ports->forgetProvisionalEvents(chatId))
        scheduleTranscriptFold(chatId);
}

void ChatHistoryArea::publishTranscriptBlocks(
    const BlockList& blocks, const std::optional<TokenUsage>& usage, const QString& chatId, const QSet<QString>& echoed)
{
    TranscriptBlockStore& store = *m_blocks;
    if (usage)
        m_session.latestUsageByChat.insert(chatId, *usage);
    else
        m_session.latestUsageByChat.remove(chatId);
    // The fold extended the blocks it published last, sharing the rows it
    // left alone, so the span it touched is found without reading them; a
    // fold started over (a window replaced by older history) shares none,
    // and its span is found by comparing the rows.
    ChatTranscript& transcript = store.transcript(chatId);
    transcript.publishBlocks(blocks, TranscriptRowChange::between(transcript.blocks(), blocks));
    if (!echoed.isEmpty()) {
        const QList<PendingSend> sends = transcript.pendingSends();
        if (!sends.isEmpty()) {
            QList<PendingSend> kept;
            for (const PendingSend& send : sends) {
                if (!echoed.contains(send.clientRequestId))
                    kept.append(send);
            }
            if (kept.size() != sends.size())
                transcript.setPendingSends(kept);
        }
        auto consumed = m_session.echoedRequestIds.find(chatId);
        if (consumed != m_session.echoedRequestIds.end()) {
            consumed->subtract(echoed);
            if (consumed->isEmpty())
                m_session.echoedRequestIds.erase(consumed);
        }
    }
    if (m_ports)
        m_ports->endPerfInterval(openChatInterval, chatId);
}

// ---- activity and the in-memory limits -----------------------------------------------------

void ChatHistoryArea::noteChatActivity(const QString& chatId)
{
    m_ports->noteActivity(chatId);
    const QMap<QString, quint64> activity = m_ports->chatActivity();
    if (m_ports->heldChatCount() <= maxChatsInMemory && activity.size() <= maxChatActivityRecords)
        return;

    const QList<std::pair<QString, quint64>> order = chatActivityRanking(activity);

    const TranscriptBlockStore& store = *m_blocks;
    for (qsizetype i = maxChatsInMemory; i < order.size(); ++i) {
        const QString& id = order.at(i).first;
        if (m_ports->isAssistantChatSubscribed(id))
            continue;
        if (!m_ports->holdsChatEvents(id) && !store.holdsBlocks(id) && !fold->foldState(id))
            continue;
        evictChatHistory(id);
    }
    ChatsModelHooks& chatsArea = m_ports->chats();
    for (qsizetype i = maxChatActivityRecords; i < order.size(); ++i) {
        const QString& id = order.at(i).first;
        m_ports->forgetChatActivity(id);
        if (chatsArea.historyTrimmedByChat().contains(id)) {
            QSet<QString> trimmed = chatsArea.historyTrimmedByChat();
            trimmed.remove(id);
            chatsArea.setHistoryTrimmedByChat(std::move(trimmed));
        }
    }
}

void ChatHistoryArea::evictChatHistory(const QString& chatId)
{
    fold->forgetChat(chatId);
    m_ports->dropChatEvents(chatId);
    m_session.latestUsageByChat.remove(chatId);
    m_session.eventBytesByChat.remove(chatId);
    m_session.oldestLoadedSeqByChat.remove(chatId);
    // Its transcript object goes too (unless sends of it are pending),
    // announcing the blocks and pager state it drops.
    m_blocks->forget(chatId);
}

// ---- the session's chat state ---------------------------------------------------------------

void ChatHistoryArea::clearChatState()
{
    m_ports->forgetOrganisationChats();
    m_session.recoveryPauses.cancel();
    m_session = SessionHistory {};
    ChatsModelHooks& chatsArea = m_ports->chats();
    if (!chatsArea.historyTrimmedByChat().isEmpty())
        chatsArea.setHistoryTrimmedByChat({});
    fold->reset();
    // Writes queued before this belong to the history being left: they write nothing.
    m_ports->advanceCacheGeneration();
    m_blocks->clear();
}

void ChatHistoryArea::resetSession()
{
    ZELMOR_ASSERT_GUI_THREAD();
    m_session.recoveryPauses.cancel();
    m_session = SessionHistory {};
    fold->reset();
    // The store outlives the session; its chats' objects go (each announces
    // what it held first).
    m_blocks->clear();
}

void ChatHistoryArea::showDemoChat(const QString& chatId)
{
    if (!m_ports->isDemo())
        return;
    std::optional<QList<ChatEvent>> held;
    if (m_ports->holdsChatEvents(chatId))
        held = m_ports->chatEvents(chatId);
    if (held && m_blocks->holdsBlocks(chatId)) {
        noteChatActivity(chatId);
        return;
    }
    const bool streamStress = m_ports->demoStreamStress();
    const QList<ChatEvent> events = demoEventsForChat(chatId, held, streamStress);
    // The built-in events replace whatever was parked for the chat.
    m_ports->dropChatEvents(chatId);
    m_session.eventBytesByChat.remove(chatId);
    m_session.oldestLoadedSeqByChat.remove(chatId);
    resetTranscriptFold(chatId);
    if (events.isEmpty() || !applyEventBatch(events, chatId, EventBatchContext {}))
        noteChatActivity(chatId);
}

} // namespace zelmor
