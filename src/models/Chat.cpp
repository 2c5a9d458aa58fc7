#include "models/Chat.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

Chat Chat::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    Chat record;
    record.id = reader.required<QString>(u"id"_s);
    record.worktreeId = reader.required<QString>(u"worktreeId"_s);
    record.orgId = reader.required<QString>(u"orgId"_s);
    record.title = reader.required<QString>(u"title"_s);
    record.provider = reader.required<ProviderSelection>(u"provider"_s);
    record.sourceChatId = reader.optional<QString>(u"sourceChatId"_s);
    record.status = reader.required<ChatStatus>(u"status"_s);
    record.createdBy = reader.required<QString>(u"createdBy"_s);
    record.createdAt = reader.required<qint64>(u"createdAt"_s);
    record.lastEventAt = reader.optional<qint64>(u"lastEventAt"_s);
    record.participantIds = reader.optional<QList<QString>>(u"participantIds"_s);
    return record;
}

QJsonObject Chat::toJson() const
{
    return JsonWriter()
        .put(u"id"_s, id)
        .put(u"worktreeId"_s, worktreeId)
        .put(u"orgId"_s, orgId)
        .put(u"title"_s, title)
        .put(u"provider"_s, provider)
        .put(u"sourceChatId"_s, sourceChatId)
        .put(u"status"_s, status)
        .put(u"createdBy"_s, createdBy)
        .put(u"createdAt"_s, createdAt)
        .put(u"lastEventAt"_s, lastEventAt)
        .put(u"participantIds"_s, participantIds);
}

} // namespace zelmor
