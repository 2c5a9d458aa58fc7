#include "models/IntegrationConnection.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

IntegrationTaskDefaults IntegrationTaskDefaults::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    IntegrationTaskDefaults record;
    record.repoId = reader.optional<QString>(u"repoId"_s);
    record.baseBranch = reader.optional<QString>(u"baseBranch"_s);
    record.provider = reader.optional<ProviderSelection>(u"provider"_s);
    record.routing = reader.required<IntegrationRouting>(u"routing"_s);
    return record;
}

QJsonObject IntegrationTaskDefaults::toJson() const
{
    return JsonWriter()
        .put(u"repoId"_s, repoId)
        .put(u"baseBranch"_s, baseBranch)
        .put(u"provider"_s, provider)
        .put(u"routing"_s, routing);
}

IntegrationConnection IntegrationConnection::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    IntegrationConnection record;
    record.id = reader.required<QString>(u"id"_s);
    record.provider = reader.required<QString>(u"provider"_s);
    record.status = reader.required<IntegrationConnectionStatus>(u"status"_s);
    record.externalTenantId = reader.required<QString>(u"externalTenantId"_s);
    record.externalTenantName = reader.optional<QString>(u"externalTenantName"_s);
    record.externalTenantUrl = reader.optional<QString>(u"externalTenantUrl"_s);
    record.scopes = reader.required<QList<QString>>(u"scopes"_s);
    record.defaults = reader.required<IntegrationTaskDefaults>(u"defaults"_s);
    record.createdAt = reader.required<qint64>(u"createdAt"_s);
    record.updatedAt = reader.required<qint64>(u"updatedAt"_s);
    return record;
}

QJsonObject IntegrationConnection::toJson() const
{
    return JsonWriter()
        .put(u"id"_s, id)
        .put(u"provider"_s, provider)
        .put(u"status"_s, status)
        .put(u"externalTenantId"_s, externalTenantId)
        .put(u"externalTenantName"_s, externalTenantName)
        .put(u"externalTenantUrl"_s, externalTenantUrl)
        .put(u"scopes"_s, scopes)
        .put(u"defaults"_s, defaults)
        .put(u"createdAt"_s, createdAt)
        .put(u"updatedAt"_s, updatedAt);
}

IntegrationStatusResponse IntegrationStatusResponse::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    IntegrationStatusResponse record;
    record.configured = reader.required<bool>(u"configured"_s);
    record.connection = reader.optional<IntegrationConnection>(u"connection"_s);
    record.connectUrl = reader.optional<QString>(u"connectUrl"_s);
    return record;
}

QJsonObject IntegrationStatusResponse::toJson() const
{
    return JsonWriter()
        .put(u"configured"_s, configured)
        .put(u"connection"_s, connection)
        .put(u"connectUrl"_s, connectUrl);
}

} // namespace zelmor
