// Loading, paging, subscribing, caching and recovering a chat's history.

#include "ChatTestWorld.h"
#include "Gate.h"
#include "TestRegistry.h"
#include "app/EventCacheWipe.h"

#include <QtTest>

using namespace zelmor;
using namespace zelmor::test;

namespace {

// The real event cache with its first merge held until a gate opens.
class GatedMergeCache final : public EventCaching {
public:
    // The gate is borrowed, so it has to outlive this cache. The test declares it before the
    // world, which means it is destroyed after it.
    GatedMergeCache(std::shared_ptr<EventCache> cache, Gate* gate)
        : m_cache(std::move(cache))
        , m_gate(gate)
    { }
    const EventTailLimits& tailLimits() const override { return m_cache->tailLimits(); }
    QCoro::Task<CachedChatHistory> loadChat(QString chatId) override { return m_cache->loadChat(std::move(chatId)); }
    // The arguments are taken by value because this is a coroutine that may be suspended at the
    // gate; references could be dangling by the time it goes on.
    QCoro::Task<CachedChatHistory> mergeEvents(
        QList<ChatEvent> events, QString chatId, EventBatchContext context) override
    {
        // The count goes up before the wait, so a second merge that starts meanwhile is not held
        // as well.
        if (m_merges++ == 0)
            co_await m_gate->wait();
        QCoro::Task<CachedChatHistory> merge = m_cache->mergeEvents(std::move(events), std::move(chatId), context);
        co_return co_await std::move(merge);
    }
    QCoro::Task<QSet<QString>> retainedChatIds() override { return m_cache->retainedChatIds(); }
    QCoro::Task<std::optional<ShellSnapshot>> loadShellSnapshot(QString userId) override
    {
        return m_cache->loadShellSnapshot(std::move(userId));
    }
    QCoro::Task<> saveShellSnapshot(ShellSnapshot snapshot) override
    {
        return m_cache->saveShellSnapshot(std::move(snapshot));
    }
    QCoro::Task<> eraseAll() override { return m_cache->eraseAll(); }

private:
    std::shared_ptr<EventCache> m_cache;
    Gate* m_gate;
    int m_merges = 0;
};

} // namespace

// Follows a chat's history through its whole path. Selecting a chat reads the cache, or asks the
// service for the latest turns, applies the result, writes it to the cache and then subscribes
// from the cursor. Older pages extend the window backwards, and recovery repairs it after a gap.
// The realtime fake records each subscribe and unsubscribe as text, so the number at the end of a
// subscribe entry shows the seq from which live events are wanted. Tests that call markSelected
// set the selection and start from events they apply themselves.
class TestChatHistory : public QObject {
    Q_OBJECT

private slots:
    // The page holds 5 to 7, so the subscription starts from 7. Its coverage begins at 5 rather
    // than 1, which means there is older history, and the state becomes available.
    void selectingLoadsTheLatestTurnsCachesThemThenSubscribes()
    {
        ChatWorld world;
        world.routeEvents(chatA, [](const RecordedRequest&) {
            return FakeReply::json(pageJson(agentTexts(chatA, 5, 7), 7, ChatEventsCoverage { 5, 7 }));
        });
        world.select(chatRecord(chatA));
        QTRY_COMPARE(world.realtime->calls, QStringList { QStringLiteral("subscribe chat-a 7") });
        // The subscription is made only after the page is in the cache.
        QCOMPARE(world.realtime->writesDoneAtSubscribe, QList<bool> { true });
        const QList<RecordedRequest> requests = world.eventRequests(chatA);
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().query.queryItemValue(QStringLiteral("tailTurns")), QStringLiteral("10"));
        const CachedChatHistory cached = world.cached(chatA);
        QCOMPARE(cached.events, agentTexts(chatA, 5, 7));
        QCOMPARE(cached.contiguousSeq, qint64(7));
        QVERIFY(world.waitForBlocks(chatA));
        QCOMPARE(world.olderState(chatA), std::optional(OlderHistoryState::of(OlderHistoryState::Kind::available)));
    }

    // The cache already holds 1 to 4 with matching coverage, which is enough to open the chat and
    // subscribe from 4. As the coverage begins at 1, nothing older exists and the state is
    // complete.
    void aCachedChatOpensWithoutARequest()
    {
        ChatWorld world;
        QCoro::waitFor(world.cache->mergeEvents(agentTexts(chatA, 1, 4), chatA, coverageScope(1, 4)));
        world.select(chatRecord(chatA));
        QTRY_COMPARE(world.realtime->calls, QStringList { QStringLiteral("subscribe chat-a 4") });
        QVERIFY(world.eventRequests(chatA).isEmpty());
        QCOMPARE(world.events(chatA), agentTexts(chatA, 1, 4));
        QVERIFY(world.waitForBlocks(chatA));
        QCOMPARE(world.olderState(chatA), std::optional(OlderHistoryState::of(OlderHistoryState::Kind::complete)));
    }

    // A page with no events and no coverage is the service's way of saying there is nothing there.
    // It must end as complete, or the user would be offered older history that does not exist.
    void aPageWithoutCoverageMarksTheBeginning()
    {
        ChatWorld world;
        world.routeEvents(chatA, [](const RecordedRequest&) { return FakeReply::json(pageJson({}, 0, std::nullopt)); });
        world.select(chatRecord(chatA));
        QTRY_COMPARE(world.realtime->calls.size(), 1);
        QCOMPARE(world.olderState(chatA), std::optional(OlderHistoryState::of(OlderHistoryState::Kind::complete)));
    }

    // A slow answer must not bring back a chat the user has left. The page is dropped whole: no
    // events are kept and no subscription is made.
    void aPageForAChatNoLongerSelectedIsDropped()
    {
        ChatWorld world;
        world.routeEvents(chatA, [](const RecordedRequest&) {
            return FakeReply::json(pageJson(agentTexts(chatA, 1, 2), 2, ChatEventsCoverage { 1, 2 })).withDelay(150);
        });
        world.select(chatRecord(chatA));
        // The selection may change only once the request is out; otherwise the load could stop
        // earlier and the late page would not be exercised.
        QVERIFY(world.fixture.service.waitForRequests(1));
        world.model->area<ChatsArea>().setSelectedChat(chatRecord(QStringLiteral("chat-b")));
        // Waiting 300 ms leaves time for the answer, delayed by 150 ms, to arrive and be handled.
        // Without it the checks would pass before there was anything to drop.
        QTest::qWait(300);
        QVERIFY(!world.chats().eventsByChat.contains(chatA));
        QVERIFY(world.realtime->calls.isEmpty());
    }

    // A failed load still ends in a subscription, from 0 because nothing is held, so that live
    // events can arrive. The notice puts the service's message after a fixed sentence.
    void aFailedLoadShowsANoticeAndStillSubscribes()
    {
        ChatWorld world;
        world.routeEvents(chatA, [](const RecordedRequest&) { return failure(500, QStringLiteral("Service down")); });
        world.select(chatRecord(chatA));
        QTRY_COMPARE(world.realtime->calls, QStringList { QStringLiteral("subscribe chat-a 0") });
        QCOMPARE(world.model->noticeMessage(),
            std::optional<QString>(QStringLiteral("Could not load this chat’s history: Service down")));
    }

    // A page with coverage moves the oldest loaded seq to the start of that coverage. A page
    // without it means the beginning was reached, which is recorded as seq 1.
    void olderPages_data()
    {
        QTest::addColumn<bool>("withCoverage");
        QTest::addColumn<qint64>("oldest");
        QTest::addColumn<int>("state");
        QTest::newRow("a page of older turns") << true << qint64(3) << int(OlderHistoryState::Kind::available);
        QTest::newRow("nothing older") << false << qint64(1) << int(OlderHistoryState::Kind::complete);
    }

    // The window starts at 10, so the request asks for turns before 10. Whatever comes back, the
    // resume cursor stays at 12, because paging backwards says nothing about new events.
    void olderPages()
    {
        QFETCH(bool, withCoverage);
        QFETCH(qint64, oldest);
        QFETCH(int, state);
        ChatWorld world;
        world.markSelected(chatRecord(chatA));
        QVERIFY(world.model->area<ChatHistoryArea>().applyEventBatch(
            agentTexts(chatA, 10, 12), chatA, coverageScope(10, 12)));
        world.routeEvents(chatA, [withCoverage](const RecordedRequest&) {
            return FakeReply::json(withCoverage ? pageJson(agentTexts(chatA, 3, 9), 12, ChatEventsCoverage { 3, 9 })
                                                : pageJson({}, 12, std::nullopt));
        });
        QCoro::waitFor(world.model->area<ChatHistoryArea>().loadOlderHistory(chatA));
        // value(0) gives an empty request if none was sent, so the comparisons fail cleanly
        // instead of reading past the end.
        const RecordedRequest request = world.eventRequests(chatA).value(0);
        QCOMPARE(request.query.queryItemValue(QStringLiteral("beforeSeq")), QStringLiteral("10"));
        QCOMPARE(request.query.queryItemValue(QStringLiteral("turns")), QStringLiteral("20"));
        QCOMPARE(world.history().session().oldestLoadedSeqByChat.value(chatA), oldest);
        QCOMPARE(world.olderState(chatA)->kind, OlderHistoryState::Kind(state));
        // An older page never moves the resume cursor.
        QCOMPARE(world.chats().contiguousSeqByChat.value(chatA), qint64(12));
        // The page adds 3 to 9, seven events, to the three already held. The cache has only those
        // seven, since the first three were applied without being persisted.
        if (withCoverage) {
            QCOMPARE(world.events(chatA).size(), 10);
            QCOMPARE(world.cached(chatA).events.size(), 7);
        }
    }

    // The page was asked for while the window began at 10. By the time it arrives the window
    // begins at 20, and joining 3 to 9 to it would hide the missing 10 to 19. The page is dropped,
    // but the state must still leave loading, or older history could not be asked for again.
    void aStalePageLeavesTheControlUsable()
    {
        ChatWorld world;
        world.markSelected(chatRecord(chatA));
        QVERIFY(world.model->area<ChatHistoryArea>().applyEventBatch(
            agentTexts(chatA, 10, 12), chatA, coverageScope(10, 12)));
        world.routeEvents(chatA, [](const RecordedRequest&) {
            return FakeReply::json(pageJson(agentTexts(chatA, 3, 9), 12, ChatEventsCoverage { 3, 9 })).withDelay(100);
        });
        // The task runs up to its first wait when called, so loading is already visible on the
        // next line.
        QCoro::Task<> paging = world.model->area<ChatHistoryArea>().loadOlderHistory(chatA);
        QCOMPARE(world.olderState(chatA)->kind, OlderHistoryState::Kind::loading);
        // A replay after a gap moves the window while the page is out.
        EventBatchContext replay = coverageScope(20, 21);
        replay.gapFrom = 20;
        QVERIFY(world.model->area<ChatHistoryArea>().applyEventBatch(agentTexts(chatA, 20, 21), chatA, replay));
        QCoro::waitFor(std::move(paging));
        QCOMPARE(world.events(chatA).first().seq, qint64(20));
        QCOMPARE(world.olderState(chatA)->kind, OlderHistoryState::Kind::available);
    }

    // In these three states a request would be a duplicate, could not be kept, or would find
    // nothing.
    void olderPagingIsRefused_data()
    {
        QTest::addColumn<int>("state");
        QTest::newRow("loading") << int(OlderHistoryState::Kind::loading);
        QTest::newRow("trimmed") << int(OlderHistoryState::Kind::trimmed);
        QTest::newRow("complete") << int(OlderHistoryState::Kind::complete);
    }

    // The window begins at 10, so older events could exist; the state set by hand is the only
    // thing that holds the request back.
    void olderPagingIsRefused()
    {
        QFETCH(int, state);
        ChatWorld world;
        QVERIFY(world.model->area<ChatHistoryArea>().applyEventBatch(
            agentTexts(chatA, 10, 12), chatA, coverageScope(10, 12)));
        world.store().transcript(chatA).setOlderHistory(OlderHistoryState::of(OlderHistoryState::Kind(state)));
        QCoro::waitFor(world.model->area<ChatHistoryArea>().loadOlderHistory(chatA));
        QVERIFY(world.eventRequests(chatA).isEmpty());
    }

    // The failure is kept in the older-history state together with the service's message, which
    // lets the reader try again from the same place.
    void aFailedOlderPageOffersARetry()
    {
        ChatWorld world;
        QVERIFY(world.model->area<ChatHistoryArea>().applyEventBatch(
            agentTexts(chatA, 10, 12), chatA, coverageScope(10, 12)));
        world.routeEvents(chatA, [](const RecordedRequest&) { return failure(503, QStringLiteral("Busy")); });
        QCoro::waitFor(world.model->area<ChatHistoryArea>().loadOlderHistory(chatA));
        QCOMPARE(world.olderState(chatA), std::optional(OlderHistoryState::failed(QStringLiteral("Busy"))));
    }

    // The tasks returned by persistChatEvents are not awaited, so four writes may be queued at
    // once. Their order matters for seq 3, which is written first as "v3" and then as "last"; if
    // they changed places, the cache would keep the old text.
    void writesReachTheCacheInTheOrderApplied()
    {
        ChatWorld world;
        for (qint64 seq = 1; seq <= 3; ++seq) {
            const QList<ChatEvent> batch { agentText(chatA, seq, QStringLiteral("v%1").arg(seq)) };
            QVERIFY(world.model->area<ChatHistoryArea>().applyEventBatch(batch, chatA, {}));
            world.model->area<ChatHistoryArea>().persistChatEvents(batch, chatA, {});
        }
        // The same seq written twice: the later write wins.
        const QList<ChatEvent> rewrite { agentText(chatA, 3, QStringLiteral("last")) };
        QVERIFY(world.model->area<ChatHistoryArea>().applyEventBatch(rewrite, chatA, {}));
        world.model->area<ChatHistoryArea>().persistChatEvents(rewrite, chatA, {});
        // Reading the cache before the queue is empty could miss the later writes.
        world.drainWrites();
        const CachedChatHistory cached = world.cached(chatA);
        QCOMPARE(cached.events.size(), 3);
        QCOMPARE(cached.events.last().payload.agent()->text, std::optional<QString>(QStringLiteral("last")));
    }

    // A write belongs to the organisation that was current when it was queued. If a wipe is asked
    // for before its turn comes, it must finish without touching the cache; otherwise old events
    // would reappear after the wipe.
    void aWriteQueuedBeforeAnOrganisationChangeDoesNothing()
    {
        // The first write is held until the wipe has been asked for, so the
        // second is still queued behind it then (a real cache may finish the
        // first write before the second is even queued).
        Gate firstMerge;
        ChatWorldSeams seams;
        // The world hands over its real cache and uses whatever comes back, so the wrapper sits
        // between the model and the cache.
        seams.wrapCache = [&firstMerge](std::shared_ptr<EventCache> cache) {
            return std::make_shared<GatedMergeCache>(std::move(cache), &firstMerge);
        };
        ChatWorld world({}, false, seams);
        const QList<ChatEvent> first = agentTexts(chatA, 1, 2);
        const QList<ChatEvent> second = agentTexts(chatA, 3, 4);
        QVERIFY(world.model->area<ChatHistoryArea>().applyEventBatch(first + second, chatA, {}));
        const SharedTask<bool> running = world.model->area<ChatHistoryArea>().persistChatEvents(first, chatA, {});
        const SharedTask<bool> queued = world.model->area<ChatHistoryArea>().persistChatEvents(second, chatA, {});
        QVERIFY(!running.isFinished());
        world.model->requestEventCacheWipe();
        firstMerge.open();
        // false is how a persist task reports that it wrote nothing.
        QVERIFY(!QCoro::waitFor(queued.result()));
        // The wipe runs on its own after the writes are released. The cache is read only when it
        // has finished, and must then be empty even though the first merge was let through.
        QTRY_VERIFY(!world.model->cacheWipe().cacheWipeInFlight());
        QVERIFY(world.cached(chatA).events.isEmpty());
    }

    // Recovery first asks for what follows the cursor, 3. The answer brings 4 to 6, but the
    // service is already at 2600, nearly 2,600 events ahead. Paging through all of them is given
    // up for a fresh load of the latest turns, so the window begins at 2590 and the events before
    // it are gone.
    void recoveryOfAChatFarBehindRestartsFromTheLatestTurns()
    {
        ChatWorld world;
        world.markSelected(chatRecord(chatA));
        QVERIFY(
            world.model->area<ChatHistoryArea>().applyEventBatch(agentTexts(chatA, 1, 3), chatA, coverageScope(1, 3)));
        // The two kinds of request go to the same route and are told apart by afterSeq, which only
        // the forward paging sends.
        world.routeEvents(chatA, [](const RecordedRequest& request) {
            if (request.query.hasQueryItem(QStringLiteral("afterSeq")))
                return FakeReply::json(pageJson(agentTexts(chatA, 4, 6), 2600, ChatEventsCoverage { 4, 6 }, true));
            return FakeReply::json(pageJson(agentTexts(chatA, 2590, 2600), 2600, ChatEventsCoverage { 2590, 2600 }));
        });
        QCoro::waitFor(world.model->area<ChatHistoryArea>().recoverChatHistory(chatA, QStringLiteral("A gap.")));
        const QList<RecordedRequest> requests = world.eventRequests(chatA);
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests.at(0).query.queryItemValue(QStringLiteral("afterSeq")), QStringLiteral("3"));
        QCOMPARE(requests.at(0).query.queryItemValue(QStringLiteral("limit")), QStringLiteral("1000"));
        QCOMPARE(requests.at(1).query.queryItemValue(QStringLiteral("tailTurns")), QStringLiteral("10"));
        QCOMPARE(world.events(chatA).first().seq, qint64(2590));
        QCOMPARE(world.realtime->calls, QStringList { QStringLiteral("subscribe chat-a 2600") });
    }

    // Here the lag is small. The first page ends at 5 of 7 and says there is more, so another
    // follows, and the window grows to 1 to 7 without a break.
    void recoveryPagesForwardUntilCaughtUp()
    {
        ChatWorld world;
        world.markSelected(chatRecord(chatA));
        QVERIFY(
            world.model->area<ChatHistoryArea>().applyEventBatch(agentTexts(chatA, 1, 3), chatA, coverageScope(1, 3)));
        world.routeEvents(chatA, [](const RecordedRequest& request) {
            if (request.query.queryItemValue(QStringLiteral("afterSeq")) == QStringLiteral("3"))
                return FakeReply::json(pageJson(agentTexts(chatA, 4, 5), 7, ChatEventsCoverage { 4, 5 }, true));
            return FakeReply::json(pageJson(agentTexts(chatA, 6, 7), 7, ChatEventsCoverage { 6, 7 }, false));
        });
        QCoro::waitFor(world.model->area<ChatHistoryArea>().recoverChatHistory(chatA, QStringLiteral("A gap.")));
        QCOMPARE(world.eventRequests(chatA).size(), 2);
        QCOMPARE(world.events(chatA), agentTexts(chatA, 1, 7));
        // Recovery persists the pages it fetches. Events 1 to 3 were applied directly and never
        // written, so the cache begins at 4.
        QCOMPARE(world.cached(chatA).events, agentTexts(chatA, 4, 7));
    }

    // A batch with a foreign chat id is refused, and the refusal itself starts a recovery in the
    // background, which is why the subscription is waited for. When the recovery fails too, the
    // notice gives both the first reason and the failure. Only the beginning is compared, as the
    // rest depends on the transport's own wording.
    void aFailedRecoveryNamesItsReasonAndStillSubscribes()
    {
        ChatWorld world;
        world.markSelected(chatRecord(chatA));
        world.routeEvents(chatA, [](const RecordedRequest&) { return FakeReply::dropped(); });
        QList<ChatEvent> batch = agentTexts(chatA, 1, 1);
        batch.first().chatId = QStringLiteral("chat-x");
        QVERIFY(!world.model->area<ChatHistoryArea>().applyEventBatch(batch, chatA, {}));
        QTRY_COMPARE(world.realtime->calls, QStringList { QStringLiteral("subscribe chat-a 0") });
        const QString notice = world.model->noticeMessage().value_or(QString());
        QVERIFY2(notice.startsWith(QStringLiteral("An event batch contained the wrong chat id. Recovery failed: ")),
            qPrintable(notice));
    }

    // Only the selected chat is worth repairing. For another one recovery just ends the
    // subscription, without asking the service for events.
    void recoveryOfAChatNotShownOnlyUnsubscribesIt()
    {
        ChatWorld world;
        world.markSelected(chatRecord(QStringLiteral("chat-b")));
        QCoro::waitFor(world.model->area<ChatHistoryArea>().recoverChatHistory(chatA, QStringLiteral("A gap.")));
        QTRY_COMPARE(world.realtime->calls, QStringList { QStringLiteral("unsubscribe chat-a") });
        QVERIFY(world.fixture.service.requests().isEmpty());
    }

    // Leaving a chat unsubscribes it later, and by then the user may have come back. The call
    // therefore has to look at the current selection: chat-a is selected again and is left alone,
    // while chat-b is no longer shown and is unsubscribed.
    void leavingAChatAndComingBackKeepsItSubscribed()
    {
        ChatWorld world;
        const Chat first = chatRecord(chatA);
        const Chat second = chatRecord(QStringLiteral("chat-b"));
        world.markSelected(first);
        world.markSelected(second);
        world.markSelected(first);
        QCoro::waitFor(world.model->area<ChatHistoryArea>().unsubscribePreviousChat(chatA));
        QVERIFY(world.realtime->calls.isEmpty());
        QCoro::waitFor(world.model->area<ChatHistoryArea>().unsubscribePreviousChat(QStringLiteral("chat-b")));
        QCOMPARE(world.realtime->calls, QStringList { QStringLiteral("unsubscribe chat-b") });
    }
};

ZELMOR_REGISTER_GUILESS_TEST(TestChatHistory)
#include "tst_ChatHistory.moc"
