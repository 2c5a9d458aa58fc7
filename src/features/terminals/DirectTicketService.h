#pragma once

#include "core/Cancellation.h"
#include "networking/DeviceRecords.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace zelmor {

class APIClient;

// Direct terminal tickets from the service: issued for exactly one worker,
// worktree and terminal, and revoked when they were never used.
class DirectTicketService {
public:
    virtual ~DirectTicketService() = default;
    virtual QCoro::Task<DirectTerminalTicket> issueTicket(DirectTicketRequestBody body) = 0;
    virtual QCoro::Task<> revokeTicket(QString ticketId, CancellationToken cancel) = 0;
};

// The tickets of the service over the REST client.
std::shared_ptr<DirectTicketService> makeDirectTicketService(std::shared_ptr<const APIClient> api);

} // namespace zelmor
