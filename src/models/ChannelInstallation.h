#pragma once

// Chat-channel integrations (Slack, Microsoft Teams): the provider, an
// installed workspace, the user's link to their chat account, and the bodies
// and replies of the channel requests.

#include "models/IntegrationConnection.h"
#include "models/JsonCoding.h"
#include "models/RecordFields.h"

namespace zelmor {

// A chat-channel provider: "slack", "teams", or any other text the service
// sends. Travels as a bare JSON string; its raw value is the provider segment
// of the channel paths.
struct ChannelProvider {
    QString rawValue;

    static ChannelProvider slack() { return ChannelProvider { QStringLiteral("slack") }; }
    static ChannelProvider teams() { return ChannelProvider { QStringLiteral("teams") }; }

    const QString& id() const { return rawValue; }

    bool operator==(const ChannelProvider&) const = default;
    friend size_t qHash(const ChannelProvider& value, size_t seed = 0) { return qHash(value.rawValue, seed); }
    static ChannelProvider fromJson(const QJsonValue& value);
    QJsonValue toJson() const { return rawValue; }
};

// One chat workspace in which the organisation installed the app; identified by `id`.
struct ChannelInstallation {
    QString id;
    ChannelProvider provider;
    QString externalTeamId;
    std::optional<QString> teamName;
    std::optional<QString> teamUrl;
    QString installedBy;
    qint64 installedAt = 0;
    IntegrationConnectionStatus status = IntegrationConnectionStatus::active;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("id", &ChannelInstallation::id),
            field("provider", &ChannelInstallation::provider),
            field("externalTeamId", &ChannelInstallation::externalTeamId),
            field("teamName", &ChannelInstallation::teamName),
            field("teamUrl", &ChannelInstallation::teamUrl),
            field("installedBy", &ChannelInstallation::installedBy),
            field("installedAt", &ChannelInstallation::installedAt),
            field("status", &ChannelInstallation::status),
        };
    }

    bool operator==(const ChannelInstallation&) const = default;
    friend size_t qHash(const ChannelInstallation& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
    static ChannelInstallation fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// The signed-in user's link to their account at one provider.
struct ChannelIdentityLink {
    ChannelProvider provider;
    bool linked = false;
    std::optional<QString> externalUserId;
    std::optional<QString> externalUserName;
    std::optional<qint64> linkedAt;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("provider", &ChannelIdentityLink::provider),
            field("linked", &ChannelIdentityLink::linked),
            field("externalUserId", &ChannelIdentityLink::externalUserId),
            field("externalUserName", &ChannelIdentityLink::externalUserName),
            field("linkedAt", &ChannelIdentityLink::linkedAt),
        };
    }

    bool operator==(const ChannelIdentityLink&) const = default;
    friend size_t qHash(const ChannelIdentityLink& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
    static ChannelIdentityLink fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// The installations, and the providers this deployment can install; both required.
struct ChannelInstallationsResponse {
    QList<ChannelInstallation> installations;
    QList<ChannelProvider> configured;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("installations", &ChannelInstallationsResponse::installations),
            field("configured", &ChannelInstallationsResponse::configured),
        };
    }

    bool operator==(const ChannelInstallationsResponse&) const = default;
    friend size_t qHash(const ChannelInstallationsResponse& value, size_t seed = 0)
    {
        return coding::hashRecord(value, seed);
    }
    static ChannelInstallationsResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

struct ChannelIdentityLinkResponse {
    ChannelIdentityLink link;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("link", &ChannelIdentityLinkResponse::link),
        };
    }

    bool operator==(const ChannelIdentityLinkResponse&) const = default;
    friend size_t qHash(const ChannelIdentityLinkResponse& value, size_t seed = 0)
    {
        return coding::hashRecord(value, seed);
    }
    static ChannelIdentityLinkResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// Body of starting an installation; the client always sends "native".
struct StartChannelInstallRequest {
    std::optional<QString> client;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("client", &StartChannelInstallRequest::client),
        };
    }

    bool operator==(const StartChannelInstallRequest&) const = default;
    friend size_t qHash(const StartChannelInstallRequest& value, size_t seed = 0)
    {
        return coding::hashRecord(value, seed);
    }
    static StartChannelInstallRequest fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// The provider's page on which the user installs the app.
struct StartChannelInstallResponse {
    QString url;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("url", &StartChannelInstallResponse::url),
        };
    }

    bool operator==(const StartChannelInstallResponse&) const = default;
    friend size_t qHash(const StartChannelInstallResponse& value, size_t seed = 0)
    {
        return coding::hashRecord(value, seed);
    }
    static StartChannelInstallResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// Reply of linking a chat account; all three keys required.
struct ChannelAccountLinkResponse {
    bool linked = false;
    ChannelProvider provider;
    qint64 requeued = 0; // earlier requests put back in the queue

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("linked", &ChannelAccountLinkResponse::linked),
            field("provider", &ChannelAccountLinkResponse::provider),
            field("requeued", &ChannelAccountLinkResponse::requeued),
        };
    }

    bool operator==(const ChannelAccountLinkResponse&) const = default;
    friend size_t qHash(const ChannelAccountLinkResponse& value, size_t seed = 0)
    {
        return coding::hashRecord(value, seed);
    }
    static ChannelAccountLinkResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
