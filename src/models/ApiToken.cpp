/*
 * Converts API tokens, their scopes and the two token replies between JSON and C++ values, with
 * the records going through the shared helpers and their own jsonFields().
 */
#include "models/ApiToken.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

ApiTokenScope ApiTokenScope::fromJson(const QJsonValue& value)
{
    // A scope has no field table, so the string codec reads it directly; toJson() hands the same
    // string back.
    return ApiTokenScope { coding::Codec<QString>::decode(value) };
}

ApiToken ApiToken::fromJson(const QJsonValue& value)
{
    return coding::readRecord<ApiToken>(value);
}

QJsonObject ApiToken::toJson() const
{
    return coding::writeRecord(*this);
}

ApiTokensResponse ApiTokensResponse::fromJson(const QJsonValue& value)
{
    return coding::readRecord<ApiTokensResponse>(value);
}

QJsonObject ApiTokensResponse::toJson() const
{
    return coding::writeRecord(*this);
}

CreateApiTokenResponse CreateApiTokenResponse::fromJson(const QJsonValue& value)
{
    return coding::readRecord<CreateApiTokenResponse>(value);
}

QJsonObject CreateApiTokenResponse::toJson() const
{
    return coding::writeRecord(*this);
}

} // namespace zelmor
