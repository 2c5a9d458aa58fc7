#include "networking/IdempotentRetry.h"

#include "core/CancellableSleep.h"
#include "networking/APIError.h"
#include "networking/NetworkError.h"

namespace zelmor::idempotentRetry {

Verdict classify(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const OperationCancelled&) {
        return Verdict::cancelled;
    } catch (const APIError& apiError) {
        return apiError.isOutcomeUncertain() ? Verdict::repeat : Verdict::final;
    } catch (const NetworkError&) {
        return Verdict::repeat;
    } catch (...) {
        return Verdict::final;
    }
}

bool failedBeforeSending(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const OperationCancelled&) {
        return false;
    } catch (const APIError& apiError) {
        return apiError.kind() == APIError::Kind::missingCredentials;
    } catch (const NetworkError&) {
        return false;
    } catch (...) {
        // Encoding the body and making the device proof are the only other
        // failures of an attempt, and both come before the send.
        return true;
    }
}

RetrySleep defaultSleep()
{
    return [](std::chrono::milliseconds duration, CancellationToken token) { return sleepFor(duration, token); };
}

} // namespace zelmor::idempotentRetry
