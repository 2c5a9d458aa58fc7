// The transcript fold, its queries, provisional entries, pending sends and
// the block store.

#include "TestRegistry.h"
#include "TranscriptFixtures.h"
#include "models/transcript/ChatBlock.h"
#include "models/transcript/ChatTranscript.h"
#include "models/transcript/ProvisionalTranscript.h"
#include "models/transcript/TranscriptBlockStore.h"
#include "models/transcript/TranscriptQueries.h"

#include <QPointer>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

using namespace zelmor;
using namespace zelmor::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// Picks one of two strings for a field. Callers put a leading space in the "on" text and pass {}
// for "off", so a flag that is not set leaves no gap in the described line.
QString flag(bool value, const QString& on, const QString& off)
{
    return value ? on : off;
}

// One line per block: kind, id and the fields that matter for the tests.
QString describe(const ChatBlock& block)
{
    // The kinds are tried in turn and the first match returns. All arguments go to one arg() call,
    // which replaces the placeholders in a single pass, so a message text that itself contains
    // "%1" is not expanded again.
    if (const auto* b = block.as<ChatBlock::User>())
        return u"user %1 %2 by=%3 turn=%4 %5%6%7%8"_s.arg(b->id, b->text, b->userId, b->delivery.turnId,
            flag(b->delivery.delivered, u"delivered"_s, u"waiting"_s),
            flag(b->delivery.queuedBehindRun, u" queued"_s, {}), flag(b->delivery.withdrawn, u" withdrawn"_s, {}),
            b->delivery.prioritizedSeq ? u" prio=%1"_s.arg(*b->delivery.prioritizedSeq) : QString());
    if (const auto* b = block.as<ChatBlock::ResponseOwner>())
        return u"owner %1 %2"_s.arg(b->id, b->userId);
    // Usage is shown only as present or absent, while the stop reason and the failure are printed
    // with their text. A wrong token count would therefore not show up in a described line.
    if (const auto* b = block.as<ChatBlock::Assistant>())
        return u"assistant %1 '%2' %3%4%5%6"_s.arg(b->id, b->text, flag(b->done, u"done"_s, u"open"_s),
            flag(b->usage.has_value(), u" usage"_s, {}), b->stopReason ? u" stop="_s + *b->stopReason : QString(),
            b->failed ? u" failed="_s + *b->failed : QString());
    if (const auto* b = block.as<ChatBlock::Thinking>())
        return u"thinking %1 '%2' %3"_s.arg(b->id, b->text, flag(b->done, u"done"_s, u"open"_s));
    if (const auto* b = block.as<ChatBlock::Tool>())
        return u"tool %1 %2 %3%4%5%6%7"_s.arg(b->id, b->name, flag(b->done, u"done"_s, u"open"_s),
            flag(b->isError, u" error"_s, {}), b->output ? u" out="_s + *b->output : QString(),
            flag(b->origin.background, u" bg"_s, {}), flag(b->origin.backgroundSettled, u" settled"_s, {}));
    if (const auto* b = block.as<ChatBlock::SubagentText>())
        return u"subagent %1 %2 '%3'"_s.arg(b->id, b->parentToolUseId, b->text);
    // Times are printed as whole seconds after 1'700'000'000'000 ms. The job status with seq 1
    // carries 1'700'000'001'000, which prints as 1, so in these tests the number reads as the seq
    // of the event that set the time.
    if (const auto* b = block.as<ChatBlock::Status>())
        return u"status %1 %2 started=%3 updated=%4"_s.arg(b->id, rawValue(b->status))
            .arg((b->startedAt - 1'700'000'000'000) / 1000)
            .arg((b->updatedAt - 1'700'000'000'000) / 1000);
    if (const auto* b = block.as<ChatBlock::Log>())
        return u"log %1 %2 %3"_s.arg(b->id, b->level, b->message);
    if (const auto* b = block.as<ChatBlock::Session>())
        return u"session %1 %2"_s.arg(b->id, b->sessionId);
    if (const auto* b = block.as<ChatBlock::FinishedBackgroundTask>())
        return u"bgtask %1 %2 %3"_s.arg(b->id, b->taskId, b->status);
    // Prints the number of tasks in the report, not the tasks themselves.
    if (const auto* b = block.as<ChatBlock::RunningBackgroundTasks>())
        return u"bgtasks %1 %2"_s.arg(b->id).arg(b->tasks.size());
    // A block of a kind not handled above becomes an empty string. It still takes its place in the
    // list, so a comparison with the expected lines notices it.
    return {};
}

// Keeps one line per block in block order, so comparing two lists also checks the number and the
// order of the blocks.
QStringList describe(const BlockList& blocks)
{
    QStringList lines;
    for (const ChatBlock& block : blocks)
        lines.append(describe(block));
    return lines;
}

// Folds the whole list in one go from an empty state. The other ways of folding are measured
// against this result.
ChatBlock::FoldState foldAll(const QList<ChatEvent>& events)
{
    return ChatBlock::foldEvents(ChatBlock::FoldState(), events);
}

AgentEvent withText(const QString& type, const QString& text)
{
    AgentEvent a = agentEvent(type);
    a.text = text;
    return a;
}

// An empty use id leaves toolUseId unset instead of storing an empty string. The row for a tool
// without a use id depends on that difference.
AgentEvent toolStart(const QString& useId, const QString& name, std::optional<JSONValue> input = std::nullopt)
{
    AgentEvent a = agentEvent(u"tool.started"_s);
    if (!useId.isEmpty())
        a.toolUseId = useId;
    a.name = name;
    a.input = std::move(input);
    return a;
}

// The use id is set in every case here, because a completion finds its tool block through it.
AgentEvent toolDone(const QString& useId, const QString& output)
{
    AgentEvent a = agentEvent(u"tool.completed"_s);
    a.toolUseId = useId;
    a.output = output;
    return a;
}

// Carries both a usage and a stop reason, so a test can tell which blocks receive the one and
// which the other.
AgentEvent turnCompleted()
{
    AgentEvent a = agentEvent(u"turn.completed"_s);
    a.usage = TokenUsage { 10, 20, {}, {}, {}, {}, {} };
    a.stopReason = u"end_turn"_s;
    return a;
}

// A tool started with this input is marked as background work by the fold; describe() shows that
// as "bg".
JSONValue backgroundInput()
{
    return JSONValue(QMap<QString, JSONValue> { { u"run_in_background"_s, JSONValue(true) } });
}

// A random but plausible stream: user messages, turns with deltas, tools,
// statuses and background work, some without turn or user ids.
QList<ChatEvent> generatedStream(quint32 seed, int count)
{
    // The generator takes its numbers from the seed alone, so a failing row can be run again with
    // the same stream.
    QRandomGenerator random(seed);
    QList<ChatEvent> events;
    int turn = 0;
    // Each pass appends exactly one event, so the result holds count events with the seqs 1 to
    // count and no gaps.
    for (qint64 seq = 1; seq <= count; ++seq) {
        // Built before the switch, so it names the turn that was current when the pass began. Case
        // 0 raises the counter and therefore builds its own id. Until the first user message the
        // events belong to t0, a turn without a message.
        const QString turnId = u"t%1"_s.arg(turn);
        // About one event in ten has no turn id and about one in three has no user id, so the
        // fold's fallbacks are exercised in the middle of a stream too.
        const std::optional<QString> maybeTurn = random.bounded(10) == 0 ? std::nullopt : std::optional(turnId);
        const std::optional<QString> maybeUser
            = random.bounded(3) == 0 ? std::nullopt : std::optional(u"user-%1"_s.arg(random.bounded(2)));
        // Draws 0 to 13. Text deltas own three of the fourteen values, so replies often grow over
        // several events, and 13 goes to the default branch.
        switch (random.bounded(14)) {
        case 0:
            ++turn;
            events.append(userMessage(seq, u"question %1"_s.arg(seq), u"t%1"_s.arg(turn), maybeUser));
            break;
        case 1:
        case 2:
        case 3:
            events.append(agent(seq, withText(u"text.delta"_s, u"w%1 "_s.arg(seq)), maybeTurn, maybeUser));
            break;
        case 4:
            events.append(agent(seq, withText(u"thinking.delta"_s, u"hm "_s), maybeTurn, maybeUser));
            break;
        case 5:
            // The deltas read "w5 " and the like, so one of the two final texts begins like a
            // streamed reply and the other does not.
            events.append(agent(seq, withText(u"text.done"_s, random.bounded(2) ? u"w"_s : u"other"_s), maybeTurn));
            break;
        case 6:
            // Only six use ids exist, so a long stream starts the same id more than once and
            // completes ids that are unknown or already done. About a third of the starts ask for
            // background work.
            events.append(agent(seq,
                toolStart(u"use-%1"_s.arg(random.bounded(6)), u"Bash"_s,
                    random.bounded(3) == 0 ? std::optional(backgroundInput()) : std::nullopt),
                maybeTurn, maybeUser));
            break;
        case 7:
            events.append(agent(seq, toolDone(u"use-%1"_s.arg(random.bounded(6)), u"ok"_s), maybeTurn));
            break;
        case 8:
            events.append(agent(seq, turnCompleted(), maybeTurn, maybeUser));
            break;
        case 9: {
            AgentEvent failed = agentEvent(u"turn.failed"_s);
            // Half of the failures bring their own error text; for the others the fold has to
            // supply one.
            if (random.bounded(2))
                failed.error = u"boom"_s;
            events.append(agent(seq, failed, maybeTurn));
            break;
        }
        case 10: {
            // The bound of the draw below must equal the number of entries here, or the index
            // leaves the array or some status is not reached.
            static const JobStatus statuses[] = { JobStatus::queued, JobStatus::assigned, JobStatus::running,
                JobStatus::completed, JobStatus::failed, JobStatus::canceled };
            events.append(jobStatus(seq, statuses[random.bounded(6)]));
            break;
        }
        case 11: {
            AgentEvent tasks = agentEvent(u"background.tasks"_s);
            // Reports a single running task. Its last value is the use id of the tool it belongs
            // to, which may or may not have been started in this stream.
            tasks.tasks = QList<BackgroundTask> { BackgroundTask {
                u"task"_s, u"running"_s, std::nullopt, u"use-%1"_s.arg(random.bounded(6)) } };
            events.append(agent(seq, tasks, maybeTurn));
            break;
        }
        case 12: {
            // No status is set, unlike in the hand-written rows, so the fold also meets a finished
            // task that does not say how it ended.
            AgentEvent done = agentEvent(u"background.task.completed"_s);
            done.toolUseId = u"use-%1"_s.arg(random.bounded(6));
            events.append(agent(seq, done, maybeTurn));
            break;
        }
        default: {
            // These three act on a waiting message, which is found by its turn. That is why the
            // event below takes the current turn in every case and not maybeTurn. The draw of 3
            // must match the number of entries.
            static const char* const kinds[]
                = { "turn.message.withdrawn", "turn.message.prioritized", "turn.message.revised" };
            events.append(
                agent(seq, withText(QString::fromLatin1(kinds[random.bounded(3)]), u"revised"_s), u"t%1"_s.arg(turn)));
            break;
        }
        }
    }
    return events;
}

// Builds a send for the fixture chat. State, creation time and user are the values the matching
// and splitting tests vary; without a user id the field stays unset.
PendingSend pending(const QString& id, const QString& text, PendingSend::State state, qint64 createdAt = 0,
    std::optional<QString> userId = std::nullopt)
{
    PendingSend send;
    send.clientRequestId = id;
    send.chatId = fixtureChat;
    send.userId = userId;
    send.text = text;
    send.createdAt = createdAt;
    send.state = state;
    return send;
}

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data runs before its namesake and
// fills a table, and the namesake then runs once per row. The class has no fields, so the tests
// share no state and their order does not matter.
class TranscriptTest : public QObject {
    Q_OBJECT

private slots:
    void reducesEventsIntoBlocks_data();
    void reducesEventsIntoBlocks();
    void incrementalFoldEqualsFullFold_data();
    void incrementalFoldEqualsFullFold();
    void refoldsWhenTheFoldedPrefixChanged();
    void provisionalEventsAreLaidOverTheKeptState();
    void undeliveredMessagesQueue_data();
    void undeliveredMessagesQueue();
    void runQueriesFollowTheLatestStatus();
    void formatsRunElapsed_data();
    void formatsRunElapsed();
    void runTexts();
    void provisionalEntriesAreRecordedOnce();
    void provisionalEntriesAreConfirmed();
    void provisionalEntriesExpire();
    void echoedSendsAreMatched();
    void pendingSendsSplitAroundTheNextRun();
    void heldRunStartFollowsTheRun();
    void newestChatPrefersTheSelection();
    void chatTranscriptNotifiesPerAspect();
    void foldsAnnounceTheRowsTheyTouched_data();
    void foldsAnnounceTheRowsTheyTouched();
    void storeMakesAndDropsOneObjectPerChat();
    void followerHearsOnlyItsChat();
};

void TranscriptTest::reducesEventsIntoBlocks_data()
{
    // The column names and types must match the QFETCH calls in the test function. "expected"
    // holds the lines describe() gives, one per block.
    QTest::addColumn<QList<ChatEvent>>("events");
    QTest::addColumn<QStringList>("expected");

    const auto user = std::optional(u"user-1"_s);
    // With no turn id the block gets one made from the seq, here unknown-1, and the missing user
    // reads "unknown". Nothing is running, so the message does not wait.
    QTest::newRow("message without turn or user is delivered at once")
        << QList<ChatEvent> { userMessage(1, u"hi"_s, std::nullopt, std::nullopt) }
        << QStringList { u"user u-1 hi by=unknown turn=unknown-1 delivered"_s };
    // A tool block's id is "tool-" plus the use id. Without a use id, "tool-5" made from seq 5
    // takes its place, which gives tool-tool-5.
    QTest::newRow("tool without use id repeats the prefix")
        << QList<ChatEvent> { agent(5, toolStart({}, u"Read"_s)) } << QStringList { u"tool tool-tool-5 Read open"_s };
    {
        AgentEvent session = agentEvent(u"session.created"_s);
        session.providerId = ProviderID { u"claude"_s };
        session.sessionId = u"s-9"_s;
        // Both events name the user, but the owner block is added once, ahead of the first block
        // of the turn. The second event finds the turn owned and adds only its text.
        QTest::newRow("first agent event with a user adds the turn's owner") << QList<ChatEvent> {
            agent(3, session, u"t1"_s, user), agent(4, withText(u"text.delta"_s, u"a"_s), u"t1"_s, user)
        } << QStringList { u"owner owner-t1 user-1"_s, u"session s-3 s-9"_s, u"assistant a-4 'a' open"_s };
        // Sets a provider but no session id, which is not enough for a session block. The second
        // event of the row has a type the fold does not know; both are passed over without an
        // error.
        AgentEvent noSession = agentEvent(u"session.created"_s);
        noSession.providerId = ProviderID { u"claude"_s };
        QTest::newRow("session without session id and unknown types add nothing")
            << QList<ChatEvent> { agent(1, noSession), agent(2, agentEvent(u"made.up"_s)) } << QStringList {};
    }
    // The deltas give "Hello". The final text "Hello world" begins with that, so it replaces the
    // text in a-1, and the block stays open because the turn has not ended.
    QTest::newRow("deltas concatenate and a matching final text keeps the block open") << QList<ChatEvent> {
        textDelta(1, u"Hel"_s), textDelta(2, u"lo"_s), agent(3, withText(u"text.done"_s, u"Hello world"_s))
    } << QStringList { u"assistant a-1 'Hello world' open"_s };
    // "Goodbye" does not continue "Hello", so the streamed text is kept and closed, and the final
    // text gets a block of its own with the id of event 2.
    QTest::newRow("a diverging final text closes the streamed block and opens another")
        << QList<ChatEvent> { textDelta(1, u"Hello"_s), agent(2, withText(u"text.done"_s, u"Goodbye"_s)) }
        << QStringList { u"assistant a-1 'Hello' done"_s, u"assistant a-2 'Goodbye' open"_s };
    // An absent final text is not treated as a diverging one: a-1 is kept and emptied, and no
    // second block appears.
    QTest::newRow("a final text without text empties the open block") << QList<ChatEvent> { textDelta(1, u"Hello"_s),
        agent(2, agentEvent(u"text.done"_s)) } << QStringList { u"assistant a-1 '' open"_s };
    // Event 3 returns to t1 but does not extend a-1, since the reply of t2 stands between them.
    // Appending to a-1 would show "c" above "b". The earlier blocks stay open because neither turn
    // has ended.
    QTest::newRow("interleaved turns open a block at every switch") << QList<ChatEvent> {
        textDelta(1, u"a"_s, u"t1"_s), textDelta(2, u"b"_s, u"t2"_s), textDelta(3, u"c"_s, u"t1"_s)
    } << QStringList { u"assistant a-1 'a' open"_s, u"assistant a-2 'b' open"_s, u"assistant a-3 'c' open"_s };
    // The tool start closes a-1, so the delta at seq 3 opens a-3. The end of the turn writes its
    // stop reason into both blocks but its usage only into the last, so one turn's tokens are not
    // shown twice. The tool stays open, as no completion came for it.
    QTest::newRow("deltas split by a tool: both close, only the later gets the usage")
        << QList<ChatEvent> { textDelta(1, u"a"_s), agent(2, toolStart(u"u1"_s, u"Bash"_s)), textDelta(3, u"b"_s),
               agent(4, turnCompleted()) }
        << QStringList { u"assistant a-1 'a' done stop=end_turn"_s, u"tool tool-u1 Bash open"_s,
               u"assistant a-3 'b' done usage stop=end_turn"_s };
    // Two deltas that both lack a turn id count as the same turn, so they join into "ab" instead
    // of opening two blocks.
    QTest::newRow("deltas without a turn share one turn") << QList<ChatEvent> { textDelta(1, u"a"_s, std::nullopt),
        textDelta(2, u"b"_s, std::nullopt) } << QStringList { u"assistant a-1 'ab' open"_s };
    {
        AgentEvent sub = withText(u"text.done"_s, u"found it"_s);
        // The parent use id is what marks the text as a sub-agent's. The same event without it
        // would be taken as the final text of the open reply a-1.
        sub.parentToolUseId = u"u1"_s;
        QTest::newRow("a sub-agent's final text leaves the open reply alone")
            << QList<ChatEvent> { textDelta(1, u"a"_s), agent(2, sub) }
            << QStringList { u"assistant a-1 'a' open"_s, u"subagent sa-2 u1 'found it'"_s };
    }
    // The first completion wins: "second" arrives when the tool is already done and does not
    // replace "first". The use id "nope" matches no tool, and no block is made for it.
    QTest::newRow("tool completion for an unknown or finished use id changes nothing")
        << QList<ChatEvent> { agent(1, toolStart(u"u1"_s, u"Bash"_s)), agent(2, toolDone(u"u1"_s, u"first"_s)),
               agent(3, toolDone(u"u1"_s, u"second"_s)), agent(4, toolDone(u"nope"_s, u"x"_s)) }
        << QStringList { u"tool tool-u1 Bash done out=first"_s };
    // For background work tool.completed only says that the command was started, hence the output
    // "started". The tool is settled later, by the end of the turn, because no report lists it as
    // still running.
    QTest::newRow("a background tool settles at the turn's end")
        << QList<ChatEvent> { agent(1, toolStart(u"u1"_s, u"Bash"_s, backgroundInput())),
               agent(2, toolDone(u"u1"_s, u"started"_s)), agent(3, turnCompleted()) }
        << QStringList { u"tool tool-u1 Bash done out=started bg settled"_s };
    {
        AgentEvent tasks = agentEvent(u"background.tasks"_s);
        // The last value ties the task to tool u1; the fold uses it to find the tool block that
        // the report is about.
        tasks.tasks = QList<BackgroundTask> { BackgroundTask { u"b1"_s, u"watch"_s, std::nullopt, u"u1"_s } };
        AgentEvent finished = agentEvent(u"background.task.completed"_s);
        finished.toolUseId = u"u1"_s;
        finished.status = u"failed"_s;
        // The turn ends here just as in the row before, but the report at seq 2 names u1 as
        // running, so the tool does not become settled.
        QTest::newRow("a tool still reported running stays live until its task completes") << QList<ChatEvent> {
            agent(1, toolStart(u"u1"_s, u"Bash"_s, backgroundInput())), agent(2, tasks), agent(3, turnCompleted())
        } << QStringList { u"tool tool-u1 Bash open bg"_s, u"bgtasks bgs-2 1"_s };
        // This tool is started without the background input and still ends up marked "bg", because
        // the task events name it. It is settled but open, as no tool.completed came. The finished
        // event sets no task id, so the expected one, task-3, is made from the seq.
        QTest::newRow("a completed background task settles its tool")
            << QList<ChatEvent> { agent(1, toolStart(u"u1"_s, u"Bash"_s)), agent(2, tasks), agent(3, finished) }
            << QStringList { u"tool tool-u1 Bash open bg settled"_s, u"bgtasks bgs-2 1"_s,
                   u"bgtask bg-3 task-3 failed"_s };
    }
    // There is no reply to write the failure into, so it becomes a log block, and without an error
    // text the fold uses its own sentence.
    QTest::newRow("a failed turn without a reply adds an error log")
        << QList<ChatEvent> { agent(1, agentEvent(u"turn.failed"_s)) }
        << QStringList { u"log log-1 error The agent run failed."_s };
    {
        AgentEvent failed = agentEvent(u"turn.failed"_s);
        failed.error = u"quota"_s;
        // The first failure closes a-1 and is stored there. The second belongs to t2, which has no
        // reply, yet it adds no log because a failure is already on show.
        QTest::newRow("a failure inside a reply is written into it, and later failures add no log")
            << QList<ChatEvent> { textDelta(1, u"a"_s), agent(2, failed), agent(3, failed, u"t2"_s) }
            << QStringList { u"assistant a-1 'a' done failed=quota"_s };
    }
    // Queued, assigned and running share one block that ends with the id of the latest, j-3.
    // Completed gets a block of its own but takes over the start of the stretch, so started=1 and
    // updated=4 span the whole run.
    QTest::newRow("statuses of one stretch replace each other and keep its start")
        << QList<ChatEvent> { jobStatus(1, JobStatus::queued), jobStatus(2, JobStatus::assigned),
               jobStatus(3, JobStatus::running), jobStatus(4, JobStatus::completed) }
        << QStringList { u"status j-3 running started=1 updated=3"_s, u"status j-4 completed started=1 updated=4"_s };
    // The reply between the two statuses ends the stretch. The second status neither replaces the
    // first nor inherits its start, though both say running: it counts from 3, not from 1.
    QTest::newRow("a status after a reply starts a new stretch")
        << QList<ChatEvent> { jobStatus(1, JobStatus::running), textDelta(2, u"a"_s), jobStatus(3, JobStatus::running) }
        << QStringList { u"status j-1 running started=1 updated=1"_s, u"assistant a-2 'a' open"_s,
               u"status j-3 running started=3 updated=3"_s };
    // The message arrives during a run, so it is marked queued. The first delta of its own turn t2
    // delivers it. The queued mark stays afterwards as a record of how it arrived.
    QTest::newRow("a message queued behind a run is delivered by its turn's first agent event")
        << QList<ChatEvent> { jobStatus(1, JobStatus::running), userMessage(2, u"next"_s, u"t2"_s),
               textDelta(3, u"ok"_s, u"t2"_s) }
        << QStringList { u"status j-1 running started=1 updated=1"_s,
               u"user u-2 next by=user-1 turn=t2 delivered queued"_s, u"assistant a-3 'ok' open"_s };
    // The agent's first event for t2 shows that the message was taken up after all, so it clears
    // the withdrawn mark that event 3 had set.
    QTest::newRow("withdrawn, then taken up: delivered and no longer withdrawn")
        << QList<ChatEvent> { jobStatus(1, JobStatus::running), userMessage(2, u"next"_s, u"t2"_s),
               agent(3, agentEvent(u"turn.message.withdrawn"_s), u"t2"_s), textDelta(4, u"ok"_s, u"t2"_s) }
        << QStringList { u"status j-1 running started=1 updated=1"_s,
               u"user u-2 next by=user-1 turn=t2 delivered queued"_s, u"assistant a-4 'ok' open"_s };
    // Here no agent event of t2 arrives, so the end of the run delivers the message and the
    // withdrawn mark survives. The message also ended the stretch of event 1, which is why the
    // canceled status starts at 4.
    QTest::newRow("withdrawn, then the run ends: delivered and still withdrawn")
        << QList<ChatEvent> { jobStatus(1, JobStatus::running), userMessage(2, u"next"_s, u"t2"_s),
               agent(3, agentEvent(u"turn.message.withdrawn"_s), u"t2"_s), jobStatus(4, JobStatus::canceled) }
        << QStringList { u"status j-1 running started=1 updated=1"_s,
               u"user u-2 next by=user-1 turn=t2 delivered queued withdrawn"_s,
               u"status j-4 canceled started=4 updated=4"_s };
    // Both changes carry turn t2 but do not count as the turn starting, so the message goes on
    // waiting. "draft" becomes "final", and prio=4 is the seq of the event that prioritized it.
    QTest::newRow("revised and prioritized messages while waiting")
        << QList<ChatEvent> { jobStatus(1, JobStatus::running), userMessage(2, u"draft"_s, u"t2"_s),
               agent(3, withText(u"turn.message.revised"_s, u"final"_s), u"t2"_s),
               agent(4, agentEvent(u"turn.message.prioritized"_s), u"t2"_s) }
        << QStringList { u"status j-1 running started=1 updated=1"_s,
               u"user u-2 final by=user-1 turn=t2 waiting queued prio=4"_s };
}

void TranscriptTest::reducesEventsIntoBlocks()
{
    QFETCH(QList<ChatEvent>, events);
    QFETCH(QStringList, expected);
    QCOMPARE(describe(foldAll(events).blocks), expected);
}

void TranscriptTest::incrementalFoldEqualsFullFold_data()
{
    QTest::addColumn<quint32>("seed");
    // Each seed is a row of its own, so a failure names the stream that caused it, for instance
    // "stream 7".
    for (quint32 seed = 1; seed <= 24; ++seed)
        QTest::addRow("stream %u", seed) << seed;
}

void TranscriptTest::incrementalFoldEqualsFullFold()
{
    QFETCH(quint32, seed);
    const QList<ChatEvent> events = generatedStream(seed, 400);
    // The reference result: all 400 events reduced in one call.
    const ChatBlock::FoldState full = foldAll(events);

    // The cuts come from a second generator, also derived from the seed, so a row repeats the same
    // cuts without disturbing the draws that made the stream.
    QRandomGenerator random(seed * 7919);
    ChatBlock::FoldState incremental;
    qsizetype delivered = 0;
    while (delivered < events.size()) {
        // Adds 1 to 12 events per step, so the loop always moves on, and the last step is cut at
        // the end of the list: 395 plus 12 gives 400.
        delivered = std::min<qsizetype>(events.size(), delivered + 1 + random.bounded(12));
        // Each call gets the list from its first event on, not just the new part, because
        // foldEvents compares it with what the state has already folded. Passing only the new
        // events would look like a changed prefix and start the fold over. The state is moved in
        // and assigned again at once, so the moved-from value is not read.
        incremental = ChatBlock::foldEvents(std::move(incremental), events.mid(0, delivered));
    }
    // The three checks go from readable to strict: the described lines show where a difference
    // lies, the blocks cover fields that describe() leaves out, and the whole state covers the
    // bookkeeping the next fold relies on.
    QCOMPARE(describe(incremental.blocks), describe(full.blocks));
    QVERIFY(incremental.blocks == full.blocks);
    QVERIFY(incremental == full);
}

void TranscriptTest::refoldsWhenTheFoldedPrefixChanged()
{
    QList<ChatEvent> events { textDelta(1, u"a"_s), textDelta(2, u"b"_s) };
    // Kept constant, because each case below continues from this same state of two folded events.
    const ChatBlock::FoldState first = foldAll(events);
    QCOMPARE(first.processedCount, 2);

    // The same list again: the very same state, nothing reduced.
    const ChatBlock::FoldState again = ChatBlock::foldEvents(first, events);
    QVERIFY(again == first);
    // Equality alone would also hold after a full refold. Shared content shows that the block was
    // carried over and not built again.
    QVERIFY(again.blocks.at(0).sharesContentWith(first.blocks.at(0)));

    // The last folded event replaced under the same seq: refolded from empty.
    events[1] = textDelta(2, u"X"_s);
    // The count and the seqs are unchanged, so only the content of the last event reveals the
    // difference. The result is 'aX'; continuing from the old state would have kept 'ab'.
    const ChatBlock::FoldState replaced = ChatBlock::foldEvents(first, events);
    QCOMPARE(describe(replaced.blocks), QStringList { u"assistant a-1 'aX' open"_s });

    // A shorter list (older events dropped): refolded from empty.
    const ChatBlock::FoldState shorter = ChatBlock::foldEvents(first, { textDelta(2, u"b"_s) });
    // The list is now shorter than the two events already folded. The block takes the id a-2 from
    // the delta that is now first, and the processed count goes back to 1.
    QCOMPARE(describe(shorter.blocks), QStringList { u"assistant a-2 'b' open"_s });
    QCOMPARE(shorter.processedCount, 1);
}

void TranscriptTest::provisionalEventsAreLaidOverTheKeptState()
{
    // Nothing confirmed: synthetic seqs 1..3 and identifiers from the event ids.
    const QList<ProvisionalChatEvent> provisional { provisionalOf(userMessage(0, u"hi"_s, u"t9"_s), u"local-a"_s),
        provisionalOf(agent(0, toolStart(u"u7"_s, u"Read"_s), u"t9"_s, u"user-1"_s), u"local-b"_s),
        provisionalOf(textDelta(0, u"yo"_s, u"t9"_s), u"local-c"_s) };
    const ChatBlock::FoldState empty;
    // The message and the reply take "p-" plus the event id where a confirmed block would use its
    // seq. Owner and tool ids come from the turn and the use id, so those two look the same before
    // and after confirmation.
    const ChatBlock::FoldState shown = ChatBlock::foldProvisionalEvents(empty, provisional);
    QCOMPARE(describe(shown.blocks),
        (QStringList { u"user p-local-a hi by=user-1 turn=t9 delivered"_s, u"owner owner-t9 user-1"_s,
            u"tool tool-u7 Read open"_s, u"assistant p-local-c 'yo' open"_s }));
    QVERIFY(shown.provisionalEventIds.isEmpty());
    // The state passed in is left as it was, so a later fold of confirmed events can continue from
    // it.
    QCOMPARE(empty.processedCount, 0);

    // A provisional delta extends the confirmed open reply, which keeps its id.
    const ChatBlock::FoldState kept = foldAll({ textDelta(1, u"con"_s) });
    const ChatBlock::FoldState overlay
        = ChatBlock::foldProvisionalEvents(kept, { provisionalOf(textDelta(0, u"firmed"_s), u"local-d"_s) });
    QCOMPARE(describe(overlay.blocks), QStringList { u"assistant a-1 'confirmed' open"_s });
    // The kept state still reads 'con'. Provisional text lives only in the returned state, so
    // dropping the overlay needs no undo.
    QCOMPARE(describe(kept.blocks), QStringList { u"assistant a-1 'con' open"_s });
}

void TranscriptTest::undeliveredMessagesQueue_data()
{
    QTest::addColumn<QList<ChatEvent>>("events");
    QTest::addColumn<QStringList>("expectedIds");

    // The first message is answered by event 3. The other two arrive while the run is going, so
    // they are queued and should be the only ones returned.
    const QList<ChatEvent> base { userMessage(1, u"first"_s, u"t1"_s), jobStatus(2, JobStatus::running),
        textDelta(3, u"answer"_s, u"t1"_s), userMessage(4, u"second"_s, u"t2"_s), userMessage(5, u"third"_s, u"t3"_s) };
    QTest::newRow("two queued messages, oldest first") << base << QStringList { u"u-4"_s, u"u-5"_s };
    // Event 6 prioritizes t3, so u-5 moves ahead of the older u-4.
    QTest::newRow("the prioritized one comes first")
        << base + QList<ChatEvent> { agent(6, agentEvent(u"turn.message.prioritized"_s), u"t3"_s) }
        << QStringList { u"u-5"_s, u"u-4"_s };
    // The order follows the seq of the prioritizing event, highest first: t2 has 7 and t3 has 6,
    // so u-4 leads.
    QTest::newRow("the one prioritized last comes first") << base
            + QList<ChatEvent> { agent(6, agentEvent(u"turn.message.prioritized"_s), u"t3"_s),
                  agent(7, agentEvent(u"turn.message.prioritized"_s), u"t2"_s) }
                                                          << QStringList { u"u-4"_s, u"u-5"_s };
    // The withdrawn u-5 is left out, and it does not keep u-4 from being found.
    QTest::newRow("a withdrawn message is left out and the walk goes on")
        << base + QList<ChatEvent> { agent(6, agentEvent(u"turn.message.withdrawn"_s), u"t3"_s) }
        << QStringList { u"u-4"_s };
    // The message at seq 4 arrives after the run has completed, so it has no queued mark, and the
    // expected list is empty.
    QTest::newRow("a message waiting but not queued stops the walk")
        << QList<ChatEvent> { jobStatus(1, JobStatus::running), userMessage(2, u"queued"_s, u"t2"_s),
               jobStatus(3, JobStatus::completed), userMessage(4, u"not queued"_s, u"t4"_s) }
        << QStringList {};
}

void TranscriptTest::undeliveredMessagesQueue()
{
    QFETCH(QList<ChatEvent>, events);
    QFETCH(QStringList, expectedIds);
    QStringList ids;
    for (const ChatBlock& block : ChatBlock::undeliveredMessages(foldAll(events).blocks))
        ids.append(block.id());
    QCOMPARE(ids, expectedIds);
}

void TranscriptTest::runQueriesFollowTheLatestStatus()
{
    AgentEvent tasks = agentEvent(u"background.tasks"_s);
    // This task names no tool, so it is counted through the report alone.
    tasks.tasks = QList<BackgroundTask> { BackgroundTask { u"b1"_s, u"watch"_s, std::nullopt, std::nullopt } };
    QList<ChatEvent> events { jobStatus(1, JobStatus::running), agent(2, tasks) };
    BlockList blocks = foldAll(events).blocks;
    QCOMPARE(ChatBlock::waitingBackgroundTasks(blocks).size(), 1);
    // The run starts at the time of event 1 and has no end while its latest status is running.
    QCOMPARE(ChatBlock::activeRunTiming(blocks), (RunTiming { 1'700'000'001'000, std::nullopt }));

    // A failed status ends the run: its own time becomes the end, and the reported task is no
    // longer waited on, although no event said that it finished.
    events.append(jobStatus(3, JobStatus::failed));
    blocks = foldAll(events).blocks;
    QVERIFY(ChatBlock::waitingBackgroundTasks(blocks).isEmpty());
    // The background report between them does not end the stretch: the run's start is kept.
    QCOMPARE(ChatBlock::activeRunTiming(blocks), (RunTiming { 1'700'000'001'000, 1'700'000'003'000 }));
    // Without any status block there is no run to time, which is a missing value and not a timing
    // of zero.
    QCOMPARE(ChatBlock::activeRunTiming(foldAll({ textDelta(1, u"a"_s) }).blocks), std::nullopt);
}

void TranscriptTest::formatsRunElapsed_data()
{
    QTest::addColumn<qint64>("milliseconds");
    QTest::addColumn<bool>("tenths");
    QTest::addColumn<QString>("expected");
    // The casts are needed: row data must have exactly the type of its column, and a plain literal
    // would be an int. A negative time is shown as zero.
    QTest::newRow("negative") << qint64(-5) << false << u"0s"_s;
    QTest::newRow("negative with tenths") << qint64(-5) << true << u"0.0s"_s;
    // Without tenths the rest is dropped, not rounded: 59.999 s stays 59.
    QTest::newRow("seconds are cut") << qint64(59'999) << false << u"59s"_s;
    // 59.96 s rounds to 60.0. The minutes are split off before the rounding, so the text says
    // 60.0s and not 1m 0.0s.
    QTest::newRow("tenths are rounded without adding a minute") << qint64(59'960) << true << u"60.0s"_s;
    QTest::newRow("minutes") << qint64(65'000) << false << u"1m 5s"_s;
    // 65'500 ms is one minute and 5'500 ms, and the rest is printed with one decimal.
    QTest::newRow("minutes with tenths") << qint64(65'500) << true << u"1m 5.5s"_s;
    // 3'605'000 ms is 3'600'000 plus 5'000. The zero minutes are still printed once there are
    // hours.
    QTest::newRow("hours") << qint64(3'605'000) << false << u"1h 0m 5s"_s;
    // From an hour on the seconds are whole numbers even when tenths are asked for, hence 5s and
    // not 5.0s.
    QTest::newRow("hours ignore tenths") << qint64(3'605'000) << true << u"1h 0m 5s"_s;
}

void TranscriptTest::formatsRunElapsed()
{
    QFETCH(qint64, milliseconds);
    QFETCH(bool, tenths);
    QFETCH(QString, expected);
    QCOMPARE(formatRunElapsed(milliseconds, tenths), expected);
}

void TranscriptTest::runTexts()
{
    // Only exactly one task takes the singular; zero uses the plural like two.
    QCOMPARE(waitingOnBackgroundText(1), u"Waiting on 1 background task"_s);
    QCOMPARE(waitingOnBackgroundText(0), u"Waiting on 0 background tasks"_s);
    QCOMPARE(waitingOnBackgroundText(2), u"Waiting on 2 background tasks"_s);
    QList<BackgroundTask> tasks;
    for (int i = 1; i <= 5; ++i)
        tasks.append(BackgroundTask { u"b%1"_s.arg(i), u"d%1"_s.arg(i), std::nullopt, std::nullopt });
    // Three descriptions are shown and the rest is counted: five tasks leave 5 - 3 = 2.
    QCOMPARE(backgroundTaskPreview(tasks), (BackgroundTaskPreview { { u"d1"_s, u"d2"_s, u"d3"_s }, u"and 2 more"_s }));
    // Exactly three tasks fit, so there is no overflow text at all, rather than "and 0 more".
    QCOMPARE(backgroundTaskPreview(tasks.mid(0, 3)).overflow, std::nullopt);
    QCOMPARE(backgroundTaskStatusText(u"completed"_s), u"Background task finished"_s);
    QCOMPARE(backgroundTaskStatusText(u"failed"_s), u"Background task failed"_s);
}

void TranscriptTest::provisionalEntriesAreRecordedOnce()
{
    ProvisionalTranscript transcript;
    const ProvisionalChatEvent a = provisionalOf(textDelta(0, u"a"_s), u"e-a"_s);
    const ProvisionalChatEvent b = provisionalOf(textDelta(0, u"b"_s), u"e-b"_s);

    // One push that repeats an event id records it once.
    QVERIFY(transcript.record(fixtureChat, { a, b, a }, 1000));
    QCOMPARE(transcript.events(fixtureChat), (QList<ProvisionalChatEvent> { a, b }));
    // The same push again adds nothing.
    QVERIFY(!transcript.record(fixtureChat, { a, b }, 2000));

    // Other chats' events, unflagged events and confirmed ids are refused.
    ProvisionalChatEvent foreign = a;
    // Both variants get event ids of their own. With the id of a they would be refused as repeats,
    // and the chat and flag checks would go untested.
    foreign.chatId = u"other"_s;
    foreign.eventId = u"e-f"_s;
    ProvisionalChatEvent unflagged = a;
    unflagged.eventId = u"e-u"_s;
    unflagged.provisional = false;
    QVERIFY(!transcript.record(fixtureChat, { foreign, unflagged }, 3000));
    ChatEvent confirmed = textDelta(9, u"c"_s);
    confirmed.eventId = u"e-c"_s;
    // Nothing provisional with this id exists yet, but the id is remembered. A provisional copy
    // that arrives late is then refused; otherwise the text would appear a second time.
    transcript.confirm(fixtureChat, { confirmed });
    QVERIFY(!transcript.record(fixtureChat, { provisionalOf(textDelta(0, u"c"_s), u"e-c"_s) }, 4000));
}

void TranscriptTest::provisionalEntriesAreConfirmed()
{
    ProvisionalTranscript transcript;
    // One job event is recorded under two event ids, so the end of the job has more than one entry
    // to remove.
    ChatEvent jobEvent = textDelta(0, u"a"_s);
    jobEvent.jobId = u"J"_s;
    QVERIFY(transcript.record(fixtureChat,
        { provisionalOf(userMessage(0, u"local text"_s), u"m-1"_s), provisionalOf(jobEvent, u"j-1"_s),
            provisionalOf(jobEvent, u"j-2"_s) },
        0));

    // The service's message with the same event id confirms it, whatever its text.
    ChatEvent echo = userMessage(1, u"service text"_s);
    // Only the event id agrees, the texts differ on purpose. The match removes the message and
    // leaves the two job entries.
    echo.eventId = u"m-1"_s;
    QVERIFY(transcript.confirm(fixtureChat, { echo }));
    QCOMPARE(transcript.events(fixtureChat).size(), 2);

    // A running status of the job removes nothing; a finished one (without event ids) removes its entries.
    ChatEvent running = jobStatus(2, JobStatus::running, u"J"_s);
    // Without an event id the status can act only through its job id, which is the path tested
    // here.
    running.eventId.reset();
    QVERIFY(!transcript.confirm(fixtureChat, { running }));
    ChatEvent failed = jobStatus(3, JobStatus::failed, u"J"_s);
    failed.eventId.reset();
    // Taken before the failed status is confirmed, to check that an event without an id adds
    // nothing to the remembered ids.
    const QSet<QString> before = transcript.confirmedIds().value(fixtureChat);
    QVERIFY(transcript.confirm(fixtureChat, { failed }));
    // When the last entry goes, the chat's key goes too, so callers do not meet a chat with an
    // empty list.
    QVERIFY(!transcript.entriesByChat().contains(fixtureChat));
    QCOMPARE(transcript.confirmedIds().value(fixtureChat), before);

    // Past 512 ids the set restarts from the batch.
    QList<ChatEvent> many;
    // The set already holds m-1, so 512 more ids would make 513. That is over the limit, and the
    // set is rebuilt from this batch alone, which leaves 512.
    for (int i = 0; i < 512; ++i)
        many.append(textDelta(10 + i, u"x"_s));
    transcript.confirm(fixtureChat, many);
    QCOMPARE(transcript.confirmedIds().value(fixtureChat).size(), 512);
    // One more id would again make 513, so only this batch survives. Older ids are forgotten at
    // that point, which keeps the set bounded.
    const QList<ChatEvent> next { textDelta(1000, u"y"_s) };
    transcript.confirm(fixtureChat, next);
    QCOMPARE(transcript.confirmedIds().value(fixtureChat), QSet<QString> { u"ev-1000"_s });
}

void TranscriptTest::provisionalEntriesExpire()
{
    ProvisionalTranscript transcript;
    // With nothing recorded there is no expiry to wait for.
    QCOMPARE(transcript.nextExpiry(60), std::nullopt);
    transcript.record(fixtureChat, { provisionalOf(textDelta(0, u"a"_s), u"old"_s) }, 0);
    transcript.record(fixtureChat, { provisionalOf(textDelta(0, u"b"_s), u"new"_s) }, 20'000);
    // Record times are in milliseconds and the lifetime is in seconds. The oldest entry decides: 0
    // + 60 * 1000 = 60'000.
    QCOMPARE(transcript.nextExpiry(60), std::optional<qint64>(60'000));

    QVERIFY(transcript.expire(59'900, 60).isEmpty());
    // The limit is inclusive: an entry is kept at 59'900 and goes at exactly 60'000. The result
    // names the chats that lost entries. The newer entry lasts until 20'000 + 60'000 = 80'000.
    QCOMPARE(transcript.expire(60'000, 60), QSet<QString> { fixtureChat });
    QCOMPARE(transcript.events(fixtureChat).size(), 1);
    transcript.expire(80'000, 60);
    QVERIFY(!transcript.entriesByChat().contains(fixtureChat));
}

void TranscriptTest::echoedSendsAreMatched()
{
    ChatEvent named = userMessage(1, u"x"_s);
    // The payload names the request it answers. That id is reported even though the list of sends
    // is empty, so no comparison of texts is involved.
    named.payload = ChatEvent::Payload::UserMessage { u"x"_s, {}, u"req-unknown"_s };
    QCOMPARE(collectEchoedRequestIds({ named }, {}), QSet<QString> { u"req-unknown"_s });

    // r1 and r2 differ only in their id, and r3 has the same text from another user.
    const QList<PendingSend> sends { pending(u"r1"_s, u"same"_s, PendingSend::State::sent(), 0, u"user-1"_s),
        pending(u"r2"_s, u"same"_s, PendingSend::State::sent(), 0, u"user-1"_s),
        pending(u"r3"_s, u"same"_s, PendingSend::State::sent(), 0, u"user-2"_s) };
    // Without a request id the match goes by text and user. One message accounts for one send, the
    // first that fits, so r2 stays pending.
    QCOMPARE(collectEchoedRequestIds({ userMessage(1, u"same"_s) }, sends), QSet<QString> { u"r1"_s });
    // Two equal messages account for two sends. r3 is not among them because the messages come
    // from user-1.
    QCOMPARE(collectEchoedRequestIds({ userMessage(1, u"same"_s), userMessage(2, u"same"_s) }, sends),
        (QSet<QString> { u"r1"_s, u"r2"_s }));
    // Texts must agree exactly: one trailing space is enough to prevent a match.
    QCOMPARE(collectEchoedRequestIds({ userMessage(1, u"same "_s) }, sends), QSet<QString> {});
    // An agent's text does not count as an echo, even when it reads the same.
    QCOMPARE(collectEchoedRequestIds({ textDelta(1, u"same"_s) }, sends), QSet<QString> {});
}

void TranscriptTest::pendingSendsSplitAroundTheNextRun()
{
    const QList<PendingSend> sends { pending(u"a"_s, u"1"_s, PendingSend::State::failed(u"no"_s), 10),
        pending(u"b"_s, u"2"_s, PendingSend::State::sending(), 20),
        pending(u"c"_s, u"3"_s, PendingSend::State::sent(), 30) };
    // With nothing running, the failed send and the first live one are shown, and the one after it
    // is queued. The press time is 20, from the live send; the failed one at 10 started nothing.
    PendingSendSplit idle = splitPendingSends(sends, false);
    QCOMPARE(idle.shown, sends.mid(0, 2));
    QCOMPARE(idle.queued, sends.mid(2));
    QCOMPARE(idle.pressedAt, std::optional<qint64>(20));

    // During a run every send waits in the queue, even the failed one, and there is no press that
    // a new run could be timed from.
    PendingSendSplit busy = splitPendingSends(sends, true);
    QVERIFY(busy.shown.isEmpty());
    QCOMPARE(busy.queued, sends);
    QCOMPARE(busy.pressedAt, std::nullopt);

    // A failed send alone is shown but gives no press time, as no run will follow from it.
    PendingSendSplit failedOnly = splitPendingSends(sends.mid(0, 1), false);
    QCOMPARE(failedOnly.shown.size(), 1);
    QCOMPARE(failedOnly.pressedAt, std::nullopt);
}

void TranscriptTest::heldRunStartFollowsTheRun()
{
    HeldRunStart held;
    held.update(std::nullopt, 500); // idle, a send pressed at 500
    QCOMPARE(held, (HeldRunStart { std::nullopt, 500 }));
    held.update(900, std::nullopt); // the run it started
    // The press at 500 is kept although the update passes none, because this is the first run
    // after the idle state.
    QCOMPARE(held, (HeldRunStart { 900, 500 }));
    // The timer counts from the press, not from the run's start, so a clock already shown to the
    // user does not jump back by 400 ms.
    QCOMPARE(held.timerStart(900), 500);
    // A different start means a run that the held press did not cause. The press is dropped, and
    // the timer uses the run's own start.
    held.update(1200, std::nullopt); // another run
    QCOMPARE(held, (HeldRunStart { 1200, std::nullopt }));
    QCOMPARE(held.timerStart(1200), 1200);
}

void TranscriptTest::newestChatPrefersTheSelection()
{
    // a and b share the creation time 5, while c is older with 1.
    Chat a;
    a.id = u"a"_s;
    a.createdAt = 5;
    Chat b = a;
    b.id = u"b"_s;
    Chat c = a;
    c.id = u"c"_s;
    c.createdAt = 1;
    QCOMPARE(newestChat(std::nullopt, {}), std::nullopt);
    // a and b tie for newest, and a, which comes before b in the list, is expected.
    QCOMPARE(newestChat(std::nullopt, { c, a, b })->id, u"a"_s);
    // The selected chat is returned though it is older than both and not in the list at all.
    QCOMPARE(newestChat(c, { a, b })->id, u"c"_s);
}

namespace {

// Records a chat transcript's signals in the order they came, one line each.
struct TranscriptSignals {
    // All signals go into one list, so a test can check their order across kinds. The numbers
    // differ in meaning: inserted and removed give the first row and a count, changed gives the
    // first and the last row. "changed 3 3" and "inserted 3 1" each concern one row.
    QStringList lines;
    // The lambdas capture this and have no receiver object, so the connections last as long as the
    // transcript. The recorder must not be copied or moved, and must be alive whenever the
    // transcript emits.
    explicit TranscriptSignals(ChatTranscript& transcript)
    {
        QObject::connect(&transcript, &ChatTranscript::rowsInserted,
            [this](qsizetype first, qsizetype count) { lines << u"inserted %1 %2"_s.arg(first).arg(count); });
        QObject::connect(&transcript, &ChatTranscript::rowsChanged,
            [this](qsizetype first, qsizetype last) { lines << u"changed %1 %2"_s.arg(first).arg(last); });
        QObject::connect(&transcript, &ChatTranscript::rowsRemoved,
            [this](qsizetype first, qsizetype count) { lines << u"removed %1 %2"_s.arg(first).arg(count); });
        QObject::connect(&transcript, &ChatTranscript::reset, [this] { lines << u"reset"_s; });
        QObject::connect(&transcript, &ChatTranscript::pendingSendsChanged, [this] { lines << u"sends"_s; });
        QObject::connect(&transcript, &ChatTranscript::olderHistoryChanged, [this] { lines << u"older"_s; });
    }
};

// Leaves out the turn id, so the deltas these tests add do not belong to the message's turn.
ChatEvent plainUserMessage(qint64 seq, const QString& text)
{
    return userMessage(seq, text, std::nullopt);
}

} // namespace

void TranscriptTest::chatTranscriptNotifiesPerAspect()
{
    ChatTranscript transcript(fixtureChat);
    TranscriptSignals heard(transcript);
    const BlockList blocks = foldAll({ textDelta(1, u"a"_s) }).blocks;

    // The transcript held no blocks before, so the first publication is a reset and not an
    // insertion.
    transcript.publishBlocks(blocks);
    QCOMPARE(heard.lines, QStringList { u"reset"_s });
    QVERIFY(transcript.holdsBlocks());
    // A separate fold gives equal blocks in new objects, so the silence comes from comparing
    // content.
    transcript.publishBlocks(foldAll({ textDelta(1, u"a"_s) }).blocks); // equal blocks
    QCOMPARE(heard.lines.size(), 1);
    // The block keeps its id a-1 and only its text differs, so just row 0 is announced.
    transcript.publishBlocks(foldAll({ textDelta(1, u"b"_s) }).blocks);
    QCOMPARE(heard.lines, (QStringList { u"reset"_s, u"changed 0 0"_s }));

    // Pending sends and the pager announce themselves alone, and only when they change.
    PendingSend send;
    send.clientRequestId = u"req-1"_s;
    send.chatId = fixtureChat;
    transcript.setPendingSends({ send });
    transcript.setPendingSends({ send });
    transcript.setOlderHistory(OlderHistoryState::of(OlderHistoryState::Kind::available));
    transcript.setOlderHistory(OlderHistoryState::of(OlderHistoryState::Kind::available));
    QCOMPARE(heard.lines, (QStringList { u"reset"_s, u"changed 0 0"_s, u"sends"_s, u"older"_s }));

    // Holding no blocks any more is a reset; holding none already says nothing.
    transcript.clearBlocks();
    transcript.clearBlocks();
    // Four lines were heard before, and the two calls together add one.
    QCOMPARE(heard.lines.size(), 5);
    QCOMPARE(heard.lines.last(), u"reset"_s);
    QVERIFY(!transcript.holdsBlocks());
    QVERIFY(transcript.blocks().isEmpty());
}

void TranscriptTest::foldsAnnounceTheRowsTheyTouched_data()
{
    // Each row gives the blocks published first, the blocks published second and the signals
    // expected from the second publication alone.
    QTest::addColumn<BlockList>("before");
    QTest::addColumn<BlockList>("after");
    QTest::addColumn<QStringList>("expected");

    // A user message, the reply of its turn, then another message: three rows.
    const QList<ChatEvent> opening
        = { plainUserMessage(1, u"first"_s), textDelta(2, u"Hel"_s), plainUserMessage(3, u"second"_s) };
    const ChatBlock::FoldState held = ChatBlock::foldEvents({}, opening);

    QList<ChatEvent> appended = opening;
    // The opening fills rows 0 to 2, so the new message is row 3.
    appended << plainUserMessage(4, u"third"_s);
    QTest::newRow("an appended event adds its row")
        << held.blocks << ChatBlock::foldEvents(held, appended).blocks << QStringList { u"inserted 3 1"_s };

    QList<ChatEvent> streamed = opening;
    // The delta belongs to t2, so it opens row 3 instead of extending the reply in row 1. The row
    // published as "before" already includes it, which leaves only its growth to announce.
    streamed << textDelta(4, u"lo"_s, u"t2"_s);
    const ChatBlock::FoldState live = ChatBlock::foldEvents(held, streamed);
    QList<ChatEvent> grown = streamed;
    grown << textDelta(5, u" there"_s, u"t2"_s);
    QTest::newRow("a delta folded onto the tail changes its last row")
        << live.blocks << ChatBlock::foldEvents(live, grown).blocks << QStringList { u"changed 3 3"_s };

    // Older history replaces the window: the fold starts over and shares
    // nothing with what it published, yet the rows it kept are not announced.
    const QList<ChatEvent> window = { plainUserMessage(5, u"e"_s), plainUserMessage(6, u"f"_s) };
    // The rows for seqs 5 and 6 have the same ids in both folds and match at the end, so the two
    // older ones are insertions at row 0.
    const QList<ChatEvent> widened
        = QList<ChatEvent> { plainUserMessage(3, u"c"_s), plainUserMessage(4, u"d"_s) } + window;
    QTest::newRow("a window widened by older history inserts at the top")
        << ChatBlock::foldEvents({}, window).blocks << ChatBlock::foldEvents({}, widened).blocks
        << QStringList { u"inserted 0 2"_s };

    // The provisional row of a message gives way to the sequenced one.
    const ChatBlock::FoldState base = ChatBlock::foldEvents({}, { plainUserMessage(1, u"first"_s) });
    // The provisional row's id is made from its event id and the sequenced row's id from seq 2.
    // The ids differ, but one row replaces one row in the same place, so it is announced as a
    // change.
    const BlockList provisional
        = ChatBlock::foldProvisionalEvents(base, { provisionalOf(plainUserMessage(2, u"sent"_s), u"p-1"_s) }).blocks;
    QTest::newRow("a provisional event replaced by its sequenced one changes its row")
        << provisional
        << ChatBlock::foldEvents(base, { plainUserMessage(1, u"first"_s), plainUserMessage(2, u"sent"_s) }).blocks
        << QStringList { u"changed 1 1"_s };
    QTest::newRow("a provisional event withdrawn removes its row")
        << provisional << base.blocks << QStringList { u"removed 1 1"_s };

    // Rows replaced in the middle and more of them: the changed rows, then the inserted ones.
    QTest::newRow("a span replaced by a longer one")
        << BlockList(ChatBlock::foldEvents(
               {}, { plainUserMessage(1, u"a"_s), plainUserMessage(2, u"b"_s), plainUserMessage(5, u"e"_s) })
                         .blocks)
        << ChatBlock::foldEvents({},
               { plainUserMessage(1, u"a"_s), plainUserMessage(3, u"c"_s), plainUserMessage(4, u"d"_s),
                   plainUserMessage(5, u"e"_s) })
               .blocks
        << QStringList { u"changed 1 1"_s, u"inserted 2 1"_s };

    // The two lists have no row in common, so a single reset replaces what would otherwise be a
    // change of row 0 and an insertion at 1.
    QTest::newRow("nothing left in place is a reset")
        << ChatBlock::foldEvents({}, { plainUserMessage(1, u"a"_s) }).blocks
        << ChatBlock::foldEvents({}, { plainUserMessage(2, u"b"_s), plainUserMessage(3, u"c"_s) }).blocks
        << QStringList { u"reset"_s };
}

void TranscriptTest::foldsAnnounceTheRowsTheyTouched()
{
    QFETCH(BlockList, before);
    QFETCH(BlockList, after);
    QFETCH(QStringList, expected);
    ChatTranscript transcript(fixtureChat);
    transcript.publishBlocks(before);
    // Connected after the first publication, so its reset is not recorded.
    TranscriptSignals heard(transcript);

    // The change has to be worked out from the very lists being swapped, since listeners update
    // their rows from it and not from the blocks.
    transcript.publishBlocks(after, TranscriptRowChange::between(before, after));
    QCOMPARE(heard.lines, expected);
    QCOMPARE(transcript.blocks(), after);
}

void TranscriptTest::storeMakesAndDropsOneObjectPerChat()
{
    TranscriptBlockStore store;
    QSignalSpy made(&store, &TranscriptBlockStore::transcriptMade);
    // Looking a chat up does not make an object for it; only transcript() does.
    QVERIFY(!store.find(fixtureChat));
    ChatTranscript& first = store.transcript(fixtureChat);
    QCOMPARE(&store.transcript(fixtureChat), &first);
    // Asking twice gives the same object, and its making is announced once.
    QCOMPARE(made.size(), 1);
    first.publishBlocks(foldAll({ textDelta(1, u"a"_s) }).blocks);
    first.setOlderHistory(OlderHistoryState::of(OlderHistoryState::Kind::available));
    PendingSend send;
    send.clientRequestId = u"req-1"_s;
    send.chatId = fixtureChat;
    first.setPendingSends({ send });

    // A chat that leaves memory with a send pending keeps its object for the send.
    TranscriptSignals heard(first);
    store.forget(fixtureChat);
    // The blocks and the pager state are cleared and announced, and no "sends" line appears
    // because the pending send stays.
    QCOMPARE(heard.lines, (QStringList { u"reset"_s, u"older"_s }));
    QCOMPARE(store.find(fixtureChat), &first);
    QVERIFY(!store.holdsBlocks(fixtureChat));
    QCOMPARE(store.pendingSends(fixtureChat).size(), 1);

    // The end of a session empties every object, announcing it, and drops it.
    QPointer<ChatTranscript> dropped(&first);
    store.clear();
    // The send was all the object still held, so emptying it is the last thing heard.
    QCOMPARE(heard.lines.last(), u"sends"_s);
    QVERIFY(!store.find(fixtureChat));
    QVERIFY(store.chatsWithPendingSends().isEmpty());
    // The deletion need not have happened when clear() returns, so this keeps processing events
    // until the pointer is null or the wait times out. The reference first must not be used after
    // this point.
    QTRY_VERIFY(!dropped);
}

void TranscriptTest::followerHearsOnlyItsChat()
{
    TranscriptBlockStore store;
    const QString other = u"chat-2"_s;
    ChatTranscriptFollower follower;
    QSignalSpy changed(&follower, &ChatTranscriptFollower::blocksChanged);
    QSignalSpy sends(&follower, &ChatTranscriptFollower::pendingSendsChanged);
    follower.follow(&store, fixtureChat);
    // Following a chat that has no object yet is allowed and does not create one.
    QVERIFY(!follower.transcript());

    store.transcript(other).publishBlocks(foldAll({ textDelta(1, u"a"_s) }).blocks);
    QCOMPARE(changed.size(), 0);
    // The object made for the followed chat later is picked up.
    store.transcript(fixtureChat).publishBlocks(foldAll({ textDelta(1, u"a"_s) }).blocks);
    // The follower attached itself when the store made the object, early enough to hear this first
    // publication.
    QCOMPARE(follower.transcript(), store.find(fixtureChat));
    QCOMPARE(changed.size(), 1);
    store.transcript(other).publishBlocks(foldAll({ textDelta(1, u"b"_s) }).blocks);
    QCOMPARE(changed.size(), 1);

    // Switching chats leaves the old chat behind.
    follower.follow(&store, other);
    store.transcript(fixtureChat).publishBlocks(foldAll({ textDelta(1, u"c"_s) }).blocks);
    QCOMPARE(changed.size(), 1);
    PendingSend send;
    send.clientRequestId = u"req-1"_s;
    send.chatId = other;
    store.transcript(other).setPendingSends({ send });
    // The signal comes from the chat followed now, which shows that the follower connected to it
    // and did not merely let go of the old one.
    QCOMPARE(sends.size(), 1);
}

// The class uses Q_OBJECT inside a .cpp file, so the generated .moc file has to be included below,
// after the class definition. Without it the class's meta-object would be undefined at link time.
ZELMOR_REGISTER_GUILESS_TEST(TranscriptTest)
#include "tst_Transcript.moc"
