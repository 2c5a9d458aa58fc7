#pragma once

#include "models/ChatEvent.h"

#include <QList>

namespace zelmor {

// The event cache's bounds: per chat by count and encoded bytes, and the
// number of chats holding events and of checkpoints kept.
struct EventTailLimits {
    qsizetype maxEvents = 5000;
    qint64 maxEncodedBytes = 8'388'608;
    qsizetype maxChats = 20;
    qsizetype maxCheckpoints = 500;

    bool operator==(const EventTailLimits&) const = default;
};

// What the event cache answers for a chat: its events ascending by seq, the
// seq through which they are held without a gap, whether older events exist
// that are not held, and the seq from which they are held (0: none).
struct CachedChatHistory {
    QList<ChatEvent> events;
    qint64 contiguousSeq = 0;
    bool trimmed = false;
    qint64 oldestLoadedSeq = 0;

    bool operator==(const CachedChatHistory&) const = default;
};

} // namespace zelmor
