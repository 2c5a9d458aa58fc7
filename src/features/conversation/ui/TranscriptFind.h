#pragma once

#include "features/conversation/ui/TranscriptDerivation.h"
#include "models/transcript/ChatBlock.h"

#include <QHash>
#include <QStringList>

namespace zelmor {

// Find in transcript: which rows match, the counter text and cursor steps.
namespace TranscriptFind {

// The ids of the transcript rows whose blocks match the query, in row order,
// each once. Covers the whole chat, not only the rows drawn.
QStringList matchRowIDs(const BlockList& blocks, const QString& query);
// "", "No matches" or "2 of 7".
QString statusText(const QString& query, qsizetype cursor, qsizetype matchCount);
// The cursor moved by delta with wrap-around; unchanged without matches.
qsizetype step(qsizetype cursor, qsizetype delta, qsizetype matchCount);

} // namespace TranscriptFind

// The rows of one chat that match a find query, kept up to date as the
// chat's blocks change: a change searches again only the rows derived anew
// from the blocks it touched, and moves the matches after them. Whatever it
// cannot show to equal a whole search is searched whole.
class TranscriptFindMatches {
public:
    // Searches every row of `blocks` for `query`.
    void scan(const BlockList& blocks, const QString& query);
    // Brings the matches up to `blocks`, the searched chat's blocks after a
    // change; nothing without a search made.
    void update(const BlockList& blocks);
    // Holds no matches any more (the counts below stay).
    void clear();

    // Whether a search was made since the last clear.
    bool holdsScan() const { return m_scanned; }
    const QString& query() const { return m_query; }
    // The ids of the matching rows, in row order, as TranscriptFind::matchRowIDs gives them.
    const QStringList& rowIds() const { return m_ids; }
    // How many rows were searched so far, and how many whole searches were
    // made (for tests and benchmarks).
    qint64 searchedRowCount() const { return m_searchedRows; }
    int fullScanCount() const { return m_fullScans; }

private:
    bool rowMatchesQuery(const TranscriptRow& row) const;
    // Adds or takes away the ids of blocks[from, from + count).
    void countIds(const BlockList& blocks, qsizetype from, qsizetype count, int delta);

    bool m_scanned = false;
    QString m_query;
    TranscriptBodyMemo m_memo;
    // Whether the rows searched are the memo's (no block was left out of
    // them), so that a change may be applied to them.
    bool m_followsMemo = false;
    BlockList m_blocks;
    // How many blocks hold each id; a repeated id makes a row's match depend
    // on blocks of other rows, which only a whole search sees.
    QHash<QString, qsizetype> m_idCounts;
    qsizetype m_repeatedIds = 0;
    // The matching rows' indices, and their ids.
    QList<qsizetype> m_rows;
    QStringList m_ids;
    qint64 m_searchedRows = 0;
    int m_fullScans = 0;
};

} // namespace zelmor
