/*
 * Keeps the counts behind direct terminal traffic: which output to acknowledge and when, and which
 * input still awaits acknowledgement. Nothing is sent or timed here; the caller acts on the
 * decisions, sets trailingScheduled and calls take() to collect what is due.
 */
#include "features/terminals/DirectTerminalFlow.h"

namespace zelmor {

DirectTerminalAckCoalescer::Decision DirectTerminalAckCoalescer::record(qint64 sequence, qint64 bytes)
{
    if (lastAckedSequence >= sequence)
        return Decision::ignore;
    pendingSequence = std::max(sequence, pendingSequence.value_or(-1));
    pendingBytes += std::max<qint64>(bytes, 0);
    // With a trailing flush scheduled, 100,000 bytes wait; 40,000 more make 140,000, which passes
    // the limit and flushes.
    if (trailingScheduled && pendingBytes < immediateBytes)
        return Decision::wait;
    return Decision::flush;
}

void DirectTerminalAckCoalescer::resetPending()
{
    pendingSequence.reset();
    pendingBytes = 0;
    trailingScheduled = false;
}

std::optional<std::pair<qint64, qint64>> DirectTerminalAckCoalescer::take()
{
    if (!pendingSequence || lastAckedSequence >= *pendingSequence) {
        pendingSequence.reset();
        pendingBytes = 0;
        return std::nullopt;
    }
    const std::pair<qint64, qint64> due { *pendingSequence, pendingBytes };
    lastAckedSequence = *pendingSequence;
    pendingSequence.reset();
    pendingBytes = 0;
    return due;
}

// With 200,000 bytes held, 60,000 more fit, but 70,000 would make 270,000 and are refused. A
// refusal changes nothing, and byteCount stays the sum of the entries' sizes.
bool DirectTerminalPendingInputs::insert(qint64 sequence, const QString& data)
{
    const qint64 bytes = data.toUtf8().size();
    if (bytes > maximumBytes)
        return false;
    if (values.contains(sequence) || values.size() >= maximumEntries)
        return false;
    if (byteCount + bytes > maximumBytes)
        return false;
    values.insert(sequence, Entry { data, bytes });
    byteCount += bytes;
    return true;
}

void DirectTerminalPendingInputs::removeThrough(qint64 sequence)
{
    // QMap iterates in ascending key order, so the loop can stop at the first later sequence.
    for (auto it = values.begin(); it != values.end() && it.key() <= sequence;) {
        byteCount -= it->byteCount;
        it = values.erase(it);
    }
}

QList<std::pair<qint64, QString>> DirectTerminalPendingInputs::sortedEntries() const
{
    QList<std::pair<qint64, QString>> entries;
    entries.reserve(values.size());
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        entries.append({ it.key(), it->data });
    return entries;
}

void DirectTerminalPendingInputs::clear()
{
    values.clear();
    byteCount = 0;
}

} // namespace zelmor
