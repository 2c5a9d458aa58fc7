// Creating chats, hand-offs, cancelling runs and uploading attachments.

#include "ChatTestWorld.h"
#include "TestRegistry.h"
#include "features/chats/ChatHistoryArea.h"
#include "features/chats/ChatsArea.h"
#include "features/organisation/OrganisationArea.h"
#include "features/worktrees/WorktreesArea.h"
#include "models/Job.h"

#include <QtTest>

using namespace zelmor;
using namespace zelmor::test;

namespace {

// The world's worktree record while the worktree is still being provisioned.
Worktree provisioningWorktree(const QString& id)
{
    Worktree worktree = worktreeRecord(id);
    worktree.status = WorktreeStatus::provisioning;
    return worktree;
}

// Builds an event that reports one job's status; the two optional fields of the payload stay
// empty. The caller picks the seq, so a batch must be given rising numbers, as with 1 and 2 in the
// cancel test.
ChatEvent jobStatus(const QString& chatId, qint64 seq, JobStatus status, const QString& jobId)
{
    ChatEvent event;
    event.seq = seq;
    event.chatId = chatId;
    event.jobId = jobId;
    event.payload = ChatEvent::Payload::JobStatusUpdate { status, std::nullopt, std::nullopt };
    return event;
}

// Gives a job in the JSON form the service would send. The chat id is fixed to chatA, even where
// the reply is for another chat, so no check here may rest on a job's chat. The creation time
// matters when several jobs are listed, because the cancel lookup chooses between them by age.
QJsonObject jobJson(const QString& id, JobStatus status, qint64 createdAt)
{
    Job job;
    job.id = id;
    job.chatId = chatA;
    job.status = status;
    job.createdAt = createdAt;
    return job.toJson();
}
} // namespace

// Drives the chat actions of ChatsArea against a fake service. Each test builds its own ChatWorld,
// so no state passes from one to the next; where an answer is needed it is routed before the
// action starts. The checks then look at both ends: the requests the service recorded, and what
// the model holds afterwards, such as the selected chat, the in-flight marks, the pending
// mutations and the notice. Tests with a _data partner run once for each of its rows.
class TestChatActions : public QObject {
    Q_OBJECT

private slots:
    // Two creations for the same worktree overlap here. The first marks wt1 as busy as soon as it
    // is called, and the second sees that mark and gives up without sending anything.
    void creatingAChatSelectsItAndRefusesASecondAtOnce()
    {
        ChatWorld world;
        const Worktree worktree = provisioningWorktree(QStringLiteral("wt1"));
        world.model->area<WorktreesArea>().setSelectedWorktree(worktree);
        world.model->area<WorktreesArea>().setDraftWorktreeId(worktree.id);
        Chat created = chatRecord(QStringLiteral("chat-new"));
        // The 50 ms delay keeps the first creation waiting for its answer while the second is
        // tried. With an immediate answer the overlap would depend on timing.
        world.fixture.service.route("POST", QStringLiteral("/api/worktrees/wt1/chats"),
            FakeReply::json(QJsonObject { { QStringLiteral("chat"), created.toJson() },
                                { QStringLiteral("job"), jobJson(QStringLiteral("j1"), JobStatus::queued, 1) } })
                .withDelay(50));
        ProviderSelection selection;
        selection.providerId.rawValue = QStringLiteral("claude");
        // A QCoro task starts running when it is called, not when it is awaited. The busy mark can
        // therefore be checked on the next line, while the task is kept for later.
        QCoro::Task<bool> first = world.model->area<ChatsArea>().createChat(QStringLiteral("Build it"), selection, {});
        QVERIFY(world.model->area<ChatsArea>().creatingChatWorktreeIds().contains(QStringLiteral("wt1")));
        // The expected value is an optional that holds false, not an empty one: the refused call
        // has to finish normally with false.
        QCOMPARE(settle(world.model->area<ChatsArea>().createChat(QStringLiteral("Build it"), selection, {})).value,
            std::optional<bool>(false));
        QVERIFY(QCoro::waitFor(std::move(first)));
        // One recorded request for two calls shows that the refusal was decided before anything
        // was sent.
        QCOMPARE(world.fixture.service.requests("POST", QStringLiteral("/api/worktrees/wt1/chats")).size(), 1);
        // The call had nothing to give for attachments or a title, so both keys must be missing
        // from the body, not present with an empty value.
        const QJsonObject body = world.fixture.service.lastRequest().json().toObject();
        QVERIFY(!body.contains(QStringLiteral("attachments")));
        QVERIFY(!body.contains(QStringLiteral("title")));
        QCOMPARE(world.model->area<WorktreesArea>().selectedChat()->id, QStringLiteral("chat-new"));
        // Once the creation has succeeded, both the busy mark and the pending mutation must be
        // gone; a mark left behind would keep wt1 refusing new chats.
        QVERIFY(world.model->area<ChatsArea>().creatingChatWorktreeIds().isEmpty());
        QVERIFY(world.model->pendingMutationIDs().isEmpty());
    }

    // A demo chat takes its title from the prompt, cut to 80 characters as a reader counts them.
    // The prompt has 79 letters and then one emoji made of two code points, so the title is 83
    // UTF-16 code units long. A cut at 80 code units would keep the letters and half of a
    // surrogate pair.
    void aDemoChatTitleKeepsWholeCharacters()
    {
        ChatWorld world({}, true);
        world.model->area<WorktreesArea>().setSelectedWorktree(provisioningWorktree(QStringLiteral("wt1")));
        // The 80th character is a thumbs-up with a skin tone: four code units.
        const QString thumbs = QStringLiteral("\U0001F44D\U0001F3FD");
        const QString prompt = QString(79, u'a') + thumbs + QStringLiteral(" and more");
        ProviderSelection selection;
        selection.providerId.rawValue = QStringLiteral("claude");
        QVERIFY(QCoro::waitFor(world.model->area<ChatsArea>().createChat(prompt, selection, {})));
        QCOMPARE(world.model->area<WorktreesArea>().selectedChat()->title, QString(79, u'a') + thumbs);
    }

    // A 503 leaves it open whether the service created the chat, so the pending mutation is kept.
    // A 400 is a clear refusal, and the record can go.
    void aFailedCreationKeepsTheRecordOnlyWhenUncertain_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("kept");
        QTest::newRow("uncertain") << 503 << true;
        QTest::newRow("certain") << 400 << false;
    }

    // Both kinds of failure look the same to the caller: createChat returns false, the service's
    // message becomes the notice and the worktree is free for another try. They differ only in
    // whether the pending mutation stays.
    void aFailedCreationKeepsTheRecordOnlyWhenUncertain()
    {
        QFETCH(int, status);
        QFETCH(bool, kept);
        ChatWorld world;
        world.model->area<WorktreesArea>().setSelectedWorktree(provisioningWorktree(QStringLiteral("wt1")));
        world.fixture.service.route(
            "POST", QStringLiteral("/api/worktrees/wt1/chats"), failure(status, QStringLiteral("No chat")));
        ProviderSelection selection;
        selection.providerId.rawValue = QStringLiteral("claude");
        QVERIFY(!QCoro::waitFor(world.model->area<ChatsArea>().createChat(QStringLiteral("Build it"), selection, {})));
        QCOMPARE(!world.model->pendingMutationIDs().isEmpty(), kept);
        QCOMPARE(world.model->noticeMessage(), std::optional<QString>(QStringLiteral("No chat")));
        QVERIFY(world.model->area<ChatsArea>().creatingChatWorktreeIds().isEmpty());
    }

    // A prompt made only of spaces and a line break counts as no prompt, so the key is left out of
    // the request. The hand-off then moves the selection from the source chat to the linked chat
    // named in the reply.
    void aHandoffWithABlankPromptLeavesThePromptOut()
    {
        ChatWorld world;
        const Chat source = chatRecord(chatA);
        world.model->area<WorktreesArea>().setSelectedWorktree(provisioningWorktree(QStringLiteral("wt1")));
        world.markSelected(source);
        const Chat linked = chatRecord(QStringLiteral("chat-linked"));
        QJsonObject reply { { QStringLiteral("worktree"), provisioningWorktree(QStringLiteral("wt1")).toJson() },
            { QStringLiteral("chat"), linked.toJson() },
            { QStringLiteral("job"), jobJson(QStringLiteral("j1"), JobStatus::queued, 1) },
            { QStringLiteral("sourceChatId"), chatA }, { QStringLiteral("importedEventCount"), 3 },
            { QStringLiteral("transcriptTruncated"), false } };
        world.fixture.service.route("POST", QStringLiteral("/api/chats/chat-a/handoff"), FakeReply::json(reply));
        ProviderSelection selection;
        selection.providerId.rawValue = QStringLiteral("codex");
        QVERIFY(QCoro::waitFor(world.model->area<ChatsArea>().handoffChat(
            source, selection, QStringLiteral("  \n "), std::nullopt, false)));
        const QJsonObject body = world.fixture.service.lastRequest().json().toObject();
        QVERIFY(!body.contains(QStringLiteral("prompt")));
        // The default of true is deliberate: if the key were missing, toBool would return true and
        // the comparison would fail. The body must therefore contain reroute with the value false.
        QCOMPARE(body.value(QStringLiteral("reroute")).toBool(true), false);
        QCOMPARE(world.model->area<WorktreesArea>().selectedChat()->id, QStringLiteral("chat-linked"));
        QVERIFY(world.model->area<ChatsArea>().handingOffChatIds().isEmpty());
    }

    // The columns say whether the events leave a job running, how the service answers the cancel,
    // how many chat detail requests are expected, which job id must be sent and which status
    // remains. The status is carried as an int and cast back to ChatStatus in the test.
    void cancelShowsIdleAndRollsBackOnFailure_data()
    {
        QTest::addColumn<bool>("jobKnown");
        QTest::addColumn<int>("cancelStatus");
        QTest::addColumn<int>("detailRequests");
        QTest::addColumn<QString>("cancelledJob");
        QTest::addColumn<int>("finalStatus");
        QTest::newRow("job known, accepted") << true << 200 << 0 << QStringLiteral("job-run") << int(ChatStatus::idle);
        QTest::newRow("job looked up, accepted")
            << false << 200 << 1 << QStringLiteral("job-new") << int(ChatStatus::idle);
        QTest::newRow("refused") << true << 409 << 0 << QStringLiteral("job-run") << int(ChatStatus::running);
    }

    // Cancelling shows the chat as idle at once, before the service has agreed. The job to cancel
    // comes from the applied events if they show one running, otherwise from the chat's detail. A
    // refusal puts the running status back and shows a notice.
    void cancelShowsIdleAndRollsBackOnFailure()
    {
        QFETCH(bool, jobKnown);
        QFETCH(int, cancelStatus);
        QFETCH(int, detailRequests);
        QFETCH(QString, cancelledJob);
        QFETCH(int, finalStatus);
        ChatWorld world;
        Chat chat = chatRecord(chatA);
        chat.status = ChatStatus::running;
        world.markSelected(chat);
        // The second event decides what is known. If it repeats running, job-run is still active
        // and can be cancelled directly. If it says completed, the events name no active job,
        // although the chat record still says running, and the id has to be looked up.
        world.model->area<ChatHistoryArea>().applyEventBatch(
            { jobStatus(chatA, 1, JobStatus::running, QStringLiteral("job-run")),
                jobStatus(chatA, 2, jobKnown ? JobStatus::running : JobStatus::completed, QStringLiteral("job-run")) },
            chatA, {});
        // The lookup must choose the newest job that has not finished. job-done is the newest at
        // 30 but is completed; of the other two, job-new at 20 beats job-old at 10, even though it
        // is only queued and job-old is running.
        world.fixture.service.route("GET", QStringLiteral("/api/chats/chat-a"),
            FakeReply::json(QJsonObject { { QStringLiteral("chat"), chat.toJson() },
                { QStringLiteral("jobs"),
                    QJsonArray { jobJson(QStringLiteral("job-old"), JobStatus::running, 10),
                        jobJson(QStringLiteral("job-new"), JobStatus::queued, 20),
                        jobJson(QStringLiteral("job-done"), JobStatus::completed, 30) } } }));
        world.fixture.service.route("POST", QStringLiteral("/api/chats/chat-a/cancel"),
            cancelStatus == 200 ? FakeReply::json(QJsonObject { { QStringLiteral("ok"), true } })
                                : failure(cancelStatus, QStringLiteral("Too late")));
        // The task is held rather than awaited, so that the next line can see the idle status
        // while the cancel is still under way.
        QCoro::Task<> cancelling = world.model->area<ChatsArea>().cancelRun();
        QCOMPARE(world.model->area<WorktreesArea>().selectedChat()->status, ChatStatus::idle);
        QCoro::waitFor(std::move(cancelling));
        QCOMPARE(world.fixture.service.requests("GET", QStringLiteral("/api/chats/chat-a")).size(), detailRequests);
        // The cancel has to be the last request even when a lookup came first, so its body is the
        // one that carries the job id.
        QCOMPARE(world.fixture.service.lastRequest().json().toObject().value(QStringLiteral("jobId")).toString(),
            cancelledJob);
        QCOMPARE(world.model->area<WorktreesArea>().selectedChat()->status, ChatStatus(finalStatus));
        QCOMPARE(world.model->noticeMessage().has_value(), cancelStatus != 200);
    }

    // Fills the chat state with events, a cursor, an optimistic status and folded blocks, then
    // selects another organisation. Each of these is kept in a separate place, so each is checked
    // by itself; a new map keyed by chat needs a check here too.
    void switchingOrganisationLeavesNothingOfTheOld()
    {
        ChatWorld world;
        Chat chat = chatRecord(chatA);
        chat.status = ChatStatus::running;
        world.markSelected(chat);
        world.model->area<ChatHistoryArea>().applyEventBatch(
            { jobStatus(chatA, 1, JobStatus::running, QStringLiteral("job-run")),
                userMessage(chatA, 2, QStringLiteral("hello"), QStringLiteral("req-1")) },
            chatA, coverageScope(1, 2));
        world.fixture.service.route("POST", QStringLiteral("/api/chats/chat-a/cancel"),
            FakeReply::json(QJsonObject { { QStringLiteral("ok"), true } }));
        QCoro::waitFor(world.model->area<ChatsArea>().cancelRun());
        // The cancel's idle stays ahead of the service until the chat's next record.
        QVERIFY(world.chats().optimisticChatStatuses.contains(chatA));
        // Folding finishes later than the batch is applied. Without this wait the store might hold
        // no blocks yet, and the last check would pass with nothing to clear.
        QVERIFY(world.waitForBlocks(chatA));

        Org other;
        other.id = QStringLiteral("o2");
        // The outcome of the switch is ignored on purpose, as the checks below concern only what
        // is held locally.
        settle(world.model->area<OrganisationArea>().selectOrg(other));

        const ChatsState& chats = world.chats();
        QVERIFY(!world.model->area<WorktreesArea>().selectedChat());
        QVERIFY(world.model->area<ChatsArea>().chatsByWorktree().isEmpty());
        QVERIFY(chats.eventsByChat.isEmpty());
        QVERIFY(chats.contiguousSeqByChat.isEmpty());
        QVERIFY(world.history().session().oldestLoadedSeqByChat.isEmpty());
        QVERIFY(chats.chatActivity.isEmpty());
        QVERIFY(chats.optimisticChatStatuses.isEmpty());
        QVERIFY(world.store().chatsHoldingBlocks().isEmpty());
    }

    // The rows fix the order of the checks as well as their results. The row that is both empty
    // and badly typed expects the media type code, so the type is looked at before the size.
    void uploadChecksBeforeSending_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("mediaType");
        QTest::addColumn<QString>("code");
        QTest::newRow("no subtype") << QByteArray("x") << QStringLiteral("text/")
                                    << QStringLiteral("attachment_media_type_unsupported");
        QTest::newRow("empty, badly typed")
            << QByteArray() << QStringLiteral("text") << QStringLiteral("attachment_media_type_unsupported");
        QTest::newRow("empty") << QByteArray() << QStringLiteral("text/plain") << QStringLiteral("attachment_empty");
        // The limit is 10,485,760 bytes, which is 10 × 1024 × 1024. This row goes one byte over;
        // the upload test below sends exactly the limit and succeeds.
        QTest::newRow("one byte too many")
            << QByteArray(10'485'761, 'a') << QStringLiteral("text/plain") << QStringLiteral("attachment_too_large");
    }

    // The 400 errors are produced by the client itself: they have the shape of an APIError, yet
    // the service has recorded no request at the end.
    void uploadChecksBeforeSending()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, mediaType);
        QFETCH(QString, code);
        ChatWorld world;
        // settle keeps a thrown error in its outcome, where errorAs can read it by type, instead
        // of letting it leave the test.
        const auto outcome = settle(world.model->area<ChatsArea>().uploadAttachment(
            data, mediaType, QStringLiteral("a.txt"), std::nullopt, std::nullopt));
        const std::optional<APIError> error = outcome.errorAs<APIError>();
        QVERIFY(error);
        QCOMPARE(error->status(), qint64(400));
        QCOMPARE(error->code(), std::optional<QString>(code));
        // The message quotes the media type as the caller gave it, so for the first row it begins
        // with "text/ is not".
        if (code == QStringLiteral("attachment_media_type_unsupported"))
            QVERIFY(error->message().startsWith(mediaType + QStringLiteral(" is not")));
        QVERIFY(world.fixture.service.requests().isEmpty());
    }

    // The media type is lowercased and loses its parameter, so "Text/Plain; charset=utf-8" is sent
    // as "text/plain". The data goes out as the plain request body, while the name and the height
    // travel in the query.
    void uploadSendsTheNormalisedTypeAndEncodedName()
    {
        ChatWorld world;
        AttachmentRef stored;
        stored.id = QStringLiteral("att-1");
        stored.mediaType = QStringLiteral("text/plain");
        stored.size = 10'485'760;
        world.fixture.service.route("POST", QStringLiteral("/api/orgs/o1/attachments"),
            FakeReply::json(QJsonObject { { QStringLiteral("attachment"), stored.toJson() } }));
        const AttachmentRef reference
            = QCoro::waitFor(world.model->area<ChatsArea>().uploadAttachment(QByteArray(10'485'760, 'a'),
                QStringLiteral("Text/Plain; charset=utf-8"), QStringLiteral("C++ notes&more.txt"), 0, 12));
        QCOMPARE(reference, stored);
        const RecordedRequest request = world.fixture.service.lastRequest();
        QCOMPARE(request.header("content-type"), QByteArray("text/plain"));
        // The raw query is compared because a decoded one would hide the escaping. An unescaped &
        // would end the name early, and a bare + may be read as a space. The 0 passed before the
        // 12 does not appear in the query at all.
        QCOMPARE(request.rawQuery, QByteArray("name=C%2B%2B%20notes%26more.txt&height=12"));
        QCOMPARE(request.body.size(), 10'485'760);
    }
};

// The class uses Q_OBJECT inside a .cpp file, so the moc output has to be included after the
// class, as on the line below.
ZELMOR_REGISTER_GUILESS_TEST(TestChatActions)
#include "tst_ChatActions.moc"
