// The chats' history area over a signed-in model: what it holds of a
// session's windows goes as a whole when the session ends.

#include "ChatTestWorld.h"
#include "TestRegistry.h"

#include <QtTest>

using namespace zelmor;
using namespace zelmor::test;

namespace {

// The request id and text are the same constants on each call, so two sends built here differ in
// nothing but their chat.
PendingSend pendingSendFor(const QString& chatId)
{
    PendingSend send;
    send.chatId = chatId;
    send.clientRequestId = QStringLiteral("request-1");
    send.text = QStringLiteral("hello");
    return send;
}

} // namespace

// Each test builds its own ChatWorld, drives ChatHistoryArea directly and reads the outcome from
// the store's transcript objects. Folding finishes after applyEventBatch has returned, so the
// tests wait for blocks before they rely on them.
class TestChatHistoryArea : public QObject {
    Q_OBJECT

private slots:
    // A batch's fold is announced on its own chat's transcript object, as
    // the rows it touched; another chat's batch says nothing to it.
    void aBatchAnnouncesOnlyTheRowsItTouched()
    {
        ChatWorld world;
        ChatHistoryArea& history = world.history();
        QVERIFY(history.applyEventBatch(agentTexts(chatA, 1, 3), chatA, coverageScope(1, 3)));
        QVERIFY(world.waitForBlocks(chatA));
        // The first fold has to be over before the listeners are connected, or its late signals
        // would land in heard.
        QTRY_VERIFY(!history.fold->hasTask(chatA));
        ChatTranscript* transcript = world.store().find(chatA);
        QVERIFY(transcript);
        // The row count before the second batch is also the index where the new row must appear:
        // with 3 rows here, the expected entry is "inserted 3 1".
        const qsizetype rows = transcript->blocks().size();
        QStringList heard;
        connect(transcript, &ChatTranscript::rowsInserted, this,
            [&](qsizetype first, qsizetype count) { heard << QStringLiteral("inserted %1 %2").arg(first).arg(count); });
        connect(transcript, &ChatTranscript::rowsChanged, this,
            [&](qsizetype first, qsizetype last) { heard << QStringLiteral("changed %1 %2").arg(first).arg(last); });
        connect(transcript, &ChatTranscript::rowsRemoved, this,
            [&](qsizetype first, qsizetype count) { heard << QStringLiteral("removed %1 %2").arg(first).arg(count); });
        connect(transcript, &ChatTranscript::reset, this, [&] { heard << QStringLiteral("reset"); });

        // Chat B is folded before chat A gets its next event, so anything B's batch said on A's
        // transcript would already stand in heard.
        QVERIFY(history.applyEventBatch(agentTexts(chatB, 1, 2), chatB, coverageScope(1, 2)));
        QVERIFY(world.waitForBlocks(chatB));
        QVERIFY(history.applyEventBatch({ userMessage(chatA, 4, QStringLiteral("next")) }, chatA, {}));
        QTRY_VERIFY(world.store().blocks(chatA).size() > rows);
        // More rows can show before the task has ended; waiting for its end lets a stray later
        // signal be heard too.
        QTRY_VERIFY(!history.fold->hasTask(chatA));
        QCOMPARE(heard, QStringList { QStringLiteral("inserted %1 1").arg(rows) });
    }

    // A sign-out empties the chats' folded blocks, pending sends and
    // older-history states and says so, forgets the windows' cursors, and an
    // older page the service answers afterwards brings nothing back.
    void theEndOfASessionForgetsTheHistory()
    {
        ChatWorld world;
        ChatHistoryArea& history = world.history();
        world.markSelected(chatRecord(chatA));
        QVERIFY(history.applyEventBatch(agentTexts(chatA, 10, 12), chatA, coverageScope(10, 12)));
        QVERIFY(world.waitForBlocks(chatA));
        world.store().transcript(chatA).setPendingSends({ pendingSendFor(chatA) });
        // Events 10 to 12 are loaded with coverage from 10, so there is older history to ask for
        // and the cursor stands at 10.
        QCOMPARE(world.olderState(chatA)->kind, OlderHistoryState::Kind::available);
        QCOMPARE(history.session().oldestLoadedSeqByChat.value(chatA), qint64(10));
        QVERIFY(history.session().eventBytesByChat.value(chatA) > 0);
        // The page holds 3 to 9, directly below the loaded 10, and its delay keeps it on the way
        // while the session is erased.
        world.routeEvents(chatA, [](const RecordedRequest&) {
            return FakeReply::json(pageJson(agentTexts(chatA, 3, 9), 12, ChatEventsCoverage { 3, 9 })).withDelay(50);
        });
        // A QCoro task runs at once up to its first suspension, so the state is already loading
        // when this call returns.
        QCoro::Task<> paging = history.loadOlderHistory(chatA);
        QCOMPARE(world.olderState(chatA)->kind, OlderHistoryState::Kind::loading);
        // The transcript is fetched before the erase because the store no longer finds it
        // afterwards; the spies keep what it emitted.
        ChatTranscript* transcript = world.store().find(chatA);
        QVERIFY(transcript);
        QSignalSpy blocksChanged(transcript, &ChatTranscript::reset);
        QSignalSpy sendsChanged(transcript, &ChatTranscript::pendingSendsChanged);
        QSignalSpy olderChanged(transcript, &ChatTranscript::olderHistoryChanged);

        world.model->epochBox()->advance();
        world.model->eraseLocalSession(false, false);

        QVERIFY(!blocksChanged.isEmpty());
        QVERIFY(!sendsChanged.isEmpty());
        QVERIFY(!olderChanged.isEmpty());
        QVERIFY(!world.store().find(chatA));
        QVERIFY(world.store().chatsHoldingBlocks().isEmpty());
        QVERIFY(world.store().chatsWithPendingSends().isEmpty());
        QVERIFY(world.store().chatsWithOlderHistory().isEmpty());
        QVERIFY(history.pendingSends(chatA).isEmpty());
        QVERIFY(!history.latestUsage(chatA));
        QVERIFY(history.session().oldestLoadedSeqByChat.isEmpty());
        QVERIFY(history.session().eventBytesByChat.isEmpty());
        QVERIFY(history.session().echoedRequestIds.isEmpty());
        QVERIFY(!history.fold->hasTask(chatA));

        // Only now is the delayed page awaited. The single recorded request proves that it was
        // really asked for, so the repeated empty checks cover a late answer and not a missing
        // one.
        settle(std::move(paging));
        QCOMPARE(world.eventRequests(chatA).size(), qsizetype(1));
        QVERIFY(world.store().chatsWithOlderHistory().isEmpty());
        QVERIFY(world.store().chatsHoldingBlocks().isEmpty());
        QVERIFY(history.session().oldestLoadedSeqByChat.isEmpty());
        QVERIFY(world.events(chatA).isEmpty());
    }
};

ZELMOR_REGISTER_TEST(TestChatHistoryArea)
#include "tst_ChatHistoryArea.moc"
