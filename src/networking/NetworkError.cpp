/*
 * Turns a transport failure's kind into its user-facing text, which the constructor stores as
 * UTF-8 for what().
 */
#include "networking/NetworkError.h"

namespace zelmor {

// The text is built from m_kind, so m_kind must stay declared before m_what.
NetworkError::NetworkError(Kind kind)
    : m_kind(kind)
    , m_what(errorDescription().toUtf8())
{ }

NetworkError NetworkError::closedUnanswered()
{
    NetworkError error(Kind::connectionLost);
    // Equality compares the kind alone, so this error still equals a plain connectionLost;
    // isUnanswered() tells them apart.
    error.m_unanswered = true;
    return error;
}

QString NetworkError::errorDescription() const
{
    switch (m_kind) {
    case Kind::timedOut:
        return QStringLiteral("The request timed out.");
    case Kind::cannotFindHost:
        return QStringLiteral("A server with the specified hostname could not be found.");
    case Kind::cannotConnect:
        return QStringLiteral("Could not connect to the server.");
    case Kind::connectionLost:
        return QStringLiteral("The network connection was lost.");
    case Kind::secureConnectionFailed:
        return QStringLiteral("A secure connection to the server could not be made.");
    case Kind::responseTooLarge:
        return QStringLiteral("The server's response was too large.");
    case Kind::brokenResponse:
        return QStringLiteral("The server's response was incomplete.");
    case Kind::other:
        return QStringLiteral("The request failed because of a network error.");
    }
    // Reached only with a value outside the enumeration, as each enumerator returns above.
    return {};
}

} // namespace zelmor
