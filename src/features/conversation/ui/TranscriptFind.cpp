#include "features/conversation/ui/TranscriptFind.h"

#include "features/conversation/ui/TranscriptDerivation.h"
#include "models/transcript/TranscriptSearch.h"

#include <QSet>

namespace zelmor {

QStringList TranscriptFind::matchRowIDs(const BlockList& blocks, const QString& query)
{
    if (query.trimmed().isEmpty())
        return {};
    QSet<QString> matched;
    for (const TranscriptSearchMatch& match : transcriptSearchMatches(blocks, query))
        matched.insert(match.blockId);
    if (matched.isEmpty())
        return {};
    BlockList kept;
    for (const ChatBlock& block : blocks) {
        if (const auto* user = block.as<ChatBlock::User>(); user && user->delivery.withdrawn)
            continue;
        kept.append(block);
    }
    const auto touches = [&matched](const ActivityNode& node) {
        for (const QString& id : node.blockIds())
            if (matched.contains(id))
                return true;
        return false;
    };
    QStringList ids;
    for (const TranscriptRow& row : TranscriptDerivation::buildRows(kept)) {
        bool hit = false;
        if (const ChatBlock* block = row.block())
            hit = matched.contains(block->id());
        else if (const auto* activity = row.activity())
            hit = std::any_of(activity->nodes.cbegin(), activity->nodes.cend(), touches);
        else if (const auto* delegation = row.delegation())
            hit = touches(delegation->node);
        if (hit)
            ids.append(row.id);
    }
    return ids;
}

QString TranscriptFind::statusText(const QString& query, qsizetype cursor, qsizetype matchCount)
{
    if (query.trimmed().isEmpty())
        return {};
    if (matchCount == 0)
        return QStringLiteral("No matches");
    return QStringLiteral("%1 of %2").arg(std::min(cursor + 1, matchCount)).arg(matchCount);
}

qsizetype TranscriptFind::step(qsizetype cursor, qsizetype delta, qsizetype matchCount)
{
    if (matchCount <= 0)
        return cursor;
    qsizetype next = (cursor + delta) % matchCount;
    if (next < 0)
        next += matchCount;
    return next;
}

} // namespace zelmor
