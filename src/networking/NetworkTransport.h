#pragma once

#include "networking/HttpTransport.h"

#include <QNetworkAccessManager>
#include <QPointer>

#include <memory>

namespace zelmor {

// The transport over one long-lived QNetworkAccessManager, keeping the
// contract of `HttpTransport`: redirects are followed here, hop by hop, never
// by Qt. A request that may not be resent goes out with a body Qt cannot
// rewind, so that Qt fails it rather than sending it twice. Use it from the
// thread that owns the manager.
class NetworkTransport final : public HttpTransport {
public:
    // Sends through `manager`, or through a manager of its own when none is given.
    explicit NetworkTransport(QNetworkAccessManager* manager = nullptr);
    ~NetworkTransport() override;

    QCoro::Task<HttpResponse> send(HttpRequest request, CancellationToken cancel) override;

    QNetworkAccessManager* manager() const { return m_manager; }

private:
    std::unique_ptr<QNetworkAccessManager> m_owned;
    QPointer<QNetworkAccessManager> m_manager;
};

} // namespace zelmor
