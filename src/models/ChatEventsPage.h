#pragma once

#include "models/ChatEvent.h"
#include "models/ChatEventsCoverage.h"
#include "models/JsonCoding.h"
#include "models/RecordFields.h"

#include <optional>

namespace zelmor {

// A page of a chat's events, as the chat event endpoints return it. One event
// that fails to read fails the whole page.
struct ChatEventsPage {
    QList<ChatEvent> events; // in the order sent
    qint64 latestSeq = 0;
    std::optional<qint64> firstSeq;
    bool hasMoreBefore = false;
    bool hasMoreAfter = false;
    std::optional<ChatEventsCoverage> coverage;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("events", &ChatEventsPage::events),
            field("latestSeq", &ChatEventsPage::latestSeq),
            field("firstSeq", &ChatEventsPage::firstSeq),
            field("hasMoreBefore", &ChatEventsPage::hasMoreBefore),
            field("hasMoreAfter", &ChatEventsPage::hasMoreAfter),
            field("coverage", &ChatEventsPage::coverage),
        };
    }

    static ChatEventsPage fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
