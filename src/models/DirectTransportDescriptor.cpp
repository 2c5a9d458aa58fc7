#include "models/DirectTransportDescriptor.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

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
    descriptor.transport = reader.required<QString>("transport"_L1);
    descriptor.protocolVersion = reader.required<qint64>("protocolVersion"_L1);
    descriptor.features = reader.required<QStringList>("features"_L1);
    descriptor.state = reader.required<QString>("state"_L1);
    descriptor.endpoint = reader.optional<QUrl>("endpoint"_L1);
    descriptor.audience = reader.optional<QUrl>("audience"_L1);
    descriptor.workerThumbprint = reader.optional<QString>("workerThumbprint"_L1);
    return descriptor;
}

QJsonObject DirectTransportDescriptor::toJson() const
{
    return JsonWriter()
        .put("transport"_L1, transport)
        .put("protocolVersion"_L1, protocolVersion)
        .put("features"_L1, features)
        .put("state"_L1, state)
        .put("endpoint"_L1, endpoint)
        .put("audience"_L1, audience)
        .put("workerThumbprint"_L1, workerThumbprint);
}

} // namespace zelmor
