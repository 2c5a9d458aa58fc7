#include "networking/HttpTransport.h"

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

std::optional<QByteArray> HttpResponse::header(const QByteArray& name) const
{
    return findHeader(headers, name);
}

} // namespace zelmor
