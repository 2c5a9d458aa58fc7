#pragma once

#include "models/WorkerCapabilities.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace zelmor {

// Which of a worker's advertised direct transports a terminal uses, and what
// its connection needs: the socket endpoint, the audience its ticket must
// name and the worker's key thumbprint.
struct DirectTerminalRoute {
    enum class Kind { loopback, tailscale };

    Kind kind = Kind::loopback;
    QUrl endpoint;
    QUrl audience;
    QString workerThumbprint;

    bool operator==(const DirectTerminalRoute&) const = default;

    // "loopback" or "tailscale"; back from exactly those strings.
    static QString kindName(Kind kind);
    static std::optional<Kind> kindFromName(const QString& name);

    // The loopback transport when it is ready and names this computer's
    // host (`nowMs` dates the host identity's reading), else a ready
    // tailscale transport, else none.
    static std::optional<DirectTerminalRoute> fromCapabilities(
        const std::optional<WorkerCapabilities>& capabilities, qint64 nowMs);

    // The endpoint as a websocket URL: http and ws become ws, https and wss
    // become wss, the rest stays as advertised. None for another scheme, and
    // none for a peer that cannot be placed: a loopback route needs a
    // literal loopback host (127.0.0.0/8 or ::1), a tailscale route needs
    // wss, or ws only to a tailnet address (100.64.0.0/10,
    // fd7a:115c:a1e0::/48).
    std::optional<QUrl> webSocketURL() const;
};

size_t qHash(DirectTerminalRoute::Kind kind, size_t seed = 0);

} // namespace zelmor
