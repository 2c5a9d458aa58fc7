#include "core/CryptoError.h"

#include <openssl/err.h>

namespace zelmor {

CryptoError::CryptoError(QString detail)
    : m_detail(std::move(detail))
    , m_what(errorDescription().toUtf8())
{ }

CryptoError CryptoError::fromOpenSsl(const QString& what)
{
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return CryptoError(what);
    char text[256] = {};
    ERR_error_string_n(code, text, sizeof text);
    return CryptoError(what + QStringLiteral(" (") + QString::fromLatin1(text) + QLatin1Char(')'));
}

QString CryptoError::errorDescription() const
{
    return QStringLiteral("The device key could not be used: ") + m_detail;
}

} // namespace zelmor
