// Chat event batches: merging them into each chat's window of history,
// scheduling the transcript fold, publishing its blocks; chat records and
// participants; the in-memory limits on chat histories.

#include "app/AppModel.h"
#include "app/ChatsServices.h"
#include "app/DemoFixtures.h"
#include "app/LaunchOptions.h"
#include "app/ModelAccess.h"
#include "app/ModelListOrdering.h"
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

QCoro::Task<> recoverLater(QPointer<AppModel> model, QString chatId, QString reason)
{
    if (!model)
        co_return;
    QCoro::Task<> recovery = model->recoverChatHistory(std::move(chatId), std::move(reason));
    co_await std::move(recovery);
}

} // namespace

// ---- services and published fields ---------------------------------------------------

ChatsServices& AppModel::chatsServices() const
{
    if (!m_chatsServices)
        m_chatsServices = std::make_shared<ChatsServices>(const_cast<AppModel*>(this));
    return *m_chatsServices;
}

TranscriptBlockStore& AppModel::transcriptBlocks() const
{
    return chatsServices().blocks;
}

QList<PendingSend> AppModel::pendingSends(const QString& chatId) const
{
    return chatsServices().blocks.pendingSends().value(chatId);
}

std::optional<TokenUsage> AppModel::latestUsage(const QString& chatId) const
{
    const auto it = m_scope->chats.latestUsageByChat.constFind(chatId);
    if (it == m_scope->chats.latestUsageByChat.cend())
        return std::nullopt;
    return *it;
}

// ---- batch application ---------------------------------------------------------------

bool AppModel::applyEventBatch(QList<ChatEvent> events, QString chatId, EventBatchContext scope)
{
    ChatsState& chats = m_scope->chats;

    // 1. Every event must belong to the chat.
    for (const ChatEvent& event : std::as_const(events)) {
        if (event.chatId != chatId) {
            qCWarning(chatsLog) << "An event batch named another chat; recovering the chat's history";
            runDetached(recoverLater(QPointer<AppModel>(this), chatId,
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
    QList<ChatEvent> held;
    if (const auto heldIt = chats.eventsByChat.find(chatId); heldIt != chats.eventsByChat.end())
        held = std::move(*heldIt);
    const qsizetype heldCount = held.size();
    const qint64 heldLastSeq = held.isEmpty() ? 0 : held.last().seq;
    const qint64 heldBytes = chats.eventBytesByChat.value(chatId, 0);
    const qint64 contiguous = chats.contiguousSeqByChat.value(chatId, 0);
    qint64 oldest = 0;
    if (!held.isEmpty())
        oldest = chats.oldestLoadedSeqByChat.value(chatId, held.first().seq);
    qsizetype maxEvents = defaultMaxEvents;
    qint64 maxBytes = defaultMaxEncodedBytes;
    if (const auto cache = eventCaching()) {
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
        chats.eventsByChat.insert(chatId, std::move(result.events));

    // 6.
    chats.eventBytesByChat.insert(chatId, result.bytes);
    chats.contiguousSeqByChat.insert(chatId, result.cursor.contiguousSeq);
    chats.oldestLoadedSeqByChat.insert(chatId, result.cursor.oldestLoadedSeq);

    // 7. The trimmed flag.
    if (result.trimmed) {
        if (!chatsHooks().historyTrimmedByChat().contains(chatId)) {
            QSet<QString> trimmed = chatsHooks().historyTrimmedByChat();
            trimmed.insert(chatId);
            chatsHooks().setHistoryTrimmedByChat(std::move(trimmed));
        }
    } else if (openedAfresh && chatsHooks().historyTrimmedByChat().contains(chatId)) {
        QSet<QString> trimmed = chatsHooks().historyTrimmedByChat();
        trimmed.remove(chatId);
        chatsHooks().setHistoryTrimmedByChat(std::move(trimmed));
    }

    // 8.
    updateOlderHistoryState(chatId);
    noteChatActivity(chatId);
    // The chat may have been evicted by its own activity note only if it is not among the newest; never here.

    // 9. Provisional events the service has now delivered.
    m_scope->chats.provisional.confirm(chatId, events);

    // 10. Pending sends whose message came back.
    const QList<PendingSend> pending = chatsServices().blocks.pendingSends().value(chatId);
    if (!pending.isEmpty()) {
        const QSet<QString> echoed = collectEchoedRequestIds(events, pending);
        if (!echoed.isEmpty())
            m_scope->chats.echoedRequestIds[chatId].unite(echoed);
    }

    // 11-12.
    scheduleTranscriptFold(chatId);
    return true;
}

void AppModel::resetTranscriptFold(const QString& chatId)
{
    chatsServices().fold->resetFold(chatId);
}

void AppModel::scheduleTranscriptFold(const QString& chatId)
{
    chatsServices().fold->scheduleTranscriptFold(chatId);
}

void AppModel::beginChatReplay(const QString& chatId)
{
    ChatsState& chats = m_scope->chats;
    chats.replayingChats.insert(chatId);
    if (chats.provisional.forget(chatId))
        scheduleTranscriptFold(chatId);
}

void AppModel::publishTranscriptBlocks(
    const BlockList& blocks, const std::optional<TokenUsage>& usage, const QString& chatId, const QSet<QString>& echoed)
{
    ChatsState& chats = m_scope->chats;
    TranscriptBlockStore& store = chatsServices().blocks;
    if (usage)
        chats.latestUsageByChat.insert(chatId, *usage);
    else
        chats.latestUsageByChat.remove(chatId);
    store.updateByChat([&](TranscriptBlockStore::BlocksByChat& byChat) { byChat.insert(chatId, blocks); });
    if (!echoed.isEmpty()) {
        const auto sends = store.pendingSends().constFind(chatId);
        if (sends != store.pendingSends().cend()) {
            QList<PendingSend> kept;
            for (const PendingSend& send : *sends) {
                if (!echoed.contains(send.clientRequestId))
                    kept.append(send);
            }
            if (kept.size() != sends->size()) {
                store.updatePendingSends([&](TranscriptBlockStore::PendingSendsByChat& all) {
                    if (kept.isEmpty())
                        all.remove(chatId);
                    else
                        all.insert(chatId, kept);
                });
            }
        }
        auto consumed = chats.echoedRequestIds.find(chatId);
        if (consumed != chats.echoedRequestIds.end()) {
            consumed->subtract(echoed);
            if (consumed->isEmpty())
                chats.echoedRequestIds.erase(consumed);
        }
    }
    m_areas->endPerfInterval(openChatInterval, chatId);
}

// ---- activity and the in-memory limits -----------------------------------------------------

void AppModel::noteChatActivity(const QString& chatId)
{
    ChatsState& chats = m_scope->chats;
    chats.noteActivity(chatId);
    if (chats.eventsByChat.size() <= maxChatsInMemory && chats.chatActivity.size() <= maxChatActivityRecords)
        return;

    const QList<std::pair<QString, quint64>> order = chatActivityRanking(chats.chatActivity);

    const TranscriptBlockStore& store = chatsServices().blocks;
    for (qsizetype i = maxChatsInMemory; i < order.size(); ++i) {
        const QString& id = order.at(i).first;
        if (chats.subscribedAssistantChatIds.contains(id))
            continue;
        if (!chats.eventsByChat.contains(id) && !store.byChat().contains(id) && !chatsServices().fold->foldState(id))
            continue;
        evictChatHistory(id);
    }
    for (qsizetype i = maxChatActivityRecords; i < order.size(); ++i) {
        const QString& id = order.at(i).first;
        chats.chatActivity.remove(id);
        chats.contiguousSeqByChat.remove(id);
        if (chatsHooks().historyTrimmedByChat().contains(id)) {
            QSet<QString> trimmed = chatsHooks().historyTrimmedByChat();
            trimmed.remove(id);
            chatsHooks().setHistoryTrimmedByChat(std::move(trimmed));
        }
    }
}

void AppModel::evictChatHistory(const QString& chatId)
{
    ChatsState& chats = m_scope->chats;
    ChatsServices& services = chatsServices();
    services.fold->forgetChat(chatId);
    chats.eventsByChat.remove(chatId);
    if (services.blocks.byChat().contains(chatId))
        services.blocks.updateByChat([&](TranscriptBlockStore::BlocksByChat& byChat) { byChat.remove(chatId); });
    chats.latestUsageByChat.remove(chatId);
    chats.eventBytesByChat.remove(chatId);
    chats.oldestLoadedSeqByChat.remove(chatId);
    if (services.blocks.olderHistory().contains(chatId))
        services.blocks.updateOlderHistory(
            [&](TranscriptBlockStore::OlderHistoryByChat& states) { states.remove(chatId); });
}

// ---- the session's chat state ---------------------------------------------------------------

void AppModel::clearChatState()
{
    ChatsState& chats = m_scope->chats;
    ChatsServices& services = chatsServices();
    chats.forgetOrganisation();
    if (!chatsHooks().historyTrimmedByChat().isEmpty())
        chatsHooks().setHistoryTrimmedByChat({});
    services.fold->reset();
    // Writes queued before this belong to the history being left: they write nothing.
    ++services.cacheGeneration;
    services.blocks.setByChat({});
    services.blocks.setOlderHistory({});
    services.blocks.setPendingSends({});
}

void AppModel::showDemoChat(const QString& chatId)
{
    if (!m_isDemo)
        return;
    ChatsState& chats = m_scope->chats;
    const auto heldIt = chats.eventsByChat.constFind(chatId);
    std::optional<QList<ChatEvent>> held;
    if (heldIt != chats.eventsByChat.cend())
        held = *heldIt;
    if (held && chatsServices().blocks.byChat().contains(chatId)) {
        noteChatActivity(chatId);
        return;
    }
    const bool streamStress = LaunchOptions::parse(m_launchArguments, QProcessEnvironment()).demoStreamStress;
    const QList<ChatEvent> events = demoEventsForChat(chatId, held, streamStress);
    // The built-in events replace whatever was parked for the chat.
    chats.eventsByChat.remove(chatId);
    chats.eventBytesByChat.remove(chatId);
    chats.oldestLoadedSeqByChat.remove(chatId);
    resetTranscriptFold(chatId);
    if (events.isEmpty() || !applyEventBatch(events, chatId, EventBatchContext {}))
        noteChatActivity(chatId);
}

void AppModel::removePendingMutationID(const QString& clientRequestId)
{
    bool removed = false;
    for (auto it = m_pendingMutationIDs.begin(); it != m_pendingMutationIDs.end();) {
        if (it->id == clientRequestId) {
            it = m_pendingMutationIDs.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    if (removed)
        persistPendingMutations();
}

} // namespace zelmor
