#pragma once

#include "models/ChatEvent.h"
#include "models/transcript/EventBatchContext.h"

#include <QList>

namespace zelmor {

// The estimated size of an event, from its string lengths (UTF-8 bytes)
// without encoding it.
qint64 estimatedEventBytes(const ChatEvent& event);

// The last seq of the run that continues `start` without a gap in events
// sorted ascending by seq.
qint64 sortedContiguousSeqEnd(const QList<ChatEvent>& events, qint64 start);

// Merges a batch of chat events into the events held for the chat.
class TranscriptMerge {
public:
    struct Result {
        QList<ChatEvent> events; // ascending by seq, one event per seq
        qint64 bytes = 0;
        bool appendOnly = false;
        bool trimmed = false;
        // The held events followed by the batch, less the oldest events the
        // bound dropped: nothing was replaced, cut or merged into the middle.
        bool appendedThenTrimmed = false;
        ChatHistoryCursor cursor;
    };

    // Pure: cuts the held events below a gap, appends or unites the batch by
    // seq, bounds the result by count and estimated bytes, and works out the
    // cursor.
    static Result merge(QList<ChatEvent> held, qint64 heldBytes, QList<ChatEvent> incoming, qint64 contiguousSeq,
        qint64 oldestLoadedSeq, const EventBatchContext& context, qsizetype maxEvents, qint64 maxEncodedBytes);
};

} // namespace zelmor
