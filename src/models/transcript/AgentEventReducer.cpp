// Folds one agent event into the fold state: reply, reasoning and tool
// blocks, turn ends, background work, sessions and log lines.

#include "models/transcript/ChatBlock.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

namespace {

using State = ChatBlock::FoldState;

// Events without a turn id share one key, so they continue each other's blocks and are closed
// together.
QString turnKey(const ChatEvent& event)
{
    return event.turnId.value_or(u"missing-turn"_s);
}

// True when either spelling of the key holds a real true, the same outcome ToolDelegation::detect
// reaches, so the block's origin and its delegation agree. Missing or non-object input means a
// foreground run.
bool requestsBackgroundRun(const std::optional<JSONValue>& input)
{
    if (!input || input->kind() != JSONValue::Kind::object)
        return false;
    const QJsonObject object = input->json().toObject();
    const QJsonValue snake = object.value("run_in_background"_L1);
    if (snake.isBool() && snake.toBool())
        return true;
    const QJsonValue camel = object.value("runInBackground"_L1);
    return camel.isBool() && camel.toBool();
}

// Whether the last block is an open block of type `T` that belongs to `key`.
template <typename T>
bool lastIsOpenOfTurn(const State& state, const QHash<QString, QString>& turns, const QString& key)
{
    // last() reads index size - 1, so an empty list has to be ruled out first.
    if (state.blocks.isEmpty())
        return false;
    const T* block = state.blocks.last().as<T>();
    if (!block || block->done)
        return false;
    // The blocks carry no turn id themselves; the map from block id to turn key supplies it.
    const auto it = turns.constFind(block->id);
    return it != turns.constEnd() && it.value() == key;
}

void openAssistant(State& state, const ChatEvent& event, const QString& key, const QString& text)
{
    ChatBlock::Assistant block;
    block.id = state.blockId(u"a"_s, event);
    block.seq = event.seq;
    block.text = text;
    state.assistantTurnIdByBlockId.insert(block.id, key);
    // The size before the append is the index the new block is about to get. Turn ends use this
    // list to find the blocks to close, so the two lines must keep this order.
    state.openAssistantIndicesByTurnId[key].append(state.blocks.size());
    state.blocks.append(std::move(block));
}

void openThinking(State& state, const ChatEvent& event, const QString& key, const QString& text)
{
    ChatBlock::Thinking block;
    block.id = state.blockId(u"th"_s, event);
    block.seq = event.seq;
    block.text = text;
    state.thinkingTurnIdByBlockId.insert(block.id, key);
    // Recorded before the append for the same reason as in openAssistant; closeThinking reads the
    // list back.
    state.openThinkingIndicesByTurnId[key].append(state.blocks.size());
    state.blocks.append(std::move(block));
}

// Only the last block can grow. The deltas "Hel" and "lo" in a row give one block "Hello", but
// with a tool block between them they give two assistant blocks, both open until the turn ends.
void textDelta(State& state, const AgentEvent& agent, const ChatEvent& event)
{
    const QString key = turnKey(event);
    const QString delta = agent.text.value_or(QString());
    if (lastIsOpenOfTurn<ChatBlock::Assistant>(state, state.assistantTurnIdByBlockId, key)) {
        const qsizetype index = state.blocks.size() - 1;
        // Blocks are immutable, so a changed copy takes the old one's place. It keeps the id and
        // seq of the first delta, which leaves the row's identity stable while text streams in.
        state.blocks.replace(index,
            state.blocks.at(index).changed<ChatBlock::Assistant>([&](ChatBlock::Assistant& b) { b.text += delta; }));
        return;
    }
    openAssistant(state, event, key, delta);
}

void thinkingDelta(State& state, const AgentEvent& agent, const ChatEvent& event)
{
    const QString key = turnKey(event);
    const QString delta = agent.text.value_or(QString());
    if (lastIsOpenOfTurn<ChatBlock::Thinking>(state, state.thinkingTurnIdByBlockId, key)) {
        const qsizetype index = state.blocks.size() - 1;
        state.blocks.replace(index,
            state.blocks.at(index).changed<ChatBlock::Thinking>([&](ChatBlock::Thinking& b) { b.text += delta; }));
        return;
    }
    openThinking(state, event, key, delta);
}

void textDone(State& state, const AgentEvent& agent, const ChatEvent& event)
{
    const QString text = agent.text.value_or(QString());
    // Text from a sub-agent becomes a block of its own and leaves the main reply's open block
    // untouched.
    if (agent.parentToolUseId) {
        state.blocks.append(
            ChatBlock::SubagentText { state.blockId(u"sa"_s, event), event.seq, *agent.parentToolUseId, text });
        return;
    }
    const QString key = turnKey(event);
    if (lastIsOpenOfTurn<ChatBlock::Assistant>(state, state.assistantTurnIdByBlockId, key)) {
        const qsizetype index = state.blocks.size() - 1;
        // This refers into the stored block, so it must not be read after the replace below.
        const ChatBlock::Assistant& open = *state.blocks.at(index).as<ChatBlock::Assistant>();
        // When one text begins with the other, they are taken as the same message: streamed "Hel"
        // and final "Hello" leave one block with "Hello". The block is not marked done here; the
        // end of the turn does that and adds the stop reason and usage.
        if (text.startsWith(open.text) || open.text.startsWith(text)) {
            state.blocks.replace(index,
                state.blocks.at(index).changed<ChatBlock::Assistant>([&](ChatBlock::Assistant& b) { b.text = text; }));
            return;
        }
        // The final text is a different message, say "xyz" after a streamed "abc". The old block
        // is closed and leaves the turn's open list, so the turn's end passes it over, and the new
        // text gets its own block below.
        state.blocks.replace(index,
            state.blocks.at(index).changed<ChatBlock::Assistant>([](ChatBlock::Assistant& b) { b.done = true; }));
        auto it = state.openAssistantIndicesByTurnId.find(key);
        if (it != state.openAssistantIndicesByTurnId.end())
            it->removeAll(index);
    }
    openAssistant(state, event, key, text);
}

void toolStarted(State& state, const AgentEvent& agent, const ChatEvent& event)
{
    // Without a use id, the seq makes one: seq 42 gives use id "tool-42" and block id
    // "tool-tool-42".
    const QString useId = agent.toolUseId.value_or(u"tool-"_s + QString::number(event.seq));
    ChatBlock::Tool block;
    block.id = u"tool-"_s + useId;
    block.seq = event.seq;
    block.useId = useId;
    block.name = agent.name.value_or(u"Tool"_s);
    block.input = agent.input;
    block.origin.parentToolUseId = agent.parentToolUseId;
    block.origin.background = requestsBackgroundRun(agent.input);
    // Copied out because the block is moved into the list before the flag is needed.
    const bool background = block.origin.background;
    // Insert replaces an older entry, so if a use id starts twice, the completion goes to the
    // later block.
    state.openToolIndexByUseId.insert(useId, state.blocks.size());
    state.blocks.append(std::move(block));
    if (background)
        state.hasLiveBackgroundWork = true;
}

// Finds the block through the index toolStarted recorded. A completion with no use id, or with one
// that is not open, changes nothing; as the entry is removed on first use, a repeated completion
// is ignored too.
void toolCompleted(State& state, const AgentEvent& agent)
{
    if (!agent.toolUseId)
        return;
    const auto it = state.openToolIndexByUseId.constFind(*agent.toolUseId);
    if (it == state.openToolIndexByUseId.constEnd())
        return;
    const qsizetype index = it.value();
    state.openToolIndexByUseId.remove(*agent.toolUseId);
    if (index < 0 || index >= state.blocks.size() || state.blocks.at(index).kind() != ChatBlock::Kind::tool)
        return;
    state.blocks.replace(index, state.blocks.at(index).changed<ChatBlock::Tool>([&](ChatBlock::Tool& b) {
        b.output = agent.output;
        b.isError = agent.isError.value_or(false);
        b.done = true;
        // A parent given at the start wins; the completion only fills a gap.
        if (!b.origin.parentToolUseId)
            b.origin.parentToolUseId = agent.parentToolUseId;
    }));
}

void closeThinking(State& state, const QString& key)
{
    // take removes the turn's entry and gives an empty list for an unknown key, so a turn without
    // reasoning needs no special case.
    const QList<qsizetype> indices = state.openThinkingIndicesByTurnId.take(key);
    for (const qsizetype index : indices) {
        if (index < 0 || index >= state.blocks.size())
            continue;
        const ChatBlock::Thinking* block = state.blocks.at(index).as<ChatBlock::Thinking>();
        if (!block || block->done)
            continue;
        state.blocks.replace(
            index, state.blocks.at(index).changed<ChatBlock::Thinking>([](ChatBlock::Thinking& b) { b.done = true; }));
    }
}

// Closes what the turn left open. Several assistant blocks can be open at once, because a tool
// call between two deltas starts a new block without closing the earlier one.
void turnCompleted(State& state, const AgentEvent& agent, const ChatEvent& event)
{
    state.settleBackgroundTools();
    const QString key = turnKey(event);
    const QList<qsizetype> indices = state.openAssistantIndicesByTurnId.take(key);
    for (qsizetype i = 0; i < indices.size(); ++i) {
        const qsizetype index = indices.at(i);
        if (index < 0 || index >= state.blocks.size())
            continue;
        const ChatBlock::Assistant* block = state.blocks.at(index).as<ChatBlock::Assistant>();
        if (!block || block->done)
            continue;
        // Usage belongs to the whole turn, so it goes on the last entry only: with open blocks at
        // 4, 7 and 9, just 9 gets it, while all three get the stop reason. Putting it on each
        // would count the tokens three times in a sum.
        const bool last = i == indices.size() - 1;
        state.blocks.replace(index, state.blocks.at(index).changed<ChatBlock::Assistant>([&](ChatBlock::Assistant& b) {
            b.done = true;
            b.stopReason = agent.stopReason;
            b.usage = last ? agent.usage : std::nullopt;
        }));
    }
    closeThinking(state, key);
}

// Puts the error on each assistant block the turn still has open, and falls back to an error log
// row when the state holds no inline failure, so the message is not shown twice.
void turnFailed(State& state, const AgentEvent& agent, const ChatEvent& event)
{
    state.settleBackgroundTools();
    const QString message = agent.error.value_or(u"The agent run failed."_s);
    const QString key = turnKey(event);
    const QList<qsizetype> indices = state.openAssistantIndicesByTurnId.take(key);
    for (const qsizetype index : indices) {
        if (index < 0 || index >= state.blocks.size())
            continue;
        const ChatBlock::Assistant* block = state.blocks.at(index).as<ChatBlock::Assistant>();
        if (!block || block->done)
            continue;
        state.blocks.replace(index, state.blocks.at(index).changed<ChatBlock::Assistant>([&](ChatBlock::Assistant& b) {
            b.done = true;
            b.failed = message;
        }));
        state.hasInlineAssistantFailure = true;
    }
    closeThinking(state, key);
    if (!state.hasInlineAssistantFailure)
        state.blocks.append(ChatBlock::Log { state.blockId(u"log"_s, event), event.seq, u"error"_s, message });
}

// The index of the last tool block with this use id.
std::optional<qsizetype> lastToolIndex(const State& state, const QString& useId)
{
    // Searching from the end picks the newest block if a use id occurs more than once.
    for (qsizetype i = state.blocks.size() - 1; i >= 0; --i) {
        const ChatBlock::Tool* tool = state.blocks.at(i).as<ChatBlock::Tool>();
        if (tool && tool->useId == useId)
            return i;
    }
    return std::nullopt;
}

// Treats the event as the full set of running tasks. A report without tasks still adds a row, with
// an empty list, and empties the running set.
void backgroundTasks(State& state, const AgentEvent& agent, const ChatEvent& event)
{
    const QList<BackgroundTask> tasks = agent.tasks.value_or(QList<BackgroundTask>());
    state.blocks.append(ChatBlock::RunningBackgroundTasks { state.blockId(u"bgs"_s, event), event.seq, tasks });
    QSet<QString> reported;
    // A QSet has no fixed order, so the list keeps the order of the report while the set filters
    // duplicates.
    QStringList reportedInOrder;
    for (const BackgroundTask& task : tasks) {
        if (task.toolUseId && !reported.contains(*task.toolUseId)) {
            reported.insert(*task.toolUseId);
            reportedInOrder.append(*task.toolUseId);
        }
    }
    for (const QString& useId : reportedInOrder) {
        // Ids from the previous report are passed over. With A running and a report of A, B, B,
        // only B's block is looked up, and the set becomes A and B.
        if (state.runningBackgroundToolUseIds.contains(useId))
            continue;
        const auto index = lastToolIndex(state, useId);
        if (!index)
            continue;
        const ChatBlock::Tool* tool = state.blocks.at(*index).as<ChatBlock::Tool>();
        // Read before the replace, which may free the content `tool` points to.
        const bool settled = tool->origin.backgroundSettled;
        state.blocks.replace(*index,
            state.blocks.at(*index).changed<ChatBlock::Tool>([](ChatBlock::Tool& b) { b.origin.background = true; }));
        // A late report can name a call whose task has already settled; it must not raise the live
        // flag again.
        if (!settled)
            state.hasLiveBackgroundWork = true;
    }
    // Assigned rather than merged, so ids missing from this report no longer count as running.
    state.runningBackgroundToolUseIds = reported;
}

// Adds a row for the finished task and, if a tool call is named, settles that call's block as
// well. The row is added even when no matching block exists.
void backgroundTaskCompleted(State& state, const AgentEvent& agent, const ChatEvent& event)
{
    const QString status = agent.status.value_or(u"completed"_s);
    const QString taskId = agent.taskId.value_or(u"task-"_s + QString::number(event.seq));
    state.blocks.append(ChatBlock::FinishedBackgroundTask {
        state.blockId(u"bg"_s, event), event.seq, taskId, agent.toolUseId, agent.description, status, agent.summary });
    if (!agent.toolUseId)
        return;
    state.runningBackgroundToolUseIds.remove(*agent.toolUseId);
    if (const auto index = lastToolIndex(state, *agent.toolUseId))
        state.blocks.replace(*index, state.blocks.at(*index).changed<ChatBlock::Tool>([&](ChatBlock::Tool& b) {
            // Set here too, because a task can finish without having appeared in a running report,
            // and a node's live flag looks at backgroundSettled only for background calls.
            b.origin.background = true;
            b.origin.backgroundSettled = true;
            b.origin.backgroundStatus = status;
        }));
}

} // namespace

// Applies one event to `state` in place, choosing the handler by type; an unknown type leaves the
// state unchanged. Handlers append or replace blocks but never remove them, which keeps the block
// indices stored in the state valid from one event to the next.
void ChatBlock::reduceAgentEvent(const AgentEvent& agent, const ChatEvent& event, FoldState& state)
{
    const QString& type = agent.type;
    if (type == "session.created"_L1) {
        // A session row needs both ids; with either missing, the event is dropped.
        if (agent.providerId && agent.sessionId)
            state.blocks.append(
                Session { state.blockId(u"s"_s, event), event.seq, *agent.providerId, *agent.sessionId });
    } else if (type == "text.delta"_L1) {
        textDelta(state, agent, event);
    } else if (type == "thinking.delta"_L1) {
        thinkingDelta(state, agent, event);
    } else if (type == "text.done"_L1) {
        textDone(state, agent, event);
    } else if (type == "tool.started"_L1) {
        toolStarted(state, agent, event);
    } else if (type == "tool.completed"_L1) {
        toolCompleted(state, agent);
    } else if (type == "turn.completed"_L1) {
        turnCompleted(state, agent, event);
    } else if (type == "turn.failed"_L1) {
        turnFailed(state, agent, event);
    } else if (type == "background.tasks"_L1) {
        backgroundTasks(state, agent, event);
    } else if (type == "background.task.completed"_L1) {
        backgroundTaskCompleted(state, agent, event);
    } else if (type == "log"_L1) {
        state.blocks.append(Log { state.blockId(u"log"_s, event), event.seq, agent.level.value_or(u"info"_s),
            agent.message.value_or(QString()) });
    }
}

} // namespace zelmor
