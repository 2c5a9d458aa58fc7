#pragma once

#include "networking/RealtimeFrame.h"

#include <QMap>

#include <optional>

namespace zelmor {

// The outcome of checking one batch of chat events against the sequence the
// client holds for the chat.
struct ChatEventValidation {
    enum class Kind {
        accept, // deliver `events`; the chat's stored sequence becomes `storedSequence`
        gap, // the batch leaves a hole after `gapAfter`: ask for recovery
        nothing, // nothing new: deliver nothing
    };

    Kind kind = Kind::nothing;
    QList<ChatEvent> events;
    qint64 storedSequence = 0;
    qint64 gapAfter = 0;

    bool operator==(const ChatEventValidation&) const = default;

    // Duplicates (by sequence, the first kept) are removed and the rest sorted.
    // Without replay the batch must continue from `stored` without a hole;
    // with replay the coverage vouches for the range it names. A stored
    // sequence at the largest value cannot advance: the result is `nothing`.
    static ChatEventValidation validate(
        const QList<ChatEvent>& events, qint64 stored, const std::optional<ChatReplay>& replay);
};

// What the client does with one "chat.events" frame: the frame to deliver, if
// any, and the new stored sequence for the chat, if it changes.
struct ChatEventsDelivery {
    std::optional<RealtimeFrame> frame;
    std::optional<qint64> newStoredSequence;
};

// Checks a "chat.events" frame against the client's subscriptions (chat id
// to the last sequence held).
ChatEventsDelivery checkChatEvents(const QMap<QString, qint64>& subscriptions, const QString& chatId,
    const QList<ChatEvent>& events, const std::optional<ChatReplay>& replay);

} // namespace zelmor
