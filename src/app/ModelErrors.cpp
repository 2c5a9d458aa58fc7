/*
 * Sorts a captured exception into text for the user or a yes or no that decides the model's next
 * step. The functions that take a pointer rethrow it, directly or through asAPIError, and let the
 * catch clauses pick the answer. Each rethrow needs the null check before it, because rethrowing a
 * null pointer is undefined. The last two tests work on an APIError already extracted and look at
 * its kind, status and code.
 */
#include "app/ModelErrors.h"

#include "app/ModelValueTypes.h"
#include "auth/CredentialStore.h"
#include "core/BadURLError.h"
#include "core/Cancellation.h"
#include "core/CryptoError.h"
#include "models/DecodingError.h"
#include "networking/NetworkError.h"

namespace zelmor {

QString localizedDescription(const std::exception_ptr& error)
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const APIError& e) {
        return e.errorDescription();
    } catch (const NetworkError& e) {
        return e.errorDescription();
    } catch (const KeychainError& e) {
        return e.errorDescription();
    } catch (const LocalErasureError& e) {
        return e.localizedDescription();
    } catch (const DecodingError& e) {
        return e.description();
    } catch (const CryptoError& e) {
        return e.errorDescription();
    } catch (const BadURLError& e) {
        return e.errorDescription();
    } catch (const std::exception& e) {
        // Clauses are tried in order, so this general one must stay below the named types; above
        // them it would take any that derive from std::exception and lose their own text.
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("An unknown error occurred.");
    }
}

bool isCancellationError(const std::exception_ptr& error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const OperationCancelled&) {
        return true;
    } catch (...) {
        return false;
    }
}

std::optional<APIError> asAPIError(const std::exception_ptr& error)
{
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const APIError& e) {
        return e;
    } catch (...) {
        return std::nullopt;
    }
}

bool isMutationOutcomeUncertain(const std::exception_ptr& error)
{
    if (const auto api = asAPIError(error))
        return api->isOutcomeUncertain();
    // A null pointer also ends here, since asAPIError gives none for it.
    return true;
}

bool isServiceUnreachable(const std::exception_ptr& error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const NetworkError&) {
        return true;
    } catch (...) {
        return false;
    }
}

bool isDeviceProofRejection(const APIError& error)
{
    if (error.kind() != APIError::Kind::http || error.status() != 401 || !error.code())
        return false;
    const QString& code = *error.code();
    return code == QLatin1String("native_device_unknown") || code == QLatin1String("native_device_proof_required")
        || code == QLatin1String("invalid_native_device_proof");
}

bool isRefusedCredential(const APIError& error)
{
    switch (error.kind()) {
    case APIError::Kind::credentialPersistence:
    case APIError::Kind::missingCredentials:
        return true;
    case APIError::Kind::http:
        // A 401 without a code counts too, as an empty optional differs from the string. The codes
        // native_device_unknown and invalid_native_device_proof pass both this test and
        // isDeviceProofRejection, so the order of asking matters.
        return error.status() == 401
            && error.code() != std::optional<QString>(QStringLiteral("native_device_proof_required"));
    default:
        return false;
    }
}

} // namespace zelmor
