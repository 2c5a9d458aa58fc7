#include "models/LoopbackTransportDescriptor.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

bool LoopbackTransportDescriptor::isTerminalReady() const
{
    return transport == QLatin1String("loopback") && protocolVersion == 1 && state == QLatin1String("running")
        && features.contains(QStringLiteral("terminal")) && endpoint && audience && workerThumbprint && hostId;
}

std::optional<QUrl> LoopbackTransportDescriptor::localApiBaseURL() const
{
    if (state != QLatin1String("running"))
        return std::nullopt;
    if (!endpoint || !localApi || localApi->version != 1)
        return std::nullopt;
    QUrl url = *endpoint;
    if (!url.isValid())
        return std::nullopt;
    // The base path replaces the endpoint's path character for character.
    url.setPath(localApi->basePath, QUrl::DecodedMode);
    url.setQuery(QString()); // a null text removes the query
    url.setFragment(QString());
    if (!url.isValid())
        return std::nullopt;
    return url;
}

LoopbackTransportDescriptor LoopbackTransportDescriptor::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    LoopbackTransportDescriptor descriptor;
    descriptor.transport = reader.required<QString>("transport"_L1);
    descriptor.protocolVersion = reader.required<qint64>("protocolVersion"_L1);
    descriptor.features = reader.required<QStringList>("features"_L1);
    descriptor.state = reader.required<QString>("state"_L1);
    descriptor.endpoint = reader.optional<QUrl>("endpoint"_L1);
    descriptor.audience = reader.optional<QUrl>("audience"_L1);
    descriptor.workerThumbprint = reader.optional<QString>("workerThumbprint"_L1);
    descriptor.hostId = reader.optional<QString>("hostId"_L1);
    descriptor.localApi = reader.optional<LocalApiAdvertisement>("localApi"_L1);
    descriptor.worktreesRoot = reader.optional<QString>("worktreesRoot"_L1);
    return descriptor;
}

QJsonObject LoopbackTransportDescriptor::toJson() const
{
    return JsonWriter()
        .put("transport"_L1, transport)
        .put("protocolVersion"_L1, protocolVersion)
        .put("features"_L1, features)
        .put("state"_L1, state)
        .put("endpoint"_L1, endpoint)
        .put("audience"_L1, audience)
        .put("workerThumbprint"_L1, workerThumbprint)
        .put("hostId"_L1, hostId)
        .put("localApi"_L1, localApi)
        .put("worktreesRoot"_L1, worktreesRoot);
}

} // namespace zelmor
