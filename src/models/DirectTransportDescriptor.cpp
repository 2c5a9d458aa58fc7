#include "models/DirectTransportDescriptor.h"

namespace zelmor {

QUrl coding::Codec<QUrl>::decode(const QJsonValue& value)
{
    const QString text = Codec<QString>::decode(value);
    // Text with unpaired surrogates is no URL: it could not be written back
    // as the same text.
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !text.isValidUtf16() || !url.isValid())
        throw DecodingError(DecodingError::Kind::dataCorrupted, {}, QStringLiteral("Not a URL."));
    return url;
}

bool DirectTransportDescriptor::isTerminalReady() const
{
    return transport == QLatin1String("tailscale") && protocolVersion == 1 && state == QLatin1String("running")
        && features.contains(QStringLiteral("terminal")) && endpoint && audience && workerThumbprint;
}

DirectTransportDescriptor DirectTransportDescriptor::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    DirectTransportDescriptor descriptor;
    descriptor.transport = reader.required<QString>(QStringLiteral("transport"));
    descriptor.protocolVersion = reader.required<qint64>(QStringLiteral("protocolVersion"));
    descriptor.features = reader.required<QStringList>(QStringLiteral("features"));
    descriptor.state = reader.required<QString>(QStringLiteral("state"));
    descriptor.endpoint = reader.optional<QUrl>(QStringLiteral("endpoint"));
    descriptor.audience = reader.optional<QUrl>(QStringLiteral("audience"));
    descriptor.workerThumbprint = reader.optional<QString>(QStringLiteral("workerThumbprint"));
    return descriptor;
}

QJsonObject DirectTransportDescriptor::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("transport"), transport)
        .put(QStringLiteral("protocolVersion"), protocolVersion)
        .put(QStringLiteral("features"), features)
        .put(QStringLiteral("state"), state)
        .put(QStringLiteral("endpoint"), endpoint)
        .put(QStringLiteral("audience"), audience)
        .put(QStringLiteral("workerThumbprint"), workerThumbprint);
}

} // namespace zelmor
