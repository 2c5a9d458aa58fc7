#pragma once

// Small steps that endpoint operations apply to a request's task. Each is a
// free coroutine that takes the task by value, so an operation can hand its
// task on and return without tying the call to the client object's lifetime.

#include <QCoro/QCoroTask>

#include <utility>

namespace zelmor::endpointTasks {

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
