/*
 * Builds the error values of the REST client and derives two answers from them: the text for the
 * user, and whether a failed mutation may still have happened. The factories all go through the
 * one private constructor, which fixes the text for what() at once. Fields that a kind does not
 * use get 0, an empty text or no code, so equal errors compare equal. standardStatusText stands
 * apart from the class and turns a bare status number into a text.
 */
#include "networking/APIError.h"

#include <QLoggingCategory>

namespace zelmor {

namespace {

// The threshold leaves warnings and worse switched on by default; debug and info messages in this
// category appear only when logging rules enable them.
Q_LOGGING_CATEGORY(lcNetwork, "zelmor.network", QtWarningMsg)

} // namespace

APIError::APIError(Kind kind, qint64 status, QString text, std::optional<QString> code)
    : m_kind(kind)
    , m_status(status)
    , m_text(std::move(text))
    , m_code(std::move(code))
{
    // errorDescription() reads m_kind and m_text, so both must be set before this runs. The bytes
    // are kept in a member because what() returns a bare pointer: a temporary array made there
    // would be gone before the caller could read it.
    m_what = errorDescription().toUtf8();
}

APIError APIError::credentialPersistence(const QString& detail)
{
    return APIError(Kind::credentialPersistence, 0, detail, std::nullopt);
}

// The status is stored without a range check. The message becomes m_text, which message() and
// errorDescription() both return unchanged.
APIError APIError::http(qint64 status, const QString& message, std::optional<QString> code)
{
    return APIError(Kind::http, status, message, std::move(code));
}

APIError APIError::decoding(const QString& detail)
{
    return APIError(Kind::decoding, 0, detail, std::nullopt);
}

APIError APIError::decoding(const DecodingError& error)
{
    // noquote() stops the stream from putting quotation marks around the text and escaping
    // characters in it.
    qCWarning(lcNetwork).noquote() << "A reply could not be read:" << error.description();
    // The argument is a text, so this picks the QString overload; passing the DecodingError itself
    // would call this function again without end.
    return decoding(error.localizedDescription());
}

APIError APIError::invalidResponse()
{
    return APIError(Kind::invalidResponse, 0, {}, std::nullopt);
}

APIError APIError::missingCredentials()
{
    return APIError(Kind::missingCredentials, 0, {}, std::nullopt);
}

QString APIError::errorDescription() const
{
    // Without a default label the compiler can warn when a new kind has no case here. The empty
    // text at the end is reached only by a value outside the enum.
    switch (m_kind) {
    case Kind::credentialPersistence:
        // The trailing space separates the sentence from the detail: "disk full" gives "… Sign in
        // again. disk full".
        return QStringLiteral("The refreshed session could not be saved. Sign in again. ") + m_text;
    case Kind::http:
        // Nothing is added for this kind, so an empty message gives an empty description.
        return m_text;
    case Kind::decoding:
        return QStringLiteral("Could not read the server response: ") + m_text;
    case Kind::invalidResponse:
        return QStringLiteral("Zelmor returned an invalid response.");
    case Kind::missingCredentials:
        return QStringLiteral("Your session is no longer available. Sign in again.");
    }
    return {};
}

bool APIError::isOutcomeUncertain() const
{
    // A decoding error follows a successful reply, so the service had already answered the
    // mutation. invalidResponse covers two causes that the kind does not tell apart, and it counts
    // as uncertain for both.
    switch (m_kind) {
    case Kind::credentialPersistence:
    case Kind::decoding:
    case Kind::invalidResponse:
        return true;
    case Kind::missingCredentials:
        return false;
    case Kind::http:
        // The status is tested before the code, so a 503 is uncertain whatever its code. There is
        // no upper bound, so 600 counts too.
        if (m_status == 408 || m_status == 425 || m_status == 429 || m_status >= 500)
            return true;
        // An empty optional never equals a text, so an absent code needs no check of its own. A
        // 409 with "in_flight" is uncertain; a 409 with another code, or with none, is a definite
        // failure. The comparison is case-sensitive.
        return m_code == QStringLiteral("in_flight") || m_code == QStringLiteral("operation_in_progress")
            || m_code == QStringLiteral("idempotency_outcome_uncertain");
    }
    return false;
}

// Never returns an empty text: an exact match wins, then the hundred the status falls in, then the
// fallback at the end.
QString standardStatusText(qint64 status)
{
    switch (status) {
    case 100:
        return QStringLiteral("Continue");
    case 101:
        return QStringLiteral("Switching Protocols");
    case 200:
        return QStringLiteral("OK");
    case 201:
        return QStringLiteral("Created");
    case 202:
        return QStringLiteral("Accepted");
    case 203:
        return QStringLiteral("Non-Authoritative Information");
    case 204:
        return QStringLiteral("No Content");
    case 205:
        return QStringLiteral("Reset Content");
    case 206:
        return QStringLiteral("Partial Content");
    case 300:
        return QStringLiteral("Multiple Choices");
    case 301:
        return QStringLiteral("Moved Permanently");
    case 302:
        return QStringLiteral("Found");
    case 303:
        return QStringLiteral("See Other");
    case 304:
        return QStringLiteral("Not Modified");
    case 307:
        return QStringLiteral("Temporary Redirect");
    case 308:
        return QStringLiteral("Permanent Redirect");
    case 400:
        return QStringLiteral("Bad Request");
    case 401:
        return QStringLiteral("Unauthorized");
    case 402:
        return QStringLiteral("Payment Required");
    case 403:
        return QStringLiteral("Forbidden");
    case 404:
        return QStringLiteral("Not Found");
    case 405:
        return QStringLiteral("Method Not Allowed");
    case 406:
        return QStringLiteral("Not Acceptable");
    case 407:
        return QStringLiteral("Proxy Authentication Required");
    case 408:
        return QStringLiteral("Request Timeout");
    case 409:
        return QStringLiteral("Conflict");
    case 410:
        return QStringLiteral("Gone");
    case 411:
        return QStringLiteral("Length Required");
    case 412:
        return QStringLiteral("Precondition Failed");
    case 413:
        return QStringLiteral("Content Too Large");
    case 414:
        return QStringLiteral("URI Too Long");
    case 415:
        return QStringLiteral("Unsupported Media Type");
    case 416:
        return QStringLiteral("Range Not Satisfiable");
    case 417:
        return QStringLiteral("Expectation Failed");
    case 421:
        return QStringLiteral("Misdirected Request");
    case 422:
        return QStringLiteral("Unprocessable Content");
    case 423:
        return QStringLiteral("Locked");
    case 424:
        return QStringLiteral("Failed Dependency");
    case 425:
        return QStringLiteral("Too Early");
    case 426:
        return QStringLiteral("Upgrade Required");
    case 428:
        return QStringLiteral("Precondition Required");
    case 429:
        return QStringLiteral("Too Many Requests");
    case 431:
        return QStringLiteral("Request Header Fields Too Large");
    case 451:
        return QStringLiteral("Unavailable For Legal Reasons");
    case 500:
        return QStringLiteral("Internal Server Error");
    case 501:
        return QStringLiteral("Not Implemented");
    case 502:
        return QStringLiteral("Bad Gateway");
    case 503:
        return QStringLiteral("Service Unavailable");
    case 504:
        return QStringLiteral("Gateway Timeout");
    case 505:
        return QStringLiteral("HTTP Version Not Supported");
    case 507:
        return QStringLiteral("Insufficient Storage");
    case 511:
        return QStringLiteral("Network Authentication Required");
    default:
        break;
    }
    // Reached only by codes without a case above. 418 has none and gives "Client Error", 599 gives
    // "Server Error", and 0 or 600 falls through to "Unknown Status".
    if (status >= 100 && status < 200)
        return QStringLiteral("Informational");
    if (status >= 200 && status < 300)
        return QStringLiteral("Success");
    if (status >= 300 && status < 400)
        return QStringLiteral("Redirection");
    if (status >= 400 && status < 500)
        return QStringLiteral("Client Error");
    if (status >= 500 && status < 600)
        return QStringLiteral("Server Error");
    return QStringLiteral("Unknown Status");
}

} // namespace zelmor
