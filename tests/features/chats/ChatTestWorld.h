#pragma once

// A signed-in model with one organisation over the fake service, the real
// chat areas, a real event cache in a temporary folder and a realtime
// connection that records what it is asked to follow; with builders of chat
// events, provisional events and history pages.

#include "ModelTestDoubles.h"
#include "ModelTestWorld.h"
#include "TaskOutcome.h"
#include "app/AppModel.h"
#include "features/chats/ChatHistoryArea.h"
#include "features/chats/ChatsArea.h"
#include "features/chats/ChatsState.h"
#include "features/organisation/OrganisationArea.h"
#include "features/organisation/RealtimeArea.h"
#include "features/worktrees/WorktreesArea.h"
#include "models/ChatEventsPage.h"
#include "models/cache/EventCache.h"
#include "models/transcript/ProvisionalChatEvent.h"
#include "models/transcript/TranscriptBlockStore.h"
#include "models/transcript/TranscriptMerge.h"
#include "networking/SessionEpochBox.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace zelmor::test {

// A realtime connection that records the chats it follows, and whether the
// model's cache writes had finished when each subscription was made.
class RecordingRealtime final : public RealtimeConnection {
public:
    QCoro::Task<> stop() override { co_return; }
    void subscribe(const QString& chatId, qint64 afterSeq) override
    {
        calls << QStringLiteral("subscribe %1 %2").arg(chatId).arg(afterSeq);
        writesDoneAtSubscribe << (!persistTail || !persistTail->isValid() || persistTail->isFinished());
    }
    void unsubscribe(const QString& chatId) override { calls << QStringLiteral("unsubscribe ") + chatId; }

    QStringList calls;
    QList<bool> writesDoneAtSubscribe;
    const SharedTask<bool>* persistTail = nullptr;
};

inline const QString chatA = QStringLiteral("chat-a");
inline const QString chatB = QStringLiteral("chat-b");

// An error reply of the service.
inline FakeReply failure(int status, const QString& message)
{
    return FakeReply::json(QJsonObject { { QStringLiteral("error"), message } }, status);
}

// A ready worktree of repository r1 in organisation o1.
inline Worktree worktreeRecord(const QString& id, const QString& workerId = QStringLiteral("w1"))
{
    Worktree worktree;
    worktree.id = id;
    worktree.orgId = QStringLiteral("o1");
    worktree.repoId = QStringLiteral("r1");
    worktree.workerId = workerId;
    worktree.name = id;
    worktree.branch = QStringLiteral("b");
    worktree.baseBranch = QStringLiteral("main");
    worktree.status = WorktreeStatus::ready;
    return worktree;
}

inline ChatEvent userMessage(
    const QString& chatId, qint64 seq, const QString& text, std::optional<QString> clientRequestId = std::nullopt)
{
    ChatEvent event;
    event.seq = seq;
    event.chatId = chatId;
    event.ts = 1000 + seq;
    event.userId = QStringLiteral("u1");
    event.turnId = QStringLiteral("turn-%1").arg(seq);
    event.payload = ChatEvent::Payload::UserMessage { text, {}, std::move(clientRequestId) };
    return event;
}

inline ChatEvent agentText(const QString& chatId, qint64 seq, const QString& text)
{
    ChatEvent event;
    event.seq = seq;
    event.chatId = chatId;
    event.ts = 1000 + seq;
    event.jobId = QStringLiteral("job-1");
    AgentEvent agent;
    agent.type = QStringLiteral("text.done");
    agent.text = text;
    event.payload = agent;
    return event;
}

// An event a worker on this machine pushed ahead of the service: a typing
// text while `provisional`, the final text otherwise.
inline ProvisionalChatEvent provisionalEvent(
    const QString& chatId, const QString& eventId = QStringLiteral("e1"), bool provisional = true)
{
    ProvisionalChatEvent event;
    event.chatId = chatId;
    event.eventId = eventId;
    event.provisional = provisional;
    event.ts = 1'700'000'000'000;
    event.payload = agentText(chatId, 1, QStringLiteral("typing")).payload;
    return event;
}

// Agent texts for the seqs from `first` to `last`.
inline QList<ChatEvent> agentTexts(const QString& chatId, qint64 first, qint64 last)
{
    QList<ChatEvent> events;
    for (qint64 seq = first; seq <= last; ++seq)
        events << agentText(chatId, seq, QStringLiteral("reply %1").arg(seq));
    return events;
}

inline EventBatchContext coverageScope(qint64 from, qint64 through, bool olderPage = false)
{
    EventBatchContext scope;
    scope.coverage = ChatEventsCoverage { from, through };
    scope.olderPage = olderPage;
    return scope;
}

inline QJsonObject pageJson(const QList<ChatEvent>& events, qint64 latestSeq,
    std::optional<ChatEventsCoverage> coverage, bool hasMoreAfter = false)
{
    ChatEventsPage page;
    page.events = events;
    page.latestSeq = latestSeq;
    page.hasMoreAfter = hasMoreAfter;
    page.coverage = coverage;
    return page.toJson();
}

inline Chat chatRecord(const QString& id, const QString& worktreeId = QStringLiteral("wt1"), qint64 createdAt = 100)
{
    Chat chat;
    chat.id = id;
    chat.worktreeId = worktreeId;
    chat.orgId = QStringLiteral("o1");
    chat.title = QStringLiteral("chat ") + id;
    chat.provider.providerId.rawValue = QStringLiteral("claude");
    chat.createdBy = QStringLiteral("u1");
    chat.createdAt = createdAt;
    return chat;
}

// What a test may put in place of the world's defaults: neighbours of its
// own, registered before the session's areas so that the model finds them
// in their place, and a cache that stands in front of the real one.
struct ChatWorldSeams {
    std::function<void(AppModel&)> neighbours;
    std::function<std::shared_ptr<ModelEventCache>(std::shared_ptr<EventCache>)> wrapCache;
};

struct ChatWorld {
    explicit ChatWorld(EventTailLimits limits = {}, bool demo = false, ChatWorldSeams seams = {})
    {
        Q_ASSERT(folder.isValid());
        cache = std::make_shared<EventCache>(folder.path(), limits);
        model = fixture.makeAppModel(
            [this, demo, &seams](AppModel::Inputs& inputs) {
                inputs.eventCache = seams.wrapCache ? seams.wrapCache(cache) : cache;
                inputs.isDemo = demo;
            },
            seams.neighbours);
        if (!demo)
            QCoro::waitFor(model->storeSessionToken(QStringLiteral("token-1")));
        User user;
        user.id = QStringLiteral("u1");
        model->setUser(user);
        Org org;
        org.id = QStringLiteral("o1");
        org.name = QStringLiteral("Org");
        model->area<OrganisationArea>().setSelectedOrg(org);
        model->area<RealtimeArea>().useClient(realtime);
        realtime->persistTail = &history().persistTail;
        history().retrySleep = [this](std::chrono::milliseconds pause, CancellationToken) -> QCoro::Task<> {
            pauses << pause;
            co_return;
        };
    }

    const ChatsState& chats() { return model->area<ChatsArea>().chatsState(); }
    ChatHistoryArea& history() { return model->area<ChatHistoryArea>(); }
    TranscriptBlockStore& store() { return model->area<ChatHistoryArea>().transcriptBlocks(); }
    QList<ChatEvent> events(const QString& chatId) { return chats().eventsByChat.value(chatId); }
    std::optional<OlderHistoryState> olderState(const QString& chatId) { return store().olderHistory(chatId); }

    // Lists the chat in its worktree and selects it (loading its history).
    void select(const Chat& chat)
    {
        QMap<QString, QList<Chat>> all = model->area<ChatsArea>().chatsByWorktree();
        all[chat.worktreeId].append(chat);
        model->area<ChatsArea>().setChatsByWorktree(all);
        QCoro::waitFor(model->area<WorktreesArea>().selectChat(chat));
    }
    // Marks the chat selected without loading anything.
    void markSelected(const Chat& chat)
    {
        QMap<QString, QList<Chat>> all = model->area<ChatsArea>().chatsByWorktree();
        if (!all.value(chat.worktreeId).contains(chat))
            all[chat.worktreeId].append(chat);
        model->area<ChatsArea>().setChatsByWorktree(all);
        model->area<ChatsArea>().setSelectedChat(chat);
        model->area<WorktreesArea>().rememberPreviousChat(chat.id);
    }
    // Waits until the cache writes queued so far have finished.
    void drainWrites()
    {
        const SharedTask<bool> tail = history().persistTail;
        if (tail.isValid())
            QTRY_VERIFY(tail.isFinished());
    }
    // Waits until the chat's folded blocks hold `count` blocks.
    bool waitForBlocks(const QString& chatId)
    {
        return QTest::qWaitFor([&] { return store().holdsBlocks(chatId); }, 5000);
    }
    CachedChatHistory cached(const QString& chatId) { return QCoro::waitFor(cache->loadChat(chatId)); }
    void routeEvents(const QString& chatId, FakeService::Handler handler)
    {
        fixture.service.route("GET", QStringLiteral("/api/chats/") + chatId + QStringLiteral("/events"), handler);
    }
    QList<RecordedRequest> eventRequests(const QString& chatId)
    {
        return fixture.service.requests("GET", QStringLiteral("/api/chats/") + chatId + QStringLiteral("/events"));
    }

    QTemporaryDir folder;
    ModelFixture fixture;
    std::shared_ptr<EventCache> cache;
    std::shared_ptr<RecordingRealtime> realtime = std::make_shared<RecordingRealtime>();
    std::unique_ptr<AppModel> model;
    QList<std::chrono::milliseconds> pauses;
};

} // namespace zelmor::test
