// Organisation revision and chat sequence checks, integer extremes included.
#include "TestRegistry.h"
#include "networking/ChatEventValidation.h"
#include "networking/OrgRevisionTracker.h"

#include <QTest>

#include <limits>

using namespace zelmor;

// The optional is a data column of chatSequences and therefore has to be known as a meta-type.
Q_DECLARE_METATYPE(std::optional<zelmor::ChatReplay>)

namespace {

// The highest number a sequence can have. No successor can be computed from it without overflow,
// so the rows built on it check that nothing wraps round.
constexpr qint64 maxSeq = std::numeric_limits<qint64>::max();

// Everything but the sequence and the chat is fixed or derived from the sequence, so two events
// with the same arguments are equal until a test changes one.
ChatEvent chatEvent(qint64 seq, const QString& chatId = QStringLiteral("c"))
{
    ChatEvent e;
    e.seq = seq;
    e.chatId = chatId;
    e.ts = 1000;
    e.payload = ChatEvent::Payload::UserMessage { QStringLiteral("m%1").arg(seq), {}, std::nullopt };
    return e;
}

QList<ChatEvent> events(std::initializer_list<qint64> seqs)
{
    QList<ChatEvent> list;
    for (qint64 seq : seqs)
        list.append(chatEvent(seq));
    return list;
}

// Keeps the order of the list, so comparing the result checks sorting as well as content.
QList<qint64> seqs(const QList<ChatEvent>& list)
{
    QList<qint64> result;
    for (const ChatEvent& e : list)
        result.append(e.seq);
    return result;
}

// Both ends belong to the range: replay(6, 9, false) covers 6, 7, 8 and 9. The result is never
// empty; rows without a replay pass an empty optional instead.
std::optional<ChatReplay> replay(qint64 from, qint64 through, bool gapBefore)
{
    return ChatReplay { ChatEventsCoverage { from, through }, gapBefore };
}

} // namespace

// Checks the org revisions, the validation of a chat batch, and the delivery step that adds the
// subscription and chat id checks. The class is declared in a .cpp file, so the .moc include at
// the end has to stay.
class RealtimeChecksTest : public QObject {
    Q_OBJECT
private slots:
    void orgRevisions_data()
    {
        QTest::addColumn<qint64>("start");
        QTest::addColumn<QList<qint64>>("received");
        QTest::addColumn<QStringList>("outcomes"); // "deliver", "drop" or the recovery reason

        // From 10, 11 is the next number and moves the base. The second 11 is then no longer new,
        // and 12 follows on.
        QTest::newRow("in order, then a repeat")
            << qint64(10) << QList<qint64> { 11, 11, 12 } << QStringList { "deliver", "drop", "deliver" };
        // 13 arrives where 11 is due and asks for recovery, but it also becomes the new base. That
        // is why 14 is delivered without a second request and 12 is dropped as old.
        QTest::newRow("gap asks once, then stale")
            << qint64(10) << QList<qint64> { 13, 14, 12 }
            << QStringList { "Realtime org updates contained a sequence gap: expected 11, received 13.", "deliver",
                   "drop" };
        // The base itself, 10, counts as already seen.
        QTest::newRow("older than the base") << qint64(10) << QList<qint64> { 3, 10 } << QStringList { "drop", "drop" };
        QTest::newRow("just below the limit")
            << maxSeq - 1 << QList<qint64> { maxSeq, maxSeq } << QStringList { "deliver", "drop" };
        // Nothing can be newer than the limit. The 1 is dropped too, so the count does not start
        // over.
        QTest::newRow("at the limit nothing advances")
            << maxSeq << QList<qint64> { maxSeq, 1 } << QStringList { "drop", "drop" };
        QTest::newRow("gap up to the limit")
            << qint64(0) << QList<qint64> { maxSeq }
            << QStringList {
                   "Realtime org updates contained a sequence gap: expected 1, received 9223372036854775807."
               };
    }

    // One tracker takes the whole row, so each outcome depends on the numbers before it and the
    // order in "received" matters.
    void orgRevisions()
    {
        QFETCH(qint64, start);
        QFETCH(QList<qint64>, received);
        QFETCH(QStringList, outcomes);

        OrgRevisionTracker tracker;
        tracker.reset(start);
        QStringList seen;
        for (qint64 revision : received) {
            const OrgRevisionTracker::Result result = tracker.check(revision);
            switch (result.outcome) {
            case OrgRevisionTracker::Outcome::deliver:
                seen << "deliver";
                break;
            case OrgRevisionTracker::Outcome::drop:
                seen << "drop";
                break;
            case OrgRevisionTracker::Outcome::recover: {
                const auto* recovery = result.recovery->get<RealtimeFrame::OrgRecoveryRequired>();
                // The recovery frame carries the revision that revealed the gap, not the one that
                // was expected.
                QCOMPARE(recovery->revision, revision);
                // The reason goes into the same list as the plain outcomes, so one comparison
                // covers kind, order and wording.
                seen << recovery->reason;
                break;
            }
            }
        }
        QCOMPARE(seen, outcomes);
    }

    void chatSequences_data()
    {
        QTest::addColumn<qint64>("stored");
        QTest::addColumn<QList<qint64>>("received");
        QTest::addColumn<std::optional<ChatReplay>>("replayInfo");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QList<qint64>>("accepted");
        // Rows of kind "nothing" put 0 here, and chatSequences does not read it for them.
        QTest::addColumn<qint64>("number"); // new stored sequence, or the sequence after which the gap lies

        using K = ChatEventValidation::Kind;
        const std::optional<ChatReplay> none;
        // With 5 stored, the batch is first put in order and the second 6 removed. Then 6, 7, 8
        // has no hole and 8 becomes the stored number; checked in order of arrival, the 8 before
        // the 7 would look like a gap.
        QTest::newRow("sorted and deduplicated") << qint64(5) << QList<qint64> { 6, 6, 8, 7 } << none << int(K::accept)
                                                 << QList<qint64> { 6, 7, 8 } << qint64(8);
        // 6 follows on from 5, but 7 is missing. The gap lies after 6, and not even the 6 is
        // accepted.
        QTest::newRow("gap") << qint64(5) << QList<qint64> { 6, 8 } << none << int(K::gap) << QList<qint64> {}
                             << qint64(6);
        QTest::newRow("gap at the start")
            << qint64(5) << QList<qint64> { 7 } << none << int(K::gap) << QList<qint64> {} << qint64(5);
        QTest::newRow("all held") << qint64(5) << QList<qint64> { 3, 5 } << none << int(K::nothing) << QList<qint64> {}
                                  << qint64(0);
        QTest::newRow("empty batch") << qint64(5) << QList<qint64> {} << none << int(K::nothing) << QList<qint64> {}
                                     << qint64(0);
        // The replay starts at 10 and does not say that anything is missing before it, so 6 to 9
        // remain unexplained and the gap lies after 5.
        QTest::newRow("replay beyond a hole") << qint64(5) << QList<qint64> { 10, 11, 12 } << replay(10, 12, false)
                                              << int(K::gap) << QList<qint64> {} << qint64(5);
        // The same batch with the hole announced: the jump from 5 to 10 is accepted.
        QTest::newRow("replay beyond a known hole") << qint64(5) << QList<qint64> { 10, 11, 12 } << replay(10, 12, true)
                                                    << int(K::accept) << QList<qint64> { 10, 11, 12 } << qint64(12);
        // Inside 6 to 20 the replay is complete, so the jump from 6 to 9 is no gap. 25 lies
        // outside the range and is left out, and the stored number becomes 20, the end of the
        // range, not 9.
        QTest::newRow("replay vouches for its range") << qint64(5) << QList<qint64> { 6, 9, 25 } << replay(6, 20, false)
                                                      << int(K::accept) << QList<qint64> { 6, 9 } << qint64(20);
        QTest::newRow("replay of what is held")
            << qint64(5) << QList<qint64> {} << replay(1, 5, false) << int(K::nothing) << QList<qint64> {} << qint64(0);
        // The range 6 to 9 holds no events but is still covered, so the stored number moves to 9.
        QTest::newRow("empty replay moves the number")
            << qint64(5) << QList<qint64> {} << replay(6, 9, false) << int(K::accept) << QList<qint64> {} << qint64(9);
        QTest::newRow("at the limit without replay")
            << maxSeq << QList<qint64> { maxSeq, 1 } << none << int(K::nothing) << QList<qint64> {} << qint64(0);
        QTest::newRow("at the limit with replay") << maxSeq << QList<qint64> { maxSeq } << replay(maxSeq, maxSeq, false)
                                                  << int(K::nothing) << QList<qint64> {} << qint64(0);
        // The two highest numbers arrive in reverse and are still put in order, with the limit
        // itself as the new stored number.
        QTest::newRow("up to the limit") << maxSeq - 2 << QList<qint64> { maxSeq, maxSeq - 1 } << none << int(K::accept)
                                         << QList<qint64> { maxSeq - 1, maxSeq } << maxSeq;
    }

    void chatSequences()
    {
        QFETCH(qint64, stored);
        QFETCH(QList<qint64>, received);
        QFETCH(std::optional<ChatReplay>, replayInfo);
        QFETCH(int, kind);
        QFETCH(QList<qint64>, accepted);
        QFETCH(qint64, number);

        QList<ChatEvent> batch;
        for (qint64 seq : received)
            batch.append(chatEvent(seq));
        const ChatEventValidation result = ChatEventValidation::validate(batch, stored, replayInfo);
        QCOMPARE(int(result.kind), kind);
        // Compared for each kind, so gaps and batches without news are also shown to hand out no
        // events.
        QCOMPARE(seqs(result.events), accepted);
        // The stored number and the gap position are compared only for the kind they belong to.
        if (result.kind == ChatEventValidation::Kind::accept)
            QCOMPARE(result.storedSequence, number);
        if (result.kind == ChatEventValidation::Kind::gap)
            QCOMPARE(result.gapAfter, number);
    }

    void duplicatesKeepTheFirst()
    {
        QList<ChatEvent> batch { chatEvent(6), chatEvent(6) };
        // Changes the time from 1000 to 99 so that the two events with sequence 6 can be told
        // apart.
        batch[1].ts = 99;
        const ChatEventValidation result = ChatEventValidation::validate(batch, 5, std::nullopt);
        QCOMPARE(result.events.size(), 1);
        QCOMPARE(result.events.first().ts, batch.first().ts);
    }

    void chatDelivery_data()
    {
        QTest::addColumn<QString>("chatId");
        QTest::addColumn<QList<ChatEvent>>("batch");
        QTest::addColumn<QString>("recoveryReason"); // empty: no recovery
        // An invalid QVariant means that the recovery names no chat; in the next column it means
        // that no number is stored.
        QTest::addColumn<QVariant>("recoveryChat");
        QTest::addColumn<QVariant>("newStored");

        const QString idFailure = QStringLiteral("Realtime chat id validation failed.");
        QTest::newRow("accepted") << "c" << events({ 6, 7 }) << QString() << QVariant() << QVariant(qint64(7));
        // There is no id to name here, so the recovery comes without a chat.
        QTest::newRow("empty chat id") << "" << events({}) << idFailure << QVariant() << QVariant();
        // "other" is not among the subscriptions, so there is no stored number to check its event
        // against.
        QTest::newRow("never subscribed") << "other" << QList<ChatEvent> { chatEvent(1, "other") } << idFailure
                                          << QVariant(QStringLiteral("other")) << QVariant();
        // One foreign event spoils the whole batch, even though the 6 would fit. The recovery
        // names "c", the chat the batch was addressed to, and not "d".
        QTest::newRow("event of another chat") << "c" << QList<ChatEvent> { chatEvent(6), chatEvent(7, "d") }
                                               << idFailure << QVariant(QStringLiteral("c")) << QVariant();
        QTest::newRow("gap") << "c" << events({ 6, 8 })
                             << QStringLiteral("Realtime events contained a sequence gap after 6.")
                             << QVariant(QStringLiteral("c")) << QVariant();
        // 4 lies below the stored 5. This is neither a failure nor news, so there is no frame and
        // no new number.
        QTest::newRow("nothing new") << "c" << events({ 4 }) << QString() << QVariant() << QVariant();
    }

    // A row ends in one of three ways: a recovery frame, a frame with the accepted events, or no
    // frame at all.
    void chatDelivery()
    {
        QFETCH(QString, chatId);
        QFETCH(QList<ChatEvent>, batch);
        QFETCH(QString, recoveryReason);
        QFETCH(QVariant, recoveryChat);
        QFETCH(QVariant, newStored);

        // Maps each subscribed chat to its last stored sequence, so the next event due for "c" is
        // 6.
        const QMap<QString, qint64> subscriptions { { QStringLiteral("c"), 5 } };
        const ChatEventsDelivery delivery = checkChatEvents(subscriptions, chatId, batch, std::nullopt);
        QCOMPARE(delivery.newStoredSequence.has_value(), newStored.isValid());
        if (newStored.isValid())
            QCOMPARE(*delivery.newStoredSequence, newStored.toLongLong());
        if (!recoveryReason.isEmpty()) {
            QVERIFY(delivery.frame);
            const auto* recovery = delivery.frame->get<RealtimeFrame::RecoveryRequired>();
            QVERIFY(recovery);
            QCOMPARE(recovery->reason, recoveryReason);
            QCOMPARE(recovery->chatId.has_value(), recoveryChat.isValid());
            if (recoveryChat.isValid())
                QCOMPARE(*recovery->chatId, recoveryChat.toString());
        } else if (newStored.isValid()) {
            const auto* accepted = delivery.frame->get<RealtimeFrame::ChatEvents>();
            QVERIFY(accepted);
            QCOMPARE(accepted->chatId, chatId);
            // Can be compared with the whole batch because the one accepted row, 6 and 7, is
            // already in order and free of repeats.
            QCOMPARE(accepted->events, batch);
        } else {
            QVERIFY(!delivery.frame);
        }
    }

    // An empty batch with a replay of 6 to 9 still yields a frame and moves the number from 5 to
    // 9. The replay in the frame must equal the one passed in, its gap mark included.
    void replayIsPassedOnUnchanged()
    {
        const QMap<QString, qint64> subscriptions { { QStringLiteral("c"), 5 } };
        const std::optional<ChatReplay> info = replay(6, 9, true);
        const ChatEventsDelivery delivery = checkChatEvents(subscriptions, QStringLiteral("c"), {}, info);
        QCOMPARE(delivery.newStoredSequence, std::optional<qint64>(9));
        QCOMPARE(delivery.frame->get<RealtimeFrame::ChatEvents>()->replay, info);
        QVERIFY(delivery.frame->get<RealtimeFrame::ChatEvents>()->events.isEmpty());
    }
};

ZELMOR_REGISTER_GUILESS_TEST(RealtimeChecksTest)
#include "tst_RealtimeChecks.moc"
