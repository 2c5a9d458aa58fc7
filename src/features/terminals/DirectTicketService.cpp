/*
 * Implements the ticket interface as a thin layer over the REST client. Each call is a coroutine
 * that starts one request and awaits it, and callers get the class only as the interface pointer
 * the factory returns.
 */
#include "features/terminals/DirectTicketService.h"

#include "networking/APIClient.h"
#include "networking/EndpointTasks.h"

namespace zelmor {

namespace {

class APIDirectTicketService final : public DirectTicketService {
public:
    explicit APIDirectTicketService(std::shared_ptr<const APIClient> api)
        : m_api(std::move(api))
    { }

    QCoro::Task<DirectTerminalTicket> issueTicket(DirectTicketRequestBody body) override
    {
        // The local copy sits in the coroutine frame, so the client outlives the request even if
        // this service is destroyed while the call is suspended.
        const std::shared_ptr<const APIClient> api = m_api;
        QCoro::Task<DirectTerminalTicket> issuing
            = endpointTasks::send(*api, endpoints::directTicket(), std::move(body), CancellationToken());
        co_return co_await std::move(issuing);
    }

    QCoro::Task<> revokeTicket(QString ticketId, CancellationToken cancel) override
    {
        // Held for the whole await, as in `issueTicket`; the id and token are by-value parameters,
        // so they too last until the request ends.
        const std::shared_ptr<const APIClient> api = m_api;
        QCoro::Task<> revoking = api->deleteDirectTicket(ticketId, cancel);
        co_await std::move(revoking);
    }

private:
    std::shared_ptr<const APIClient> m_api;
};

} // namespace

std::shared_ptr<DirectTicketService> makeDirectTicketService(std::shared_ptr<const APIClient> api)
{
    return std::make_shared<APIDirectTicketService>(std::move(api));
}

} // namespace zelmor
