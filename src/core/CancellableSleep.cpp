/*
 * Suspends on one `Wakeup` that both a timer and the cancellation callback can wake; the reason it
 * returns tells which did.
 */
#include "core/CancellableSleep.h"

namespace zelmor {

QCoro::Task<> sleepFor(std::chrono::milliseconds duration, CancellationToken token)
{
    token.throwIfCancelled();
    WakeupPtr wakeup(new Wakeup);
    Wakeup* raw = wakeup.get();
    QTimer::singleShot(duration, Qt::PreciseTimer, raw, [raw] { raw->wake(Wakeup::Reason::woken); });
    // Held in a variable across the `co_await`, since destroying the registration removes the
    // callback.
    const CancellationRegistration registration = token.onCancel(raw, [raw] { raw->wake(Wakeup::Reason::cancelled); });
    if (co_await raw->wait() == Wakeup::Reason::cancelled)
        throw OperationCancelled();
}

} // namespace zelmor
