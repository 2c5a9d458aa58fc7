// The model with a worker on this computer that runs the open chat's agent:
// what the worker reports early shows in the chat's transcript before the
// service has it, and leaves it again without leaving a second copy behind,
// whichever way it ends.

#include "LocalWorkerModelWorld.h"
#include "TestRegistry.h"
#include "features/chats/ChatHistoryArea.h"
#include "features/chats/ChatsArea.h"
#include "features/localworker/LocalFeedArea.h"
#include "features/organisation/RealtimeArea.h"
#include "features/worktrees/WorktreesArea.h"
#include "models/ChatEventsPage.h"
#include "models/Job.h"
#include "models/transcript/TranscriptBlockStore.h"
#include "networking/RealtimeFrame.h"
#include "networking/SessionEpochBox.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

namespace zelmor::test {

using namespace Qt::Literals::StringLiterals;

namespace {

const QString feedChat = u"c1"_s;
const QString earlyReply = u"Looking at the failing test first."_s;

ChatEvent::Payload agentDelta(const QString& text)
{
    AgentEvent agent;
    agent.type = u"text.delta"_s;
    agent.text = text;
    return agent;
}

ChatEvent confirmedEvent(qint64 seq, std::optional<QString> eventId, ChatEvent::Payload payload)
{
    ChatEvent event;
    event.seq = seq;
    event.chatId = feedChat;
    event.ts = 1'700'000'000'000 + seq;
    event.turnId = u"turn-1"_s;
    event.jobId = u"job-1"_s;
    event.eventId = std::move(eventId);
    event.payload = std::move(payload);
    return event;
}

QJsonObject earlyEventJson(const QString& eventId, const QString& text)
{
    return QJsonObject { { "chatId"_L1, feedChat }, { "ts"_L1, qint64(1'700'000'000'500) },
        { "turnId"_L1, u"turn-1"_s }, { "jobId"_L1, u"job-1"_s }, { "eventId"_L1, eventId }, { "provisional"_L1, true },
        { "payload"_L1, agentDelta(text).toJson() } };
}

// The ids and texts of the chat's earlyReply blocks as the conversation shows them.
QStringList shownReplies(AppModel& model)
{
    QStringList shown;
    for (const ChatBlock& block : model.area<ChatHistoryArea>().transcriptBlocks().blocks(feedChat))
        if (const auto* assistant = block.as<ChatBlock::Assistant>())
            shown << assistant->id + u": "_s + assistant->text;
    return shown;
}

struct ProvisionalWorld : LocalWorkerModelWorld {
    ProvisionalWorld()
    {
        fixture.clock.set(1'700'000'000'000);
        ChatEventsPage page;
        page.events = { confirmedEvent(1, u"s1"_s, ChatEvent::Payload::UserMessage { u"Fix the test"_s, {}, {} }) };
        page.latestSeq = 1;
        page.coverage = ChatEventsCoverage { 1, 1 };
        fixture.service.route("GET", u"/api/chats/c1/events"_s, FakeReply::json(page.toJson()));

        makeModel();
        chat.id = feedChat;
        chat.worktreeId = worktree.id;
        chat.orgId = u"o1"_s;
        chat.title = u"Fix the test"_s;
        chat.createdAt = 100;
        model->area<ChatsArea>().setChatsByWorktree({ { worktree.id, { chat } } });
    }

    // Opens the task and its chat the way a user does: the worker is found,
    // the worktree watched there, the chat's history loaded and its realtime
    // replay ended by the chat's presence.
    void openChat()
    {
        selectTask();
        finish(model->area<WorktreesArea>().selectChat(chat));
        QTRY_COMPARE(worker.framesOfType(u"subscribe.chat"_s).size(), 1);
        QCOMPARE(worker.framesOfType(u"subscribe.chat"_s).constFirst().value("chatId"_L1).toString(), feedChat);
        fromService(RealtimeFrame { RealtimeFrame::Presence { feedChat, {} } });
    }

    void fromService(RealtimeFrame frame)
    {
        QCoro::Task<> task
            = model->area<RealtimeArea>().handleRealtimeFrame(std::move(frame), model->epochBox()->read(), u"o1"_s);
        finish(std::move(task));
    }

    Chat chat;
};

} // namespace

class LocalProvisionalTranscriptTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void whileReplayingTheWorkersEventsWait()
    {
        ProvisionalWorld world;
        world.selectTask();
        finish(world.model->area<WorktreesArea>().selectChat(world.chat));
        QTRY_COMPARE(world.worker.framesOfType(u"subscribe.chat"_s).size(), 1);

        // The service is still replaying the chat's history: the worker's early copy is not taken.
        world.worker.pushProvisional(feedChat, { earlyEventJson(u"e0"_s, u"too early"_s) });
        // A change report behind it on the same socket: once it is applied, so was the early event.
        SnapshotSummary summary;
        summary.id = u"lsnap_1"_s;
        summary.worktreeId = u"wt1"_s;
        world.worker.pushWorktreeChanged(u"wt1"_s, summary.toJson());
        // The session's value is read again on each try: it may be replaced while the report travels.
        const auto shownSnapshot = [&] { return world.model->area<WorktreesArea>().snapshot(); };
        QTRY_VERIFY(shownSnapshot() && shownSnapshot()->id == u"lsnap_1"_s);
        QVERIFY(shownReplies(*world.model).isEmpty());
        world.fromService(RealtimeFrame { RealtimeFrame::Presence { feedChat, {} } });
        world.worker.pushProvisional(feedChat, { earlyEventJson(u"e1"_s, earlyReply) });
        QTRY_COMPARE(shownReplies(*world.model), QStringList { u"p-e1: "_s + earlyReply });
    }

    void theEarlyCopyGivesWayToWhatEndsIt_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<QStringList>("shownAfter");

        // The service's copy carries the event id the worker gave it.
        QTest::newRow("the service's copy") << u"confirmed"_s << QStringList { u"a-2: "_s + earlyReply };
        // The service's copy under an id of its own, with the run's end.
        QTest::newRow("the run ends") << u"job finished"_s << QStringList { u"a-2: "_s + earlyReply };
        // Nothing from the service: the early copy lives 60 s.
        QTest::newRow("sixty seconds pass") << u"expired"_s << QStringList {};
        // Nothing from the service and the worker is gone.
        QTest::newRow("the worker goes away") << u"worker gone"_s << QStringList {};
    }

    void theEarlyCopyGivesWayToWhatEndsIt()
    {
        QFETCH(QString, ending);
        QFETCH(QStringList, shownAfter);
        ProvisionalWorld world;
        world.openChat();
        QVERIFY(shownReplies(*world.model).isEmpty());

        world.worker.pushProvisional(feedChat, { earlyEventJson(u"e1"_s, earlyReply) });
        QTRY_COMPARE(shownReplies(*world.model), QStringList { u"p-e1: "_s + earlyReply });

        if (ending == "confirmed"_L1) {
            world.fromService(RealtimeFrame {
                RealtimeFrame::ChatEvents { feedChat, { confirmedEvent(2, u"e1"_s, agentDelta(earlyReply)) }, {} } });
        } else if (ending == "job finished"_L1) {
            ChatEvent::Payload::JobStatusUpdate done;
            done.status = JobStatus::completed;
            world.fromService(RealtimeFrame { RealtimeFrame::ChatEvents { feedChat,
                { confirmedEvent(2, u"s2"_s, agentDelta(earlyReply)), confirmedEvent(3, u"s3"_s, done) }, {} } });
        } else if (ending == "expired"_L1) {
            // One moment short of the lifetime the early copy stays.
            world.fixture.clock.advance(59'999);
            world.model->area<LocalFeedArea>().sweepProvisional(world.fixture.clock.nowMilliseconds());
            QTest::qWait(120);
            QCOMPARE(shownReplies(*world.model), QStringList { u"p-e1: "_s + earlyReply });
            world.fixture.clock.advance(1);
            world.model->area<LocalFeedArea>().sweepProvisional(world.fixture.clock.nowMilliseconds());
        } else {
            world.worker.goAway();
        }
        QTRY_COMPARE(shownReplies(*world.model), shownAfter);

        if (ending != "confirmed"_L1)
            return;
        // The worker delivering the confirmed event again does not bring it back;
        // the next piece of the reply still shows at once, on the confirmed block.
        world.worker.pushProvisional(
            feedChat, { earlyEventJson(u"e1"_s, earlyReply), earlyEventJson(u"e2"_s, u" Now the fix."_s) });
        QTRY_VERIFY(shownReplies(*world.model).constFirst().endsWith(u"Now the fix."_s));
        QCOMPARE(shownReplies(*world.model), QStringList { u"a-2: "_s + earlyReply + u" Now the fix."_s });
    }
};

ZELMOR_REGISTER_GUILESS_TEST(LocalProvisionalTranscriptTest)

} // namespace zelmor::test

#include "tst_LocalProvisionalTranscript.moc"
