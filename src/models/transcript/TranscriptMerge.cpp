#include "models/transcript/TranscriptMerge.h"

#include <QMap>

#include <algorithm>

namespace zelmor {

namespace {

qint64 utf8Length(const QString& text)
{
    qint64 length = 0;
    const QChar* data = text.constData();
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = data[i].unicode();
        if (c < 0x80)
            length += 1;
        else if (c < 0x800)
            length += 2;
        else if (QChar::isHighSurrogate(c) && i + 1 < size && QChar::isLowSurrogate(data[i + 1].unicode())) {
            length += 4;
            ++i;
        } else
            length += 3;
    }
    return length;
}

qint64 utf8Length(const std::optional<QString>& text)
{
    return text ? utf8Length(*text) : 0;
}

bool strictlyAscending(const QList<ChatEvent>& events)
{
    for (qsizetype i = 1; i < events.size(); ++i)
        if (events.at(i).seq <= events.at(i - 1).seq)
            return false;
    return true;
}

// One event per seq (the later one wins), ascending.
QList<ChatEvent> normalised(QList<ChatEvent> events)
{
    if (events.size() < 2 || strictlyAscending(events))
        return events;
    QMap<qint64, ChatEvent> bySeq;
    for (ChatEvent& event : events)
        bySeq.insert(event.seq, std::move(event));
    return bySeq.values();
}

} // namespace

qint64 estimatedEventBytes(const ChatEvent& event)
{
    qint64 bytes = 96 + utf8Length(event.chatId) + utf8Length(event.userId) + utf8Length(event.turnId)
        + utf8Length(event.jobId) + utf8Length(event.eventId);
    const ChatEvent::Payload& payload = event.payload;
    switch (payload.payloadCase()) {
    case ChatEvent::Payload::Case::userMessage: {
        const auto& m = *payload.userMessage();
        bytes += utf8Length(m.text) + 192 * m.attachments.size() + utf8Length(m.clientRequestId);
        break;
    }
    case ChatEvent::Payload::Case::handoffContext:
        bytes += 128 + utf8Length(payload.handoffContext()->transferredText);
        break;
    case ChatEvent::Payload::Case::agent: {
        const AgentEvent& a = *payload.agent();
        bytes += utf8Length(a.type) + utf8Length(a.text) + utf8Length(a.name) + utf8Length(a.output)
            + utf8Length(a.error) + utf8Length(a.message) + (a.input ? 512 : 0);
        break;
    }
    case ChatEvent::Payload::Case::jobStatus: {
        const auto& j = *payload.jobStatus();
        bytes += utf8Length(j.workerId) + utf8Length(j.error);
        break;
    }
    case ChatEvent::Payload::Case::unsupported: {
        const auto& u = *payload.unsupported();
        bytes += utf8Length(u.kind);
        for (auto it = u.fields.begin(); it != u.fields.end(); ++it)
            bytes += 64 + utf8Length(it.key());
        break;
    }
    }
    return bytes;
}

qint64 sortedContiguousSeqEnd(const QList<ChatEvent>& events, qint64 start)
{
    if (events.isEmpty() || start >= events.last().seq)
        return start;
    auto it = std::upper_bound(
        events.begin(), events.end(), start, [](qint64 value, const ChatEvent& e) { return value < e.seq; });
    qint64 value = start;
    for (; it != events.end() && it->seq == value + 1; ++it)
        value = it->seq;
    return value;
}

TranscriptMerge::Result TranscriptMerge::merge(QList<ChatEvent> held, qint64 heldBytes, QList<ChatEvent> incoming,
    qint64 contiguousSeq, qint64 oldestLoadedSeq, const EventBatchContext& context, qsizetype maxEvents,
    qint64 maxEncodedBytes)
{
    Result result;

    // 1. Gap cut.
    bool cut = false;
    if (context.gapFrom && !held.isEmpty() && held.first().seq < *context.gapFrom) {
        qsizetype drop = 0;
        while (drop < held.size() && held.at(drop).seq < *context.gapFrom) {
            heldBytes -= estimatedEventBytes(held.at(drop));
            ++drop;
        }
        held.remove(0, drop);
        cut = true;
    }

    // 2. Normalise the batch.
    incoming = normalised(std::move(incoming));

    // 3. Join.
    if (incoming.isEmpty()) {
        result.events = std::move(held);
        result.bytes = heldBytes;
        result.appendOnly = !cut;
    } else if (held.isEmpty() || held.last().seq < incoming.first().seq) {
        qint64 bytes = heldBytes;
        for (const ChatEvent& event : incoming)
            bytes += estimatedEventBytes(event);
        result.events = std::move(held);
        result.events.append(std::move(incoming));
        result.bytes = bytes;
        result.appendOnly = !cut;
    } else {
        QMap<qint64, ChatEvent> bySeq;
        for (ChatEvent& event : held)
            bySeq.insert(event.seq, std::move(event));
        for (ChatEvent& event : incoming)
            bySeq.insert(event.seq, std::move(event));
        result.events = bySeq.values();
        qint64 bytes = 0;
        for (const ChatEvent& event : result.events)
            bytes += estimatedEventBytes(event);
        result.bytes = bytes;
        result.appendOnly = false;
    }

    // 4. Bound: keep the longest run of newest events within both limits (at
    // least the newest one). Sizes are never negative, so that run is found
    // by dropping the oldest events until it fits, at a cost of what is
    // dropped rather than of the whole window: a long chat that grows by one
    // event drops one.
    if (result.events.size() > maxEvents || result.bytes > maxEncodedBytes) {
        const qsizetype count = result.events.size();
        qsizetype dropped = 0;
        qint64 retainedBytes = result.bytes;
        while (count - dropped > 1 && (count - dropped > maxEvents || retainedBytes > maxEncodedBytes)) {
            retainedBytes -= estimatedEventBytes(result.events.at(dropped));
            ++dropped;
        }
        if (dropped > 0) {
            result.events.remove(0, dropped);
            // Dropping the oldest leaves their room free at the front of the
            // list, and a list that was shared when the batch was appended
            // keeps that room in its new copy. A window that slides while a
            // fold holds it would so grow by every event that ever passed
            // through it; give the room back once it outweighs the events.
            if (result.events.capacity() > 2 * result.events.size() + 64)
                result.events.squeeze();
            result.bytes = retainedBytes;
            result.trimmed = true;
            result.appendedThenTrimmed = result.appendOnly;
            result.appendOnly = false;
        }
    }

    // 5. Contiguous seq.
    qint64 start = contiguousSeq;
    if (cut)
        start = std::max(start, *context.gapFrom - 1);
    qint64 contiguous = sortedContiguousSeqEnd(result.events, start);
    if (context.coverage && !context.olderPage) {
        contiguous = std::max(contiguous, context.coverage->throughSeq);
        if (!result.events.isEmpty())
            contiguous = std::min(contiguous, result.events.last().seq);
    }

    // 6. Oldest loaded seq.
    qint64 oldest = 0;
    if (!context.coverage) {
        if (oldestLoadedSeq != 0)
            oldest = oldestLoadedSeq;
        else
            oldest = result.events.isEmpty() ? 0 : result.events.first().seq;
    } else if (cut) {
        oldest = std::max(*context.gapFrom, context.coverage->fromSeq);
    } else {
        oldest
            = oldestLoadedSeq == 0 ? context.coverage->fromSeq : std::min(oldestLoadedSeq, context.coverage->fromSeq);
    }
    if (result.trimmed && !result.events.isEmpty())
        oldest = std::max(oldest, result.events.first().seq);

    result.cursor = ChatHistoryCursor { contiguous, oldest };
    return result;
}

} // namespace zelmor
