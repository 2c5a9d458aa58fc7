#include "models/ChatDetailResponse.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

ChatDetailResponse ChatDetailResponse::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    ChatDetailResponse detail;
    detail.chat = reader.required<Chat>("chat"_L1);
    detail.jobs = reader.required<QList<Job>>("jobs"_L1);
    return detail;
}

QJsonObject ChatDetailResponse::toJson() const
{
    return JsonWriter().put("chat"_L1, chat).put("jobs"_L1, jobs);
}

} // namespace zelmor
