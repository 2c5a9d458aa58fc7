/*
 * Turns a worker's advertised capabilities into one route a terminal can dial. fromCapabilities()
 * settles the kind and copies out the connection details; webSocketURL() later checks the host
 * against that kind, so a route can exist and still yield no URL. Kinds travel as text through
 * kindName() and kindFromName(), whose strings must stay in step.
 */
#include "features/terminals/DirectTerminalRoute.h"

#include "app/LocalHostIdentity.h"

#include <QHashFunctions>
#include <QHostAddress>

namespace zelmor {

namespace {

// Only address literals parse, with no name lookup, so "localhost" is false here.
bool isLoopbackLiteral(const QString& host)
{
    QHostAddress address;
    if (!address.setAddress(host))
        return false;
    return address.isLoopback();
}

bool isTailnetLiteral(const QString& host)
{
    QHostAddress address;
    if (!address.setAddress(host))
        return false;
    return address.isInSubnet(QHostAddress(QStringLiteral("100.64.0.0")), 10)
        || address.isInSubnet(QHostAddress(QStringLiteral("fd7a:115c:a1e0::")), 48);
}

} // namespace

QString DirectTerminalRoute::kindName(Kind kind)
{
    return kind == Kind::loopback ? QStringLiteral("loopback") : QStringLiteral("tailscale");
}

std::optional<DirectTerminalRoute::Kind> DirectTerminalRoute::kindFromName(const QString& name)
{
    if (name == QLatin1String("loopback"))
        return Kind::loopback;
    if (name == QLatin1String("tailscale"))
        return Kind::tailscale;
    return std::nullopt;
}

size_t qHash(DirectTerminalRoute::Kind kind, size_t seed)
{
    // The QString argument selects Qt's overload, so this does not call itself.
    return qHash(DirectTerminalRoute::kindName(kind), seed);
}

std::optional<DirectTerminalRoute> DirectTerminalRoute::fromCapabilities(
    const std::optional<WorkerCapabilities>& capabilities, qint64 nowMs)
{
    if (!capabilities)
        return std::nullopt;
    // isTerminalReady() has to vouch for the endpoint, audience and thumbprint, which are
    // dereferenced unchecked below.
    if (const auto& loopback = capabilities->loopbackTransport;
        loopback && loopback->isTerminalReady() && loopback->hostId && isLocalWorkerHost(*loopback->hostId, nowMs))
        return DirectTerminalRoute { Kind::loopback, *loopback->endpoint, *loopback->audience,
            *loopback->workerThumbprint };
    if (const auto& direct = capabilities->directTransport; direct && direct->isTerminalReady())
        return DirectTerminalRoute { Kind::tailscale, *direct->endpoint, *direct->audience, *direct->workerThumbprint };
    return std::nullopt;
}

std::optional<QUrl> DirectTerminalRoute::webSocketURL() const
{
    if (!endpoint.isValid() || endpoint.scheme().isEmpty())
        return std::nullopt;
    const QString scheme = endpoint.scheme().toLower();
    QUrl url = endpoint;
    if (scheme == QLatin1String("http") || scheme == QLatin1String("ws"))
        url.setScheme(QStringLiteral("ws"));
    else if (scheme == QLatin1String("https") || scheme == QLatin1String("wss"))
        url.setScheme(QStringLiteral("wss"));
    else
        return std::nullopt;
    // Credentials embedded in the URL disqualify the endpoint, as does a missing host.
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return std::nullopt;
    // Only a peer we can place.
    if (kind == Kind::loopback && !isLoopbackLiteral(url.host()))
        return std::nullopt;
    // The scheme is already normalised here, so an advertised http endpoint is held to the same
    // rule as ws.
    if (kind == Kind::tailscale && url.scheme() == QLatin1String("ws") && !isTailnetLiteral(url.host()))
        return std::nullopt;
    return url;
}

} // namespace zelmor
