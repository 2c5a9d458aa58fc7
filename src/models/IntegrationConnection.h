#pragma once

#include "models/IntegrationRouting.h"
#include "models/JsonCoding.h"
#include "models/ProviderSelection.h"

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

    bool operator==(const IntegrationTaskDefaults&) const = default;
    friend size_t qHash(const IntegrationTaskDefaults& integrationTaskDefaults, size_t seed = 0)
    {
        return coding::hashFields(seed, integrationTaskDefaults.repoId, integrationTaskDefaults.baseBranch,
            integrationTaskDefaults.provider, integrationTaskDefaults.routing);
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

    bool operator==(const IntegrationConnection&) const = default;
    friend size_t qHash(const IntegrationConnection& integrationConnection, size_t seed = 0)
    {
        return coding::hashFields(seed, integrationConnection.id, integrationConnection.provider,
            integrationConnection.status, integrationConnection.externalTenantId,
            integrationConnection.externalTenantName, integrationConnection.externalTenantUrl,
            integrationConnection.scopes, integrationConnection.defaults, integrationConnection.createdAt,
            integrationConnection.updatedAt);
    }
    static IntegrationConnection fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// Reply of the integration endpoints.
struct IntegrationStatusResponse {
    bool configured = false; // whether the service has this integration set up
    std::optional<IntegrationConnection> connection; // absent while no tenant is connected
    std::optional<QString> connectUrl; // where a connection is started

    bool operator==(const IntegrationStatusResponse&) const = default;
    friend size_t qHash(const IntegrationStatusResponse& integrationStatusResponse, size_t seed = 0)
    {
        return coding::hashFields(seed, integrationStatusResponse.configured, integrationStatusResponse.connection,
            integrationStatusResponse.connectUrl);
    }
    static IntegrationStatusResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
