#pragma once

// The ticket with which the client opens the local API of a worker on this
// machine, minted by the service.

#include "models/JsonCoding.h"
#include "models/RecordFields.h"

namespace zelmor {

// Body of minting a ticket; both keys always written.
struct LocalSessionTicketRequest {
    QString workerId;
    QString audience; // the worker's audience URL as its absolute text

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("workerId", &LocalSessionTicketRequest::workerId),
            field("audience", &LocalSessionTicketRequest::audience),
        };
    }

    bool operator==(const LocalSessionTicketRequest&) const = default;
    friend size_t qHash(const LocalSessionTicketRequest& value, size_t seed = 0)
    {
        return coding::hashRecord(value, seed);
    }
    static LocalSessionTicketRequest fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// The minted ticket; all four keys required.
struct LocalSessionTicketResponse {
    QString ticket;
    qint64 expiresAt = 0;
    QString audience;
    QString workerThumbprint;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("ticket", &LocalSessionTicketResponse::ticket),
            field("expiresAt", &LocalSessionTicketResponse::expiresAt),
            field("audience", &LocalSessionTicketResponse::audience),
            field("workerThumbprint", &LocalSessionTicketResponse::workerThumbprint),
        };
    }

    bool operator==(const LocalSessionTicketResponse&) const = default;
    friend size_t qHash(const LocalSessionTicketResponse& value, size_t seed = 0)
    {
        return coding::hashRecord(value, seed);
    }
    static LocalSessionTicketResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
