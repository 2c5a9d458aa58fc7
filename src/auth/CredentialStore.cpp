/*
 * Words the keychain errors and builds the account string under which a bearer token is filed.
 */
#include "auth/CredentialStore.h"

namespace zelmor {

KeychainError KeychainError::fromStatus(int code, QString systemMessage)
{
    return KeychainError(Kind::status, code, std::move(systemMessage));
}

QString KeychainError::errorDescription() const
{
    switch (m_kind) {
    case Kind::status: {
        const QString message = m_systemMessage.isEmpty() ? QStringLiteral("Unknown error") : m_systemMessage;
        // Code 5 without a system message reads "Keychain access failed (5): Unknown error."
        return QStringLiteral("Keychain access failed (%1): %2.").arg(m_code).arg(message);
    }
    case Kind::notFound:
        return QStringLiteral("No saved Zelmor credential was found.");
    case Kind::invalidData:
        return QStringLiteral("The saved Zelmor credential could not be decoded.");
    }
    return {};
}

const char* KeychainError::what() const noexcept
{
    // The text is built on the first call and kept in the error object, because the returned
    // pointer must outlive this call.
    if (m_what.isEmpty())
        m_what = errorDescription().toUtf8();
    return m_what.constData();
}

QString bearerTokenAccountKey(const ServerOrigin& origin, const std::optional<QString>& userId)
{
    return QStringLiteral("bearer-token|") + origin.string + QLatin1Char('|')
        + userId.value_or(QStringLiteral("unbound"));
}

} // namespace zelmor
