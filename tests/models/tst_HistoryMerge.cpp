// The merge of history pages into a chat's held events.

#include "TestRegistry.h"
#include "TranscriptFixtures.h"
#include "models/transcript/TranscriptMerge.h"

#include <QTest>

using namespace zelmor;
using namespace zelmor::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// Checks how TranscriptMerge::merge joins a batch of chat events with those already held, and how
// estimatedEventBytes weighs a single event. The builders make runs of user messages with
// consecutive seqs, and table rows pair such runs with a context, limits and the expected outcome.
// The tests pass them to merge and look at the resulting seqs, the cursor, the byte total and the
// flags that tell an append from a replacement or a cut. The replay test chains its merges,
// handing the events and bytes of one result to the next call.
QList<ChatEvent> userMessages(qint64 from, qint64 through, const QString& text = u"x"_s)
{
    QList<ChatEvent> events;
    for (qint64 seq = from; seq <= through; ++seq)
        events.append(userMessage(seq, text));
    return events;
}

// Callers pass this sum in as the held total and compare the returned total with a sum over the
// returned events, so a merge that adds or drops an event without adjusting its bytes fails.
qint64 bytesOf(const QList<ChatEvent>& events)
{
    qint64 bytes = 0;
    for (const ChatEvent& e : events)
        bytes += estimatedEventBytes(e);
    return bytes;
}

} // namespace

class HistoryMergeTest : public QObject {
    Q_OBJECT

private slots:
    void estimatesEventBytes_data();
    void estimatesEventBytes();
    void merges_data();
    void merges();
    void normalisesAnUnorderedBatch();
    void boundsByCountAndBytes();
    void aLargeReplayLeavesNoRoomBehind();
    void trimsTheOldest_data();
    void trimsTheOldest();
};

void HistoryMergeTest::estimatesEventBytes_data()
{
    QTest::addColumn<ChatEvent>("event");
    QTest::addColumn<qint64>("expected");
    ChatEvent plain;
    plain.chatId = u"c1"_s;
    plain.payload = ChatEvent::Payload::UserMessage { u"hello"_s, {}, std::nullopt };
    // A fixed 96, then "c1" and "hello" by length: 103 bytes.
    QTest::newRow("user message") << plain << qint64(96 + 2 + 5);
    ChatEvent wide = plain;
    wide.payload = ChatEvent::Payload::UserMessage { u"h\u00e9\u20ac"_s, { AttachmentRef {} }, u"r1"_s };
    // Text counts in UTF-8 bytes, not UTF-16 units: the three characters take 1, 2 and 3 bytes.
    // One default attachment adds 192 and "r1" adds 2, which makes 298.
    QTest::newRow("UTF-8 lengths and attachments") << wide << qint64(96 + 2 + (1 + 2 + 3) + 192 + 2);
    ChatEvent tool = plain;
    AgentEvent a;
    a.type = u"tool.started"_s;
    a.name = u"Bash"_s;
    a.input = JSONValue(true);
    tool.payload = ChatEvent::Payload(a);
    tool.turnId = u"t1"_s;
    // The input is a bare flag and still costs 512, so it is charged at a flat rate. With "c1",
    // "t1", "tool.started" and "Bash" the sum is 628.
    QTest::newRow("agent event with input") << tool << qint64(96 + 2 + 2 + 12 + 4 + 512);
    ChatEvent unknown = plain;
    unknown.payload = ChatEvent::Payload::Unsupported { u"odd"_s, { { u"ab"_s, JSONValue(1.0) } } };
    // The one member costs 64 plus the 2 bytes of its key "ab"; its number adds nothing more.
    QTest::newRow("unsupported") << unknown << qint64(96 + 2 + 3 + 64 + 2);
}

void HistoryMergeTest::estimatesEventBytes()
{
    QFETCH(ChatEvent, event);
    QTEST(estimatedEventBytes(event), "expected");
}

void HistoryMergeTest::merges_data()
{
    QTest::addColumn<QList<ChatEvent>>("held");
    QTest::addColumn<QList<ChatEvent>>("incoming");
    // The seq through which the history has no hole before the merge. The first number of the
    // expected cursor is where that run ends afterwards, the second is the oldest seq held.
    QTest::addColumn<qint64>("contiguous");
    QTest::addColumn<EventBatchContext>("context");
    QTest::addColumn<QList<qint64>>("expectedSeqs");
    QTest::addColumn<bool>("appendOnly");
    QTest::addColumn<ChatHistoryCursor>("cursor");

    QTest::newRow("a live batch continues the history")
        << userMessages(1, 10) << userMessages(11, 13) << qint64(10) << EventBatchContext {} << seqRange(1, 13) << true
        << ChatHistoryCursor { 13, 1 };
    // Seqs 9 and 10 arrive again and must not appear twice. Replacing them makes appendOnly false,
    // although 11 and 12 do go on the end.
    QTest::newRow("an overlapping batch replaces the held events")
        << userMessages(1, 10) << userMessages(9, 12) << qint64(10) << EventBatchContext {} << seqRange(1, 12) << false
        << ChatHistoryCursor { 12, 1 };
    QTest::newRow("an empty batch keeps everything")
        << userMessages(1, 10) << QList<ChatEvent> {} << qint64(10) << EventBatchContext {} << seqRange(1, 10) << true
        << ChatHistoryCursor { 10, 1 };
    EventBatchContext gap;
    // Everything held (1 to 40) lies below 50 and goes, since 41 to 49 are missing in between. The
    // cursor starts afresh from the batch, at 60 and 50.
    gap.gapFrom = 50;
    gap.coverage = ChatEventsCoverage { 50, 60 };
    QTest::newRow("a gap drops the held events below it")
        << userMessages(1, 40) << userMessages(50, 60) << qint64(40) << gap << seqRange(50, 60) << false
        << ChatHistoryCursor { 60, 50 };
    EventBatchContext older;
    // The page goes in front of 20 to 30, so it is no append. The contiguous end stays at 30 and
    // only the oldest seq moves, from 20 to 1.
    older.olderPage = true;
    older.coverage = ChatEventsCoverage { 1, 19 };
    QTest::newRow("an older page fills in before the held events")
        << userMessages(20, 30) << userMessages(1, 19) << qint64(30) << older << seqRange(1, 30) << false
        << ChatHistoryCursor { 30, 1 };
    // The run is known through 40 while the last held event is 30; the merge must not pull the
    // cursor back to 30.
    QTest::newRow("a contiguous seq beyond the held events stays")
        << userMessages(1, 30) << QList<ChatEvent> {} << qint64(40) << EventBatchContext {} << seqRange(1, 30) << true
        << ChatHistoryCursor { 40, 1 };
    // Seq 11 is missing, so the contiguous end stays at 10 even though 12 and 13 are held. They
    // still go after the last held event, hence append only.
    QTest::newRow("a gap in the batch stops the contiguous run")
        << userMessages(1, 10) << userMessages(12, 13) << qint64(10) << EventBatchContext {}
        << seqRange(1, 10) + seqRange(12, 13) << true << ChatHistoryCursor { 10, 1 };
}

void HistoryMergeTest::merges()
{
    QFETCH(QList<ChatEvent>, held);
    QFETCH(QList<ChatEvent>, incoming);
    QFETCH(qint64, contiguous);
    QFETCH(EventBatchContext, context);
    // The limits lie far above what the rows hold, so nothing may be trimmed here; the cuts have
    // their own table.
    const TranscriptMerge::Result result = TranscriptMerge::merge(
        held, bytesOf(held), incoming, contiguous, held.isEmpty() ? 0 : held.first().seq, context, 5000, 8'388'608);
    QTEST(seqsOf(result.events), "expectedSeqs");
    QTEST(result.appendOnly, "appendOnly");
    QTEST(result.cursor, "cursor");
    QCOMPARE(result.bytes, bytesOf(result.events));
    QVERIFY(!result.trimmed);
}

void HistoryMergeTest::normalisesAnUnorderedBatch()
{
    // The batch is out of order and carries seq 11 twice. The result is sorted, and the later of
    // the two copies in the batch wins.
    const QList<ChatEvent> batch { userMessage(12, u"a"_s), userMessage(11, u"old"_s), userMessage(11, u"new"_s) };
    const auto result = TranscriptMerge::merge({}, 0, batch, 0, 0, {}, 5000, 8'388'608);
    QCOMPARE(seqsOf(result.events), (QList<qint64> { 11, 12 }));
    QCOMPARE(result.events.first().payload.userMessage()->text, u"new"_s);
}

void HistoryMergeTest::boundsByCountAndBytes()
{
    const QList<ChatEvent> held = userMessages(1, 5000);
    // 5000 such events come to under 600,000 bytes, so only the count limit acts: one event too
    // many pushes out seq 1. Losing the front also means the result is no longer append only.
    const auto byCount
        = TranscriptMerge::merge(held, bytesOf(held), userMessages(5001, 5001), 5000, 1, {}, 5000, 8'388'608);
    QCOMPARE(byCount.events.size(), 5000);
    QCOMPARE(byCount.events.first().seq, 2);
    QVERIFY(byCount.trimmed);
    QVERIFY(!byCount.appendOnly);
    QCOMPARE(byCount.cursor.oldestLoadedSeq, 2);
    QCOMPARE(byCount.bytes, bytesOf(byCount.events));

    // A newest event above the byte limit on its own is the only one kept.
    const QList<ChatEvent> big { userMessage(3, QString(500, u'y')) };
    // The text alone is 500 bytes against a limit of 200. Both older events go, but the newest
    // stays, so the window does not end up empty.
    const auto byBytes
        = TranscriptMerge::merge(userMessages(1, 2), bytesOf(userMessages(1, 2)), big, 2, 1, {}, 5000, 200);
    QCOMPARE(seqsOf(byBytes.events), QList<qint64> { 3 });
    QVERIFY(byBytes.trimmed);
    QCOMPARE(byBytes.cursor, (ChatHistoryCursor { 3, 3 }));
}

// A replay far larger than the bound arrives at once (after a reconnect in a
// flood), then the chat goes on one event at a time while the fold holds its
// window: the window's storage must come back to near its bound instead of
// keeping room for the whole replay for as long as the chat is open.
void HistoryMergeTest::aLargeReplayLeavesNoRoomBehind()
{
    constexpr qsizetype limit = 200;
    QList<ChatEvent> window = userMessages(1, limit);
    // The bytes are summed over a second list because window is moved from in the same call, and
    // the order in which arguments are evaluated is not fixed.
    auto replayed = TranscriptMerge::merge(std::move(window), bytesOf(userMessages(1, limit)),
        userMessages(limit + 1, 50 * limit), limit, 1, {}, limit, 8'388'608);
    window = std::move(replayed.events);
    qint64 bytes = replayed.bytes;
    QCOMPARE(window.size(), limit);
    // Of 1 to 10,000 the newest 200 remain, starting at 9801.
    QCOMPARE(window.first().seq, 49 * limit + 1);
    for (qint64 seq = 50 * limit + 1; seq <= 52 * limit; ++seq) {
        // This copy shares its storage with window, as a running fold would, so the merge may not
        // change the events in place. The size check after the merge shows that the copy kept its
        // 200 events.
        const QList<ChatEvent> heldByTheFold = window;
        auto result = TranscriptMerge::merge(
            std::move(window), bytes, userMessages(seq, seq), seq - 1, seq - limit, {}, limit, 8'388'608);
        QCOMPARE(heldByTheFold.size(), limit);
        window = std::move(result.events);
        bytes = result.bytes;
        // At most 800 places for 200 events; room kept for the 9800 replayed ones would fail at
        // once.
        QVERIFY2(window.capacity() <= 4 * limit,
            qPrintable(QStringLiteral("room for %1 events after seq %2").arg(window.capacity()).arg(seq)));
    }
    QCOMPARE(window.first().seq, 51 * limit + 1);
    QCOMPARE(bytes, bytesOf(window));
}

void HistoryMergeTest::trimsTheOldest_data()
{
    QTest::addColumn<QList<ChatEvent>>("held");
    QTest::addColumn<QList<ChatEvent>>("incoming");
    QTest::addColumn<EventBatchContext>("context");
    QTest::addColumn<qsizetype>("maxEvents");
    QTest::addColumn<qint64>("maxBytes");
    QTest::addColumn<QList<qint64>>("expectedSeqs");
    QTest::addColumn<bool>("appendedThenTrimmed");

    QTest::newRow("one more than a full window drops the oldest")
        << userMessages(1, 10) << userMessages(11, 11) << EventBatchContext {} << qsizetype(10) << qint64(8'388'608)
        << seqRange(2, 11) << true;
    // The batch has 15 events for 10 places: no held event survives, and the batch loses its own
    // 11 to 15.
    QTest::newRow("a batch longer than the window keeps its newest events")
        << userMessages(1, 10) << userMessages(11, 25) << EventBatchContext {} << qsizetype(10) << qint64(8'388'608)
        << seqRange(16, 25) << true;
    // Each is estimated at 96 + "chat-1" + "user-1" + "ev-N" + its text: 113 bytes, the first 412.
    const QList<ChatEvent> uneven { userMessage(1, QString(300, u'a')), userMessage(2, u"b"_s), userMessage(3, u"c"_s),
        userMessage(4, u"d"_s) };
    // All five weigh 412 + 4 * 113 = 864 bytes against a limit of 454. Dropping the first leaves
    // 452, which fits, so the cut stops there.
    QTest::newRow("bytes drop only as many as needed")
        << uneven << QList<ChatEvent> { userMessage(5, u"e"_s) } << EventBatchContext {} << qsizetype(5000)
        << qint64(4 * 113 + 2) << seqRange(2, 5) << true;
    QTest::newRow("bytes keep at least the newest")
        << uneven << QList<ChatEvent> { userMessage(5, u"e"_s) } << EventBatchContext {} << qsizetype(5000)
        << qint64(10) << seqRange(5, 5) << true;
    // The union 1 to 12 is cut to 3 to 12. Since 9 and 10 were replaced, it does not count as an
    // append followed by a cut.
    QTest::newRow("an overlapping batch that overflows replaced events")
        << userMessages(1, 10) << userMessages(9, 12) << EventBatchContext {} << qsizetype(10) << qint64(8'388'608)
        << seqRange(3, 12) << false;
    EventBatchContext gap;
    // The gap first removes 1 to 4, which leaves 5 to 16, twelve events; the bound then removes 5
    // and 6.
    gap.gapFrom = 5;
    QTest::newRow("a cut below a gap before the bound is no append")
        << userMessages(1, 10) << userMessages(11, 16) << gap << qsizetype(10) << qint64(8'388'608) << seqRange(7, 16)
        << false;
}

void HistoryMergeTest::trimsTheOldest()
{
    QFETCH(QList<ChatEvent>, held);
    QFETCH(QList<ChatEvent>, incoming);
    QFETCH(EventBatchContext, context);
    QFETCH(qsizetype, maxEvents);
    QFETCH(qint64, maxBytes);
    QFETCH(QList<qint64>, expectedSeqs);
    QFETCH(bool, appendedThenTrimmed);

    // Each row's held events are one run without holes, so its last and first seq serve as the
    // contiguous end and the oldest seq.
    const auto result = TranscriptMerge::merge(
        held, bytesOf(held), incoming, held.last().seq, held.first().seq, context, maxEvents, maxBytes);
    QCOMPARE(seqsOf(result.events), expectedSeqs);
    QCOMPARE(result.bytes, bytesOf(result.events));
    QVERIFY(result.trimmed);
    // A cut at the front rules out appendOnly in each row; appendedThenTrimmed alone tells whether
    // the events that remain were left as they were.
    QVERIFY(!result.appendOnly);
    QCOMPARE(result.appendedThenTrimmed, appendedThenTrimmed);
    QCOMPARE(result.cursor.oldestLoadedSeq, expectedSeqs.first());
}

ZELMOR_REGISTER_GUILESS_TEST(HistoryMergeTest)
#include "tst_HistoryMerge.moc"
