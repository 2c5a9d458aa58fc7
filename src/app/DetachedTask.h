#pragma once

#include <QCoro/QCoroTask>

namespace zelmor {

// Starts a task that nobody waits for. The operations the shell starts this
// way report their own failures (through the model's notice); anything that
// still escapes is logged and dropped.
void detachTask(QCoro::Task<> task);

} // namespace zelmor
