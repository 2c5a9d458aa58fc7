// The model's event cache wipe and transcript fold task.

#include "TaskOutcome.h"
#include "TestDoubles.h"
#include "TestRegistry.h"
#include "TranscriptFixtures.h"
#include "app/EventCacheWipe.h"
#include "app/ModelDefaultsKeys.h"
#include "core/CancellableSleep.h"
#include "features/chats/TranscriptFoldTask.h"
#include "models/cache/EventCacheError.h"

#include <QSignalSpy>
#include <QTest>

#include <deque>

using namespace zelmor;
using namespace zelmor::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// A cache whose erasures the test finishes one by one.
class ScriptedCache final : public ModelEventCache {
public:
    // Each call takes the next number from started and polls every millisecond until finished
    // reaches it. Raising finished by one therefore releases just the oldest waiting erase: with
    // two started and finished at 1, the first returns and the second waits on.
    QCoro::Task<> eraseAll() override
    {
        const int index = ++started;
        while (finished < index)
            co_await sleepFor(std::chrono::milliseconds(1));
        // Looked up after the wait, so an erase chosen to fail does so only when the test lets it
        // end.
        if (failures.contains(index))
            throw EventCacheError::sqlite(u"disk I/O error"_s);
    }
    int started = 0;
    int finished = 0;
    // The numbers of the erases that throw, counted from 1 in the order they started.
    QSet<int> failures;
};

// Answers the fold from plain hashes and records what it publishes. A test changes what the next
// fold reads by editing the hashes; a chat without an entry reads as empty.
class FoldInputs final : public TranscriptFoldInputs {
public:
    QList<ChatEvent> events(const QString& chatId) const override { return eventsByChat.value(chatId); }
    QList<ProvisionalChatEvent> provisionalEvents(const QString& chatId) const override
    {
        return provisionalByChat.value(chatId);
    }
    QSet<QString> echoedRequestIds(const QString& chatId) const override { return echoed.value(chatId); }
    void publishTranscriptBlocks(const BlockList& blocks, const std::optional<TokenUsage>& usage, const QString& chatId,
        const QSet<QString>& echoedIds) override
    {
        published.append({ chatId, blocks, usage, echoedIds });
        // Runs after the publication was appended, so the callback sees it counted: during the
        // first one, published.size() is already 1.
        if (onPublish)
            onPublish();
    }

    struct Publication {
        QString chatId;
        BlockList blocks;
        std::optional<TokenUsage> usage;
        QSet<QString> echoed;
    };
    QHash<QString, QList<ChatEvent>> eventsByChat;
    QHash<QString, QList<ProvisionalChatEvent>> provisionalByChat;
    QHash<QString, QSet<QString>> echoed;
    QList<Publication> published;
    std::function<void()> onPublish;
};

ChatEvent completed(qint64 seq)
{
    AgentEvent done = agentEvent(u"turn.completed"_s);
    done.usage = TokenUsage { 1, 2, {}, {}, {}, {}, {} };
    return agent(seq, done);
}

} // namespace

class HistoryTasksTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void wipeSucceeds();
    void wipeWithoutSelectedOrganisation();
    void requestsDuringAWipeFollowItOnce();
    void failedWipeDropsTheWaitingRequestAndKeepsTheCacheUnused();
    void waitingRequestWithoutCacheStartsNothing();
    void foldPublishesOnce();
    void foldIncludesProvisionalEventsButKeepsThemOut();
    void eventsDuringAFoldFoldAgain();
    void resetFoldRefoldsAChangedMiddle();
    void destroyedWhileWaitingDoesNothing();

private:
    void finishNextErase();

    // Shared, so that a test can keep a running cache alive after it has taken the member away.
    std::shared_ptr<ScriptedCache> m_cache;
    std::unique_ptr<MemoryDefaultsStore> m_defaults;
    std::unique_ptr<ManualClock> m_clock;
    std::optional<QString> m_selectedOrg;
    std::unique_ptr<EventCacheWipe> m_wipe;
};

void HistoryTasksTest::init()
{
    m_cache = std::make_shared<ScriptedCache>();
    m_defaults = std::make_unique<MemoryDefaultsStore>();
    m_clock = std::make_unique<ManualClock>();
    m_selectedOrg = u"org-2"_s;
    // Both lambdas read the members anew at each call. A test can therefore clear m_cache or
    // m_selectedOrg after init and the wipe sees the change.
    m_wipe = std::make_unique<EventCacheWipe>([this] { return std::static_pointer_cast<ModelEventCache>(m_cache); },
        [this] { return m_selectedOrg; }, *m_defaults, *m_clock);
}

void HistoryTasksTest::cleanup()
{
    // The wipe works with the defaults store and the clock, and the next init replaces both before
    // it makes a new wipe. Ending the wipe here keeps it from outliving them.
    m_wipe.reset();
}

void HistoryTasksTest::finishNextErase()
{
    // The spy listens before the erase is released. Waiting runs the event loop, which the polling
    // erase needs in order to go on.
    QSignalSpy finished(m_wipe.get(), &EventCacheWipe::wipeFinished);
    ++m_cache->finished;
    QVERIFY(finished.wait(2000));
}

void HistoryTasksTest::wipeSucceeds()
{
    // Starts from a degraded cache, so the check after the erase shows that a successful wipe
    // clears that state.
    m_wipe->markEventCacheDegraded(0);
    m_wipe->requestEventCacheWipe();
    QVERIFY(m_wipe->cacheWipeInFlight());
    QVERIFY(!m_wipe->canUseEventCache());
    finishNextErase();
    QVERIFY(!m_wipe->cacheWipeInFlight());
    QVERIFY(!m_wipe->cacheDegraded());
    QCOMPARE(m_wipe->storageError(), std::nullopt);
    QCOMPARE(m_defaults->stringValue(defaults_keys::eventCacheOrg), std::optional(u"org-2"_s));
    QVERIFY(m_wipe->canUseEventCache());
}

void HistoryTasksTest::wipeWithoutSelectedOrganisation()
{
    // With no organisation selected there is nothing new to record: the erase succeeds, the cache
    // becomes usable and the stored "org-1" stays.
    m_defaults->setValue(defaults_keys::eventCacheOrg, u"org-1"_s);
    m_selectedOrg.reset();
    m_wipe->requestEventCacheWipe();
    finishNextErase();
    QVERIFY(m_wipe->canUseEventCache());
    QCOMPARE(m_defaults->stringValue(defaults_keys::eventCacheOrg), std::optional(u"org-1"_s));
}

void HistoryTasksTest::requestsDuringAWipeFollowItOnce()
{
    // The first request starts an erase; the other two fold into a single waiting one. Two erases
    // run in all, and the second is under way as soon as the first has ended.
    m_wipe->requestEventCacheWipe();
    m_wipe->requestEventCacheWipe();
    m_wipe->requestEventCacheWipe();
    QVERIFY(m_wipe->cacheWipeRequested());
    finishNextErase();
    QCOMPARE(m_cache->started, 2);
    QVERIFY(m_wipe->cacheWipeInFlight());
    QVERIFY(!m_defaults->contains(defaults_keys::eventCacheOrg)); // only the newest erase records it
    finishNextErase();
    QCOMPARE(m_cache->started, 2);
    QCOMPARE(m_defaults->stringValue(defaults_keys::eventCacheOrg), std::optional(u"org-2"_s));
}

void HistoryTasksTest::failedWipeDropsTheWaitingRequestAndKeepsTheCacheUnused()
{
    // Only the first erase fails. The request waiting behind it is dropped, not started, so
    // started stays at 1 until the retry.
    m_cache->failures = { 1 };
    QSignalSpy errorChanged(m_wipe.get(), &EventCacheWipe::storageErrorChanged);
    m_wipe->requestEventCacheWipe();
    m_wipe->requestEventCacheWipe();
    finishNextErase();
    QCOMPARE(m_cache->started, 1);
    QVERIFY(!m_wipe->cacheWipeInFlight());
    QVERIFY(!m_wipe->cacheWipeRequested());
    QVERIFY(m_wipe->cacheDegraded());
    // The retry falls due 30 seconds after the failure on the manual clock, which stands still
    // until the test advances it.
    QCOMPARE(m_wipe->cacheRetryAt(), std::optional(m_clock->nowMilliseconds() + 30'000));
    QCOMPARE(errorChanged.size(), 1);
    QCOMPARE(*m_wipe->storageError(),
        u"Cached history could not be cleared for the organization change. Running in memory only. The event cache "
        "failed: disk I/O error"_s);
    QVERIFY(!m_defaults->contains(defaults_keys::eventCacheOrg));

    // The retry time alone does not make the cache usable: the erase is owed first.
    QVERIFY(!m_wipe->retryOwedWipeIfDue());
    m_clock->advance(30'000);
    QVERIFY(!m_wipe->canUseEventCache());
    // Starts erase number 2, which is not listed in failures, so this one clears the error and
    // records the organisation.
    QVERIFY(m_wipe->retryOwedWipeIfDue());
    finishNextErase();
    QVERIFY(m_wipe->canUseEventCache());
    QCOMPARE(m_wipe->storageError(), std::nullopt);
    QCOMPARE(m_defaults->stringValue(defaults_keys::eventCacheOrg), std::optional(u"org-2"_s));
}

void HistoryTasksTest::waitingRequestWithoutCacheStartsNothing()
{
    m_wipe->requestEventCacheWipe();
    m_wipe->requestEventCacheWipe();
    // Holds the cache whose erase is running while the wipe is given a null one. When that erase
    // ends, the waiting request finds no cache and is let go, so no second erase starts.
    const std::shared_ptr<ScriptedCache> running = m_cache;
    m_cache.reset();
    QSignalSpy finished(m_wipe.get(), &EventCacheWipe::wipeFinished);
    ++running->finished;
    QVERIFY(finished.wait(2000));
    QCOMPARE(running->started, 1);
    QVERIFY(!m_wipe->cacheWipeInFlight());
}

void HistoryTasksTest::foldPublishesOnce()
{
    FoldInputs inputs;
    inputs.eventsByChat[fixtureChat] = { textDelta(1, u"a"_s), completed(2) };
    inputs.echoed[fixtureChat] = { u"req-1"_s };
    TranscriptFoldTask folder(inputs, std::chrono::milliseconds(5));
    QSignalSpy folded(&folder, &TranscriptFoldTask::folded);
    folder.scheduleTranscriptFold(fixtureChat);
    folder.scheduleTranscriptFold(fixtureChat); // coalesced into the running task
    QVERIFY(folded.wait(2000));
    // This wait is meant to time out: a second fold would have signalled within the 50 ms.
    QVERIFY(!folded.wait(50));
    QCOMPARE(inputs.published.size(), 1);
    // The delta and the end of its turn make one block, while processedCount counts both events.
    QCOMPARE(inputs.published.first().blocks.size(), 1);
    QCOMPARE(inputs.published.first().echoed, QSet<QString> { u"req-1"_s });
    QVERIFY(inputs.published.first().usage.has_value());
    QCOMPARE(folder.foldState(fixtureChat)->processedCount, 2);
    QVERIFY(!folder.hasTask(fixtureChat));
}

void HistoryTasksTest::foldIncludesProvisionalEventsButKeepsThemOut()
{
    FoldInputs inputs;
    inputs.eventsByChat[fixtureChat] = { textDelta(1, u"a"_s) };
    AgentEvent done = agentEvent(u"turn.completed"_s);
    done.usage = TokenUsage { 9, 9, {}, {}, {}, {}, {} };
    // The end of the turn exists only as a provisional event, with its own usage of 9 and 9.
    inputs.provisionalByChat[fixtureChat] = { provisionalOf(agent(0, done), u"local-1"_s) };
    TranscriptFoldTask folder(inputs, std::chrono::milliseconds(5));
    QSignalSpy folded(&folder, &TranscriptFoldTask::folded);
    folder.scheduleTranscriptFold(fixtureChat);
    QVERIFY(folded.wait(2000));
    const auto& shown = inputs.published.first().blocks;
    QVERIFY(shown.at(0).as<ChatBlock::Assistant>()->done);
    // The published block is done but the one in the kept state is not. Later folds build on that
    // state, so a provisional event must not leave a trace in it; its usage is not published
    // either.
    QVERIFY(!folder.foldState(fixtureChat)->blocks.at(0).as<ChatBlock::Assistant>()->done);
    QCOMPARE(inputs.published.first().usage, std::nullopt);
}

void HistoryTasksTest::eventsDuringAFoldFoldAgain()
{
    FoldInputs inputs;
    inputs.eventsByChat[fixtureChat] = { textDelta(1, u"a"_s) };
    TranscriptFoldTask folder(inputs, std::chrono::milliseconds(5));
    QSignalSpy folded(&folder, &TranscriptFoldTask::folded);
    // The first publication races a new event: it was folded without it.
    inputs.onPublish = [&] {
        // Without this condition each publication would add one more event and cause yet another
        // fold.
        if (inputs.published.size() == 1)
            inputs.eventsByChat[fixtureChat].append(textDelta(2, u"b"_s));
    };
    folder.scheduleTranscriptFold(fixtureChat);
    QVERIFY(folded.wait(2000));
    QCOMPARE(inputs.published.first().blocks.at(0).as<ChatBlock::Assistant>()->text, u"a"_s);
    // The task is still there after the first signal because an event came in that it had not
    // folded.
    QVERIFY(folder.hasTask(fixtureChat));
    QVERIFY(folded.wait(2000));
    QCOMPARE(inputs.published.size(), 2);
    QCOMPARE(inputs.published.last().blocks.at(0).as<ChatBlock::Assistant>()->text, u"ab"_s);
}

void HistoryTasksTest::resetFoldRefoldsAChangedMiddle()
{
    FoldInputs inputs;
    AgentEvent log = agentEvent(u"log"_s);
    log.message = u"note"_s;
    // The log event comes second so that the event replaced later is not the last one.
    inputs.eventsByChat[fixtureChat] = { textDelta(1, u"a"_s), agent(2, log) };
    TranscriptFoldTask folder(inputs, std::chrono::milliseconds(5));
    QSignalSpy folded(&folder, &TranscriptFoldTask::folded);
    folder.scheduleTranscriptFold(fixtureChat);
    QVERIFY(folded.wait(2000));

    // An event replaced in the middle keeps the count and the last seq: only
    // a reset of the fold brings it in.
    inputs.eventsByChat[fixtureChat][0] = textDelta(1, u"A"_s);
    folder.resetFold(fixtureChat);
    folder.scheduleTranscriptFold(fixtureChat);
    QVERIFY(folded.wait(2000));
    QCOMPARE(folder.generation(fixtureChat), 1);
    QCOMPARE(inputs.published.last().blocks.at(0).as<ChatBlock::Assistant>()->text, u"A"_s);
}

void HistoryTasksTest::destroyedWhileWaitingDoesNothing()
{
    FoldInputs inputs;
    inputs.eventsByChat[fixtureChat] = { textDelta(1, u"a"_s) };
    {
        TranscriptFoldTask folder(inputs, std::chrono::milliseconds(5));
        // The folder is destroyed well within its 5 ms delay. The 30 ms wait that follows gives
        // anything left over the time to publish.
        folder.scheduleTranscriptFold(fixtureChat);
    }
    QTest::qWait(30);
    QVERIFY(inputs.published.isEmpty());
}

ZELMOR_REGISTER_GUILESS_TEST(HistoryTasksTest)
#include "tst_HistoryTasks.moc"
