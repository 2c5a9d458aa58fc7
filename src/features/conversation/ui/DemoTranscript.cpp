/*
 * Builds a made-up chat as a flat list of blocks, turn by turn, from fixed texts. Within one call
 * a block counter and a clock run through the turns, so equal arguments give equal ids, order and
 * times. A turn goes from the prompt through session, status, reasoning and tool blocks to the
 * answer, and the turn number decides which extras join in. The count-based entry point measures
 * one turn and then asks for enough turns to reach the count.
 */
#include "features/conversation/ui/DemoTranscript.h"

namespace zelmor {

namespace {

// Half of this text, as build() cuts it for a running reply, ends after the opening code fence and
// before the closing one. The running reply therefore holds an unclosed fence; an edit that shifts
// the proportions can change that.
const QString answerText
    = QStringLiteral("The flaky test comes from a race between the **cache writer** and the reader: the writer commits "
                     "once per drained queue, so a read right after `append()` may miss the newest page.\n\n"
                     "Here is the fix:\n\n"
                     "```cpp\n"
                     "void EventCache::append(const QList<ChatEvent>& events)\n"
                     "{\n"
                     "    QMutexLocker lock(&m_mutex);\n"
                     "    m_pending.append(events);\n"
                     "    m_drained.wakeAll();\n"
                     "}\n"
                     "```\n\n"
                     "1. Wait on `m_drained` before reading.\n"
                     "2. Keep the queue bounded to 512 pages.\n\n"
                     "> The writer still commits once per drained queue, so throughput is unchanged.\n");

const QString promptTexts[] = {
    QStringLiteral("The event cache test fails about one run in ten. Can you find out why and fix it?"),
    QStringLiteral("Great. Now add a regression test for the race, please."),
    QStringLiteral("Can you also check the migration ladder handles version 3 → 4?"),
};

// QMap keeps its keys sorted, so the written order of the members is lost, and a repeated key
// leaves the last value.
JSONValue object(std::initializer_list<std::pair<const char*, JSONValue>> members)
{
    QMap<QString, JSONValue> map;
    for (const auto& [key, value] : members)
        map.insert(QString::fromLatin1(key), value);
    return JSONValue(map);
}

} // namespace

// The ids have to equal the ones build() gives its prompts, or a lookup by user id finds no name
// for them.
QList<OrgMember> DemoTranscript::members()
{
    OrgMember ada;
    ada.userId = userId();
    ada.name = QStringLiteral("Ada Lovelace");
    OrgMember grace;
    grace.userId = QStringLiteral("user-grace-0002");
    grace.name = QStringLiteral("Grace Hopper");
    return { ada, grace };
}

BlockList DemoTranscript::build(int turns, bool live, qint64 startMs)
{
    BlockList blocks;
    qint64 seq = 0;
    qint64 now = startMs;
    // Raises the counter and returns the new id, so a block can pass seq right after id(). Braced
    // initialisers are evaluated left to right, which makes the two agree: the first block gets h1
    // with 1, the next u2 with 2.
    const auto id = [&seq](const char* prefix) { return QString::fromLatin1(prefix) + QString::number(++seq); };
    for (int turn = 0; turn < turns; ++turn) {
        const bool last = turn == turns - 1;
        const bool running = last && live;
        now += 60000;
        if (turn == 0) {
            blocks.append(ChatBlock::Handoff { id("h"), seq, QStringLiteral("chat-source"),
                ProviderID { QStringLiteral("codex") }, 42, true,
                QStringLiteral("Summary of the earlier chat: the cache writer was moved to its own thread.") });
        }
        // Turn 3 is the first from the second member (3 % 4 == 3) and repeats the first prompt (3
        // % 3 == 0).
        ChatBlock::User user { id("u"), seq, turn % 4 == 3 ? QStringLiteral("user-grace-0002") : userId(),
            promptTexts[turn % 3], now, {}, {} };
        user.delivery.turnId = QStringLiteral("turn-") + QString::number(turn);
        user.delivery.delivered = true;
        blocks.append(user);
        blocks.append(ChatBlock::Session {
            id("s"), seq, ProviderID { QStringLiteral("claude") }, QStringLiteral("sess-7f3a9c21e0b4") });
        blocks.append(ChatBlock::Status { id("st"), seq, JobStatus::running, std::nullopt, now, now });
        blocks.append(ChatBlock::Thinking { id("t"), seq,
            QStringLiteral("The test waits for   the writer,\nbut the writer commits once per drained queue. "
                           "I should look at EventCache::append and the drain loop first."),
            true });
        // The suffixes r and g keep the three tool ids of a turn apart: turn 1 has tool-a-1,
        // tool-a-1r and tool-a-1g.
        const QString useA = QStringLiteral("tool-a-") + QString::number(turn);
        blocks.append(ChatBlock::Tool { id("tl"), seq, useA, QStringLiteral("Bash"),
            object(
                { { "command", QStringLiteral("cd /srv/zelmor/worktrees/w1 && ctest -R event_cache --repeat 20") } }),
            QStringLiteral("Test #12: event_cache ....***Failed  0.41 sec\n1 of 20 runs failed"), true, true, {} });
        blocks.append(ChatBlock::Tool { id("tl"), seq, useA + QStringLiteral("r"), QStringLiteral("Read"),
            object({ { "file_path", QStringLiteral("/srv/zelmor/worktrees/w1/src/models/EventCache.cpp") } }),
            QStringLiteral("line 1\nline 2\nline 3"), false, true, {} });
        blocks.append(ChatBlock::Tool { id("tl"), seq, useA + QStringLiteral("g"), QStringLiteral("Grep"),
            object({ { "pattern", QStringLiteral("m_drained") } }), QStringLiteral("src/models/EventCache.cpp:88"),
            false, true, {} });
        // Odd turns delegate. The id of the Task block is what the child call and the subagent
        // text name as their parent, so all three must use the same string: turn 1 has task-1 with
        // the child task-1c.
        if (turn % 2 == 1) {
            const QString parent = QStringLiteral("task-") + QString::number(turn);
            blocks.append(ChatBlock::Tool { id("tl"), seq, parent, QStringLiteral("Task"),
                object({ { "description", QStringLiteral("Audit the migration ladder") },
                    { "prompt", QStringLiteral("Check every migration step") } }),
                QStringLiteral("All steps verified."), false, !running, {} });
            ChatBlock::Tool child { id("tl"), seq, parent + QStringLiteral("c"), QStringLiteral("Read"),
                object({ { "path", QStringLiteral("/srv/zelmor/worktrees/w1/src/models/Migrations.cpp") } }),
                QStringLiteral("…"), false, true, {} };
            child.origin.parentToolUseId = parent;
            blocks.append(child);
            blocks.append(ChatBlock::SubagentText {
                id("sa"), seq, parent, QStringLiteral("Version 3 → 4 adds the seq index; the ladder runs it once.") });
        }
        // A running turn stops at half an answer with no usage or stop reason, and the continue
        // skips the completed status, so the running status above stays the last one.
        if (running) {
            blocks.append(ChatBlock::Assistant { id("a"), seq, answerText.left(answerText.size() / 2), false,
                std::nullopt, std::nullopt, std::nullopt });
            continue;
        }
        TokenUsage usage;
        usage.inputTokens = 11800 + turn;
        usage.outputTokens = 1200;
        usage.contextTokens = 52000 + 1000 * turn;
        usage.contextWindow = 200000;
        usage.costUsd = 0.0412;
        blocks.append(
            ChatBlock::Assistant { id("a"), seq, answerText, true, usage, QStringLiteral("end_turn"), std::nullopt });
        if (turn % 5 == 2)
            blocks.append(ChatBlock::Log {
                id("l"), seq, QStringLiteral("info"), QStringLiteral("Worker resumed after a reconnect.") });
        blocks.append(ChatBlock::Status { id("st"), seq, JobStatus::completed, std::nullopt, now, now + 65300 });
    }
    return blocks;
}

BlockList DemoTranscript::withBlockCount(qsizetype count, bool live)
{
    // The first turn has 10 blocks, and the added turn makes up for the rounding down: a count of
    // 25 gives 25 / 10 + 1 = 3 turns with 10 + 12 + 10 = 32 blocks when not live. The max keeps
    // the divisor above zero.
    const BlockList one = build(1, false);
    const int turns = int(count / std::max<qsizetype>(1, one.size())) + 1;
    return build(turns, live);
}

} // namespace zelmor
