#pragma once

// How the app model reads the errors its operations end with.

#include "networking/APIError.h"

#include <QString>

#include <exception>
#include <optional>

namespace zelmor {

// The user-facing text of any error an operation can end with.
QString localizedDescription(const std::exception_ptr& error);

// Whether the error only means that the work was cancelled.
bool isCancellationError(const std::exception_ptr& error);

// The error as an `APIError`, when it is one.
std::optional<APIError> asAPIError(const std::exception_ptr& error);

// Whether a failed mutation may still have been applied: an `APIError`
// decides by its own test, every other error (transport failures and
// cancellation included) counts as uncertain.
bool isMutationOutcomeUncertain(const std::exception_ptr& error);

// Whether the error is a transport failure: the service gave no answer.
bool isServiceUnreachable(const std::exception_ptr& error);

// A 401 whose code says the service does not accept this device's proof.
bool isDeviceProofRejection(const APIError& error);

// Whether the error means the service refused the session's credential:
// missing credentials, a token that could not be stored, or a 401 other than
// one asking for a device proof.
bool isRefusedCredential(const APIError& error);

} // namespace zelmor
