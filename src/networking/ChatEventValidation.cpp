/*
 * Decides whether a batch of chat events can be delivered, and which sequence number the chat then
 * holds. checkChatEvents first rejects an empty chat id, a chat without a subscription and a batch
 * holding another chat's event, then passes the subscription's stored number to validate and turns
 * its verdict into a frame. Nothing here writes to the subscriptions: the new number is handed
 * back in the delivery, and a gap or a failed check leaves it unset.
 */
#include "networking/ChatEventValidation.h"

#include <QSet>

#include <algorithm>
#include <limits>

namespace zelmor {

ChatEventValidation ChatEventValidation::validate(
    const QList<ChatEvent>& events, qint64 stored, const std::optional<ChatReplay>& replay)
{
    // A copy, because the batch is const and the loops below move events out of it.
    QList<ChatEvent> ordered;
    ordered.reserve(events.size());
    QSet<qint64> seen;
    for (const ChatEvent& event : events) {
        if (!seen.contains(event.seq)) {
            seen.insert(event.seq);
            ordered.append(event);
        }
    }
    std::stable_sort(
        ordered.begin(), ordered.end(), [](const ChatEvent& a, const ChatEvent& b) { return a.seq < b.seq; });

    ChatEventValidation result;
    if (!replay) {
        qint64 last = stored;
        // With 4 stored, a batch of 3, 5, 7 skips 3, takes 5 and stops at 7 with gapAfter 5; the 5
        // already taken is dropped too.
        for (ChatEvent& event : ordered) {
            if (event.seq <= last)
                continue;
            // last < seq, so last + 1 cannot overflow.
            if (event.seq != last + 1) {
                result.kind = Kind::gap;
                result.gapAfter = last;
                result.events.clear();
                return result;
            }
            last = event.seq;
            result.events.append(std::move(event));
        }
        if (result.events.isEmpty())
            return {};
        result.kind = Kind::accept;
        result.storedSequence = last;
        return result;
    }

    const qint64 from = replay->coverage.fromSeq;
    const qint64 through = replay->coverage.throughSeq;
    // The largest value is tested first because stored + 1 would overflow. With 5 stored, coverage
    // from 6 joins on, while coverage from 7 leaves out 6 and is a gap unless the replay itself
    // declares one.
    const bool reachesBack = stored == std::numeric_limits<qint64>::max() || stored + 1 >= from;
    if (!reachesBack && !replay->hasGapBefore) {
        result.kind = Kind::gap;
        result.gapAfter = stored;
        return result;
    }
    for (ChatEvent& event : ordered) {
        // Holes between kept events are accepted here, but events past the coverage are left out.
        if (event.seq > stored && event.seq <= through)
            result.events.append(std::move(event));
    }
    // An empty result still counts when the coverage goes further: 5 stored and coverage through 9
    // gives accept with no events and 9 as the new number.
    if (result.events.isEmpty() && stored >= through)
        return {};
    result.kind = Kind::accept;
    result.storedSequence = std::max(stored, through);
    return result;
}

ChatEventsDelivery checkChatEvents(const QMap<QString, qint64>& subscriptions, const QString& chatId,
    const QList<ChatEvent>& events, const std::optional<ChatReplay>& replay)
{
    static const QString chatIdFailure = QStringLiteral("Realtime chat id validation failed.");
    if (chatId.isEmpty())
        return { RealtimeFrame::recoveryRequired(std::nullopt, chatIdFailure), std::nullopt };
    const auto entry = subscriptions.constFind(chatId);
    const bool foreignEvent
        = std::any_of(events.begin(), events.end(), [&](const ChatEvent& event) { return event.chatId != chatId; });
    if (entry == subscriptions.constEnd() || foreignEvent)
        return { RealtimeFrame::recoveryRequired(chatId, chatIdFailure), std::nullopt };

    ChatEventValidation validation = ChatEventValidation::validate(events, *entry, replay);
    switch (validation.kind) {
    case ChatEventValidation::Kind::accept:
        return { RealtimeFrame { RealtimeFrame::ChatEvents { chatId, std::move(validation.events), replay } },
            validation.storedSequence };
    case ChatEventValidation::Kind::gap:
        return { RealtimeFrame::recoveryRequired(chatId,
                     QStringLiteral("Realtime events contained a sequence gap after %1.").arg(validation.gapAfter)),
            std::nullopt };
    case ChatEventValidation::Kind::nothing:
        break;
    }
    return {};
}

} // namespace zelmor
