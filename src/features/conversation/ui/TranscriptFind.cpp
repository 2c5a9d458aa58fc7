/*
 * Finds the transcript rows that match a search text and keeps the answer current while the chat
 * changes. TranscriptFind holds no state: it lists matching row ids, words the counter and steps
 * the cursor around. TranscriptFindMatches remembers its matches; scan() searches the whole chat,
 * and update() then searches just the rows that a block change replaced and shifts the matches
 * after them. It has a derivation memo of its own and goes back to scan() when its rows are not
 * the memo's, when an id repeats or when the memo had to derive everything anew.
 */
#include "features/conversation/ui/TranscriptFind.h"

#include "features/conversation/ui/TranscriptDerivation.h"
#include "models/transcript/TranscriptSearch.h"

#include <QSet>

#include <algorithm>
#include <limits>

namespace zelmor {

namespace {

// Whether a row holds a block whose id is among `matched`.
bool rowTouchesMatch(const TranscriptRow& row, const QSet<QString>& matched)
{
    const auto touches = [&matched](const ActivityNode& node) {
        for (const QString& id : node.blockIds())
            if (matched.contains(id))
                return true;
        return false;
    };
    if (const ChatBlock* block = row.block())
        return matched.contains(block->id());
    if (const auto* activity = row.activity())
        return std::any_of(activity->nodes.cbegin(), activity->nodes.cend(), touches);
    if (const auto* delegation = row.delegation())
        return touches(delegation->node);
    return false;
}

QSet<QString> matchingBlockIds(const BlockList& blocks, const QString& query)
{
    QSet<QString> matched;
    for (const TranscriptSearchMatch& match : transcriptSearchMatches(blocks, query))
        matched.insert(match.blockId);
    return matched;
}

// The rows find looks at: every block but withdrawn sends.
QList<TranscriptRow> findableRows(const BlockList& blocks)
{
    BlockList kept;
    for (const ChatBlock& block : blocks) {
        if (const auto* user = block.as<ChatBlock::User>(); user && user->delivery.withdrawn)
            continue;
        kept.append(block);
    }
    return TranscriptDerivation::buildRows(kept);
}

bool blockMatchesQuery(const ChatBlock& block, const QString& query)
{
    const std::optional<QString> text = searchableText(block);
    return text && searchMatchCount(*text, query) > 0;
}

bool nodeMatchesQuery(const ActivityNode& node, const QString& query)
{
    if (blockMatchesQuery(node.block, query))
        return true;
    return std::any_of(node.children.cbegin(), node.children.cend(),
        [&query](const ActivityNode& child) { return nodeMatchesQuery(child, query); });
}

// Find looks at the whole chat, not at the view's window of newest blocks.
constexpr qsizetype wholeChat = std::numeric_limits<qsizetype>::max();

} // namespace

QStringList TranscriptFind::matchRowIDs(const BlockList& blocks, const QString& query)
{
    // The query is trimmed for this test alone; the search gets it as typed.
    if (query.trimmed().isEmpty())
        return {};
    const QSet<QString> matched = matchingBlockIds(blocks, query);
    if (matched.isEmpty())
        return {};
    // A row is listed once however many of its blocks match, in transcript order.
    QStringList ids;
    for (const TranscriptRow& row : findableRows(blocks))
        if (rowTouchesMatch(row, matched))
            ids.append(row.id);
    return ids;
}

QString TranscriptFind::statusText(const QString& query, qsizetype cursor, qsizetype matchCount)
{
    if (query.trimmed().isEmpty())
        return {};
    if (matchCount == 0)
        return QStringLiteral("No matches");
    // The cursor counts from 0, so 2 with 5 matches reads "3 of 5"; one left past the end, such as
    // 7, reads "5 of 5".
    return QStringLiteral("%1 of %2").arg(std::min(cursor + 1, matchCount)).arg(matchCount);
}

qsizetype TranscriptFind::step(qsizetype cursor, qsizetype delta, qsizetype matchCount)
{
    if (matchCount <= 0)
        return cursor;
    // The % operator keeps the sign of its left side: one step back from 0 with 5 matches gives
    // -1, which becomes 4.
    qsizetype next = (cursor + delta) % matchCount;
    if (next < 0)
        next += matchCount;
    return next;
}

void TranscriptFindMatches::scan(const BlockList& blocks, const QString& query)
{
    m_scanned = true;
    m_query = query;
    m_blocks = blocks;
    m_rows.clear();
    m_ids.clear();
    m_idCounts.clear();
    m_repeatedIds = 0;
    m_followsMemo = false;
    if (query.trimmed().isEmpty())
        return;
    ++m_fullScans;
    countIds(blocks, 0, blocks.size(), 1);
    const TranscriptDerivation& derived = m_memo.derivation(blocks, wholeChat);
    // Left-out blocks are sends not yet delivered, which find still shows.
    QList<TranscriptRow> own;
    if (derived.leftOut)
        own = findableRows(blocks);
    const QList<TranscriptRow>& rows = derived.leftOut ? own : derived.rows;
    // Rows that include undelivered sends have other indices than the memo's, so the memo's row
    // changes cannot be applied to m_rows and update() has to scan.
    m_followsMemo = !derived.leftOut;
    m_searchedRows += rows.size();
    const QSet<QString> matched = matchingBlockIds(blocks, query);
    if (matched.isEmpty())
        return;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rowTouchesMatch(rows.at(i), matched)) {
            m_rows.append(i);
            m_ids.append(rows.at(i).id);
        }
    }
}

void TranscriptFindMatches::update(const BlockList& blocks)
{
    if (!m_scanned)
        return;
    const TranscriptRowChange blockChange = TranscriptRowChange::between(m_blocks, blocks);
    if (blockChange.isEmpty())
        return;
    if (!m_followsMemo)
        return scan(blocks, m_query);
    // The old ids are taken off while m_blocks still holds the old list.
    countIds(m_blocks, blockChange.first, blockChange.removed, -1);
    countIds(blocks, blockChange.first, blockChange.inserted, 1);
    m_blocks = blocks;
    // scan() matches by block id, so with a repeated id a hit in one block also marks the row of
    // its twin. Searching row by row would miss that.
    if (m_repeatedIds > 0)
        return scan(blocks, m_query);
    std::optional<TranscriptRowChange> change;
    const TranscriptDerivation& derived = m_memo.derivation(blocks, wholeChat, blockChange.first, &change);
    // scan() asks the memo for the same blocks and limit, so this derivation is reused and not
    // made twice.
    if (!change || derived.leftOut)
        return scan(blocks, m_query);
    // The rows before the change keep their matches; the rows it replaced
    // are searched again, one by one as no id repeats; the rows after it
    // move by the number of rows it added.
    const qsizetype first = change->first;
    const qsizetype shift = change->inserted - change->removed;
    // m_rows is in ascending order, which these searches need and the merge below keeps. With
    // matches in rows 1, 4 and 9 and a change at row 4 that removes 2 rows and inserts 3, row 1
    // stays, rows 4 to 6 are searched and 9 becomes 10.
    const qsizetype before = std::lower_bound(m_rows.cbegin(), m_rows.cend(), first) - m_rows.cbegin();
    const qsizetype after = std::lower_bound(m_rows.cbegin(), m_rows.cend(), first + change->removed) - m_rows.cbegin();
    QList<qsizetype> rows = m_rows.mid(0, before);
    QStringList ids = m_ids.mid(0, before);
    for (qsizetype i = first; i < first + change->inserted; ++i) {
        ++m_searchedRows;
        const TranscriptRow& row = derived.rows.at(i);
        if (rowMatchesQuery(row)) {
            rows.append(i);
            ids.append(row.id);
        }
    }
    for (qsizetype i = after; i < m_rows.size(); ++i) {
        rows.append(m_rows.at(i) + shift);
        ids.append(m_ids.at(i));
    }
    m_rows = std::move(rows);
    m_ids = std::move(ids);
}

// With m_scanned off, update() does nothing until the next scan(). Replacing the memo lets go of
// the blocks it held; the counts of full scans and searched rows carry on.
void TranscriptFindMatches::clear()
{
    m_scanned = false;
    m_query.clear();
    m_memo = TranscriptBodyMemo();
    m_followsMemo = false;
    m_blocks = BlockList();
    m_idCounts.clear();
    m_repeatedIds = 0;
    m_rows.clear();
    m_ids.clear();
}

bool TranscriptFindMatches::rowMatchesQuery(const TranscriptRow& row) const
{
    if (const ChatBlock* block = row.block())
        return blockMatchesQuery(*block, m_query);
    if (const auto* activity = row.activity())
        return std::any_of(activity->nodes.cbegin(), activity->nodes.cend(),
            [this](const ActivityNode& node) { return nodeMatchesQuery(node, m_query); });
    if (const auto* delegation = row.delegation())
        return nodeMatchesQuery(delegation->node, m_query);
    return false;
}

// m_repeatedIds counts ids, not blocks: it moves when an id goes from one holder to two or back,
// so a third holder leaves it alone. The entry is removed at zero as the last step, because `held`
// refers into it.
void TranscriptFindMatches::countIds(const BlockList& blocks, qsizetype from, qsizetype count, int delta)
{
    for (qsizetype i = from; i < from + count; ++i) {
        const QString& id = blocks.at(i).id();
        qsizetype& held = m_idCounts[id];
        held += delta;
        if (delta > 0 && held == 2)
            ++m_repeatedIds;
        else if (delta < 0 && held == 1)
            --m_repeatedIds;
        if (held == 0)
            m_idCounts.remove(id);
    }
}

} // namespace zelmor
