#pragma once

#include "models/IntegrationRouting.h"
#include "models/JsonCoding.h"
#include "models/ProviderSelection.h"
#include "models/RecordFields.h"

namespace zelmor {

// The state of an integration connection (also of a chat-channel installation).
enum class IntegrationConnectionStatus { active, revoked, error };

template <> struct JsonEnum<IntegrationConnectionStatus> {
    static constexpr std::pair<IntegrationConnectionStatus, std::string_view> cases[] = {
        { IntegrationConnectionStatus::active, "active" },
        { IntegrationConnectionStatus::revoked, "revoked" },
        { IntegrationConnectionStatus::error, "error" },
    };
};

// The defaults that tasks created through an integration start with.
struct IntegrationTaskDefaults {
    std::optional<QString> repoId; // repository the tasks use
    std::optional<QString> baseBranch; // branch the tasks start from
    std::optional<ProviderSelection> provider; // absent: the tasks follow the agent defaults
    IntegrationRouting routing;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("repoId", &IntegrationTaskDefaults::repoId),
            field("baseBranch", &IntegrationTaskDefaults::baseBranch),
            field("provider", &IntegrationTaskDefaults::provider),
            field("routing", &IntegrationTaskDefaults::routing),
        };
    }

    bool operator==(const IntegrationTaskDefaults&) const = default;
    friend size_t qHash(const IntegrationTaskDefaults& value, size_t seed = 0)
    {
        return coding::hashRecord(value, seed);
    }
    static IntegrationTaskDefaults fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// One connected tenant of an integration; identified in lists by `id`.
struct IntegrationConnection {
    QString id;
    QString provider; // integration kind, such as "linear"
    IntegrationConnectionStatus status = IntegrationConnectionStatus::active;
    QString externalTenantId; // the outside workspace's identifier
    std::optional<QString> externalTenantName;
    std::optional<QString> externalTenantUrl;
    QList<QString> scopes; // permissions granted; may be empty
    IntegrationTaskDefaults defaults;
    qint64 createdAt = 0;
    qint64 updatedAt = 0;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("id", &IntegrationConnection::id),
            field("provider", &IntegrationConnection::provider),
            field("status", &IntegrationConnection::status),
            field("externalTenantId", &IntegrationConnection::externalTenantId),
            field("externalTenantName", &IntegrationConnection::externalTenantName),
            field("externalTenantUrl", &IntegrationConnection::externalTenantUrl),
            field("scopes", &IntegrationConnection::scopes),
            field("defaults", &IntegrationConnection::defaults),
            field("createdAt", &IntegrationConnection::createdAt),
            field("updatedAt", &IntegrationConnection::updatedAt),
        };
    }

    bool operator==(const IntegrationConnection&) const = default;
    friend size_t qHash(const IntegrationConnection& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
    static IntegrationConnection fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// Reply of the integration endpoints.
struct IntegrationStatusResponse {
    bool configured = false; // whether the service has this integration set up
    std::optional<IntegrationConnection> connection; // absent while no tenant is connected
    std::optional<QString> connectUrl; // where a connection is started

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("configured", &IntegrationStatusResponse::configured),
            field("connection", &IntegrationStatusResponse::connection),
            field("connectUrl", &IntegrationStatusResponse::connectUrl),
        };
    }

    bool operator==(const IntegrationStatusResponse&) const = default;
    friend size_t qHash(const IntegrationStatusResponse& value, size_t seed = 0)
    {
        return coding::hashRecord(value, seed);
    }
    static IntegrationStatusResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
