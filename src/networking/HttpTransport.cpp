/*
 * Keeps headers as a plain list of pairs, so a name may occur more than once and each lookup
 * compares names without regard to letter case. Request and reply share one first-match search.
 * `setHeader` stores whatever bytes it is given, so `refuseUnsafeHeaders` has to run after the
 * last header is set and before the request goes out.
 */
#include "networking/HttpTransport.h"

#include "networking/APIError.h"

#include <cmath>

namespace zelmor {

namespace {

std::optional<QByteArray> findHeader(const HttpHeaders& headers, const QByteArray& name)
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

} // namespace

bool breaksHeaderLines(const QByteArray& text)
{
    return text.contains('\r') || text.contains('\n') || text.contains('\0');
}

void HttpRequest::setHeader(const QByteArray& name, const QByteArray& value)
{
    for (auto& [key, existing] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            existing = value;
            return;
        }
    }
    headers.append({ name, value });
}

std::optional<QByteArray> HttpRequest::header(const QByteArray& name) const
{
    return findHeader(headers, name);
}

void HttpRequest::removeHeader(const QByteArray& name)
{
    headers.removeIf([&name](const auto& header) { return header.first.compare(name, Qt::CaseInsensitive) == 0; });
}

double HttpRequest::deadline() const
{
    if (deadlineSeconds)
        return *deadlineSeconds;
    // An idle time-out of 35 seconds gives 140; zero, a negative number, infinity or NaN comes
    // back unscaled, so the caller must handle those values.
    return std::isfinite(timeoutSeconds) && timeoutSeconds > 0 ? timeoutSeconds * 4 : timeoutSeconds;
}

bool HttpRequest::hasUnsafeHeaders() const
{
    if (breaksHeaderLines(method))
        return true;
    for (const auto& [name, value] : headers) {
        if (breaksHeaderLines(name) || breaksHeaderLines(value))
            return true;
    }
    return false;
}

std::optional<QByteArray> HttpResponse::header(const QByteArray& name) const
{
    return findHeader(headers, name);
}

QList<QByteArray> HttpResponse::headerValues(const QByteArray& name) const
{
    QList<QByteArray> values;
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            values.append(value);
    }
    return values;
}

std::optional<QByteArray> HttpResponse::soleHeaderValue(const QByteArray& name) const
{
    std::optional<QByteArray> sole;
    for (const QByteArray& value : headerValues(name)) {
        for (const QByteArray& part : value.split(',')) {
            const QByteArray trimmed = part.trimmed();
            if (trimmed.isEmpty())
                continue;
            // Repeats of one value agree, so "a, a" gives "a"; "a, b" gives nothing, since neither
            // can be preferred.
            if (sole && *sole != trimmed)
                return std::nullopt;
            sole = trimmed;
        }
    }
    return sole;
}

// Throws instead of returning a result, so a sender that calls this first cannot carry on by
// overlooking the answer.
void refuseUnsafeHeaders(const HttpRequest& request)
{
    if (request.hasUnsafeHeaders())
        throw APIError::invalidResponse();
}

} // namespace zelmor
