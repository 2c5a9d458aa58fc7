/*
 * Converts direct route descriptors and their URL fields between JSON and C++, and decides whether
 * a route can carry a terminal.
 */
#include "models/DirectTransportDescriptor.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

QUrl coding::Codec<QUrl>::decode(const QJsonValue& value)
{
    const QString text = Codec<QString>::decode(value);
    // Text with unpaired surrogates is no URL: it could not be written back
    // as the same text.
    const QUrl url(text, QUrl::StrictMode);
    // The error's path stays empty because the codec sees only the value, not its key.
    if (text.isEmpty() || !text.isValidUtf16() || !url.isValid())
        throw DecodingError(DecodingError::Kind::dataCorrupted, {}, QStringLiteral("Not a URL."));
    return url;
}

bool DirectTransportDescriptor::isTerminalReady() const
{
    // Every condition must hold, and texts match exactly. Endpoint, audience and thumbprint are
    // checked only for being present.
    return transport == QLatin1String("tailscale") && protocolVersion == 1 && state == QLatin1String("running")
        && features.contains(QStringLiteral("terminal")) && endpoint && audience && workerThumbprint;
}

DirectTransportDescriptor DirectTransportDescriptor::fromJson(const QJsonValue& value)
{
    return coding::readRecord<DirectTransportDescriptor>(value);
}

QJsonObject DirectTransportDescriptor::toJson() const
{
    return coding::writeRecord(*this);
}

} // namespace zelmor
