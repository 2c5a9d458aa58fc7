// Sending messages: pending sends, client request ids, send chains, retries
// on uncertain outcomes, retry and discard.

#include "ChatTestWorld.h"
#include "TestRegistry.h"
#include "app/ModelDefaultsKeys.h"
#include "features/chats/ChatHistoryArea.h"
#include "features/chats/ChatsArea.h"
#include "features/worktrees/WorktreesArea.h"

#include <QtTest>

using namespace zelmor;
using namespace zelmor::test;

namespace {

// Used both to set up routes and to look up recorded requests, so the two can't drift apart.
QString messagesPath(const QString& chatId)
{
    return QStringLiteral("/api/chats/") + chatId + QStringLiteral("/messages");
}

FakeReply accepted()
{
    return FakeReply::json(QJsonObject { { QStringLiteral("ok"), true } });
}

// Looks only at the chat's first pending send. value(0) gives a default-constructed entry when the
// list is empty, where first() would be invalid, so this can be polled before anything is pending.
PendingSend::State::Kind kindOf(ChatWorld& world, const QString& chatId)
{
    return world.model->area<ChatHistoryArea>().pendingSends(chatId).value(0).state.kind();
}
} // namespace

class TestChatSending : public QObject {
    Q_OBJECT

private slots:
    // Each row breaks one condition alone: blank text with a chat selected, then good text with
    // none selected.
    void blankTextsAreRefused_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("selected");
        QTest::newRow("spaces and line breaks") << QStringLiteral(" \n\t ") << true;
        QTest::newRow("no chat selected") << QStringLiteral("hello") << false;
    }

    void blankTextsAreRefused()
    {
        QFETCH(QString, text);
        QFETCH(bool, selected);
        ChatWorld world;
        if (selected)
            world.markSelected(chatRecord(chatA));
        // The refusal comes back from the call itself, and it leaves neither a pending send nor a
        // mutation record behind.
        QVERIFY(!world.model->area<ChatsArea>().sendMessage(text, std::nullopt, {}));
        QVERIFY(world.store().chatsWithPendingSends().isEmpty());
        QVERIFY(world.model->pendingMutationIDs().isEmpty());
    }

    void aSendShowsAtOnceAndSettlesAsSent()
    {
        ChatWorld world;
        world.markSelected(chatRecord(chatA));
        world.fixture.service.route("POST", messagesPath(chatA), accepted());
        ProviderSelection selection;
        selection.providerId.rawValue = QStringLiteral("codex");
        selection.model = QStringLiteral("big");
        // The spaces around the text matter: blankness is judged without them, but both the
        // pending send and the request body must carry the text untrimmed.
        QVERIFY(world.model->area<ChatsArea>().sendMessage(QStringLiteral("  hello  "), selection, {}));
        // Taken before the event loop runs, so this copy still shows the sending state and its id
        // can later be compared with the one in the request.
        const QList<PendingSend> pending = world.model->area<ChatHistoryArea>().pendingSends(chatA);
        QCOMPARE(pending.size(), 1);
        QCOMPARE(pending.first().text, QStringLiteral("  hello  "));
        QCOMPARE(pending.first().state.kind(), PendingSend::State::Kind::sending);
        // The mutation record exists while the outcome is open; it has to be gone again once the
        // send is accepted, as checked below.
        QCOMPARE(world.model->pendingMutationIDs().size(), 1);
        QTRY_COMPARE(kindOf(world, chatA), PendingSend::State::Kind::sent);

        const QJsonObject body = world.fixture.service.lastRequest().json().toObject();
        QCOMPARE(body.value(QStringLiteral("clientRequestId")).toString(), pending.first().clientRequestId);
        QCOMPARE(body.value(QStringLiteral("text")).toString(), QStringLiteral("  hello  "));
        // An empty attachment list is left out of the body altogether rather than sent as an empty
        // array.
        QVERIFY(!body.contains(QStringLiteral("attachments")));
        QVERIFY(world.model->pendingMutationIDs().isEmpty());
        QVERIFY(!world.model->area<ChatsArea>().isSending());
        // The selection used is recorded on the chat.
        QCOMPARE(world.model->area<WorktreesArea>().selectedChat()->provider, selection);
        // The chat's chain entry goes away once its last send has settled, so finished chats don't
        // pile up in the map.
        QVERIFY(!world.chats().sendChains.contains(chatA));
    }

    // The 503 and 429 rows are retried, up to three attempts in all, while 400 settles the matter
    // at once. The record is kept only where the attempts ran out with the outcome still
    // uncertain.
    void uncertainOutcomesAreRetriedWithTheSameId_data()
    {
        QTest::addColumn<QList<int>>("statuses");
        QTest::addColumn<int>("attempts");
        QTest::addColumn<bool>("delivered");
        QTest::addColumn<bool>("recordKept");
        QTest::newRow("503 then accepted") << QList<int> { 503, 200 } << 2 << true << false;
        QTest::newRow("429 twice then accepted") << QList<int> { 429, 429, 200 } << 3 << true << false;
        QTest::newRow("503 three times") << QList<int> { 503, 503, 503 } << 3 << false << true;
        QTest::newRow("400 is certain") << QList<int> { 400 } << 1 << false << false;
    }

    void uncertainOutcomesAreRetriedWithTheSameId()
    {
        QFETCH(QList<int>, statuses);
        QFETCH(int, attempts);
        QFETCH(bool, delivered);
        QFETCH(bool, recordKept);
        ChatWorld world;
        world.markSelected(chatRecord(chatA));
        QList<FakeReply> replies;
        for (int status : statuses)
            replies << (status == 200 ? accepted() : failure(status, QStringLiteral("Status %1").arg(status)));
        world.fixture.service.routeSequence("POST", messagesPath(chatA), replies);

        // Waits for the whole send, retries included, so the checks that follow need no polling.
        const TaskOutcome<bool> outcome
            = settle(world.model->area<ChatsArea>().sendToSelectedChat(QStringLiteral("fix it"), std::nullopt, {}));
        QCOMPARE(outcome.value, std::optional<bool>(delivered));
        const QList<RecordedRequest> posts = world.fixture.service.requests("POST", messagesPath(chatA));
        QCOMPARE(posts.size(), attempts);
        // A set collapses equal ids, so a size of one means every attempt carried the same id,
        // whatever the number of attempts.
        QSet<QString> ids;
        for (const RecordedRequest& post : posts)
            ids.insert(post.json().toObject().value(QStringLiteral("clientRequestId")).toString());
        QCOMPARE(ids.size(), 1);
        // A pause falls between attempts, not after the last, and grows by 250 ms each time: three
        // attempts give 250 and 500, two give 250, and one gives none.
        QList<std::chrono::milliseconds> expected;
        for (int i = 0; i + 1 < attempts; ++i)
            expected << std::chrono::milliseconds(250 * (i + 1));
        QCOMPARE(world.pauses, expected);
        // A kept record is what lets a later send of the same prompt reuse the id, so the server
        // can recognise a message it may already have taken.
        QCOMPARE(!world.model->pendingMutationIDs().isEmpty(), recordKept);
        // The failure shown is that of the last reply, so three 503s end as "Status 503".
        if (!delivered)
            QCOMPARE(world.model->area<ChatHistoryArea>().pendingSends(chatA).first().state,
                PendingSend::State::failed(QStringLiteral("Status %1").arg(statuses.last())));

        // The same prepared prompt again: the same id while the record stands.
        world.fixture.service.route("POST", messagesPath(chatA), accepted());
        QVERIFY(settle(world.model->area<ChatsArea>().sendToSelectedChat(QStringLiteral("fix it"), std::nullopt, {}))
                    .value.value());
        const QString again = world.fixture.service.lastRequest().json().toObject().value("clientRequestId").toString();
        // After three 503s the repeat goes out under the old id and the list stays at one entry.
        // After a 400 or a delivery the record is gone, so the repeat gets a new id and the list
        // grows to two.
        QCOMPARE(ids.contains(again), recordKept);
        // A repeat replaces the pending send rather than adding one.
        QCOMPARE(world.model->area<ChatHistoryArea>().pendingSends(chatA).size(), recordKept ? 1 : 2);
    }

    // Unlike a repeated sendToSelectedChat with its record still standing, two sendMessage calls
    // with equal text are two messages. Each gets its own id, even while the first is still
    // unsettled.
    void composerSendsOfTheSameTextAreDistinct()
    {
        ChatWorld world;
        world.markSelected(chatRecord(chatA));
        world.fixture.service.route("POST", messagesPath(chatA), accepted().withDelay(50));
        QVERIFY(world.model->area<ChatsArea>().sendMessage(QStringLiteral("same"), std::nullopt, {}));
        QVERIFY(world.model->area<ChatsArea>().sendMessage(QStringLiteral("same"), std::nullopt, {}));
        const QList<PendingSend> pending = world.model->area<ChatHistoryArea>().pendingSends(chatA);
        QCOMPARE(pending.size(), 2);
        QVERIFY(pending.at(0).clientRequestId != pending.at(1).clientRequestId);
        // Both must reach the server; equal text must not lead to the second being dropped as a
        // duplicate.
        QTRY_COMPARE(world.fixture.service.requests("POST", messagesPath(chatA)).size(), 2);
    }

    void oneChatSendsInOrderAndChatsSendTogether()
    {
        ChatWorld world;
        world.markSelected(chatRecord(chatA));
        QStringList order;
        // The text is noted when the request arrives, not when its delayed reply goes out, so the
        // list shows the order in which sends left the client.
        world.fixture.service.route("POST", messagesPath(chatA), [&order](const RecordedRequest& request) {
            const QString text = request.json().toObject().value(QStringLiteral("text")).toString();
            order << text;
            // A 400 is not retried, so "first" appears once in the order. The 150 ms delay keeps
            // it under way long enough to show that "second" is held back.
            if (text == QStringLiteral("first"))
                return failure(400, QStringLiteral("Refused")).withDelay(150);
            return accepted();
        });
        world.fixture.service.route("POST", messagesPath(chatB), accepted().withDelay(150));
        QVERIFY(world.model->area<ChatsArea>().sendMessage(QStringLiteral("first"), std::nullopt, {}));
        QVERIFY(world.model->area<ChatsArea>().sendMessage(QStringLiteral("second"), std::nullopt, {}));
        // The selection moves while chat A's sends are still open. They stay with the chat that
        // was selected when they were made.
        world.markSelected(chatRecord(chatB));
        QVERIFY(world.model->area<ChatsArea>().sendMessage(QStringLiteral("other chat"), std::nullopt, {}));
        // The other chat's send is out while the first chat's first send is.
        QTRY_COMPARE(world.fixture.service.requests().size(), 2);
        // The two requests counted so far are "first" and the other chat's, so "second" is still
        // waiting in its chain.
        QCOMPARE(order, QStringList { QStringLiteral("first") });
        // The second goes out after the first failed.
        QTRY_COMPARE(order, (QStringList { QStringLiteral("first"), QStringLiteral("second") }));
        // A failed send doesn't take down those queued behind it: the second entry ends as sent
        // while the first keeps its own failure.
        QTRY_COMPARE(world.model->area<ChatHistoryArea>().pendingSends(chatA).at(1).state.kind(),
            PendingSend::State::Kind::sent);
        QCOMPARE(world.model->area<ChatHistoryArea>().pendingSends(chatA).at(0).state,
            PendingSend::State::failed(QStringLiteral("Refused")));
    }

    void aFailedSendIsRetriedUnderItsIdAndDiscarded()
    {
        ChatWorld world;
        world.markSelected(chatRecord(chatA));
        // A 422 fails without an automatic retry, which leaves the accepted reply for the retry
        // made by hand.
        world.fixture.service.routeSequence(
            "POST", messagesPath(chatA), { failure(422, QStringLiteral("Nope")), accepted() });
        QVERIFY(world.model->area<ChatsArea>().sendMessage(QStringLiteral("hi"), std::nullopt, {}));
        QTRY_COMPARE(kindOf(world, chatA), PendingSend::State::Kind::failed);
        // A copy, so the id and creation time from before the retry remain available for
        // comparison.
        const PendingSend failed = world.model->area<ChatHistoryArea>().pendingSends(chatA).first();

        world.model->area<ChatsArea>().retryPendingSend(chatA, failed.clientRequestId);
        // The retry changes the state before it returns. That is why the second call right after
        // it finds a send that is no longer failed and does nothing.
        QCOMPARE(kindOf(world, chatA), PendingSend::State::Kind::sending);
        // A send that is not failed is not sent again.
        world.model->area<ChatsArea>().retryPendingSend(chatA, failed.clientRequestId);
        QTRY_COMPARE(kindOf(world, chatA), PendingSend::State::Kind::sent);
        const QList<RecordedRequest> posts = world.fixture.service.requests("POST", messagesPath(chatA));
        // One post for the failure and one for the retry; a third would mean the repeated retry
        // call had gone through.
        QCOMPARE(posts.size(), 2);
        QCOMPARE(posts.last().json().toObject().value("clientRequestId").toString(), failed.clientRequestId);
        // The retry updates the existing entry instead of making a new one, so its creation time
        // stays the same.
        QCOMPARE(world.model->area<ChatHistoryArea>().pendingSends(chatA).first().createdAt, failed.createdAt);

        // Discarding works by id and also removes an entry that has been sent, not just a failed
        // one.
        world.model->area<ChatsArea>().discardPendingSend(chatA, failed.clientRequestId);
        QVERIFY(world.store().pendingSends(chatA).isEmpty());
    }

    void aSendSettlingAfterSignOutChangesNothing()
    {
        ChatWorld world;
        world.markSelected(chatRecord(chatA));
        // The delay leaves time to move the epoch on before the reply arrives.
        world.fixture.service.route("POST", messagesPath(chatA), failure(400, QStringLiteral("Nope")).withDelay(100));
        QVERIFY(world.model->area<ChatsArea>().sendMessage(QStringLiteral("hi"), std::nullopt, {}));
        QTRY_VERIFY(world.model->area<ChatsArea>().isSending());
        // Only the epoch advances; the local session is not erased, so the pending send is still
        // there to inspect afterwards.
        world.model->epochBox()->advance();
        QVERIFY(world.fixture.service.waitForRequests(1));
        // Twice the reply's 100 ms delay, so the refusal has had time to arrive before the state
        // is checked.
        QTest::qWait(200);
        // In a current session a 400 would turn this into failed. The reply belongs to the old
        // epoch, so both the entry and the sending flag stay as they were.
        QCOMPARE(kindOf(world, chatA), PendingSend::State::Kind::sending);
        QVERIFY(world.model->area<ChatsArea>().isSending());
    }

    void demoSendsAnswerLocally()
    {
        ChatWorld world({}, true);
        world.markSelected(chatRecord(chatA));
        QVERIFY(world.model->area<ChatsArea>().sendMessage(QStringLiteral("hello demo"), std::nullopt, {}));
        // One demo send yields three events in order: the user's message, the agent's answer and
        // the agent's stop reason. Sequence numbers start at 1 in the empty chat.
        QTRY_COMPARE(world.events(chatA).size(), 3);
        const QList<ChatEvent> events = world.events(chatA);
        QCOMPARE(events.at(0).seq, qint64(1));
        QCOMPARE(events.at(0).payload.userMessage()->text, QStringLiteral("hello demo"));
        QCOMPARE(events.at(1).payload.agent()->text,
            std::optional<QString>(QStringLiteral(
                "Demo mode received your message. In a live workspace this is streamed from the selected worker.")));
        QCOMPARE(events.at(2).payload.agent()->stopReason, std::optional<QString>(QStringLiteral("completed")));
        QVERIFY(world.waitForBlocks(chatA));
        // No route was set up and no request was made: the demo answer is produced entirely on the
        // client.
        QVERIFY(world.fixture.service.requests().isEmpty());
    }
};

ZELMOR_REGISTER_GUILESS_TEST(TestChatSending)
#include "tst_ChatSending.moc"
