#include "models/ChatDetailResponse.h"

namespace zelmor {

ChatDetailResponse ChatDetailResponse::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    ChatDetailResponse detail;
    detail.chat = reader.required<Chat>(QStringLiteral("chat"));
    detail.jobs = reader.required<QList<Job>>(QStringLiteral("jobs"));
    return detail;
}

QJsonObject ChatDetailResponse::toJson() const
{
    return JsonWriter().put(QStringLiteral("chat"), chat).put(QStringLiteral("jobs"), jobs);
}

} // namespace zelmor
