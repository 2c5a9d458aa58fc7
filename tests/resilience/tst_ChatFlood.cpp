// A chat flooded with live events: every event reaches the chat's window and
// the event cache, in order, however many arrive while the cache is busy, and
// the cache is written once per turn of its queue rather than once per batch.

#include "../features/chats/ChatTestWorld.h"
#include "Gate.h"
#include "TestRegistry.h"
#include "features/organisation/RealtimeArea.h"
#include "networking/RealtimeFrame.h"

#include <QtTest>

using namespace zelmor;
using namespace zelmor::test;

namespace {

// The real event cache, its first merge held until a gate opens; counts the
// merges it is asked for.
class FloodCountingCache final : public EventCaching {
public:
    FloodCountingCache(std::shared_ptr<EventCache> cache, Gate* gate)
        : m_cache(std::move(cache))
        , m_gate(gate)
    { }
    const EventTailLimits& tailLimits() const override { return m_cache->tailLimits(); }
    QCoro::Task<CachedChatHistory> loadChat(QString chatId) override { return m_cache->loadChat(std::move(chatId)); }
    QCoro::Task<CachedChatHistory> mergeEvents(
        QList<ChatEvent> events, QString chatId, EventBatchContext context) override
    {
        merges << chatId + QStringLiteral(" ") + QString::number(events.size());
        if (merges.size() == 1)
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

    // "<chat id> <number of events>" for each merge asked for, in order.
    QStringList merges;

private:
    std::shared_ptr<EventCache> m_cache;
    Gate* m_gate;
};

// One batch as the realtime dispatcher hands it over.
struct FloodBatch {
    QString chatId;
    qint64 first = 0;
    qint64 last = 0;
    bool withRange = false;
};

QList<qint64> floodSeqs(const QList<ChatEvent>& events)
{
    QList<qint64> seqs;
    for (const ChatEvent& event : events)
        seqs << event.seq;
    return seqs;
}

QList<qint64> floodSeqRange(qint64 first, qint64 last)
{
    QList<qint64> seqs;
    for (qint64 seq = first; seq <= last; ++seq)
        seqs << seq;
    return seqs;
}

QList<FloodBatch> floodSingleEvents(const QString& chatId, qint64 first, qint64 last)
{
    QList<FloodBatch> batches;
    for (qint64 seq = first; seq <= last; ++seq)
        batches << FloodBatch { chatId, seq, seq, false };
    return batches;
}

ChatEvent floodMessage(qint64 seq)
{
    return userMessage(chatA, seq, QStringLiteral("message %1").arg(seq));
}

// Spins the event loop until the condition holds. What a flood test waits
// for moves on only when an event is handled (a reply read, a call posted
// back from the cache's queue, a timer), so each pass sleeps until the next
// event instead of polling, and no step has a clock of its own: a busy
// machine makes a step slower, never a failure.
template <typename Condition> void awaitFlood(Condition condition)
{
    while (!condition()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace

Q_DECLARE_METATYPE(QList<FloodBatch>)

class TestChatFlood : public QObject {
    Q_OBJECT

private slots:
    void batchesQueuedBehindABusyCacheAreWrittenTogether_data()
    {
        QTest::addColumn<QList<FloodBatch>>("batches");
        QTest::addColumn<QStringList>("expectedMerges");
        QTest::addColumn<qint64>("lastOfA");
        QTest::addColumn<qint64>("lastOfB");

        QTest::newRow("a flood of single events")
            << floodSingleEvents(chatA, 1, 400)
            << QStringList { QStringLiteral("chat-a 1"), QStringLiteral("chat-a 399") } << qint64(400) << qint64(0);
        QTest::newRow("a batch with a range is written on its own")
            << (floodSingleEvents(chatA, 1, 3) + QList<FloodBatch> { { chatA, 4, 6, true } }
                   + floodSingleEvents(chatA, 7, 9))
            << QStringList { QStringLiteral("chat-a 1"), QStringLiteral("chat-a 2"), QStringLiteral("chat-a 3"),
                   QStringLiteral("chat-a 3") }
            << qint64(9) << qint64(0);
        QTest::newRow("another chat's batch ends the run")
            << (floodSingleEvents(chatA, 1, 3) + floodSingleEvents(chatB, 1, 2) + floodSingleEvents(chatA, 4, 5))
            << QStringList { QStringLiteral("chat-a 1"), QStringLiteral("chat-a 2"), QStringLiteral("chat-b 2"),
                   QStringLiteral("chat-a 2") }
            << qint64(5) << qint64(2);
    }

    void batchesQueuedBehindABusyCacheAreWrittenTogether()
    {
        QFETCH(QList<FloodBatch>, batches);
        QFETCH(QStringList, expectedMerges);
        QFETCH(qint64, lastOfA);
        QFETCH(qint64, lastOfB);

        Gate firstMerge;
        std::shared_ptr<FloodCountingCache> counting;
        ChatWorldSeams seams;
        seams.wrapCache = [&](std::shared_ptr<EventCache> cache) {
            counting = std::make_shared<FloodCountingCache>(std::move(cache), &firstMerge);
            return counting;
        };
        ChatWorld world({}, false, seams);
        for (const FloodBatch& batch : std::as_const(batches)) {
            const QList<ChatEvent> events = agentTexts(batch.chatId, batch.first, batch.last);
            const EventBatchContext scope
                = batch.withRange ? coverageScope(batch.first, batch.last) : EventBatchContext {};
            QVERIFY(world.model->area<ChatHistoryArea>().applyEventBatch(events, batch.chatId, scope));
            world.model->area<ChatHistoryArea>().persistChatEvents(events, batch.chatId, scope);
        }
        QTRY_COMPARE(counting->merges.size(), qsizetype(1));
        firstMerge.open();
        world.drainWrites();

        QCOMPARE(counting->merges, expectedMerges);
        QCOMPARE(floodSeqs(world.cached(chatA).events), floodSeqRange(1, lastOfA));
        QCOMPARE(floodSeqs(world.cached(chatB).events), floodSeqRange(1, lastOfB));
        QCOMPARE(world.cached(chatA).events, world.events(chatA));
    }

    // A storm of sequence gaps for the chat on show: the recoveries of one
    // chat run one at a time, and one that follows another closely pauses
    // first, so the requests arriving meanwhile merge into it. A few
    // refetches bring the transcript up to date, whole and in order.
    void aGapStormCostsAFewRefetchesAndEndsWhole()
    {
        ChatWorld world;
        world.markSelected(chatRecord(chatA));
        QVERIFY(world.history().applyEventBatch(agentTexts(chatA, 1, 3), chatA, coverageScope(1, 3)));
        constexpr qint64 latest = 1500;
        world.routeEvents(chatA, [latest](const RecordedRequest& request) {
            const qint64 after = request.query.queryItemValue(QStringLiteral("afterSeq")).toLongLong();
            const qint64 through = std::min(after + 1000, latest);
            if (after >= latest)
                return FakeReply::json(pageJson({}, latest, std::nullopt));
            return FakeReply::json(pageJson(agentTexts(chatA, after + 1, through), latest,
                ChatEventsCoverage { after + 1, through }, through < latest));
        });
        Gate pause;
        int pausing = 0;
        world.history().recoveryPause
            = [&pause, &pausing](std::chrono::milliseconds, CancellationToken) -> QCoro::Task<> {
            ++pausing;
            co_await pause.wait();
            --pausing;
        };
        const auto settled
            = [&world, &pausing] { return !world.chats().chatRecoveries.contains(chatA) || pausing > 0; };

        const quint64 epoch = world.model->epochBox()->read();
        for (int gap = 1; gap <= 4000; ++gap) {
            QCoro::Task<> dispatching = world.model->area<RealtimeArea>().handleRealtimeFrame(
                RealtimeFrame::recoveryRequired(
                    chatA, QStringLiteral("Realtime events contained a sequence gap after %1.").arg(gap)),
                epoch, QStringLiteral("o1"));
            QCoro::waitFor(std::move(dispatching));
            // Each gap finds the recovery it caused over, or pausing, as when
            // the frames are spread out in time.
            awaitFlood(settled);
        }
        pause.open();
        awaitFlood([&world] { return !world.chats().chatRecoveries.contains(chatA); });

        // The first recovery pages the history forward (two pages); at most
        // two more, of one request each, follow the storm.
        QVERIFY2(
            world.eventRequests(chatA).size() <= 4, qPrintable(QString::number(world.eventRequests(chatA).size())));
        QCOMPARE(floodSeqs(world.events(chatA)), floodSeqRange(1, latest));
        QCOMPARE(world.chats().contiguousSeqByChat.value(chatA), latest);
        world.drainWrites();
        QCOMPARE(floodSeqs(world.cached(chatA).events), floodSeqRange(4, latest));
    }

    // Past the window's limit every event drops the oldest: the window, its
    // byte count, the cache and the transcript keep exactly the newest events,
    // in order.
    void aFloodPastTheWindowKeepsTheNewestEvents_data()
    {
        QTest::addColumn<int>("maxEvents");
        QTest::addColumn<qint64>("maxEncodedBytes");
        QTest::addColumn<qint64>("firstKept");
        QTest::addColumn<bool>("cacheKeepsTheSame");

        // Every event from seq 100 on has the same estimate; the cache bounds
        // bytes by its own encoding instead.
        const qint64 eventBytes = estimatedEventBytes(floodMessage(461));
        QTest::newRow("bounded by count") << 50 << qint64(8'388'608) << qint64(451) << true;
        QTest::newRow("bounded by bytes") << 5000 << 40 * eventBytes << qint64(461) << false;
    }

    void aFloodPastTheWindowKeepsTheNewestEvents()
    {
        QFETCH(int, maxEvents);
        QFETCH(qint64, maxEncodedBytes);
        QFETCH(qint64, firstKept);
        QFETCH(bool, cacheKeepsTheSame);

        EventTailLimits limits;
        limits.maxEvents = maxEvents;
        limits.maxEncodedBytes = maxEncodedBytes;
        ChatWorld world(limits);
        for (qint64 seq = 1; seq <= 500; ++seq) {
            const QList<ChatEvent> events { floodMessage(seq) };
            QVERIFY(world.model->area<ChatHistoryArea>().applyEventBatch(events, chatA, {}));
            world.model->area<ChatHistoryArea>().persistChatEvents(events, chatA, {});
            // Now and then the fold runs between events, as it does under a real flood.
            if (seq % 97 == 0)
                QTest::qWait(5);
        }
        world.drainWrites();

        const QList<ChatEvent> held = world.events(chatA);
        QCOMPARE(floodSeqs(held), floodSeqRange(firstKept, 500));
        qint64 bytes = 0;
        for (const ChatEvent& event : held)
            bytes += estimatedEventBytes(event);
        QCOMPARE(world.history().session().eventBytesByChat.value(chatA), bytes);
        QVERIFY(world.model->area<ChatsArea>().historyTrimmedByChat().contains(chatA));
        QCOMPARE(world.chats().contiguousSeqByChat.value(chatA), qint64(500));

        const QList<qint64> cached = floodSeqs(world.cached(chatA).events);
        QVERIFY(!cached.isEmpty());
        QCOMPARE(cached, floodSeqRange(cacheKeepsTheSame ? firstKept : cached.first(), 500));

        // The transcript settles on the window: one block a message, none of the dropped ones.
        const auto shownSeqs = [&world] {
            QList<qint64> seqs;
            const BlockList blocks = world.store().blocks(chatA);
            for (qsizetype i = 0; i < blocks.size(); ++i) {
                if (const ChatBlock::User* user = blocks.at(i).as<ChatBlock::User>())
                    seqs << user->seq;
            }
            return seqs;
        };
        QTRY_COMPARE(shownSeqs(), floodSeqRange(firstKept, 500));
    }
};

ZELMOR_REGISTER_TEST(TestChatFlood)
#include "features/chats/ChatsArea.h"
#include "tst_ChatFlood.moc"
