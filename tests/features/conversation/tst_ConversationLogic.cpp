/*
 * Runs Qt Test cases over the conversation feature's non-visual logic, comparing plain return
 * values such as rows, labels, ids and counts. Transcript cases build block lists from fixtures,
 * derive rows either directly or through a memo, and reduce them to short strings. The other cases
 * cover tool presentation, token and context summaries, gradual text reveal, find, task
 * participants, Markdown export and the message queue. Table-driven cases pair a slot ending in
 * _data, which fills the columns, with a slot of the same name that runs once per row. Most cases
 * build their own objects, but the presentation cache is reached through static calls and outlives
 * a single case.
 */
#include "ConversationFixtures.h"
#include "TestRegistry.h"
#include "features/conversation/ui/ActivityRunSummary.h"
#include "features/conversation/ui/AgentToolPresentation.h"
#include "features/conversation/ui/ChatTranscriptMarkdown.h"
#include "features/conversation/ui/ContextUsageSummary.h"
#include "features/conversation/ui/QueuedMessage.h"
#include "features/conversation/ui/StreamingTextReveal.h"
#include "features/conversation/ui/TaskParticipants.h"
#include "features/conversation/ui/TranscriptDerivation.h"
#include "features/conversation/ui/TranscriptFind.h"

#include <QTest>

using namespace zelmor;
using namespace zelmor::test;

// QTest::addColumn and QFETCH carry values through the meta-type system, so column types that Qt
// does not know by itself are declared here. The macro has to stand at global scope, which is why
// it comes before the unnamed namespace and spells out zelmor::.
Q_DECLARE_METATYPE(std::optional<zelmor::JSONValue>)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(zelmor::TokenUsage)

namespace {

// "id" for block rows, "activity:id[n]" for groups, "delegation:id".
QStringList describe(const QList<TranscriptRow>& rows)
{
    // Boils each row down to one string so that a whole transcript can be compared in one
    // QCOMPARE, with a readable difference when it fails. The node count is added before the turn
    // mark, so an activity row opening a turn would read "activity:x[1]^".
    QStringList result;
    for (const TranscriptRow& row : rows) {
        QString text = row.id;
        if (const auto* activity = row.activity())
            text += QStringLiteral("[%1]").arg(activity->nodes.size());
        // The caret marks a row that starts a turn. Expected lists need it on exactly those rows,
        // so a turn boundary that moves fails the comparison even when ids and order stay right.
        if (row.startsTurn)
            text += QLatin1Char('^');
        result << text;
    }
    return result;
}

ChatBlock ownerBlock(const QString& id, const QString& userId)
{
    // The fields are filled by position. Only the block id and the user id vary, because the owner
    // cases turn on whether that user id matches the sender of the turn's message.
    return ChatBlock::ResponseOwner { id, 0, QStringLiteral("turn"), userId, 0 };
}

ChatBlock taskTool(const QString& id, bool done = true)
{
    // The tool name Task is what makes rows come out as "delegation:id" in the cases below, where
    // Bash and Read calls fall into activity groups instead.
    return toolBlock(id, QStringLiteral("Task"),
        jsonObject({ { "description", QStringLiteral("Audit") }, { "prompt", QStringLiteral("Look") } }),
        QStringLiteral("ok"), false, done);
}

PendingSend pendingSend(const QString& id, PendingSend::State state, qint64 createdAt)
{
    // The id doubles as the client request id, by which the queue cases recognise a send, and as
    // part of the text. Creation times are passed in because the run-start case expects one of
    // them back as its result.
    PendingSend send;
    send.clientRequestId = id;
    send.chatId = QStringLiteral("chat");
    send.text = QStringLiteral("text ") + id;
    send.createdAt = createdAt;
    send.state = state;
    return send;
}

} // namespace

// Qt Test runs the private slots in the order they are declared and skips those ending in _data,
// which it calls just before the slot they feed. QCOMPARE and QVERIFY leave the slot on failure,
// so later lines may rely on what earlier checks established, such as a list not being empty.
class TestConversationLogic : public QObject {
    Q_OBJECT

private slots:
    void emptyTranscript()
    {
        // With no blocks every part of the result has a defined empty value: no rows, nothing
        // hidden, no run, and a revision of block count 0 with an empty tail.
        const TranscriptDerivation derivation = TranscriptDerivation::derive({}, 300);
        QVERIFY(derivation.rows.isEmpty());
        QCOMPARE(derivation.hiddenBlockCount, 0);
        QVERIFY(!derivation.activeRun);
        QVERIFY(derivation.waitingTasks.isEmpty());
        QCOMPARE(derivation.revision, (TranscriptRevision { 0, QString() }));
    }

    void rows_data()
    {
        // Expected strings use the notation of describe(): a caret for the start of a turn and a
        // node count in brackets for an activity group.
        QTest::addColumn<BlockList>("blocks");
        QTest::addColumn<QStringList>("expected");
        const ChatBlock u = userBlock(QStringLiteral("u"), QStringLiteral("hi"));
        // Thinking and tool blocks that follow each other share one row, named after the first of
        // them. Here t1, x and t2 become "activity:t1[3]", so the id stays the same while later
        // steps are added to the group.
        QTest::newRow("activity grouped between user and reply")
            << BlockList { u, thinkingBlock(QStringLiteral("t1"), QStringLiteral("a")),
                   toolBlock(QStringLiteral("x"), QStringLiteral("Bash")),
                   thinkingBlock(QStringLiteral("t2"), QStringLiteral("b")),
                   assistantBlock(QStringLiteral("a"), QStringLiteral("done")) }
            << QStringList { QStringLiteral("u^"), QStringLiteral("activity:t1[3]"), QStringLiteral("a") };
        // A delegation gets its own row and closes the group before it. The tool call after it
        // starts a new group named after itself, giving x[1] and y[1] rather than one group of
        // two.
        QTest::newRow("delegation splits the activity")
            << BlockList { u, toolBlock(QStringLiteral("x"), QStringLiteral("Bash")), taskTool(QStringLiteral("d")),
                   toolBlock(QStringLiteral("y"), QStringLiteral("Read")) }
            << QStringList { QStringLiteral("u^"), QStringLiteral("activity:x[1]"), QStringLiteral("delegation:d"),
                   QStringLiteral("activity:y[1]") };
        // This row and the next differ only in the owner's user id. With u-1 the owner block adds
        // nothing to the user message and disappears; with u-2 it tells the reader something new
        // and keeps a row.
        QTest::newRow("owner naming the same user is dropped")
            << BlockList { u, ownerBlock(QStringLiteral("o"), QStringLiteral("u-1")),
                   assistantBlock(QStringLiteral("a"), QStringLiteral("r")) }
            << QStringList { QStringLiteral("u^"), QStringLiteral("a") };
        QTest::newRow("owner naming another user stays")
            << BlockList { u, ownerBlock(QStringLiteral("o"), QStringLiteral("u-2")) }
            << QStringList { QStringLiteral("u^"), QStringLiteral("o") };
        // A list may begin in the middle of a conversation, so the first row opens a turn whatever
        // its kind.
        QTest::newRow("first block not a user message opens a turn")
            << BlockList { statusBlock(QStringLiteral("s"), JobStatus::running),
                   assistantBlock(QStringLiteral("a"), QStringLiteral("r")) }
            << QStringList { QStringLiteral("s^"), QStringLiteral("a") };
        // A session block makes no row of its own. The turn before u therefore ends up empty, and
        // u is the first row and still carries its own turn mark.
        QTest::newRow("a turn holding only a session has no rows")
            << BlockList { sessionBlock(QStringLiteral("s"), QStringLiteral("sess")), u }
            << QStringList { QStringLiteral("u^") };
        // The call c names use-d as its parent, which ties it to the delegation d. It therefore
        // produces no activity row beside it, as it would without a parent.
        QTest::newRow("nested tool calls under a delegation leave the top level") << BlockList { u,
            taskTool(QStringLiteral("d")),
            toolBlock(QStringLiteral("c"), QStringLiteral("Read"), std::nullopt, std::nullopt, false, true,
                QStringLiteral("use-d")) } << QStringList { QStringLiteral("u^"), QStringLiteral("delegation:d") };
        QTest::newRow("two turns") << BlockList { u, assistantBlock(QStringLiteral("a"), QStringLiteral("r")),
            userBlock(QStringLiteral("u2"), QStringLiteral("again")),
            assistantBlock(QStringLiteral("b"), QStringLiteral("r")) }
                                   << QStringList { QStringLiteral("u^"), QStringLiteral("a"), QStringLiteral("u2^"),
                                          QStringLiteral("b") };
    }

    void rows()
    {
        QFETCH(BlockList, blocks);
        QFETCH(QStringList, expected);
        // buildRows is called directly, without the window limit that derive() takes, so these
        // cases test the grouping alone.
        const QList<TranscriptRow> rows = TranscriptDerivation::buildRows(blocks);
        QCOMPARE(describe(rows), expected);
        // Reading the first and last row is possible because the comparison above has passed and
        // each data row expects at least one entry. With a single row, both flags must be set on
        // the same one.
        QVERIFY(rows.first().isFirst);
        QVERIFY(rows.last().isLast);
        for (qsizetype i = 1; i < rows.size(); ++i)
            QVERIFY(!rows.at(i).isFirst);
    }

    void sessionReachesEveryRowOfItsTurn()
    {
        // Two sessions arrive within one turn, after the message and status have already appeared.
        // The last one wins and is applied backwards too, so u and st must carry "late" as well as
        // the reply that follows.
        const BlockList blocks { userBlock(QStringLiteral("u"), QStringLiteral("hi")),
            statusBlock(QStringLiteral("st"), JobStatus::running),
            sessionBlock(QStringLiteral("s1"), QStringLiteral("early")),
            sessionBlock(QStringLiteral("s2"), QStringLiteral("late")),
            assistantBlock(QStringLiteral("a"), QStringLiteral("r")) };
        const QList<TranscriptRow> rows = TranscriptDerivation::buildRows(blocks);
        // Five blocks give three rows, u, st and a, since the two session blocks are absorbed into
        // the rows of their turn.
        QCOMPARE(rows.size(), 3);
        for (const TranscriptRow& row : rows)
            QCOMPARE(row.session->id, QStringLiteral("late"));
    }

    void windowAndRevision()
    {
        // Blocks a0 to a304 meet a limit of 300. The oldest 305 - 300 = 5 are hidden, so the first
        // row is a5.
        BlockList blocks;
        for (int i = 0; i < 305; ++i)
            blocks.append(assistantBlock(QStringLiteral("a%1").arg(i), QStringLiteral("r")));
        const TranscriptDerivation derivation = TranscriptDerivation::derive(blocks, 300);
        QCOMPARE(derivation.hiddenBlockCount, 5);
        QCOMPARE(derivation.visibleBlockCount, 300);
        // The revision counts all 305 blocks rather than the 300 shown, and its tail begins with
        // the id of the last block. An append therefore changes it even when the window stays
        // full.
        QCOMPARE(derivation.revision.blockCount, 305);
        QVERIFY(derivation.revision.tail.startsWith(QStringLiteral("a304:")));
        QCOMPARE(derivation.rows.first().id, QStringLiteral("a5"));
    }

    void queuedAndWithdrawnMessagesLeaveTheRows()
    {
        const BlockList blocks { userBlock(QStringLiteral("u"), QStringLiteral("hi")),
            withdrawnUserBlock(QStringLiteral("w"), QStringLiteral("never mind")),
            statusBlock(QStringLiteral("s"), JobStatus::running),
            queuedUserBlock(QStringLiteral("q"), QStringLiteral("later")) };
        // The window is measured in blocks and not in rows: four blocks are visible although two
        // rows remain. The queued message moves to the undelivered list, while the withdrawn one
        // appears in neither.
        const TranscriptDerivation derivation = TranscriptDerivation::derive(blocks, 300);
        QCOMPARE(describe(derivation.rows), (QStringList { QStringLiteral("u^"), QStringLiteral("s") }));
        QCOMPARE(derivation.visibleBlockCount, 4);
        QCOMPARE(derivation.undelivered.size(), 1);
        QCOMPARE(derivation.undelivered.first().id(), QStringLiteral("q"));
    }

    void activeRunAndWaitingTasks()
    {
        // The waiting task is listed in a block of its own, placed after the running status, and
        // is held against the state of the run in the checks below.
        ChatBlock::RunningBackgroundTasks running { QStringLiteral("bt"), 0,
            { BackgroundTask { QStringLiteral("t1"), QStringLiteral("build"), {}, {} } } };
        BlockList blocks { statusBlock(QStringLiteral("s"), JobStatus::running, 1000, 1000), running };
        TranscriptDerivation derivation = TranscriptDerivation::derive(blocks, 300);
        QCOMPARE(derivation.activeRun->startedAt, 1000);
        QCOMPARE(derivation.waitingTasks.size(), 1);
        // The block naming the task stays in the list. The later completed status is enough to end
        // the run and to empty the waiting tasks, so a stale task block cannot keep either of them
        // alive.
        blocks.append(statusBlock(QStringLiteral("s2"), JobStatus::completed, 1000, 2000));
        derivation = TranscriptDerivation::derive(blocks, 300);
        QVERIFY(!derivation.activeRun);
        QVERIFY(derivation.waitingTasks.isEmpty());
    }

    void backgroundSettlingChangesTheRevision()
    {
        // The tool is already done when the case starts, so the only things that change are its
        // background fields. Each stage must give a different signature ending.
        ChatBlock::Tool tool { QStringLiteral("x"), 0, QStringLiteral("use"), QStringLiteral("Bash"), {}, {}, false,
            true, {} };
        // The signature has to reflect these fields because a task settling in the background
        // edits a block in place. The block count stays the same then, and an unchanged tail would
        // make the revision look unchanged too.
        tool.origin.background = true;
        const QString running = transcriptTailSignature(tool);
        QVERIFY(running.endsWith(QStringLiteral(":Running in background")));
        tool.origin.backgroundSettled = true;
        tool.origin.backgroundStatus = QStringLiteral("completed");
        QVERIFY(transcriptTailSignature(tool).endsWith(QStringLiteral(":Finished in background")));
        tool.origin.backgroundStatus = QStringLiteral("failed");
        QVERIFY(transcriptTailSignature(tool).endsWith(QStringLiteral(":Failed in background")));
    }

    // A change applied to the memo's last derivation derives the rows it
    // must and ends as a fresh derivation of the new blocks.
    void memoAppliesAChangeAsAFreshDerivation_data()
    {
        // firstChanged is the index of the first block that differs between the two lists.
        // rowsBuilt is how many rows the memo may derive for the change, so a result that is right
        // but rebuilds too much still fails.
        QTest::addColumn<BlockList>("before");
        QTest::addColumn<BlockList>("after");
        QTest::addColumn<qsizetype>("firstChanged");
        QTest::addColumn<qint64>("rowsBuilt");

        // Takes the list by value, so the base lists stay as they were and can serve several rows.
        // Calls can be nested to change more than one block, as the settling row does.
        const auto replacedAt = [](BlockList blocks, qsizetype index, const ChatBlock& block) {
            blocks.replace(index, block);
            return blocks;
        };
        const ChatBlock asked = userBlock(QStringLiteral("u1"), QStringLiteral("Why?"));
        // A finished turn comes first in both scenarios. Its two rows are not in the expected
        // counts, which shows that a change in the last turn does not derive the earlier turn
        // again.
        const BlockList earlier { userBlock(QStringLiteral("u0"), QStringLiteral("Hi")),
            assistantBlock(QStringLiteral("a0"), QStringLiteral("Hello")) };

        // Block indexes are u0 0, a0 1, u1 2 and live 3. The false flag marks the reply as still
        // streaming.
        BlockList live = earlier;
        live.append(asked);
        live.append(assistantBlock(QStringLiteral("live"), QStringLiteral("Par"), false));
        // A longer text in the same reply touches no other row, so one row is derived although its
        // turn holds two.
        QTest::newRow("streamed delta on the reply")
            << live << replacedAt(live, 3, assistantBlock(QStringLiteral("live"), QStringLiteral("Partial"), false))
            << qsizetype(3) << qint64(1);

        // Block indexes are u1 2, session 3, thinking 4, tool 5, reply 6 and status 7. The last
        // turn shows four rows: the message, one activity row for thinking and tool, the reply,
        // and the status. Cases that derive the turn again therefore expect 4.
        BlockList working = earlier;
        working.append(asked);
        working.append(sessionBlock(QStringLiteral("s"), QStringLiteral("session-1")));
        working.append(thinkingBlock(QStringLiteral("t"), QStringLiteral("Looking")));
        working.append(toolBlock(QStringLiteral("k"), QStringLiteral("Read")));
        working.append(assistantBlock(QStringLiteral("live"), QStringLiteral("Found"), false));
        working.append(statusBlock(QStringLiteral("st"), JobStatus::running, 1000, 1000));
        QTest::newRow("reply after activity in a session")
            << working
            << replacedAt(working, 6, assistantBlock(QStringLiteral("live"), QStringLiteral("Found it"), false))
            << qsizetype(6) << qint64(1);
        // Both tail blocks change in one step, as when a run ends. Only the lower index, 6, is
        // passed, so the memo has to cover everything from there on; it derives the two affected
        // rows and not the whole turn.
        QTest::newRow("reply and status settle together")
            << working
            << replacedAt(replacedAt(working, 6, assistantBlock(QStringLiteral("live"), QStringLiteral("Found it"))), 7,
                   statusBlock(QStringLiteral("st"), JobStatus::completed, 1000, 2000))
            << qsizetype(6) << qint64(2);

        // Changes that reach other rows: the turn is derived again.
        QTest::newRow("thinking grows in the activity row")
            << working << replacedAt(working, 4, thinkingBlock(QStringLiteral("t"), QStringLiteral("Looking closer")))
            << qsizetype(4) << qint64(4);
        // The session is attached to each row of its turn, so replacing it affects rows on both
        // sides of the block, including the user message before it. All four rows are derived
        // again.
        QTest::newRow("session of the turn changes")
            << working << replacedAt(working, 3, sessionBlock(QStringLiteral("s"), QStringLiteral("session-2")))
            << qsizetype(3) << qint64(4);
        // The same id changes from a reply to thinking, and its row changes from "live" to
        // "activity:live". The row cannot be updated in place, so both rows of the turn are
        // derived.
        QTest::newRow("reply becomes thinking")
            << live << replacedAt(live, 3, thinkingBlock(QStringLiteral("live"), QStringLiteral("Hmm"), false))
            << qsizetype(3) << qint64(2);
        // An older reply now has the same id as the streaming one. An id no longer points to a
        // single row, so the memo derives the turn's two rows instead of the one that the plain
        // streamed delta needs.
        BlockList twice = live;
        twice.replace(1, assistantBlock(QStringLiteral("live"), QStringLiteral("An older reply of the same id")));
        QTest::newRow("two rows show the reply's id")
            << twice << replacedAt(twice, 3, assistantBlock(QStringLiteral("live"), QStringLiteral("Partial"), false))
            << qsizetype(3) << qint64(2);
    }

    void memoAppliesAChangeAsAFreshDerivation()
    {
        QFETCH(BlockList, before);
        QFETCH(BlockList, after);
        QFETCH(qsizetype, firstChanged);
        QFETCH(qint64, rowsBuilt);
        // The first call only fills the memo with the old blocks. The second one hands over the
        // first changed index and receives the span of rows that was replaced.
        TranscriptBodyMemo memo;
        memo.derivation(before, 300);
        // The counter keeps adding up over the life of the memo, so the rows built by the first
        // call are subtracted to leave those the change cost.
        const qint64 builtBefore = memo.derivedRowCount();
        std::optional<TranscriptRowChange> change;
        const TranscriptDerivation& applied = memo.derivation(after, 300, firstChanged, &change);
        // The fresh derivation is the reference: taking the short way through the memo must not be
        // visible in the result, only in the number of rows built.
        const TranscriptDerivation fresh = TranscriptDerivation::derive(after, 300);
        // A reported span is required before the checks further down read its fields. All data
        // rows are changes that the memo can apply.
        QVERIFY(change.has_value());
        QCOMPARE(memo.derivedRowCount() - builtBefore, rowsBuilt);
        // Compared as strings first, because a mismatch then prints the ids. The full equality
        // after it also covers row content that describe() leaves out.
        QCOMPARE(describe(applied.rows), describe(fresh.rows));
        QVERIFY(applied.rows == fresh.rows);
        QVERIFY(applied.revision == fresh.revision);
        QCOMPARE(applied.activeRun.has_value(), fresh.activeRun.has_value());
        QCOMPARE(applied.waitingTasks.size(), fresh.waitingTasks.size());
        QCOMPARE(applied.undelivered.size(), fresh.undelivered.size());
        QCOMPARE(applied.splitFloor, fresh.splitFloor);
        // Every row outside the span reported is as it was.
        const TranscriptDerivation old = TranscriptDerivation::derive(before, 300);
        // Taking the replaced rows from the old list and the inserted rows from the new list must
        // leave the same number, or rows were lost or added outside the span.
        QCOMPARE(old.rows.size() - change->removed, fresh.rows.size() - change->inserted);
        // Rows before the span keep their index. With six rows and a span of first 4, removed 1,
        // inserted 1, this loop compares rows 0 to 3 and the next one compares row 5.
        for (qsizetype r = 0; r < change->first; ++r)
            QVERIFY2(old.rows.at(r) == fresh.rows.at(r), qPrintable(fresh.rows.at(r).id));
        // Rows after the span may have moved by inserted minus removed, so each list is read from
        // its own end of the span.
        for (qsizetype k = 0; change->first + change->inserted + k < fresh.rows.size(); ++k)
            QVERIFY(old.rows.at(change->first + change->removed + k)
                == fresh.rows.at(change->first + change->inserted + k));
    }

    void memoDerivesOncePerChange()
    {
        TranscriptBodyMemo memo;
        const BlockList blocks { userBlock(QStringLiteral("u"), QStringLiteral("hi")) };
        memo.derivation(blocks, 300);
        // An equal list passed as a separate object does not count as a change, so the counter
        // stays at 1. The window limit is part of the input as well: asking for 600 instead of 300
        // derives again.
        memo.derivation(BlockList(blocks), 300);
        QCOMPARE(memo.derivationCount(), 1);
        memo.derivation(blocks, 600);
        QCOMPARE(memo.derivationCount(), 2);

        OrgMember first;
        first.userId = QStringLiteral("u-1");
        first.name = QStringLiteral("First");
        // Both members share one user id. The first entry in the list decides the name, so the
        // result does not depend on a later duplicate.
        OrgMember second = first;
        second.name = QStringLiteral("Second");
        QCOMPARE(
            memo.memberNames(QList<OrgMember> { first, second }).value(QStringLiteral("u-1")), QStringLiteral("First"));
        // The list is built anew with equal content, and the names are not computed a second time.
        memo.memberNames(QList<OrgMember> { first, second });
        QCOMPARE(memo.memberNamesCount(), 1);
    }

    void heldRunStart()
    {
        // One memo serves all three calls, since the remembered start is what is being tested. The
        // order matters: pending sends first, then the run the service reports for them, then a
        // different run.
        TranscriptBodyMemo memo;
        const QList<PendingSend> sends { pendingSend(QStringLiteral("a"), PendingSend::State::failed(QString()), 10),
            pendingSend(QStringLiteral("b"), PendingSend::State::sending(), 20),
            pendingSend(QStringLiteral("c"), PendingSend::State::sending(), 30) };
        // The failed send at 10 does not count as a start, so the run begins at 20, the first send
        // still under way. Two sends are shown and the third is left over, which fits
        // pendingSendsSplitWithoutARun, where the same states leave only c in the queue.
        TranscriptBodyMemo::RunStart run = memo.runStart(std::nullopt, sends);
        QCOMPARE(run.shownSends.size(), 2);
        QCOMPARE(run.start, std::optional<qint64>(20));
        // The run the service reports keeps the moment send was pressed...
        run = memo.runStart(RunTiming { 500, std::nullopt }, {});
        QVERIFY(run.shownSends.isEmpty());
        QCOMPARE(run.start, std::optional<qint64>(20));
        // ...until another run starts.
        run = memo.runStart(RunTiming { 900, std::nullopt }, {});
        QCOMPARE(run.start, std::optional<qint64>(900));
    }

    void displayNames_data()
    {
        QTest::addColumn<QString>("userId");
        QTest::addColumn<QString>("expected");
        // Without a known member the name falls back to the last four characters of the id, so
        // 0123456789 gives "User 6789". An id shorter than that is used whole.
        QTest::newRow("long id") << QStringLiteral("0123456789") << QStringLiteral("User 6789");
        QTest::newRow("short id") << QStringLiteral("abc") << QStringLiteral("User abc");
        QTest::newRow("member") << QStringLiteral("u-1") << QStringLiteral("Ada");
    }

    void displayNames()
    {
        QFETCH(QString, userId);
        QFETCH(QString, expected);
        QCOMPARE(displayUserName({ { QStringLiteral("u-1"), QStringLiteral("Ada") } }, userId), expected);
    }

    // ---- tool presentation ----

    void presentation_data()
    {
        // The first four columns are the input of AgentToolPresentation::build and the rest are
        // its expected fields. A streamed value must have exactly the column's type, hence the
        // explicit optional wrappers in the rows.
        QTest::addColumn<QString>("name");
        QTest::addColumn<std::optional<JSONValue>>("input");
        QTest::addColumn<std::optional<QString>>("output");
        QTest::addColumn<bool>("isError");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("image");
        QTest::addColumn<std::optional<QString>>("summary");
        QTest::addColumn<std::optional<QString>>("command");
        QTest::addColumn<std::optional<QString>>("errorPreview");
        const std::optional<QString> none;
        const auto text = [](const char* value) { return std::optional<QString>(QString::fromUtf8(value)); };
        // The leading cd into a worktree says nothing about the work itself, so it is removed from
        // both the summary and the terminal command. The name command_execution is shown as Bash,
        // just like shell further down.
        QTest::newRow("shell strips the worktree cd")
            << QStringLiteral("command_execution")
            << std::optional<JSONValue>(
                   jsonObject({ { "command", QStringLiteral("cd /srv/x/worktrees/w1 && npm test") } }))
            << none << false << QStringLiteral("Bash") << QStringLiteral("terminal") << text("npm test")
            << text("npm test") << none;
        // No command follows this cd, so removing it would leave nothing to show.
        QTest::newRow("a lone cd stays whole")
            << QStringLiteral("Bash")
            << std::optional<JSONValue>(jsonObject({ { "command", QStringLiteral("cd /srv/x/worktrees/w1") } })) << none
            << false << QStringLiteral("Bash") << QStringLiteral("terminal") << text("cd /srv/x/worktrees/w1")
            << text("cd /srv/x/worktrees/w1") << none;
        // The worktree root is cut from the front of a path anywhere in the command:
        // /srv/x/worktrees/w1/src/main.rs becomes src/main.rs.
        QTest::newRow("paths inside the worktree read relative")
            << QStringLiteral("shell")
            << std::optional<JSONValue>(
                   jsonObject({ { "command", QStringLiteral("cat /srv/x/worktrees/w1/src/main.rs") } }))
            << none << false << QStringLiteral("Bash") << QStringLiteral("terminal") << text("cat src/main.rs")
            << text("cat src/main.rs") << none;
        // Cutting the root from the root itself would give an empty text, so a dot stands for it.
        // A Read has no terminal command, which leaves that column unset.
        QTest::newRow("worktree root path is a dot")
            << QStringLiteral("Read")
            << std::optional<JSONValue>(jsonObject({ { "path", QStringLiteral("/srv/x/worktrees/w1/") } })) << none
            << false << QStringLiteral("Read") << QStringLiteral("doc.text") << text(".") << none << none;
        // The count in the label comes from the output and skips empty lines: "a", an empty line
        // and "b" give 2.
        QTest::newRow("home folder becomes a tilde")
            << QStringLiteral("read_file")
            << std::optional<JSONValue>(jsonObject({ { "path", QStringLiteral("/home/dev/notes.md") } }))
            << text("a\n\nb\n") << false << QStringLiteral("Read 2 lines") << QStringLiteral("doc.text")
            << text("~/notes.md") << none << none;
        // An explicit line_count beats counting the output, which would give 2 here. Zero gives
        // the plain label without a number. As the input has no path, command or query, the
        // summary falls back to the input as JSON text.
        QTest::newRow("line count member decides, even zero")
            << QStringLiteral("Read") << std::optional<JSONValue>(jsonObject({ { "line_count", 0.0 } })) << text("a\nb")
            << false << QStringLiteral("Read") << QStringLiteral("doc.text") << text("{ \"line_count\": 0 }") << none
            << none;
        // The first file is named and the others are counted. Both an object with a path and a
        // bare string count as files, but the number 3 does not, so the result is "+1" and not
        // "+2".
        QTest::newRow("files array") << QStringLiteral("apply-patch")
                                     << std::optional<JSONValue>(jsonObject({ { "files",
                                            QList<JSONValue> { jsonObject({ { "path", QStringLiteral("a.c") } }),
                                                QStringLiteral("b.c"), 3.0 } } }))
                                     << none << false << QStringLiteral("Edit") << QStringLiteral("square.and.pencil")
                                     << text("a.c +1") << none << none;
        // A command that is not a string is passed over and the search goes on to the query, so an
        // odd input type does not end up in the summary.
        QTest::newRow("a member of another kind is skipped")
            << QStringLiteral("Grep")
            << std::optional<JSONValue>(jsonObject({ { "command", 3.0 }, { "query", QStringLiteral("tests") } }))
            << none << false << QStringLiteral("Grep") << QStringLiteral("magnifyingglass") << text("tests") << none
            << none;
        QTest::newRow("web search") << QStringLiteral(
            "WebSearch") << std::optional<JSONValue>(jsonObject({ { "query", QStringLiteral("qt  6\n widgets") } }))
                                    << none << false << QStringLiteral("Web Search") << QStringLiteral("globe")
                                    << text("qt 6 widgets") << none << none;
        // Underscores separate words and each word gets a capital, while the camel case row below
        // splits at capitals. A name of separators alone has no words left and becomes "Tool".
        QTest::newRow("unknown tool gets a readable name")
            << QStringLiteral("mcp__tracker__create_issue") << std::optional<JSONValue>() << none << false
            << QStringLiteral("Mcp Tracker Create Issue") << QStringLiteral("wrench.and.screwdriver") << none << none
            << none;
        QTest::newRow("camel case name") << QStringLiteral("NotebookEdit") << std::optional<JSONValue>() << none
                                         << false << QStringLiteral("Notebook Edit")
                                         << QStringLiteral("wrench.and.screwdriver") << none << none << none;
        QTest::newRow("only separators") << QStringLiteral("__") << std::optional<JSONValue>() << none << false
                                         << QStringLiteral("Tool") << QStringLiteral("wrench.and.screwdriver") << none
                                         << none << none;
        // Blank lines, including those with only spaces, are skipped, and the chosen line loses
        // its trailing spaces. Later lines are dropped.
        QTest::newRow("error preview skips blank lines")
            << QStringLiteral("Bash") << std::optional<JSONValue>() << text("\n   \nError: boom  \nmore") << true
            << QStringLiteral("Bash") << QStringLiteral("terminal") << none << none << text("Error: boom");
        // The text looks like an error, but only the flag decides. Output that merely mentions an
        // error is not presented as a failure.
        QTest::newRow("no error preview without the failure flag")
            << QStringLiteral("Bash") << std::optional<JSONValue>() << text("Error: boom") << false
            << QStringLiteral("Bash") << QStringLiteral("terminal") << none << none << none;
    }

    void presentation()
    {
        QFETCH(QString, name);
        QFETCH(std::optional<JSONValue>, input);
        QFETCH(std::optional<QString>, output);
        QFETCH(bool, isError);
        const AgentToolPresentation p = AgentToolPresentation::build(name, input, output, isError);
        // QTEST fetches the expected value from the named column by itself, so those columns need
        // no QFETCH above.
        QTEST(p.label, "label");
        QTEST(p.systemImage, "image");
        QTEST(p.summary, "summary");
        QTEST(p.terminalCommand, "command");
        QTEST(p.errorPreview, "errorPreview");
    }

    void longCommandIsCutInTheSummaryOnly()
    {
        // The limit of 180 includes the ellipsis, so 179 of the 500 characters survive in the
        // summary. The terminal command keeps full length because it has to show what was run.
        const QString command(500, QLatin1Char('x'));
        const AgentToolPresentation p = AgentToolPresentation::build(
            QStringLiteral("Bash"), jsonObject({ { "command", command } }), std::nullopt, false);
        QCOMPARE(p.summary->size(), 180);
        QVERIFY(p.summary->endsWith(QStringLiteral("…")));
        QCOMPARE(p.terminalCommand->size(), 500);
    }

    void presentationCache()
    {
        // The cache tells outputs apart by their length and not by their content. "a\nb" and "abc"
        // both have 3 bytes, so the second call gets the label made for two lines.
        const AgentToolPresentation first
            = AgentToolPresentation::cached(QStringLiteral("Read"), std::nullopt, QStringLiteral("a\nb"), false);
        // Same byte length, different text: the first presentation is served.
        const AgentToolPresentation second
            = AgentToolPresentation::cached(QStringLiteral("Read"), std::nullopt, QStringLiteral("abc"), false);
        QCOMPARE(second.label, first.label);
        QCOMPARE(first.label, QStringLiteral("Read 2 lines"));
        // Entries left by earlier calls may already be in the cache, so the loop watches the count
        // instead of adding a fixed number. Each name is new; a repeated one would add no entry
        // and the loop might not end.
        for (int i = 0; AgentToolPresentation::cacheCount() < AgentToolPresentation::cacheLimit; ++i)
            AgentToolPresentation::cached(QStringLiteral("tool%1").arg(i), std::nullopt, std::nullopt, false);
        // At the limit, one more entry empties the cache before it is stored. The count is
        // therefore 1 afterwards, and not the limit as it would be if a single old entry were
        // dropped.
        AgentToolPresentation::cached(QStringLiteral("one more"), std::nullopt, std::nullopt, false);
        QCOMPARE(AgentToolPresentation::cacheCount(), 1);
    }

    void singleLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("expected");
        // Runs of spaces, tabs and line breaks become one space, and the ends are trimmed before
        // the length is checked. This text has 10 characters or fewer once collapsed, so nothing
        // is cut.
        QTest::newRow("collapses white space") << QStringLiteral("  a \n\t b  ") << 10 << QStringLiteral("a b");
        QTest::newRow("exactly the limit") << QStringLiteral("abcde") << 5 << QStringLiteral("abcde");
        // The ellipsis takes one place within the limit: six characters at a limit of 5 keep four
        // and add the mark, while exactly five are left alone.
        QTest::newRow("one over") << QStringLiteral("abcdef") << 5 << QStringLiteral("abcd…");
        // Each character is an e with a combining accent, two code units long. Six code units
        // still count as three characters and fit a limit of 3; counting units would cut the text.
        QTest::newRow("counts characters, not code units")
            << QStringLiteral("e\u0301e\u0301e\u0301") << 3 << QStringLiteral("e\u0301e\u0301e\u0301");
    }

    void singleLine()
    {
        QFETCH(QString, text);
        QFETCH(int, limit);
        QTEST(singleLinePreview(text, limit), "expected");
    }

    // ---- summaries and footers ----

    void summaryText()
    {
        // Bash and Read make the 2 tool calls. WebSearch is counted under its own heading, and the
        // failed Grep appears as "1 failed" without raising the tool count.
        const QList<ActivityNode> nodes {
            { toolBlock(QStringLiteral("a"), QStringLiteral("Bash")), {}, std::nullopt, false },
            { toolBlock(QStringLiteral("b"), QStringLiteral("Read")), {}, std::nullopt, false },
            { toolBlock(QStringLiteral("c"), QStringLiteral("WebSearch")), {}, std::nullopt, false },
            { toolBlock(QStringLiteral("d"), QStringLiteral("Grep"), std::nullopt, QStringLiteral("x"), true), {},
                std::nullopt, false },
            { thinkingBlock(QStringLiteral("t1"), QStringLiteral("a")), {}, std::nullopt, false },
            { thinkingBlock(QStringLiteral("t2"), QStringLiteral("b")), {}, std::nullopt, false },
            { thinkingBlock(QStringLiteral("t3"), QStringLiteral("c")), {}, std::nullopt, false },
        };
        const ActivityRunSummary summary = ActivityRunSummary::summarize(nodes);
        QCOMPARE(summary.text(), QStringLiteral("2 tool calls · 1 web search · 3 reasoning steps · 1 failed"));
        // Glyphs follow the order of the calls. The thinking steps add none, and the failed Grep's
        // glyph is absent too.
        QCOMPARE(summary.glyphs,
            (QStringList { QStringLiteral("terminal"), QStringLiteral("doc.text"), QStringLiteral("globe") }));
        QCOMPARE(ActivityRunSummary().text(), QString());
    }

    void compactTokens_data()
    {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("expected");
        // Below 1000 the number is shown as it is. From there one decimal is kept for values under
        // ten units, and a decimal of zero is left out: 1234 gives 1.2k and 1000 gives 1k.
        QTest::newRow("999") << qint64(999) << QStringLiteral("999");
        QTest::newRow("1000") << qint64(1000) << QStringLiteral("1k");
        QTest::newRow("1234") << qint64(1234) << QStringLiteral("1.2k");
        // 9.96 rounds to 10.0, which must read "10k" and not "10.0k".
        QTest::newRow("9960 rounds to ten") << qint64(9960) << QStringLiteral("10k");
        QTest::newRow("12345") << qint64(12345) << QStringLiteral("12k");
        // The unit is chosen before rounding. 999999 is still under a million, so it rounds to
        // 1000 thousands and does not turn into 1m.
        QTest::newRow("999999") << qint64(999999) << QStringLiteral("1000k");
        QTest::newRow("1000000") << qint64(1000000) << QStringLiteral("1m");
        QTest::newRow("1500000") << qint64(1500000) << QStringLiteral("1.5m");
    }

    void compactTokens()
    {
        QFETCH(qint64, count);
        QTEST(compactTokenCount(count), "expected");
    }

    void usageFooter()
    {
        TokenUsage usage;
        QCOMPARE(usageFooterText(usage), QStringLiteral("0 tok · $0.00"));
        usage.inputTokens = 1200;
        usage.outputTokens = 34;
        // Input and output add up to 1200 + 34 = 1234, shown as 1.2k. The 90000 tokens read from
        // the cache stay out of the total, which would otherwise be about 91k.
        usage.cacheReadTokens = 90000;
        QCOMPARE(usageFooterText(usage), QStringLiteral("1.2k tok · $0.00"));
        usage.costUsd = 0.0412;
        QCOMPARE(usageFooterText(usage), QStringLiteral("1.2k tok · $0.04"));
    }

    void delegationStatus_data()
    {
        QTest::addColumn<bool>("done");
        QTest::addColumn<bool>("settled");
        QTest::addColumn<std::optional<QString>>("status");
        QTest::addColumn<bool>("live");
        QTest::addColumn<std::optional<QString>>("expected");
        // The call itself is done, but its background work has not settled, so it still reads as
        // running.
        QTest::newRow("running in background") << true << false << std::optional<QString>() << true
                                               << std::optional<QString>(QStringLiteral("Running in background"));
        QTest::newRow("finished") << true << true << std::optional<QString>(QStringLiteral("completed")) << false
                                  << std::optional<QString>(QStringLiteral("Finished in background"));
        QTest::newRow("canceled") << true << true << std::optional<QString>(QStringLiteral("canceled")) << false
                                  << std::optional<QString>(QStringLiteral("Canceled in background"));
        // When work has settled without a status, the live flag is all that is left to go by: a
        // live node reads "Running" and one that is not live has no status text.
        QTest::newRow("settled without status, live")
            << true << true << std::optional<QString>() << true << std::optional<QString>(QStringLiteral("Running"));
        QTest::newRow("settled without status")
            << true << true << std::optional<QString>() << false << std::optional<QString>();
    }

    void delegationStatus()
    {
        QFETCH(bool, done);
        QFETCH(bool, settled);
        QFETCH(std::optional<QString>, status);
        QFETCH(bool, live);
        ChatBlock::Tool tool { QStringLiteral("x"), 0, QStringLiteral("use"), QStringLiteral("Task"), {}, {}, false,
            done, {} };
        tool.origin.background = true;
        tool.origin.backgroundSettled = settled;
        tool.origin.backgroundStatus = status;
        QTEST(delegationStatusText(ActivityNode { tool, {}, std::nullopt, live }), "expected");
    }

    // ---- streaming text ----

    void revealSteps_data()
    {
        QTest::addColumn<int>("appended");
        QTest::addColumn<QList<int>>("steps");
        // Small backlogs go out two characters per tick, with a single one at the end when the
        // number is odd: 11 is five steps of 2 and one of 1.
        QTest::newRow("10 characters") << 10 << QList<int> { 2, 2, 2, 2, 2 };
        QTest::newRow("11 characters") << 11 << QList<int> { 2, 2, 2, 2, 2, 1 };
        // Large backlogs start at 19 per tick and slow down as less remains, without dropping
        // below 2 until the last character. The 26 steps add up to 200.
        QTest::newRow("200 characters") << 200
                                        << QList<int> { 19, 19, 19, 17, 15, 13, 12, 11, 9, 8, 8, 7, 6, 5, 5, 4, 4, 3, 3,
                                               2, 2, 2, 2, 2, 2, 1 };
    }

    void revealSteps()
    {
        QFETCH(int, appended);
        QFETCH(QList<int>, steps);
        StreamingTextReveal reveal(QStringLiteral("Hello"), true);
        reveal.update(QStringLiteral("Hello") + QString(appended, QLatin1Char('x')), true, false);
        QList<int> seen;
        // Taken after update(), so anything shown by the update itself would be missing from the
        // steps and fail the comparison. New text waits for the first tick.
        qsizetype shown = reveal.visibleText().size();
        while (reveal.tick()) {
            seen << int(reveal.visibleText().size() - shown);
            shown = reveal.visibleText().size();
            // At each moment the visible text must be a true beginning of the full text, so
            // nothing has to be taken back later.
            QVERIFY(reveal.text().startsWith(reveal.visibleText()));
        }
        QCOMPARE(seen, steps);
        QCOMPARE(reveal.visibleText(), reveal.text());
    }

    void revealSnaps_data()
    {
        QTest::addColumn<QString>("next");
        QTest::addColumn<bool>("streaming");
        QTest::addColumn<bool>("reduceMotion");
        // Each row ends the gradual reveal for a different reason: the reply is complete, motion
        // is reduced, or the new text does not continue "Hello". In the first two rows the text
        // does continue it, so the flag alone makes the difference.
        QTest::newRow("reply finished") << QStringLiteral("Hello world") << false << false;
        QTest::newRow("reduce motion") << QStringLiteral("Hello world") << true << true;
        QTest::newRow("text replaced") << QStringLiteral("Goodbye") << true << false;
        // The same number of bytes, different text: the new text shows at once.
        QTest::newRow("same-length replacement") << QStringLiteral("Jello") << true << false;
    }

    void revealSnaps()
    {
        QFETCH(QString, next);
        QFETCH(bool, streaming);
        QFETCH(bool, reduceMotion);
        StreamingTextReveal reveal(QStringLiteral("Hello"), true);
        reveal.update(next, streaming, reduceMotion);
        QCOMPARE(reveal.visibleText(), next);
        // Nothing may be left to reveal, or further ticks would be asked for although the text is
        // complete.
        QVERIFY(!reveal.isRevealing());
    }

    void revealNeverSplitsACharacter()
    {
        StreamingTextReveal reveal(QString(), true);
        // Three characters of two code units each. A first step of two characters must show four
        // code units; counting code units instead would show only one accented letter.
        const QString text = QStringLiteral("e\u0301e\u0301e\u0301");
        reveal.update(text, true, false);
        reveal.tick();
        QCOMPARE(reveal.visibleText(), QStringLiteral("e\u0301e\u0301"));
    }

    void caretText()
    {
        // Trailing line breaks are removed while streaming so that the caret sits behind the last
        // word and not on an empty line. Finished text is returned unchanged, and empty text shows
        // the caret alone.
        QCOMPARE(streamingDisplayText(QStringLiteral("Done\n\n"), true), QStringLiteral("Done▌"));
        QCOMPARE(streamingDisplayText(QStringLiteral("Done\n\n"), false), QStringLiteral("Done\n\n"));
        QCOMPARE(streamingDisplayText(QString(), true), QStringLiteral("▌"));
    }

    // ---- find ----

    void findRows()
    {
        const BlockList blocks { userBlock(QStringLiteral("u"), QStringLiteral("look at the Café")),
            thinkingBlock(QStringLiteral("t"), QStringLiteral("cafe first")),
            toolBlock(QStringLiteral("x"), QStringLiteral("Bash"), std::nullopt, QStringLiteral("CAFE")),
            thinkingBlock(QStringLiteral("t2"), QStringLiteral("cafe again")),
            withdrawnUserBlock(QStringLiteral("w"), QStringLiteral("cafe withdrawn")),
            statusBlock(QStringLiteral("s"), JobStatus::running),
            queuedUserBlock(QStringLiteral("q"), QStringLiteral("cafe queued")) };
        // The query is trimmed and compared without regard to case or accents, so "  CAFE " finds
        // "Café". Blocks t, x and t2 all match but share one activity row, which is listed once.
        // The withdrawn message is skipped, while the queued one is found under its own id.
        QCOMPARE(TranscriptFind::matchRowIDs(blocks, QStringLiteral("  CAFE ")),
            (QStringList { QStringLiteral("u"), QStringLiteral("activity:t"), QStringLiteral("q") }));
        QVERIFY(TranscriptFind::matchRowIDs(blocks, QStringLiteral("  ")).isEmpty());
        QVERIFY(TranscriptFind::matchRowIDs(blocks, QStringLiteral("withdrawn")).isEmpty());
    }

    void findCounter_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("expected");
        // A blank query shows nothing at all, while a real query without hits says so. Both have a
        // count of 0, so the query text decides.
        QTest::newRow("blank query") << QStringLiteral("  ") << 0 << 0 << QString();
        QTest::newRow("no matches") << QStringLiteral("x") << 0 << 0 << QStringLiteral("No matches");
        // The cursor counts from zero and the text from one. A cursor beyond the matches, as can
        // happen when their number shrinks, is held at the last one: 9 with 7 matches reads "7 of
        // 7".
        QTest::newRow("first") << QStringLiteral("x") << 0 << 2 << QStringLiteral("1 of 2");
        QTest::newRow("past the end reads as the last") << QStringLiteral("x") << 9 << 7 << QStringLiteral("7 of 7");
    }

    void findCounter()
    {
        QFETCH(QString, query);
        QFETCH(int, cursor);
        QFETCH(int, count);
        QTEST(TranscriptFind::statusText(query, cursor, count), "expected");
    }

    void findSteps()
    {
        // Steps wrap at both ends: from 2 forward among three matches leads to 0, and from 0 back
        // leads to 2. With no matches the cursor is returned as it is, since there is nothing to
        // wrap around.
        QCOMPARE(TranscriptFind::step(2, 1, 3), 0);
        QCOMPARE(TranscriptFind::step(0, -1, 3), 2);
        QCOMPARE(TranscriptFind::step(1, 1, 0), 1);
    }

    // ---- context meter ----

    void meter_data()
    {
        QTest::addColumn<TokenUsage>("usage");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("context");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("level");
        // Both figures are optional so that a row can leave the window out. Token counts by kind
        // stay unset unless a row fills them in, and unset kinds give no rows.
        const auto usage = [](std::optional<qint64> context, std::optional<qint64> window) {
            TokenUsage u;
            u.contextTokens = context;
            u.contextWindow = window;
            return u;
        };
        // Each share is measured against the window of 200000: 8000 is 4.0%, 30000 is 15.0% and
        // 12000 is 6.0%. Cache creation is set to 0 and gets no row.
        TokenUsage quarter = usage(50000, 200000);
        quarter.inputTokens = 8000;
        quarter.cacheReadTokens = 30000;
        quarter.cacheCreationTokens = 0;
        quarter.outputTokens = 12000;
        QTest::newRow("a quarter") << quarter << QStringLiteral("25.0% of the context window used")
                                   << QStringLiteral("50.0k / 200.0k")
                                   << QStringList { QStringLiteral("Free space=75.0%"), QStringLiteral("Input=4.0%"),
                                          QStringLiteral("Cache read=15.0%"), QStringLiteral("Output=6.0%") }
                                   << QStringLiteral("secondary");
        // Both thresholds include their own value: exactly 0.8 already warns, and exactly 0.95 in
        // the next row already counts as danger.
        QTest::newRow("exactly 0.8") << usage(160000, 200000) << QStringLiteral("80.0% of the context window used")
                                     << QStringLiteral("160.0k / 200.0k")
                                     << QStringList { QStringLiteral("Free space=20.0%") } << QStringLiteral("pending");
        QTest::newRow("exactly 0.95") << usage(190000, 200000) << QStringLiteral("95.0% of the context window used")
                                      << QStringLiteral("190.0k / 200.0k")
                                      << QStringList { QStringLiteral("Free space=5.0%") } << QStringLiteral("danger");
        // The share is held at 100.0% and free space at 0.0%, where 250000 of 200000 would give
        // 125% and a negative rest. The token text still shows the real 250.0k.
        QTest::newRow("over the window") << usage(250000, 200000) << QStringLiteral("100.0% of the context window used")
                                         << QStringLiteral("250.0k / 200.0k")
                                         << QStringList { QStringLiteral("Free space=0.0%") }
                                         << QStringLiteral("danger");
        // Without a window no share can be worked out, so there is only the plain count, no rows
        // and the neutral colour.
        QTest::newRow("no window") << usage(950, std::nullopt) << QStringLiteral("950 of context used")
                                   << QStringLiteral("950") << QStringList() << QStringLiteral("secondary");
        QTest::newRow("millions") << usage(1500000, 2000000) << QStringLiteral("75.0% of the context window used")
                                  << QStringLiteral("1.5M / 2.0M") << QStringList { QStringLiteral("Free space=25.0%") }
                                  << QStringLiteral("secondary");
        // Zero is treated like a missing figure, so the meter does not claim 0.0% used.
        QTest::newRow("zero context") << usage(0, 200000) << QStringLiteral("No context usage reported yet")
                                      << QString() << QStringList() << QStringLiteral("secondary");
    }

    void meter()
    {
        QFETCH(TokenUsage, usage);
        QFETCH(QString, level);
        const ContextUsageSummary summary { usage, std::nullopt };
        QTEST(summary.statusText(), "status");
        // A missing text is turned into an empty one here, so the column can be a plain string.
        QTEST(summary.contextText().value_or(QString()), "context");
        QStringList rows;
        for (const ContextUsageRow& row : summary.windowRows())
            rows << row.label + QLatin1Char('=') + row.value;
        QTEST(rows, "rows");
        // Level names in the table are translated into palette colours. Any name other than danger
        // or pending is compared with the secondary text colour, so a misspelt level in a new row
        // would not be noticed as such.
        const ZelmorColor& expected = level == QLatin1String("danger") ? ZelmorPalette::danger()
            : level == QLatin1String("pending")                        ? ZelmorPalette::warning()
                                                                       : ZelmorPalette::textSecondary();
        QCOMPARE(summary.levelColor(), expected);
    }

    void meterDetails()
    {
        TokenUsage usage;
        // Small costs get four decimals, since 0.004 would read $0.00 with two. The larger cost
        // below is rounded to cents, 1.237 to $1.24.
        usage.costUsd = 0.004;
        ContextUsageSummary summary { usage, QStringLiteral("Opus") };
        // Having a cost does not count as having figures while no token numbers are known.
        QVERIFY(!summary.hasFigures());
        QCOMPARE(summary.detailRows(),
            (QList<ContextUsageRow> { { QStringLiteral("Cost"), QStringLiteral("$0.0040") },
                { QStringLiteral("Model"), QStringLiteral("Opus") } }));
        summary.usage->costUsd = 1.237;
        // An empty model name gives no row, just like one that is not set.
        summary.modelName = QString();
        QCOMPARE(
            summary.detailRows(), (QList<ContextUsageRow> { { QStringLiteral("Cost"), QStringLiteral("$1.24") } }));
        QCOMPARE(ContextUsageSummary().statusText(), QStringLiteral("No context usage reported yet"));
    }

    // ---- task participants ----

    void participants()
    {
        Worktree worktree;
        worktree.id = QStringLiteral("w");
        worktree.createdBy = QStringLiteral("creator");
        Chat first;
        first.id = QStringLiteral("c1");
        first.worktreeId = QStringLiteral("w");
        first.createdBy = QStringLiteral("bob");
        first.createdAt = 1;
        // Listed with zed first, yet expected as amy and then zed, so the result does not depend
        // on the stored order. The recorded ids passed below are reversed for the same reason.
        first.participantIds = QList<QString> { QStringLiteral("zed"), QStringLiteral("amy") };
        Chat other;
        other.id = QStringLiteral("c2");
        other.worktreeId = QStringLiteral("w");
        other.createdBy = QStringLiteral("creator");
        other.createdAt = 2;
        OrgMember amy;
        amy.userId = QStringLiteral("amy");
        amy.name = QStringLiteral("Amy");
        const QHash<QString, QList<PresenceUser>> presence {
            { QStringLiteral("c1"),
                { PresenceUser { QStringLiteral("amy"), QStringLiteral("Amy"), false },
                    PresenceUser { QStringLiteral("visitor"), QStringLiteral("Vera"), true } } },
        };
        const TaskParticipants p = TaskParticipants::derive(worktree, { first, other },
            { QStringLiteral("recorded-b"), QStringLiteral("recorded-a"), QStringLiteral("bob") }, presence,
            QStringLiteral("c1"), QList<OrgMember> { amy });
        // The order goes by source: the task's creator, the chat's creator, its participants, the
        // recorded contributors, and last the viewers. An id found in several sources appears
        // once, at its earliest place: bob is also recorded, creator also made the second chat,
        // and amy is also viewing.
        QCOMPARE(p.shownIds,
            (QStringList { QStringLiteral("creator"), QStringLiteral("bob"), QStringLiteral("amy"),
                QStringLiteral("zed"), QStringLiteral("recorded-a"), QStringLiteral("recorded-b"),
                QStringLiteral("visitor") }));
        QCOMPARE(p.roleLine(QStringLiteral("creator")), QStringLiteral("Created this task"));
        // Amy contributed and is present, so her line has both parts. The visitor has no part in
        // the task beyond viewing, and the typing flag replaces the plain presence text.
        QCOMPARE(p.roleLine(QStringLiteral("amy")), QStringLiteral("Contributor · Here now"));
        QCOMPARE(p.roleLine(QStringLiteral("visitor")), QStringLiteral("Viewing · Typing…"));
        // The visitor is not among the members passed in, so the name comes from the presence
        // entry. For recorded-a neither source has one, and the last four characters of the id are
        // used.
        QCOMPARE(p.displayName(QStringLiteral("visitor")), QStringLiteral("Vera"));
        QCOMPARE(p.displayName(QStringLiteral("recorded-a")), QStringLiteral("User ed-a"));
        // A selected chat of another task has no viewers here.
        const TaskParticipants elsewhere
            = TaskParticipants::derive(worktree, { first }, {}, presence, QStringLiteral("c9"), std::nullopt);
        QVERIFY(elsewhere.viewers.isEmpty());
        QCOMPARE(elsewhere.roleLine(QStringLiteral("amy")), QStringLiteral("Contributor"));
    }

    void participantFrame_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("width");
        // Up to six participants the width is 24 for each, 6 × 24 = 144. At 105 it is only 12
        // more, so a large group does not stretch the layout person by person.
        QTest::newRow("one") << 1 << 24;
        QTest::newRow("five") << 5 << 120;
        QTest::newRow("six") << 6 << 144;
        QTest::newRow("105") << 105 << 156;
    }

    void participantFrame()
    {
        QFETCH(int, count);
        QTEST(TaskParticipants::frameWidth(count), "width");
    }

    // ---- export ----

    void markdownExport()
    {
        Chat chat;
        // No title is set, which leads to the "Untitled chat" heading. The provider id "claude" is
        // expected back in the text as the display name "Claude".
        chat.provider.providerId = ProviderID { QStringLiteral("claude") };
        const BlockList blocks { userBlock(QStringLiteral("u"), QStringLiteral("hello")),
            thinkingBlock(QStringLiteral("t"), QStringLiteral("private reasoning")),
            assistantBlock(QStringLiteral("a"), QStringLiteral("answer")) };
        // The last argument decides whether reasoning is exported. The same blocks go through both
        // ways, so the reasoning text must be the difference between the two results.
        const QString concise = chatTranscriptMarkdown(chat, blocks, false);
        const QString full = chatTranscriptMarkdown(chat, blocks, true);
        QVERIFY(concise.startsWith(QStringLiteral("# Untitled chat\n")));
        QVERIFY(concise.contains(QStringLiteral("answer")) && concise.contains(QStringLiteral("Claude")));
        QVERIFY(!concise.contains(QStringLiteral("private reasoning")));
        QVERIFY(full.contains(QStringLiteral("private reasoning")));
        // An export without any blocks still has its heading instead of being empty.
        QVERIFY(chatTranscriptMarkdown(chat, {}, true).startsWith(QStringLiteral("# Untitled chat")));
    }

    // ---- queued messages ----

    void queuedMessages()
    {
        // The user block is copied out within the same statement, while the temporary block it
        // belongs to still exists. The copies can then be given attachments or priorities before
        // they go into the list.
        ChatBlock::User mine = *queuedUserBlock(QStringLiteral("q1"), QStringLiteral("mine"), QStringLiteral("me"))
                                    .as<ChatBlock::User>();
        ChatBlock::User theirs
            = *queuedUserBlock(QStringLiteral("q2"), QStringLiteral("theirs"), QStringLiteral("abcdef1234"))
                   .as<ChatBlock::User>();
        theirs.attachments = { AttachmentRef {}, AttachmentRef {} };
        ChatBlock::User urgent = *queuedUserBlock(QStringLiteral("q3"), QStringLiteral("urgent"), QStringLiteral("me"))
                                      .as<ChatBlock::User>();
        // A set prioritizedSeq means the message was asked to go out ahead of the others, and the
        // larger number is the later request. With 5 here and 9 below, q4 comes before q3, and the
        // untouched q1 and q2 follow in their original order.
        urgent.delivery.prioritizedSeq = 5;
        ChatBlock::User later = *queuedUserBlock(QStringLiteral("q4"), QStringLiteral("later"), QStringLiteral("me"))
                                     .as<ChatBlock::User>();
        later.delivery.prioritizedSeq = 9;
        // The running status matters for the pending send too: with a run active it is queued,
        // whereas without one a single send under way would leave the queue.
        const BlockList blocks { statusBlock(QStringLiteral("s"), JobStatus::running), mine, theirs, urgent, later };
        const QList<PendingSend> sends { pendingSend(QStringLiteral("p1"), PendingSend::State::sending(), 1) };
        const QList<QueuedMessage> messages = QueuedMessage::build(blocks, sends, std::nullopt, QStringLiteral("me"));
        QStringList ids;
        for (const QueuedMessage& message : messages)
            ids << message.id;
        // The message asked to be sent now last comes first; pending sends follow the turns.
        QCOMPARE(ids,
            (QStringList { QStringLiteral("q4"), QStringLiteral("q3"), QStringLiteral("q1"), QStringLiteral("q2"),
                QStringLiteral("p1") }));
        QVERIFY(messages.at(0).isSendingNow);
        QVERIFY(messages.at(2).canManage);
        // Only q2 comes from another user. The fourth argument of build() is the current user, and
        // it decides both who may manage a message and whether its line names a sender.
        QVERIFY(!messages.at(3).canManage);
        // No member list was given, so the sender abcdef1234 is named by the last four characters.
        // The user's own message without attachments has nothing to say, and its line is empty.
        QCOMPARE(messages.at(3).metaLine(), QStringLiteral("2 attachments · from User 1234"));
        QCOMPARE(messages.at(2).metaLine(), QString());
        QVERIFY(messages.at(4).send.has_value());
    }

    void pendingSendsSplitWithoutARun()
    {
        const QList<PendingSend> sends { pendingSend(QStringLiteral("a"), PendingSend::State::failed(QString()), 1),
            pendingSend(QStringLiteral("b"), PendingSend::State::sending(), 2),
            pendingSend(QStringLiteral("c"), PendingSend::State::sending(), 3) };
        // Without a run, the failed send a and the first one under way, b, are not queued; only c
        // waits behind b. Compare heldRunStart, where two of three such sends are shown and b
        // gives the start time.
        QList<QueuedMessage> messages = QueuedMessage::build({}, sends, std::nullopt, QStringLiteral("me"));
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.first().id, QStringLiteral("c"));
        // With a run active all three wait in the queue, the failed one included.
        messages = QueuedMessage::build(
            { statusBlock(QStringLiteral("s"), JobStatus::running) }, sends, std::nullopt, QStringLiteral("me"));
        QCOMPARE(messages.size(), 3);
    }
};

// The moc include below is needed because a class with Q_OBJECT is defined in this source file and
// not in a header; without it the class's meta-object code would be missing at link time.
ZELMOR_REGISTER_TEST(TestConversationLogic)
#include "tst_ConversationLogic.moc"
