#pragma once

// Small steps that endpoint operations apply to a request's task. Each is a
// free coroutine that takes the task by value, so an operation can hand its
// task on and return without tying the call to the client object's lifetime.

#include "networking/APIClient.h"
#include "networking/EndpointCatalogue.h"

#include <QCoro/QCoroTask>

#include <type_traits>
#include <utility>

namespace zelmor::endpointTasks {

// Sends a request of the catalogue that carries no body; the reply is read
// as the catalogue says.
template <typename Reply>
QCoro::Task<Reply> send(
    const APIClient& client, const TypedEndpointRequest<Reply, NoBody>& request, CancellationToken cancel)
{
    return client.send<Reply>(request, cancel);
}

// Sends a request of the catalogue with its body; a retried mutation goes
// through `APIClientEndpoints::performIdempotent` (pausing with `sleep`).
template <typename Reply, typename Body>
QCoro::Task<Reply> send(const APIClient& client, const TypedEndpointRequest<Reply, Body>& request,
    std::type_identity_t<Body> body, CancellationToken cancel, RetrySleep sleep = {})
{
    if (request.retried)
        return client.performIdempotent<Reply, Body>(request, std::move(body), cancel, std::move(sleep));
    return client.send<Reply>(request, body, cancel);
}

// Awaits the reply and drops it.
template <typename T> QCoro::Task<> discard(QCoro::Task<T> task)
{
    co_await std::move(task);
}

// Awaits the reply and returns what `pick` makes of it.
template <typename T, typename Pick>
auto map(QCoro::Task<T> task, Pick pick) -> QCoro::Task<decltype(pick(std::declval<T>()))>
{
    co_return pick(co_await std::move(task));
}

} // namespace zelmor::endpointTasks
