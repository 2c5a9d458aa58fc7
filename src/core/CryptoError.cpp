/*
 * Turns a failure detail, joined with OpenSSL's own reason when one is queued, into an exception
 * whose UTF-8 text is built up front.
 */
#include "core/CryptoError.h"

#include "core/OpenSslLibrary.h"

namespace zelmor {

// `m_detail` must stay declared before `m_what`, whose initialiser reads it through
// `errorDescription()`.
CryptoError::CryptoError(QString detail)
    : m_detail(std::move(detail))
    , m_what(errorDescription().toUtf8())
{ }

CryptoError CryptoError::fromOpenSsl(const QString& what)
{
    // Uses the non-throwing lookup, because `openSsl()` would throw a `CryptoError` of its own
    // here.
    const OpenSslFunctions* ssl = openSslIfAvailable();
    if (!ssl)
        return CryptoError(what);
    const unsigned long code = ssl->ERR_get_error();
    ssl->ERR_clear_error();
    if (code == 0)
        return CryptoError(what);
    char text[256] = {};
    ssl->ERR_error_string_n(code, text, sizeof text);
    return CryptoError(what + QStringLiteral(" (") + QString::fromLatin1(text) + QLatin1Char(')'));
}

QString CryptoError::errorDescription() const
{
    return QStringLiteral("The device key could not be used: ") + m_detail;
}

} // namespace zelmor
