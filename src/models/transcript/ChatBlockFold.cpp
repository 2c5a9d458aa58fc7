// The incremental fold of a chat's events into transcript blocks, the
// provisional overlay and the reducer of chat events by payload kind.

#include "models/transcript/ChatBlock.h"
#include "models/transcript/ProvisionalChatEvent.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr size_t foldHashSeed = 0x5eed'f01dU;

// Folds events[start, end) onto `state` and records the last of them.
void foldRange(ChatBlock::FoldState& state, const QList<ChatEvent>& events, qsizetype start, qsizetype end)
{
    ChatBlock::reduceChatEvent(events, start, end, state);
    // The range must not be empty: with start and end both 0 this would read index -1. The callers
    // return early when they have nothing to fold.
    const ChatEvent& last = events.at(end - 1);
    state.lastFoldedSeq = last.seq;
    state.lastFoldedHash = foldHash(last);
}

// Appends one user block. With a turn id it starts as waiting, and later events of that turn find
// it through undeliveredIndexByTurnId; without one no later event could be matched to it, so it
// counts as delivered.
void reduceUserMessage(
    const ChatEvent& event, const ChatEvent::Payload::UserMessage& message, ChatBlock::FoldState& state)
{
    ChatBlock::User block;
    block.id = state.blockId(u"u"_s, event);
    block.seq = event.seq;
    block.userId = event.userId.value_or(u"unknown"_s);
    block.text = message.text;
    block.timestamp = event.ts;
    block.attachments = message.attachments;
    if (event.turnId) {
        block.delivery.turnId = *event.turnId;
        block.delivery.delivered = false;
        block.delivery.queuedBehindRun = state.runOpen;
        // Taken before the append below, so the size is the index the block is about to get: with
        // 4 blocks held it stores 4.
        state.undeliveredIndexByTurnId.insert(*event.turnId, state.blocks.size());
    } else {
        block.delivery.turnId = u"unknown-"_s + QString::number(event.seq);
        block.delivery.delivered = true;
    }
    state.blocks.append(std::move(block));
}

// The waiting user block of the event's turn, when there is one.
std::optional<qsizetype> waitingUserIndex(const ChatEvent& event, const ChatBlock::FoldState& state)
{
    if (!event.turnId)
        return std::nullopt;
    const auto it = state.undeliveredIndexByTurnId.constFind(*event.turnId);
    if (it == state.undeliveredIndexByTurnId.constEnd())
        return std::nullopt;
    const qsizetype index = it.value();
    if (index < 0 || index >= state.blocks.size() || state.blocks.at(index).kind() != ChatBlock::Kind::user)
        return std::nullopt;
    return index;
}

// The three turn.message types alter the waiting block in place and return before
// markTurnDelivered, so the message goes on waiting. Any other agent event of the turn marks it
// delivered, after which those three types no longer find it.
void reduceAgent(const ChatEvent& event, const AgentEvent& agent, ChatBlock::FoldState& state)
{
    if (agent.type == "turn.message.revised"_L1) {
        if (const auto index = waitingUserIndex(event, state)) {
            const QString text = agent.text.value_or(QString());
            state.blocks.replace(
                *index, state.blocks.at(*index).changed<ChatBlock::User>([&](ChatBlock::User& b) { b.text = text; }));
        }
        return;
    }
    if (agent.type == "turn.message.withdrawn"_L1) {
        if (const auto index = waitingUserIndex(event, state))
            state.blocks.replace(*index, state.blocks.at(*index).changed<ChatBlock::User>([](ChatBlock::User& b) {
                b.delivery.withdrawn = true;
            }));
        return;
    }
    if (agent.type == "turn.message.prioritized"_L1) {
        if (const auto index = waitingUserIndex(event, state))
            state.blocks.replace(*index, state.blocks.at(*index).changed<ChatBlock::User>([&](ChatBlock::User& b) {
                b.delivery.prioritizedSeq = event.seq;
            }));
        return;
    }
    state.markTurnDelivered(event.turnId);
    // Adds the owner block once a turn, on its first listed event that also names a user. It goes
    // in ahead of reduceAgentEvent so that it stands before what the event itself appends.
    if (event.turnId && event.userId && ChatBlock::responseOwnerEventTypes().contains(agent.type)
        && !state.responseOwnerTurnIds.contains(*event.turnId)) {
        state.responseOwnerTurnIds.insert(*event.turnId);
        state.blocks.append(ChatBlock::ResponseOwner {
            u"owner-"_s + *event.turnId, event.seq, *event.turnId, *event.userId, event.ts });
    }
    ChatBlock::reduceAgentEvent(agent, event, state);
}

void reduceJobStatus(
    const ChatEvent& event, const ChatEvent::Payload::JobStatusUpdate& update, ChatBlock::FoldState& state)
{
    const bool active = isActiveJobStatus(update.status);
    state.runOpen = active;
    if (!active) {
        state.deliverAllUndelivered();
        // Emptied before settleBackgroundTools, which spares tools whose id is still in this set;
        // with the set empty it spares none.
        state.runningBackgroundToolUseIds.clear();
        state.settleBackgroundTools();
    }

    // Looks back for a status block, passing over owner, session and background-task blocks. In
    // [status, responseOwner, session] it finds index 0; in [status, user] the user block ends the
    // search and nothing is found.
    std::optional<qsizetype> previousIndex;
    for (qsizetype i = state.blocks.size() - 1; i >= 0; --i) {
        const ChatBlock::Kind kind = state.blocks.at(i).kind();
        if (kind == ChatBlock::Kind::responseOwner || kind == ChatBlock::Kind::session
            || kind == ChatBlock::Kind::backgroundTasks)
            continue;
        if (kind == ChatBlock::Kind::status)
            previousIndex = i;
        break;
    }
    const ChatBlock::Status* previous
        = previousIndex ? state.blocks.at(*previousIndex).as<ChatBlock::Status>() : nullptr;
    const bool previousActive = previous && isActiveJobStatus(previous->status);

    ChatBlock::Status block;
    block.id = state.blockId(u"j"_s, event);
    block.seq = event.seq;
    block.status = update.status;
    block.error = update.error;
    // A run keeps its first start time: queued at 1000 and then running at 1400 share one block
    // with startedAt 1000, and an inactive status at 9000 is appended as its own block, still with
    // startedAt 1000.
    block.startedAt = previousActive ? previous->startedAt : event.ts;
    block.updatedAt = event.ts;
    if (previousActive && active)
        state.blocks.replace(*previousIndex, std::move(block));
    else
        state.blocks.append(std::move(block));
}

} // namespace

size_t foldHash(const ChatEvent& event)
{
    return qHash(event, foldHashSeed);
}

bool isActiveJobStatus(JobStatus status)
{
    return status == JobStatus::queued || status == JobStatus::assigned || status == JobStatus::running;
}

const QSet<QString>& ChatBlock::responseOwnerEventTypes()
{
    static const QSet<QString> types = { u"session.created"_s, u"turn.started"_s, u"turn.message.revised"_s,
        u"turn.message.withdrawn"_s, u"turn.message.prioritized"_s, u"text.delta"_s, u"text.done"_s,
        u"thinking.delta"_s, u"tool.started"_s, u"tool.completed"_s, u"turn.completed"_s, u"turn.failed"_s,
        u"background.tasks"_s, u"background.task.completed"_s, u"log"_s };
    return types;
}

// `events` is the chat's whole list and processedCount says how much of it the state already
// holds. The event at n - 1 must still have the recorded seq and hash, otherwise everything is
// folded anew; earlier events are taken as unchanged. With processedCount 3 and 5 events, event 2
// is checked and [3, 5) is folded.
ChatBlock::FoldState ChatBlock::foldEvents(FoldState state, const QList<ChatEvent>& events)
{
    const qsizetype n = state.processedCount;
    const qsizetype count = events.size();
    bool refold = false;
    if (n == 0) {
        if (count == 0)
            return state;
    } else if (n > count) {
        refold = true;
    } else {
        const ChatEvent& lastFolded = events.at(n - 1);
        refold = lastFolded.seq != state.lastFoldedSeq || foldHash(lastFolded) != state.lastFoldedHash;
    }
    if (refold) {
        state = FoldState();
        if (count == 0)
            return state;
        foldRange(state, events, 0, count);
        state.processedCount = count;
        return state;
    }
    if (n == count)
        return state;
    foldRange(state, events, n, count);
    state.processedCount = count;
    return state;
}

// `events` holds just the new events here, so the range starts at 0 and nothing is compared with
// the last fold.
ChatBlock::FoldState ChatBlock::foldAppendedEvents(FoldState state, const QList<ChatEvent>& events)
{
    if (events.isEmpty())
        return state;
    foldRange(state, events, 0, events.size());
    state.processedCount += events.size();
    return state;
}

// The result counts the synthetic events as folded, in processedCount as well as lastFoldedSeq, so
// confirmed events have to be folded onto the state from before the overlay.
ChatBlock::FoldState ChatBlock::foldProvisionalEvents(FoldState state, const QList<ProvisionalChatEvent>& provisional)
{
    if (provisional.isEmpty())
        return state;
    QList<ChatEvent> synthetic;
    synthetic.reserve(provisional.size());
    for (qsizetype i = 0; i < provisional.size(); ++i) {
        const ProvisionalChatEvent& entry = provisional.at(i);
        ChatEvent event;
        // Numbers the entries on from the last folded event: after seq 40, two entries become 41
        // and 42.
        event.seq = state.lastFoldedSeq + 1 + i;
        event.chatId = entry.chatId;
        event.ts = entry.ts;
        event.userId = entry.userId;
        event.turnId = entry.turnId;
        event.jobId = entry.jobId;
        event.eventId = entry.eventId;
        event.payload = entry.payload;
        // Has to be recorded before the fold, where blockId turns it into an id built on the event
        // id. Such an id stays the same when the made-up seq shifts.
        state.provisionalEventIds.insert(event.seq, entry.eventId);
        synthetic.append(std::move(event));
    }
    FoldState result = foldAppendedEvents(std::move(state), synthetic);
    // A confirmed event may later take one of these seqs and must then get its ordinary id.
    result.provisionalEventIds.clear();
    return result;
}

void ChatBlock::reduceChatEvent(const QList<ChatEvent>& events, qsizetype start, qsizetype end, FoldState& state)
{
    for (qsizetype i = start; i < end; ++i) {
        const ChatEvent& event = events.at(i);
        switch (event.payload.payloadCase()) {
        case ChatEvent::Payload::Case::userMessage:
            reduceUserMessage(event, *event.payload.userMessage(), state);
            break;
        case ChatEvent::Payload::Case::handoffContext: {
            const auto& h = *event.payload.handoffContext();
            state.blocks.append(Handoff { state.blockId(u"h"_s, event), event.seq, h.sourceChatId, h.sourceProviderId,
                h.importedEventCount, h.transcriptTruncated, h.transferredText });
            break;
        }
        case ChatEvent::Payload::Case::agent:
            reduceAgent(event, *event.payload.agent(), state);
            break;
        case ChatEvent::Payload::Case::jobStatus:
            reduceJobStatus(event, *event.payload.jobStatus(), state);
            break;
        case ChatEvent::Payload::Case::unsupported:
            break;
        }
    }
}

// ---- state helpers -------------------------------------------------------------

QString ChatBlock::FoldState::blockId(const QString& prefix, const ChatEvent& event) const
{
    // foldProvisionalEvents fills the map for the length of its fold; without an entry the prefix
    // and seq make the id, such as u-12 for a user message.
    if (!provisionalEventIds.isEmpty()) {
        const auto it = provisionalEventIds.constFind(event.seq);
        if (it != provisionalEventIds.constEnd())
            return u"p-"_s + it.value();
    }
    return prefix + u'-' + QString::number(event.seq);
}

void ChatBlock::FoldState::markTurnDelivered(const std::optional<QString>& turnId)
{
    if (!turnId)
        return;
    const auto it = undeliveredIndexByTurnId.constFind(*turnId);
    if (it == undeliveredIndexByTurnId.constEnd())
        return;
    // Copied out first because the removal invalidates the iterator. Dropping the entry means a
    // turn's block is marked once and its later events stop at the lookup.
    const qsizetype index = it.value();
    undeliveredIndexByTurnId.remove(*turnId);
    if (index < 0 || index >= blocks.size() || blocks.at(index).kind() != Kind::user)
        return;
    blocks.replace(index, blocks.at(index).changed<User>([](User& b) {
        b.delivery.delivered = true;
        // Progress on the turn overrules an earlier withdrawal; deliverAllUndelivered leaves that
        // flag as it is.
        b.delivery.withdrawn = false;
    }));
}

void ChatBlock::FoldState::deliverAllUndelivered()
{
    const auto waiting = undeliveredIndexByTurnId;
    undeliveredIndexByTurnId.clear();
    for (const qsizetype index : waiting) {
        if (index < 0 || index >= blocks.size() || blocks.at(index).kind() != Kind::user)
            continue;
        blocks.replace(index, blocks.at(index).changed<User>([](User& b) { b.delivery.delivered = true; }));
    }
}

void ChatBlock::FoldState::settleBackgroundTools()
{
    if (!hasLiveBackgroundWork)
        return;
    // Lowered first and raised again if the scan meets a tool that is still running. With A
    // finished and B running, A is settled, B is left and the flag stays true, so the next call
    // scans again.
    hasLiveBackgroundWork = false;
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        const Tool* tool = blocks.at(i).as<Tool>();
        if (!tool || !tool->origin.background || tool->origin.backgroundSettled)
            continue;
        if (runningBackgroundToolUseIds.contains(tool->useId)) {
            hasLiveBackgroundWork = true;
            continue;
        }
        blocks.replace(i, blocks.at(i).changed<Tool>([](Tool& b) { b.origin.backgroundSettled = true; }));
    }
}

} // namespace zelmor
