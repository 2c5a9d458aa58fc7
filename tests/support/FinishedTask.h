#pragma once

#include <QCoro/QCoroTask>

namespace zelmor::test {

// A task that has already ended, for doubles whose work is done synchronously.
inline QCoro::Task<> finishedTask()
{
    co_return;
}

} // namespace zelmor::test
