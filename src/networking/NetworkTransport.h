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
    // What the system may still hold of a request's body once the network
    // stack has handed over its last byte. Its buffers take a large part of a
    // body at once and say nothing while they drain, so the idle time of such
    // a request starts only once the bytes they may hold (the body's size, at
    // most `mostBytesHeld`) could have gone at `bytesPerSecond`.
    struct HeldBodyAllowance {
        qint64 mostBytesHeld = 4 * 1024 * 1024;
        qint64 bytesPerSecond = 16 * 1024;
    };

    // Sends through `manager`, or through a manager of its own when none is given.
    explicit NetworkTransport(QNetworkAccessManager* manager = nullptr);
    ~NetworkTransport() override;

    QCoro::Task<HttpResponse> send(HttpRequest request, CancellationToken cancel) override;

    QNetworkAccessManager* manager() const { return m_manager; }

    // Tests scale the allowance down, to see it end within seconds.
    void setHeldBodyAllowance(HeldBodyAllowance allowance) { m_heldBody = allowance; }

private:
    HeldBodyAllowance m_heldBody;
    std::unique_ptr<QNetworkAccessManager> m_owned;
    QPointer<QNetworkAccessManager> m_manager;
};

} // namespace zelmor
