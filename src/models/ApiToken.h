#pragma once

// An organisation's API tokens: bearer credentials for the service's
// headless callers. A listed token carries only its prefix; the secret comes
// once, in the reply of creating it.

#include "models/JsonCoding.h"
#include "models/RecordFields.h"

namespace zelmor {

enum class ApiTokenKind { personal, assistant };

template <> struct JsonEnum<ApiTokenKind> {
    static constexpr std::pair<ApiTokenKind, std::string_view> cases[] = {
        { ApiTokenKind::personal, "personal" },
        { ApiTokenKind::assistant, "assistant" },
    };
};

// One permission of a token. Travels as a bare JSON string; every string is
// a valid scope, known or not.
struct ApiTokenScope {
    QString rawValue;

    const QString& id() const { return rawValue; }

    bool operator==(const ApiTokenScope&) const = default;
    friend size_t qHash(const ApiTokenScope& value, size_t seed = 0) { return qHash(value.rawValue, seed); }
    static ApiTokenScope fromJson(const QJsonValue& value);
    QJsonValue toJson() const { return rawValue; }
};

// One token as listed; identified by `id`.
struct ApiToken {
    QString id;
    QString orgId;
    QString userId;
    ApiTokenKind kind = ApiTokenKind::personal;
    QString name;
    QString prefix; // the leading characters of the token; the value itself is never listed
    QList<ApiTokenScope> scopes;
    qint64 createdAt = 0;
    std::optional<qint64> lastUsedAt;
    std::optional<qint64> expiresAt;
    std::optional<qint64> revokedAt;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("id", &ApiToken::id),
            field("orgId", &ApiToken::orgId),
            field("userId", &ApiToken::userId),
            field("kind", &ApiToken::kind),
            field("name", &ApiToken::name),
            field("prefix", &ApiToken::prefix),
            field("scopes", &ApiToken::scopes),
            field("createdAt", &ApiToken::createdAt),
            field("lastUsedAt", &ApiToken::lastUsedAt),
            field("expiresAt", &ApiToken::expiresAt),
            field("revokedAt", &ApiToken::revokedAt),
        };
    }

    bool operator==(const ApiToken&) const = default;
    friend size_t qHash(const ApiToken& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
    static ApiToken fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

struct ApiTokensResponse {
    QList<ApiToken> tokens; // in the order the service sends

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("tokens", &ApiTokensResponse::tokens),
        };
    }

    bool operator==(const ApiTokensResponse&) const = default;
    friend size_t qHash(const ApiTokensResponse& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
    static ApiTokensResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// Reply of creating a token: the record and, this once, the whole secret.
struct CreateApiTokenResponse {
    ApiToken token;
    QString secret;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("token", &CreateApiTokenResponse::token),
            field("secret", &CreateApiTokenResponse::secret),
        };
    }

    bool operator==(const CreateApiTokenResponse&) const = default;
    friend size_t qHash(const CreateApiTokenResponse& value, size_t seed = 0)
    {
        return coding::hashRecord(value, seed);
    }
    static CreateApiTokenResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
