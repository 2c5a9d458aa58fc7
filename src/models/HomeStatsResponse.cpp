#include "models/HomeStatsResponse.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

HomeStatsResponse HomeStatsResponse::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    HomeStatsResponse record;
    record.activeTasks = reader.required<qint64>(u"activeTasks"_s);
    record.mergedPullRequests = reader.required<qint64>(u"mergedPullRequests"_s);
    record.tokensLast7Days = reader.required<qint64>(u"tokensLast7Days"_s);
    record.tasksLast7Days = reader.required<qint64>(u"tasksLast7Days"_s);
    return record;
}

QJsonObject HomeStatsResponse::toJson() const
{
    return JsonWriter()
        .put(u"activeTasks"_s, activeTasks)
        .put(u"mergedPullRequests"_s, mergedPullRequests)
        .put(u"tokensLast7Days"_s, tokensLast7Days)
        .put(u"tasksLast7Days"_s, tasksLast7Days);
}

} // namespace zelmor
