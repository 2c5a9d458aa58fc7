#include "models/LoopbackTransportDescriptor.h"

namespace zelmor {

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
    descriptor.transport = reader.required<QString>(QStringLiteral("transport"));
    descriptor.protocolVersion = reader.required<qint64>(QStringLiteral("protocolVersion"));
    descriptor.features = reader.required<QStringList>(QStringLiteral("features"));
    descriptor.state = reader.required<QString>(QStringLiteral("state"));
    descriptor.endpoint = reader.optional<QUrl>(QStringLiteral("endpoint"));
    descriptor.audience = reader.optional<QUrl>(QStringLiteral("audience"));
    descriptor.workerThumbprint = reader.optional<QString>(QStringLiteral("workerThumbprint"));
    descriptor.hostId = reader.optional<QString>(QStringLiteral("hostId"));
    descriptor.localApi = reader.optional<LocalApiAdvertisement>(QStringLiteral("localApi"));
    descriptor.worktreesRoot = reader.optional<QString>(QStringLiteral("worktreesRoot"));
    return descriptor;
}

QJsonObject LoopbackTransportDescriptor::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("transport"), transport)
        .put(QStringLiteral("protocolVersion"), protocolVersion)
        .put(QStringLiteral("features"), features)
        .put(QStringLiteral("state"), state)
        .put(QStringLiteral("endpoint"), endpoint)
        .put(QStringLiteral("audience"), audience)
        .put(QStringLiteral("workerThumbprint"), workerThumbprint)
        .put(QStringLiteral("hostId"), hostId)
        .put(QStringLiteral("localApi"), localApi)
        .put(QStringLiteral("worktreesRoot"), worktreesRoot);
}

} // namespace zelmor
