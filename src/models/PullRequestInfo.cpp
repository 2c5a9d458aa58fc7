#include "models/PullRequestInfo.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

PullRequestInfo PullRequestInfo::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    PullRequestInfo record;
    record.number = reader.required<qint64>(u"number"_s);
    record.url = reader.required<QString>(u"url"_s);
    record.state = reader.required<QString>(u"state"_s);
    record.createdBy = reader.required<QString>(u"createdBy"_s);
    record.createdAt = reader.required<qint64>(u"createdAt"_s);
    return record;
}

QJsonObject PullRequestInfo::toJson() const
{
    return JsonWriter()
        .put(u"number"_s, number)
        .put(u"url"_s, url)
        .put(u"state"_s, state)
        .put(u"createdBy"_s, createdBy)
        .put(u"createdAt"_s, createdAt);
}

} // namespace zelmor
