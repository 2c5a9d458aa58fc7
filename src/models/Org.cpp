#include "models/Org.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

Org Org::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    Org record;
    record.image = reader.optional<QString>(u"image"_s);
    record.id = reader.required<QString>(u"id"_s);
    record.name = reader.required<QString>(u"name"_s);
    record.slug = reader.required<QString>(u"slug"_s);
    record.status = reader.optional<OrgStatus>(u"status"_s);
    record.mergeMethod = reader.optional<PullRequestMergeMethod>(u"mergeMethod"_s);
    record.autoArchiveMergedPullRequests = reader.optional<bool>(u"autoArchiveMergedPullRequests"_s);
    record.createdAt = reader.required<qint64>(u"createdAt"_s);
    record.role = reader.optional<OrgRole>(u"role"_s);
    return record;
}

QJsonObject Org::toJson() const
{
    return JsonWriter()
        .put(u"image"_s, image)
        .put(u"id"_s, id)
        .put(u"name"_s, name)
        .put(u"slug"_s, slug)
        .put(u"status"_s, status)
        .put(u"mergeMethod"_s, mergeMethod)
        .put(u"autoArchiveMergedPullRequests"_s, autoArchiveMergedPullRequests)
        .put(u"createdAt"_s, createdAt)
        .put(u"role"_s, role);
}

OrgResponse OrgResponse::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    OrgResponse record;
    record.org = reader.required<Org>(u"org"_s);
    return record;
}

QJsonObject OrgResponse::toJson() const
{
    return JsonWriter().put(u"org"_s, org);
}

} // namespace zelmor
