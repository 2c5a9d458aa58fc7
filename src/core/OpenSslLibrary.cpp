/*
 * Fills the function table once per process and keeps either the complete table or the reason it
 * failed. Both accessors read that one stored result, one throwing on failure and the other
 * answering null.
 */
#include "core/OpenSslLibrary.h"

#include "core/CryptoError.h"
#include "core/RuntimeLibrary.h"

#include <cstring>

namespace zelmor {

namespace {

struct LoadedOpenSsl {
    OpenSslFunctions functions;
    QString failure;
};

LoadedOpenSsl loadOpenSsl()
{
    LoadedOpenSsl loaded;
    // The major version comes from the headers, so the library opened matches the declarations
    // that give the pointers their types.
    loaded.failure = RuntimeLibrary::open(
        QStringLiteral("crypto"), OPENSSL_VERSION_MAJOR, [&loaded](const RuntimeLibrary::Resolver& resolve) -> QString {
// The `return` leaves the lambda, so loading stops at the first function not found and reports its
// name.
#define ZELMOR_OPENSSL_RESOLVE(name)                                                                                   \
    loaded.functions.name = reinterpret_cast<decltype(&::name)>(resolve(#name));                                       \
    if (!loaded.functions.name)                                                                                        \
        return QStringLiteral(#name);
            ZELMOR_OPENSSL_FUNCTIONS(ZELMOR_OPENSSL_RESOLVE)
#undef ZELMOR_OPENSSL_RESOLVE
            return {};
        });
    return loaded;
}

const LoadedOpenSsl& loadedOpenSsl()
{
    // A local static is initialised once even when several threads arrive together; the others
    // wait for it.
    static const LoadedOpenSsl loaded = loadOpenSsl();
    return loaded;
}

} // namespace

const OpenSslFunctions& openSsl()
{
    const LoadedOpenSsl& loaded = loadedOpenSsl();
    if (!loaded.failure.isEmpty())
        throw CryptoError(loaded.failure);
    return loaded.functions;
}

const OpenSslFunctions* openSslIfAvailable() noexcept
{
    const LoadedOpenSsl& loaded = loadedOpenSsl();
    return loaded.failure.isEmpty() ? &loaded.functions : nullptr;
}

void wipeSecret(void* data, size_t size) noexcept
{
    if (size > 0)
        ::explicit_bzero(data, size);
}

} // namespace zelmor
