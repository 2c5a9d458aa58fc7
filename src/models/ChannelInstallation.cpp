#include "models/ChannelInstallation.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

ChannelProvider ChannelProvider::fromJson(const QJsonValue& value)
{
    return ChannelProvider { coding::Codec<QString>::decode(value) };
}

ChannelInstallation ChannelInstallation::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    ChannelInstallation record;
    record.id = reader.required<QString>(u"id"_s);
    record.provider = reader.required<ChannelProvider>(u"provider"_s);
    record.externalTeamId = reader.required<QString>(u"externalTeamId"_s);
    record.teamName = reader.optional<QString>(u"teamName"_s);
    record.teamUrl = reader.optional<QString>(u"teamUrl"_s);
    record.installedBy = reader.required<QString>(u"installedBy"_s);
    record.installedAt = reader.required<qint64>(u"installedAt"_s);
    record.status = reader.required<IntegrationConnectionStatus>(u"status"_s);
    return record;
}

QJsonObject ChannelInstallation::toJson() const
{
    return JsonWriter()
        .put(u"id"_s, id)
        .put(u"provider"_s, provider)
        .put(u"externalTeamId"_s, externalTeamId)
        .put(u"teamName"_s, teamName)
        .put(u"teamUrl"_s, teamUrl)
        .put(u"installedBy"_s, installedBy)
        .put(u"installedAt"_s, installedAt)
        .put(u"status"_s, status);
}

ChannelIdentityLink ChannelIdentityLink::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    ChannelIdentityLink record;
    record.provider = reader.required<ChannelProvider>(u"provider"_s);
    record.linked = reader.required<bool>(u"linked"_s);
    record.externalUserId = reader.optional<QString>(u"externalUserId"_s);
    record.externalUserName = reader.optional<QString>(u"externalUserName"_s);
    record.linkedAt = reader.optional<qint64>(u"linkedAt"_s);
    return record;
}

QJsonObject ChannelIdentityLink::toJson() const
{
    return JsonWriter()
        .put(u"provider"_s, provider)
        .put(u"linked"_s, linked)
        .put(u"externalUserId"_s, externalUserId)
        .put(u"externalUserName"_s, externalUserName)
        .put(u"linkedAt"_s, linkedAt);
}

ChannelInstallationsResponse ChannelInstallationsResponse::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    return ChannelInstallationsResponse { reader.required<QList<ChannelInstallation>>(u"installations"_s),
        reader.required<QList<ChannelProvider>>(u"configured"_s) };
}

QJsonObject ChannelInstallationsResponse::toJson() const
{
    return JsonWriter().put(u"installations"_s, installations).put(u"configured"_s, configured);
}

ChannelIdentityLinkResponse ChannelIdentityLinkResponse::fromJson(const QJsonValue& value)
{
    return ChannelIdentityLinkResponse { JsonReader(value).required<ChannelIdentityLink>(u"link"_s) };
}

QJsonObject ChannelIdentityLinkResponse::toJson() const
{
    return JsonWriter().put(u"link"_s, link);
}

StartChannelInstallRequest StartChannelInstallRequest::fromJson(const QJsonValue& value)
{
    return StartChannelInstallRequest { JsonReader(value).optional<QString>(u"client"_s) };
}

QJsonObject StartChannelInstallRequest::toJson() const
{
    return JsonWriter().put(u"client"_s, client);
}

StartChannelInstallResponse StartChannelInstallResponse::fromJson(const QJsonValue& value)
{
    return StartChannelInstallResponse { JsonReader(value).required<QString>(u"url"_s) };
}

QJsonObject StartChannelInstallResponse::toJson() const
{
    return JsonWriter().put(u"url"_s, url);
}

ChannelAccountLinkResponse ChannelAccountLinkResponse::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    return ChannelAccountLinkResponse { reader.required<bool>(u"linked"_s),
        reader.required<ChannelProvider>(u"provider"_s), reader.required<qint64>(u"requeued"_s) };
}

QJsonObject ChannelAccountLinkResponse::toJson() const
{
    return JsonWriter().put(u"linked"_s, linked).put(u"provider"_s, provider).put(u"requeued"_s, requeued);
}

} // namespace zelmor
