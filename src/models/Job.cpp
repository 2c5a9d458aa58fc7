#include "models/Job.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

Job Job::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    Job record;
    record.id = reader.required<QString>(u"id"_s);
    record.chatId = reader.required<QString>(u"chatId"_s);
    record.workerId = reader.required<QString>(u"workerId"_s);
    record.orgId = reader.required<QString>(u"orgId"_s);
    record.status = reader.required<JobStatus>(u"status"_s);
    record.provider = reader.required<ProviderSelection>(u"provider"_s);
    record.agentSessionId = reader.optional<QString>(u"agentSessionId"_s);
    record.error = reader.optional<QString>(u"error"_s);
    record.createdAt = reader.required<qint64>(u"createdAt"_s);
    record.finishedAt = reader.optional<qint64>(u"finishedAt"_s);
    return record;
}

QJsonObject Job::toJson() const
{
    return JsonWriter()
        .put(u"id"_s, id)
        .put(u"chatId"_s, chatId)
        .put(u"workerId"_s, workerId)
        .put(u"orgId"_s, orgId)
        .put(u"status"_s, status)
        .put(u"provider"_s, provider)
        .put(u"agentSessionId"_s, agentSessionId)
        .put(u"error"_s, error)
        .put(u"createdAt"_s, createdAt)
        .put(u"finishedAt"_s, finishedAt);
}

} // namespace zelmor
