#pragma once

// Records that concern the machine the client runs on: push registration,
// proof-key enrolment and the device list, direct terminal tickets, and the
// preview records the app model keeps. URL fields fail to read when their
// text is not a URL.

#include "models/DirectTransportDescriptor.h"
#include "models/JsonCoding.h"
#include "models/RecordFields.h"
#include "networking/NativeDevicePublicKey.h"

#include <QUrl>

#include <optional>

namespace zelmor {

// Registers this machine's push token for one organisation.
struct RegisterDeviceBody {
    QString deviceToken; // lowercase hexadecimal, two digits per byte
    QString platform;
    QString orgId;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("deviceToken", &RegisterDeviceBody::deviceToken),
            field("platform", &RegisterDeviceBody::platform),
            field("orgId", &RegisterDeviceBody::orgId),
        };
    }

    bool operator==(const RegisterDeviceBody&) const = default;
    friend size_t qHash(const RegisterDeviceBody& value, size_t seed = 0) { return coding::hashRecord(value, seed); }

    static RegisterDeviceBody fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// Enrols the device's proof key.
struct EnrollDeviceProofBody {
    QString deviceId;
    QString deviceName;
    NativeDevicePublicKey publicKey;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("deviceId", &EnrollDeviceProofBody::deviceId),
            field("deviceName", &EnrollDeviceProofBody::deviceName),
            field("publicKey", &EnrollDeviceProofBody::publicKey),
        };
    }

    bool operator==(const EnrollDeviceProofBody&) const = default;
    friend size_t qHash(const EnrollDeviceProofBody& value, size_t seed = 0) { return coding::hashRecord(value, seed); }

    static EnrollDeviceProofBody fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// The reply of enrolling the proof key.
struct EnrollDeviceProofResponse {
    QString deviceId; // must equal the enrolled identifier; the enrol request checks it
    QString thumbprint;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("deviceId", &EnrollDeviceProofResponse::deviceId),
            field("thumbprint", &EnrollDeviceProofResponse::thumbprint),
        };
    }

    bool operator==(const EnrollDeviceProofResponse&) const = default;
    friend size_t qHash(const EnrollDeviceProofResponse& value, size_t seed = 0)
    {
        return coding::hashRecord(value, seed);
    }

    static EnrollDeviceProofResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// The session binding that the device identity keeps.
struct NativeSessionBindingResponse {
    QString sessionBinding;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("sessionBinding", &NativeSessionBindingResponse::sessionBinding),
        };
    }

    bool operator==(const NativeSessionBindingResponse&) const = default;
    friend size_t qHash(const NativeSessionBindingResponse& value, size_t seed = 0)
    {
        return coding::hashRecord(value, seed);
    }

    static NativeSessionBindingResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// One of the user's enrolled devices; identified in lists by `id`.
struct NativeDeviceInfo {
    QString id;
    QString name;
    qint64 enrolledAt = 0;
    qint64 lastSeenAt = 0;
    std::optional<qint64> revokedAt;
    bool current = false; // the device the client runs on

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("id", &NativeDeviceInfo::id),
            field("name", &NativeDeviceInfo::name),
            field("enrolledAt", &NativeDeviceInfo::enrolledAt),
            field("lastSeenAt", &NativeDeviceInfo::lastSeenAt),
            field("revokedAt", &NativeDeviceInfo::revokedAt),
            field("current", &NativeDeviceInfo::current),
        };
    }

    bool operator==(const NativeDeviceInfo&) const = default;
    friend size_t qHash(const NativeDeviceInfo& value, size_t seed = 0) { return coding::hashRecord(value, seed); }

    static NativeDeviceInfo fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// The user's enrolled devices.
struct NativeDevicesResponse {
    QList<NativeDeviceInfo> devices;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("devices", &NativeDevicesResponse::devices),
        };
    }

    bool operator==(const NativeDevicesResponse&) const = default;
    friend size_t qHash(const NativeDevicesResponse& value, size_t seed = 0) { return coding::hashRecord(value, seed); }

    static NativeDevicesResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// What a direct terminal ticket grants.
struct DirectTicketScope {
    QString kind; // "terminal" is the value sent
    QString terminalId;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("kind", &DirectTicketScope::kind),
            field("terminalId", &DirectTicketScope::terminalId),
        };
    }

    bool operator==(const DirectTicketScope&) const = default;
    friend size_t qHash(const DirectTicketScope& value, size_t seed = 0) { return coding::hashRecord(value, seed); }

    static DirectTicketScope fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// Asks for a ticket to open a direct terminal connection to a worker.
struct DirectTicketRequestBody {
    QString workerId;
    QString worktreeId;
    QString audience; // the text of the worker's direct endpoint URL
    DirectTicketScope scope;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("workerId", &DirectTicketRequestBody::workerId),
            field("worktreeId", &DirectTicketRequestBody::worktreeId),
            field("audience", &DirectTicketRequestBody::audience),
            field("scope", &DirectTicketRequestBody::scope),
        };
    }

    bool operator==(const DirectTicketRequestBody&) const = default;
    friend size_t qHash(const DirectTicketRequestBody& value, size_t seed = 0)
    {
        return coding::hashRecord(value, seed);
    }

    static DirectTicketRequestBody fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// A ticket for a direct terminal connection; used only while the time in
// milliseconds is below `expiresAt`.
struct DirectTerminalTicket {
    QString ticketId;
    QString ticket;
    qint64 expiresAt = 0;
    QUrl audience;
    QString workerThumbprint;
    DirectTicketScope scope;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("ticketId", &DirectTerminalTicket::ticketId),
            field("ticket", &DirectTerminalTicket::ticket),
            field("expiresAt", &DirectTerminalTicket::expiresAt),
            field("audience", &DirectTerminalTicket::audience),
            field("workerThumbprint", &DirectTerminalTicket::workerThumbprint),
            field("scope", &DirectTerminalTicket::scope),
        };
    }

    bool operator==(const DirectTerminalTicket&) const = default;
    friend size_t qHash(const DirectTerminalTicket& value, size_t seed = 0) { return coding::hashRecord(value, seed); }

    static DirectTerminalTicket fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// A web service a worktree exposes for previewing; identified by `id`. Its
// protocol travels under the key "protocol".
struct PreviewServiceInfo {
    QString id;
    QString worktreeId;
    QString name;
    QString protocolName;
    QString basePath;
    qint64 expiresAt = 0;
    bool websocket = false;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("id", &PreviewServiceInfo::id),
            field("worktreeId", &PreviewServiceInfo::worktreeId),
            field("name", &PreviewServiceInfo::name),
            field("protocol", &PreviewServiceInfo::protocolName),
            field("basePath", &PreviewServiceInfo::basePath),
            field("expiresAt", &PreviewServiceInfo::expiresAt),
            field("websocket", &PreviewServiceInfo::websocket),
        };
    }

    bool operator==(const PreviewServiceInfo&) const = default;
    friend size_t qHash(const PreviewServiceInfo& value, size_t seed = 0) { return coding::hashRecord(value, seed); }

    static PreviewServiceInfo fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// The cookie with which an embedded web view enters a preview.
struct NativePreviewHandoff {
    QString cookieName;
    QString cookieValue;
    QString cookiePath;
    qint64 expiresAt = 0;
    QUrl url;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("cookieName", &NativePreviewHandoff::cookieName),
            field("cookieValue", &NativePreviewHandoff::cookieValue),
            field("cookiePath", &NativePreviewHandoff::cookiePath),
            field("expiresAt", &NativePreviewHandoff::expiresAt),
            field("url", &NativePreviewHandoff::url),
        };
    }

    bool operator==(const NativePreviewHandoff&) const = default;
    friend size_t qHash(const NativePreviewHandoff& value, size_t seed = 0) { return coding::hashRecord(value, seed); }

    static NativePreviewHandoff fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
