#include "models/ChatEventsPage.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

ChatEventsPage ChatEventsPage::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    ChatEventsPage page;
    page.events = reader.required<QList<ChatEvent>>("events"_L1);
    page.latestSeq = reader.required<qint64>("latestSeq"_L1);
    page.firstSeq = reader.optional<qint64>("firstSeq"_L1);
    page.hasMoreBefore = reader.required<bool>("hasMoreBefore"_L1);
    page.hasMoreAfter = reader.required<bool>("hasMoreAfter"_L1);
    page.coverage = reader.optional<ChatEventsCoverage>("coverage"_L1);
    return page;
}

QJsonObject ChatEventsPage::toJson() const
{
    return JsonWriter()
        .put("events"_L1, events)
        .put("latestSeq"_L1, latestSeq)
        .put("firstSeq"_L1, firstSeq)
        .put("hasMoreBefore"_L1, hasMoreBefore)
        .put("hasMoreAfter"_L1, hasMoreAfter)
        .put("coverage"_L1, coverage);
}

} // namespace zelmor
