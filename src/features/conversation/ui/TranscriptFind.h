#pragma once

#include "models/transcript/ChatBlock.h"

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

} // namespace zelmor
