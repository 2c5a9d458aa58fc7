/*
 * Turns a chat's blocks into transcript rows and keeps them current as the chat grows. derive()
 * takes the newest blocks up to a limit, drops withdrawn and undelivered sends, and has
 * buildRows() split the rest into turns and fold reasoning and tool blocks into activity rows. Two
 * shortcuts patch an existing derivation in place: replaceRows() swaps blocks that stand alone in
 * a row, and rederive() rebuilds from a send onwards. Both refuse before they write anything, and
 * TranscriptBodyMemo then falls back to derive(). The memo owns the derivation it returns by
 * reference, along with cached member names and the run timer's start.
 */
#include "features/conversation/ui/TranscriptDerivation.h"

#include "models/JsonCoding.h"

#include <QSet>
#include <QVarLengthArray>

#include <limits>

namespace zelmor {

namespace {

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// The signature carries the size of a text instead of the text, so it stays short and still
// changes as a reply grows. Other text of the same UTF-8 size leaves this part as it was.
QString byteLength(const QString& text)
{
    return QString::number(text.toUtf8().size());
}

// The blocks from one send up to the next. The session applies to all rows of the turn, also to
// those whose blocks come before the Session block.
struct Turn {
    QString id;
    QList<ChatBlock> blocks;
    std::optional<RowSession> session;
};

// Stands in when the forest has no node for a reasoning or tool block. A background call stays
// live until it is settled, even when the call itself is already done.
ActivityNode looseNode(const ChatBlock& block)
{
    ActivityNode node { block, {}, std::nullopt, false };
    if (const auto* thinking = block.as<ChatBlock::Thinking>()) {
        node.live = !thinking->done;
    } else if (const auto* tool = block.as<ChatBlock::Tool>()) {
        node.live = tool->origin.background ? !tool->origin.backgroundSettled : !tool->done;
    }
    return node;
}

// The tool a block hangs under, when it names one.
std::optional<QString> namedParent(const ChatBlock& block)
{
    if (const auto* tool = block.as<ChatBlock::Tool>()) {
        const auto& parent = tool->origin.parentToolUseId;
        if (parent && *parent != tool->useId)
            return *parent;
    } else if (const auto* text = block.as<ChatBlock::SubagentText>()) {
        return text->parentToolUseId;
    }
    return std::nullopt;
}

constexpr qsizetype noSplit = std::numeric_limits<qsizetype>::max();

struct ToolLinks {
    // The lowest index a tail may start at without cutting a block from the
    // tool it hangs under, which comes later (noSplit when a tool id repeats).
    qsizetype floor = 0;
    QSet<QString> missing;
    QSet<QString> held;
};

// Holders are collected in a first pass because a parent may come after the block that names it. A
// block at index 1 that hangs under a tool at index 4 gives a floor of 5: a tail starting at 2, 3
// or 4 would hold the tool without its block. Parents that come earlier do not raise the floor;
// the tail's own missing set reveals those.
ToolLinks toolLinks(const BlockList& blocks)
{
    ToolLinks links;
    QHash<QString, qsizetype> holders;
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        if (const auto* tool = blocks.at(i).as<ChatBlock::Tool>()) {
            // With one id held twice, a parent id no longer tells which tool is meant, so no split
            // is allowed at any index.
            if (holders.contains(tool->useId))
                links.floor = noSplit;
            else
                holders.insert(tool->useId, i);
        }
    }
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        const std::optional<QString> parent = namedParent(blocks.at(i));
        if (!parent)
            continue;
        const auto holder = holders.constFind(*parent);
        if (holder == holders.constEnd())
            links.missing.insert(*parent);
        else if (*holder > i && links.floor != noSplit)
            links.floor = std::max(links.floor, *holder + 1);
    }
    links.held = QSet<QString>(holders.keyBegin(), holders.keyEnd());
    return links;
}

} // namespace

QString upperFirst(const QString& text)
{
    return text.isEmpty() ? text : text.left(1).toUpper() + text.mid(1);
}

QString backgroundPhrase(const ToolOrigin& origin)
{
    if (!origin.background)
        return {};
    if (!origin.backgroundSettled)
        return QStringLiteral("Running in background");
    if (!origin.backgroundStatus)
        return {};
    if (*origin.backgroundStatus == QLatin1String("completed"))
        return QStringLiteral("Finished in background");
    return upperFirst(*origin.backgroundStatus) + QStringLiteral(" in background");
}

// The parts are joined by colons after the id: a delivered send "u1" with the text "héllo" and no
// attachments gives u1:6:0:true:false, as é takes two bytes. A kind without a branch here adds
// nothing but its id.
QString transcriptTailSignature(const ChatBlock& block)
{
    QStringList parts { block.id() };
    std::visit(
        [&parts](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, ChatBlock::User>) {
                parts << byteLength(value.text) << QString::number(value.attachments.size())
                      << boolText(value.delivery.delivered) << boolText(value.delivery.withdrawn);
            } else if constexpr (std::is_same_v<T, ChatBlock::ResponseOwner>) {
                parts << value.userId;
            } else if constexpr (std::is_same_v<T, ChatBlock::Handoff>) {
                parts << byteLength(value.transferredText);
            } else if constexpr (std::is_same_v<T, ChatBlock::Assistant>) {
                parts << byteLength(value.text) << boolText(value.done) << value.failed.value_or(QString());
            } else if constexpr (std::is_same_v<T, ChatBlock::Thinking>) {
                parts << byteLength(value.text) << boolText(value.done);
            } else if constexpr (std::is_same_v<T, ChatBlock::Tool>) {
                parts << (value.output ? byteLength(*value.output) : QStringLiteral("0")) << boolText(value.isError)
                      << boolText(value.done) << backgroundPhrase(value.origin);
            } else if constexpr (std::is_same_v<T, ChatBlock::SubagentText>) {
                parts << byteLength(value.text);
            } else if constexpr (std::is_same_v<T, ChatBlock::Status>) {
                parts << rawValue(value.status) << value.error.value_or(QString());
            } else if constexpr (std::is_same_v<T, ChatBlock::Log>) {
                parts << value.level << byteLength(value.message);
            } else if constexpr (std::is_same_v<T, ChatBlock::Session>) {
                parts << value.sessionId;
            } else if constexpr (std::is_same_v<T, ChatBlock::FinishedBackgroundTask>) {
                parts << value.status;
            } else if constexpr (std::is_same_v<T, ChatBlock::RunningBackgroundTasks>) {
                parts << QString::number(value.tasks.size());
            }
        },
        block.content());
    return parts.join(QLatin1Char(':'));
}

TranscriptRevision TranscriptRevision::of(const BlockList& blocks)
{
    return { blocks.size(), blocks.isEmpty() ? QString() : transcriptTailSignature(blocks.last()) };
}

TranscriptDerivation TranscriptDerivation::derive(const BlockList& blocks, qsizetype limit)
{
    TranscriptDerivation result;
    const qsizetype count = blocks.size();
    result.blockCount = count;
    BlockList window;
    // With 10 blocks and a limit of 4 the window is blocks 6 to 9 and 6 are hidden. A window
    // index, as splitFloor uses it, is the index in the whole list minus the hidden count.
    if (limit < count) {
        for (qsizetype i = count - limit; i < count; ++i)
            window.append(blocks.at(i));
        result.hiddenBlockCount = count - limit;
    } else {
        window = blocks;
    }
    result.visibleBlockCount = window.size();

    result.undelivered = ChatBlock::undeliveredMessages(window);
    QSet<QString> removed;
    for (const ChatBlock& block : std::as_const(result.undelivered))
        removed.insert(block.id());
    bool anyWithdrawn = false;
    for (const ChatBlock& block : window) {
        if (const auto* user = block.as<ChatBlock::User>(); user && user->delivery.withdrawn) {
            anyWithdrawn = true;
            break;
        }
    }
    result.leftOut = !removed.isEmpty() || anyWithdrawn;
    // Taken before sends are filtered out, so that the floor counts blocks of the window, as
    // rederive() expects.
    ToolLinks links = toolLinks(window);
    result.splitFloor = links.floor;
    result.missingParents = std::move(links.missing);
    if (removed.isEmpty() && !anyWithdrawn) {
        result.rows = buildRows(window);
    } else {
        BlockList filtered;
        for (const ChatBlock& block : window) {
            if (removed.contains(block.id()))
                continue;
            if (const auto* user = block.as<ChatBlock::User>(); user && user->delivery.withdrawn)
                continue;
            filtered.append(block);
        }
        result.rows = buildRows(filtered);
    }

    const std::optional<RunTiming> timing = ChatBlock::activeRunTiming(blocks);
    if (timing && !timing->endedAt) {
        result.activeRun = timing;
        result.waitingTasks = ChatBlock::waitingBackgroundTasks(blocks);
    }
    result.revision = TranscriptRevision::of(blocks);
    return result;
}

std::optional<TranscriptRowChange> TranscriptDerivation::rederive(TranscriptDerivation& derivation,
    const BlockList& blocks, qsizetype limit, qsizetype firstChanged, qsizetype* built)
{
    const qsizetype count = blocks.size();
    const qsizetype hidden = limit < count ? count - limit : 0;
    // A moved window start would drop rows at the front, and a change at or before the window's
    // first block leaves nothing to keep. Once the limit cuts the list, one appended block moves
    // the hidden count by one and so ends here.
    if (derivation.leftOut || hidden != derivation.hiddenBlockCount || firstChanged <= hidden)
        return std::nullopt;
    // Rows group the blocks of a turn, which begins at a send: the turn that
    // holds the first changed block is derived again, with every turn after it.
    qsizetype start = -1;
    // The search begins one before the first change, so the send it finds is itself unchanged:
    // with sends at 0 and 5, a change at 7 starts from 5 and a change at 5 starts from 0.
    for (qsizetype i = std::min({ firstChanged, count, derivation.blockCount }) - 1; i >= hidden; --i) {
        if (blocks.at(i).kind() == ChatBlock::Kind::user) {
            start = i;
            break;
        }
    }
    // splitFloor is a window index, hence the subtraction; noSplit lies above any start and is
    // refused here.
    if (start < 0 || start - hidden < derivation.splitFloor)
        return std::nullopt;
    const QString& startId = blocks.at(start).id();
    qsizetype kept = -1;
    // A send's row carries the id of its block, so this finds where the rebuilt rows begin.
    for (qsizetype i = derivation.rows.size() - 1; i >= 0; --i) {
        if (derivation.rows.at(i).id == startId) {
            kept = i;
            break;
        }
    }
    if (kept < 0)
        return std::nullopt;

    BlockList tail;
    for (qsizetype i = start; i < count; ++i)
        tail.append(blocks.at(i));
    // No send of the tail may be left out: the newest sends decide which are
    // undelivered, so the tail must hold a settled one to show the turns
    // before it take no part.
    bool settled = false;
    // Walks back from the newest send until one settles the question. A delivered send does so
    // unless it has a prioritizedSeq, in which case the next older one is looked at. An
    // undelivered one does so unless it is queued behind a run, which ends the attempt.
    for (qsizetype i = tail.size() - 1; i >= 0 && !settled; --i) {
        const auto* user = tail.at(i).as<ChatBlock::User>();
        if (!user)
            continue;
        if (user->delivery.withdrawn)
            return std::nullopt;
        if (user->delivery.delivered) {
            settled = !user->delivery.prioritizedSeq;
            continue;
        }
        if (user->delivery.queuedBehindRun)
            return std::nullopt;
        settled = true;
    }
    if (!settled)
        return std::nullopt;
    // The walk above stops at the first settled send, so older sends of the tail still need this
    // check.
    for (const ChatBlock& block : tail)
        if (const auto* user = block.as<ChatBlock::User>(); user && user->delivery.withdrawn)
            return std::nullopt;
    // Every block of the tail hangs under a tool of the tail, and no block
    // before it waits for a tool the tail holds.
    const ToolLinks links = toolLinks(tail);
    // A missing parent lies before the tail or in no block, noSplit means a repeated id, and an
    // intersection means that an earlier block would now move under a tool of the tail.
    if (!links.missing.isEmpty() || links.floor == noSplit || links.held.intersects(derivation.missingParents))
        return std::nullopt;

    // The tail can be built alone because it opens with a send, which starts a turn and sets the
    // last user id.
    QList<TranscriptRow> rows = buildRows(tail);
    if (rows.isEmpty())
        return std::nullopt;
    if (built)
        *built = rows.size();
    const qsizetype oldCount = derivation.rows.size();
    // buildRows() marks the first row it makes, but here other rows stay ahead of it. The flag has
    // to be right before the comparison below, which includes it.
    if (kept > 0)
        rows.first().isFirst = false;
    // The turn's rows that came out as they were stay.
    qsizetype same = 0;
    // Equality covers isLast too, so an old final row that gets a successor counts as changed.
    // With 8 old rows, kept 5, 4 new rows and 2 of them equal, first is 7, removed 1 and inserted
    // 2.
    while (kept + same < oldCount && same < rows.size() && rows.at(same) == derivation.rows.at(kept + same))
        ++same;
    TranscriptRowChange change;
    change.first = kept + same;
    if (kept > 0 && kept == oldCount) {
        // The row that ended the list no longer does.
        change.first = kept - 1;
        derivation.rows[kept - 1].isLast = false;
    }
    change.removed = oldCount - change.first;
    change.inserted = kept + rows.size() - change.first;
    derivation.rows.resize(kept + same);
    derivation.rows.append(rows.mid(same));

    // hiddenBlockCount was found equal and leftOut false, so neither needs an update.
    // missingParents may stay as well: the tail names no missing tool, so the set still covers the
    // blocks before it.
    derivation.blockCount = count;
    derivation.visibleBlockCount = count - hidden;
    // Shifts the floor from tail to window indices: a start of 12 with 2 hidden and a tail floor
    // of 3 gives 13.
    if (links.floor > 0)
        derivation.splitFloor = std::max(derivation.splitFloor, start - hidden + links.floor);
    derivation.activeRun.reset();
    derivation.waitingTasks.clear();
    const std::optional<RunTiming> timing = ChatBlock::activeRunTiming(blocks);
    if (timing && !timing->endedAt) {
        derivation.activeRun = timing;
        derivation.waitingTasks = ChatBlock::waitingBackgroundTasks(blocks);
    }
    derivation.revision = TranscriptRevision::of(blocks);
    return change;
}

// The loop first gathers pairs of row and block without writing, and the rows are changed once all
// pairs have passed. A refusal halfway therefore cannot leave a partly patched list.
std::optional<TranscriptRowChange> TranscriptDerivation::replaceRows(TranscriptDerivation& derivation,
    const BlockList& before, const BlockList& after, qsizetype limit, qsizetype firstChanged, qsizetype* built)
{
    const qsizetype count = after.size();
    const qsizetype hidden = limit < count ? count - limit : 0;
    if (derivation.leftOut || count != before.size() || count != derivation.blockCount
        || hidden != derivation.hiddenBlockCount || firstChanged <= hidden)
        return std::nullopt;
    // The rows of the blocks that differ, and the blocks that replace them.
    QVarLengthArray<std::pair<qsizetype, qsizetype>, 4> replaced; // row, block
    for (qsizetype i = std::max<qsizetype>(firstChanged, 0); i < count; ++i) {
        const ChatBlock& block = after.at(i);
        const ChatBlock& old = before.at(i);
        if (block == old)
            continue;
        // Other kinds start a turn, name its session, fold into an activity
        // row, hang under a tool or may be left out, so that a change to
        // them reaches other rows.
        const ChatBlock::Kind kind = block.kind();
        const bool ownRow = kind == ChatBlock::Kind::assistant || kind == ChatBlock::Kind::handoff
            || kind == ChatBlock::Kind::status || kind == ChatBlock::Kind::log
            || kind == ChatBlock::Kind::backgroundTask;
        if (!ownRow || old.kind() != kind || old.id() != block.id())
            return std::nullopt;
        // The one row that shows the old block.
        qsizetype row = -1;
        // Goes through all rows instead of stopping at the first hit, since an id shown twice
        // leaves open which row to replace.
        for (qsizetype r = 0; r < derivation.rows.size(); ++r) {
            const ChatBlock* shown = derivation.rows.at(r).block();
            if (!shown || shown->id() != block.id())
                continue;
            if (row >= 0)
                return std::nullopt;
            row = r;
        }
        if (row < 0 || !(*derivation.rows.at(row).block() == old))
            return std::nullopt;
        replaced.append({ row, i });
    }
    if (replaced.isEmpty())
        return std::nullopt;

    TranscriptRowChange change;
    change.first = derivation.rows.size();
    qsizetype last = -1;
    for (const auto& [row, index] : replaced) {
        // Setting the content is enough: with id, kind and place unchanged, the row's id, session
        // and flags stay as they were.
        derivation.rows[row].content = after.at(index);
        change.first = std::min(change.first, row);
        last = std::max(last, row);
    }
    // The change is reported as one range. Replacing rows 3 and 6 gives first 3 with 4 removed and
    // 4 inserted, so rows 4 and 5 lie inside it unchanged, while `built` says 2.
    change.removed = change.inserted = last - change.first + 1;
    if (built)
        *built = replaced.size();
    derivation.activeRun.reset();
    derivation.waitingTasks.clear();
    const std::optional<RunTiming> timing = ChatBlock::activeRunTiming(after);
    if (timing && !timing->endedAt) {
        derivation.activeRun = timing;
        derivation.waitingTasks = ChatBlock::waitingBackgroundTasks(after);
    }
    derivation.revision = TranscriptRevision::of(after);
    return change;
}

// Turns are gathered before rows are made, because a Session block can come late in a turn and
// still name the session of earlier rows. A send, a reasoning block, a tool call that does not
// delegate and a reply give three rows: the send, one activity row for the two middle blocks, and
// the reply.
QList<TranscriptRow> TranscriptDerivation::buildRows(const BlockList& blocks)
{
    const ActivityNode::Forest forest = ActivityNode::buildNodes(blocks);

    QList<Turn> turns;
    for (const ChatBlock& block : forest.rows) {
        if (block.kind() == ChatBlock::Kind::user) {
            turns.append(Turn { block.id(), { block }, std::nullopt });
            continue;
        }
        // Blocks ahead of the first send get a turn of their own.
        if (turns.isEmpty())
            turns.append(Turn { block.id(), {}, std::nullopt });
        Turn& turn = turns.last();
        if (const auto* session = block.as<ChatBlock::Session>()) {
            turn.session = RowSession { session->providerId, session->sessionId };
            continue;
        }
        if (block.kind() == ChatBlock::Kind::backgroundTasks)
            continue;
        turn.blocks.append(block);
    }

    QList<TranscriptRow> rows;
    qsizetype reserve = 0;
    for (const Turn& turn : std::as_const(turns))
        reserve += turn.blocks.size();
    rows.reserve(reserve);

    QString lastUserId;
    for (const Turn& turn : std::as_const(turns)) {
        if (turn.blocks.isEmpty())
            continue;
        bool startsTurn = true;
        QList<ActivityNode> group;
        const auto push = [&](TranscriptRow::Content content, QString id) {
            TranscriptRow row;
            row.content = std::move(content);
            row.session = turn.session;
            row.startsTurn = startsTurn;
            row.isFirst = rows.isEmpty();
            row.id = std::move(id);
            startsTurn = false;
            rows.append(std::move(row));
        };
        const auto flush = [&]() {
            if (group.isEmpty())
                return;
            // The id is made before the group is moved away. Taking it from the first block keeps
            // it the same while blocks are added to the group's end.
            const QString id = QStringLiteral("activity:") + group.first().block.id();
            push(TranscriptRow::Activity { std::move(group) }, id);
            group.clear();
        };
        for (const ChatBlock& block : turn.blocks) {
            if (const auto* user = block.as<ChatBlock::User>()) {
                lastUserId = user->userId;
            }
            // An owner who also sent the last message is skipped before any flush, so activity on
            // both sides of the block stays in one row. lastUserId carries over from turn to turn.
            if (const auto* owner = block.as<ChatBlock::ResponseOwner>(); owner && owner->userId == lastUserId)
                continue;
            const ChatBlock::Kind kind = block.kind();
            if (kind == ChatBlock::Kind::thinking || kind == ChatBlock::Kind::tool) {
                const auto found = forest.nodes.constFind(block.id());
                if (found != forest.nodes.constEnd()) {
                    if (found->delegation) {
                        // Activity gathered so far has to go out first, or the delegation would
                        // appear ahead of it.
                        flush();
                        push(TranscriptRow::Delegation { *found }, QStringLiteral("delegation:") + block.id());
                    } else {
                        group.append(*found);
                    }
                } else {
                    group.append(looseNode(block));
                }
                continue;
            }
            flush();
            push(block, block.id());
        }
        flush();
    }
    if (!rows.isEmpty())
        rows.last().isLast = true;
    return rows;
}

// The reference points into the memo, and a later call may change what it refers to, so callers
// should not keep it across calls.
const TranscriptDerivation& TranscriptBodyMemo::derivation(const BlockList& blocks, qsizetype limit)
{
    if (m_derivation && limit == m_derivedLimit && blocks == m_derivedBlocks)
        return *m_derivation;
    ++m_derivationCount;
    m_derivation = TranscriptDerivation::derive(blocks, limit);
    m_derivedRowCount += m_derivation->rows.size();
    m_derivedBlocks = blocks;
    m_derivedLimit = limit;
    return *m_derivation;
}

const TranscriptDerivation& TranscriptBodyMemo::derivation(
    const BlockList& blocks, qsizetype limit, qsizetype firstChanged, std::optional<TranscriptRowChange>* change)
{
    // Tries the cheaper ways first: equal blocks give an empty change, then come replaceRows() and
    // rederive(). If both refuse, `change` stays unset, which tells the caller that all rows were
    // rebuilt and its old row indices no longer hold.
    change->reset();
    if (m_derivation && limit == m_derivedLimit) {
        if (blocks == m_derivedBlocks) {
            *change = TranscriptRowChange {};
            return *m_derivation;
        }
        qsizetype built = 0;
        std::optional<TranscriptRowChange> rows
            = TranscriptDerivation::replaceRows(*m_derivation, m_derivedBlocks, blocks, limit, firstChanged, &built);
        if (!rows)
            rows = TranscriptDerivation::rederive(*m_derivation, blocks, limit, firstChanged, &built);
        if (rows) {
            ++m_derivationCount;
            m_derivedRowCount += built;
            m_derivedBlocks = blocks;
            *change = rows;
            return *m_derivation;
        }
    }
    return derivation(blocks, limit);
}

const QHash<QString, QString>& TranscriptBodyMemo::memberNames(const std::optional<QList<OrgMember>>& members)
{
    const QList<OrgMember> list = members.value_or(QList<OrgMember>());
    // m_names is tested too because m_namedMembers equals an empty list before any map was built.
    // An absent list is treated like an empty one.
    if (m_names && list == m_namedMembers)
        return *m_names;
    ++m_memberNamesCount;
    QHash<QString, QString> names;
    for (const OrgMember& member : list)
        if (!names.contains(member.userId))
            names.insert(member.userId, member.name);
    m_namedMembers = list;
    m_names = std::move(names);
    return *m_names;
}

// Without an active run the start is the press time the split reports, which the held start is
// told as well. With a run, the held start is updated first and asked second, so that it knows of
// the run when it answers.
TranscriptBodyMemo::RunStart TranscriptBodyMemo::runStart(
    const std::optional<RunTiming>& activeRun, const QList<PendingSend>& sends)
{
    const PendingSendSplit split = splitPendingSends(sends, activeRun.has_value());
    RunStart result;
    result.shownSends = split.shown;
    if (!activeRun) {
        m_heldRunStart.update(std::nullopt, split.pressedAt);
        result.start = split.pressedAt;
        return result;
    }
    m_heldRunStart.update(activeRun->startedAt, std::nullopt);
    result.start = m_heldRunStart.timerStart(activeRun->startedAt);
    return result;
}

// The id "member42" gives "User er42"; an id of four characters or fewer is used whole.
QString fallbackUserName(const QString& userId)
{
    return QStringLiteral("User ") + (userId.size() <= 4 ? userId : userId.right(4));
}

QString displayUserName(const QHash<QString, QString>& names, const QString& userId)
{
    const auto found = names.constFind(userId);
    return found != names.constEnd() ? *found : fallbackUserName(userId);
}

} // namespace zelmor
