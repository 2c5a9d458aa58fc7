#include "models/ApiToken.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

ApiTokenScope ApiTokenScope::fromJson(const QJsonValue& value)
{
    return ApiTokenScope { coding::Codec<QString>::decode(value) };
}

ApiToken ApiToken::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    ApiToken record;
    record.id = reader.required<QString>(u"id"_s);
    record.orgId = reader.required<QString>(u"orgId"_s);
    record.userId = reader.required<QString>(u"userId"_s);
    record.kind = reader.required<ApiTokenKind>(u"kind"_s);
    record.name = reader.required<QString>(u"name"_s);
    record.prefix = reader.required<QString>(u"prefix"_s);
    record.scopes = reader.required<QList<ApiTokenScope>>(u"scopes"_s);
    record.createdAt = reader.required<qint64>(u"createdAt"_s);
    record.lastUsedAt = reader.optional<qint64>(u"lastUsedAt"_s);
    record.expiresAt = reader.optional<qint64>(u"expiresAt"_s);
    record.revokedAt = reader.optional<qint64>(u"revokedAt"_s);
    return record;
}

QJsonObject ApiToken::toJson() const
{
    return JsonWriter()
        .put(u"id"_s, id)
        .put(u"orgId"_s, orgId)
        .put(u"userId"_s, userId)
        .put(u"kind"_s, kind)
        .put(u"name"_s, name)
        .put(u"prefix"_s, prefix)
        .put(u"scopes"_s, scopes)
        .put(u"createdAt"_s, createdAt)
        .put(u"lastUsedAt"_s, lastUsedAt)
        .put(u"expiresAt"_s, expiresAt)
        .put(u"revokedAt"_s, revokedAt);
}

ApiTokensResponse ApiTokensResponse::fromJson(const QJsonValue& value)
{
    return ApiTokensResponse { JsonReader(value).required<QList<ApiToken>>(u"tokens"_s) };
}

QJsonObject ApiTokensResponse::toJson() const
{
    return JsonWriter().put(u"tokens"_s, tokens);
}

CreateApiTokenResponse CreateApiTokenResponse::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    return CreateApiTokenResponse { reader.required<ApiToken>(u"token"_s), reader.required<QString>(u"secret"_s) };
}

QJsonObject CreateApiTokenResponse::toJson() const
{
    return JsonWriter().put(u"token"_s, token).put(u"secret"_s, secret);
}

} // namespace zelmor
