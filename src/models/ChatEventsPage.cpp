#include "models/ChatEventsPage.h"

namespace zelmor {

ChatEventsPage ChatEventsPage::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    ChatEventsPage page;
    page.events = reader.required<QList<ChatEvent>>(QStringLiteral("events"));
    page.latestSeq = reader.required<qint64>(QStringLiteral("latestSeq"));
    page.firstSeq = reader.optional<qint64>(QStringLiteral("firstSeq"));
    page.hasMoreBefore = reader.required<bool>(QStringLiteral("hasMoreBefore"));
    page.hasMoreAfter = reader.required<bool>(QStringLiteral("hasMoreAfter"));
    page.coverage = reader.optional<ChatEventsCoverage>(QStringLiteral("coverage"));
    return page;
}

QJsonObject ChatEventsPage::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("events"), events)
        .put(QStringLiteral("latestSeq"), latestSeq)
        .put(QStringLiteral("firstSeq"), firstSeq)
        .put(QStringLiteral("hasMoreBefore"), hasMoreBefore)
        .put(QStringLiteral("hasMoreAfter"), hasMoreAfter)
        .put(QStringLiteral("coverage"), coverage);
}

} // namespace zelmor
