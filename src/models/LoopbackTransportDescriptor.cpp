/*
 * Converts the same-host route between JSON and C++, and derives from its fields whether it can
 * carry a terminal and where the local API lives.
 */
#include "models/LoopbackTransportDescriptor.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

bool LoopbackTransportDescriptor::isTerminalReady() const
{
    // The last four operands test presence only, so an empty `hostId` still passes.
    return transport == QLatin1String("loopback") && protocolVersion == 1 && state == QLatin1String("running")
        && features.contains(QStringLiteral("terminal")) && endpoint && audience && workerThumbprint && hostId;
}

std::optional<QUrl> LoopbackTransportDescriptor::localApiBaseURL() const
{
    if (state != QLatin1String("running"))
        return std::nullopt;
    if (!endpoint || !localApi || localApi->version != 1)
        return std::nullopt;
    // Works on a copy, so the descriptor keeps its own endpoint.
    QUrl url = *endpoint;
    if (!url.isValid())
        return std::nullopt;
    // The base path replaces the endpoint's path character for character.
    url.setPath(localApi->basePath, QUrl::DecodedMode);
    url.setQuery(QString()); // a null text removes the query
    url.setFragment(QString());
    // Checked again because the new path can spoil a valid URL: with a host present, "api" without
    // its leading slash is invalid.
    if (!url.isValid())
        return std::nullopt;
    return url;
}

LoopbackTransportDescriptor LoopbackTransportDescriptor::fromJson(const QJsonValue& value)
{
    return coding::readRecord<LoopbackTransportDescriptor>(value);
}

QJsonObject LoopbackTransportDescriptor::toJson() const
{
    return coding::writeRecord(*this);
}

} // namespace zelmor
