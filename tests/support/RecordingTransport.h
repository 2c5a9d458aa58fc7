#pragma once

#include "networking/HttpTransport.h"

#include <QList>

#include <functional>

namespace zelmor::test {

// A transport that answers from a script and records every request it was
// handed, exactly as the client built it (header order included). Without a
// script every request gets 200 with the body "{}".
class RecordingTransport final : public HttpTransport {
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    QCoro::Task<HttpResponse> send(HttpRequest request, CancellationToken cancel) override
    {
        cancel.throwIfCancelled();
        requests.append(request);
        HttpResponse response;
        if (handler) {
            response = handler(request);
        } else {
            response.status = 200;
            response.body = "{}";
        }
        if (response.url.isEmpty())
            response.url = request.url;
        co_return response;
    }

    // A successful JSON reply.
    static HttpResponse ok(const QByteArray& body = "{}", int status = 200, HttpHeaders headers = {})
    {
        HttpResponse response;
        response.status = status;
        response.body = body;
        response.headers = std::move(headers);
        return response;
    }

    Handler handler;
    QList<HttpRequest> requests;
};

} // namespace zelmor::test
