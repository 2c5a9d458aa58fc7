// Batch application, fold scheduling, chat records and the in-memory limits.

#include "ChatTestWorld.h"
#include "TestRegistry.h"
#include "app/DemoSeeding.h"
#include "features/chats/ChatHistoryArea.h"
#include "features/chats/ChatsArea.h"
#include "features/worktrees/WorktreesArea.h"

#include <QtTest>

using namespace zelmor;
using namespace zelmor::test;

namespace { }

// Feeds event batches and chat records straight into the model and checks what is kept.
// applyEventBatch updates several things together: the window of held events, the cursor up to
// which they are contiguous, the byte total and the fold that turns events into blocks. Folding
// runs later, so tests that need blocks wait for them. The rest covers how records are merged by
// upsertChat and what happens when the limits on events and chats are passed.
class TestChatEvents : public QObject {
    Q_OBJECT

private slots:
    // A batch is taken whole or not at all. The first event does belong to chatA, but the second
    // does not, so neither is stored and the chat gets no window and no cursor.
    void aBatchNamingAnotherChatAppliesNothing()
    {
        ChatWorld world;
        QList<ChatEvent> batch = agentTexts(chatA, 1, 2);
        batch[1].chatId = QStringLiteral("chat-other");
        QVERIFY(!world.model->area<ChatHistoryArea>().applyEventBatch(batch, chatA, {}));
        QVERIFY(!world.chats().eventsByChat.contains(chatA));
        QVERIFY(!world.chats().contiguousSeqByChat.contains(chatA));
    }

    // The contiguous column is read only for rows that apply, so the 0 in the first row is just a
    // filler.
    void emptyBatches_data()
    {
        QTest::addColumn<bool>("withCoverage");
        QTest::addColumn<bool>("applied");
        QTest::addColumn<qint64>("contiguous");
        QTest::newRow("nothing to apply") << false << false << qint64(0);
        // The coverage raises the cursor, but never past the last held event.
        QTest::newRow("coverage only") << true << true << qint64(5);
    }

    // Events 1, 2 and 5 are held, so the cursor stops at 2, before the hole. A coverage of 1 to 9
    // says that nothing is missing in that range, which closes the hole at 3 and 4. The cursor
    // then moves to 5, the last event held, and not to 9.
    void emptyBatches()
    {
        QFETCH(bool, withCoverage);
        QFETCH(bool, applied);
        QFETCH(qint64, contiguous);
        ChatWorld world;
        QList<ChatEvent> held = agentTexts(chatA, 1, 2);
        held << agentText(chatA, 5, QStringLiteral("after a hole"));
        QVERIFY(world.model->area<ChatHistoryArea>().applyEventBatch(held, chatA, {}));
        QCOMPARE(world.chats().contiguousSeqByChat.value(chatA), qint64(2));
        const QList<ChatEvent> before = world.events(chatA);
        const EventBatchContext scope = withCoverage ? coverageScope(1, 9) : EventBatchContext {};
        QCOMPARE(world.model->area<ChatHistoryArea>().applyEventBatch({}, chatA, scope), applied);
        QCOMPARE(world.events(chatA), before);
        if (applied)
            QCOMPARE(world.chats().contiguousSeqByChat.value(chatA), contiguous);
    }

    // Events 2 and 3 arrive again, 2 with a new text. They replace the held ones with the same
    // seq, so the count stays at 3. Because the fold may already have used the old text, it has to
    // start again, which shows as a generation one higher.
    void anOverlapReplacesBySeqAndRestartsTheFold()
    {
        ChatWorld world;
        QVERIFY(world.model->area<ChatHistoryArea>().applyEventBatch(agentTexts(chatA, 1, 3), chatA, {}));
        const int generation = world.history().fold->generation(chatA);
        QList<ChatEvent> again = agentTexts(chatA, 2, 3);
        again[0] = agentText(chatA, 2, QStringLiteral("revised"));
        QVERIFY(world.model->area<ChatHistoryArea>().applyEventBatch(again, chatA, {}));
        QCOMPARE(world.events(chatA).size(), 3);
        QCOMPARE(world.events(chatA).at(1).payload.agent()->text, std::optional<QString>(QStringLiteral("revised")));
        QCOMPARE(world.history().fold->generation(chatA), generation + 1);
    }

    // New events at the end do not change what was folded before, so the fold can carry on and its
    // generation stays the same.
    void anAppendKeepsTheFold()
    {
        ChatWorld world;
        QVERIFY(world.model->area<ChatHistoryArea>().applyEventBatch(agentTexts(chatA, 1, 3), chatA, {}));
        const int generation = world.history().fold->generation(chatA);
        QVERIFY(world.model->area<ChatHistoryArea>().applyEventBatch(agentTexts(chatA, 4, 5), chatA, {}));
        QCOMPARE(world.history().fold->generation(chatA), generation);
        // The byte total is kept up to date as batches arrive. Adding up all the held events
        // afresh must give the same number, otherwise the total has drifted.
        QCOMPARE(world.history().session().eventBytesByChat.value(chatA), [&] {
            qint64 bytes = 0;
            for (const ChatEvent& event : world.events(chatA))
                bytes += estimatedEventBytes(event);
            return bytes;
        }());
    }

    // With a limit of five events, 1 to 8 first become a trimmed window. The replay then declares
    // a gap from 20, so the old events cannot be joined to the new ones and are dropped. The
    // window holds 20 to 22, its oldest seq and cursor follow, and the trimmed mark goes, since it
    // described the old window.
    void aReplayAfterAGapOpensANewWindow()
    {
        ChatWorld world({ 5, 8'388'608, 20, 500 });
        QVERIFY(world.model->area<ChatHistoryArea>().applyEventBatch(agentTexts(chatA, 1, 8), chatA, {}));
        QVERIFY(world.model->area<ChatsArea>().historyTrimmedByChat().contains(chatA));
        EventBatchContext replay = coverageScope(20, 22);
        replay.gapFrom = 20;
        QVERIFY(world.model->area<ChatHistoryArea>().applyEventBatch(agentTexts(chatA, 20, 22), chatA, replay));
        QCOMPARE(world.events(chatA).first().seq, qint64(20));
        QCOMPARE(world.events(chatA).size(), 3);
        QCOMPARE(world.chats().contiguousSeqByChat.value(chatA), qint64(22));
        QCOMPARE(world.history().session().oldestLoadedSeqByChat.value(chatA), qint64(20));
        QVERIFY(!world.model->area<ChatsArea>().historyTrimmedByChat().contains(chatA));
    }

    // Eight events against a limit of five leave 4 to 8: the oldest ones go. The older-history
    // state becomes trimmed, a state in which loadOlderHistory sends no request.
    void aWindowOverTheLimitKeepsTheNewest()
    {
        ChatWorld world({ 5, 8'388'608, 20, 500 });
        QVERIFY(world.model->area<ChatHistoryArea>().applyEventBatch(agentTexts(chatA, 1, 8), chatA, {}));
        QCOMPARE(world.events(chatA).size(), 5);
        QCOMPARE(world.events(chatA).first().seq, qint64(4));
        QVERIFY(world.model->area<ChatsArea>().historyTrimmedByChat().contains(chatA));
        QCOMPARE(world.olderState(chatA), std::optional(OlderHistoryState::of(OlderHistoryState::Kind::trimmed)));
    }

    // The second batch arrives while the fold for the first is still waiting, and joins it. One
    // published result then covers all four events.
    void foldedBlocksArePublishedAndBurstsFoldOnce()
    {
        ChatWorld world;
        // The spy is set up before the first batch so that no signal can be missed.
        QSignalSpy published(world.history().fold.get(), &TranscriptFoldTask::folded);
        QVERIFY(world.model->area<ChatHistoryArea>().applyEventBatch(agentTexts(chatA, 1, 2), chatA, {}));
        QVERIFY(world.history().fold->hasTask(chatA));
        QVERIFY(world.model->area<ChatHistoryArea>().applyEventBatch(agentTexts(chatA, 3, 4), chatA, {}));
        QVERIFY(world.waitForBlocks(chatA));
        QCOMPARE(published.count(), 1);
        QVERIFY(!world.store().blocks(chatA).isEmpty());
    }

    // buildSendRequest also records the message as pending, which is why one is already listed
    // before anything has been sent. The echo is matched by the client request id, not by the
    // text.
    void theEchoOfAPendingSendRemovesIt()
    {
        ChatWorld world;
        const Chat chat = chatRecord(chatA);
        world.markSelected(chat);
        const PendingSend pending = world.model->area<ChatsArea>().buildSendRequest(
            QStringLiteral("hello"), chat, chat.provider, {}, QStringLiteral("NONCE"));
        QCOMPARE(world.model->area<ChatHistoryArea>().pendingSends(chatA).size(), 1);
        QVERIFY(world.model->area<ChatHistoryArea>().applyEventBatch(
            { userMessage(chatA, 1, QStringLiteral("hello"), pending.clientRequestId) }, chatA, {}));
        // Applying the echo only notes the id. The pending message and the note are cleared by the
        // time the folded blocks are published, so the checks on both come after the wait.
        QCOMPARE(world.history().session().echoedRequestIds.value(chatA), QSet<QString> { pending.clientRequestId });
        QVERIFY(world.waitForBlocks(chatA));
        QVERIFY(world.model->area<ChatHistoryArea>().pendingSends(chatA).isEmpty());
        QVERIFY(!world.history().session().echoedRequestIds.contains(chatA));
    }

    // The loop runs to the limit inclusive, which makes one chat more than may be held. No chat is
    // used again after its batch, so chat-0 is the least recent and is the one to go, while chat-1
    // stays.
    void theTwentyFirstActiveChatEvictsTheLeastRecent()
    {
        ChatWorld world;
        for (int i = 0; i <= ChatHistoryArea::maxChatsInMemory; ++i) {
            const QString id = QStringLiteral("chat-%1").arg(i);
            QVERIFY(world.model->area<ChatHistoryArea>().applyEventBatch(agentTexts(id, 1, 2), id, {}));
        }
        QCOMPARE(world.chats().eventsByChat.size(), ChatHistoryArea::maxChatsInMemory);
        QVERIFY(!world.chats().eventsByChat.contains(QStringLiteral("chat-0")));
        QVERIFY(world.chats().eventsByChat.contains(QStringLiteral("chat-1")));
        // The resume cursor outlives the window.
        QCOMPARE(world.chats().contiguousSeqByChat.value(QStringLiteral("chat-0")), qint64(2));
    }

    // The second record is older, 400 against 500, so its title is ignored, but its participants
    // are still merged in. Empty and repeated ids are dropped on the way. upsertChat returns the
    // record that is held afterwards, which need not be the one passed in.
    void anOlderRecordKeepsTheHeldOneButAddsItsParticipants()
    {
        ChatWorld world;
        Chat held = chatRecord(chatA);
        held.lastEventAt = 500;
        held.title = QStringLiteral("newer");
        world.model->area<ChatsArea>().upsertChat(held, false);
        Chat older = chatRecord(chatA);
        older.lastEventAt = 400;
        older.participantIds = QStringList { QStringLiteral("u2"), QString(), QStringLiteral("u2") };
        const Chat stored = world.model->area<ChatsArea>().upsertChat(older, false);
        QCOMPARE(stored.title, QStringLiteral("newer"));
        QCOMPARE(stored.participantIds, std::optional<QStringList>(QStringList { QStringLiteral("u2") }));
        // u1 is not in the stored participant list, so the worktree's list draws on more than that
        // field.
        QCOMPARE(world.model->area<ChatsArea>().participantIdsByWorktree().value(QStringLiteral("wt1")),
            (QStringList { QStringLiteral("u1"), QStringLiteral("u2") }));
    }

    // chat-a starts behind chat-b, with 100 against 300. The record at 900 moves it to the front
    // of the worktree's list and, being newer than what was shown, also replaces the optimistic
    // idle status.
    void aNewerRecordLeadsItsListAndEndsTheOptimisticStatus()
    {
        ChatWorld world;
        world.model->area<ChatsArea>().upsertChat(
            chatRecord(QStringLiteral("chat-b"), QStringLiteral("wt1"), 300), false);
        const Chat shown
            = world.model->area<ChatsArea>().upsertChat(chatRecord(chatA, QStringLiteral("wt1"), 100), false);
        world.model->area<ChatsArea>().setOptimisticChatStatus(ChatStatus::idle, shown);
        QVERIFY(world.chats().optimisticChatStatuses.contains(chatA));
        Chat newer = chatRecord(chatA);
        newer.lastEventAt = 900;
        world.model->area<ChatsArea>().upsertChat(newer, false);
        QCOMPARE(world.model->area<ChatsArea>().chatsByWorktree().value(QStringLiteral("wt1")).first().id, chatA);
        QVERIFY(!world.chats().optimisticChatStatuses.contains(chatA));
        // A creation's answer never overwrites what is held.
        Chat answer = chatRecord(chatA);
        // At 2000 the answer is later than the held 900, so by time alone it would win. Passing
        // true to upsertChat is what makes the held record stay.
        answer.lastEventAt = 2000;
        answer.title = QStringLiteral("from the answer");
        QCOMPARE(world.model->area<ChatsArea>().upsertChat(answer, true).lastEventAt, std::optional<qint64>(900));
    }

    // A seeded demo chat has its whole history at hand: blocks are folded as usual, the older
    // history counts as complete and the service is not asked for anything.
    void demoChatsShowTheirTranscript()
    {
        ChatWorld world({}, true);
        seedDemoWorkspace(*world.model);
        const QString first = world.model->area<WorktreesArea>().selectedChat()->id;
        QVERIFY(world.waitForBlocks(first));
        QCOMPARE(world.olderState(first), std::optional(OlderHistoryState::of(OlderHistoryState::Kind::complete)));
        QVERIFY(world.fixture.service.requests().isEmpty());
    }
};

ZELMOR_REGISTER_GUILESS_TEST(TestChatEvents)
#include "tst_ChatEvents.moc"
