/*
 * Gives the chat-channel records their JSON entry points. Most are thin calls into the shared
 * record coding, driven by the field tables in the header; the provider is the exception, as it
 * travels as a bare string and not as an object.
 */
#include "models/ChannelInstallation.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

ChannelProvider ChannelProvider::fromJson(const QJsonValue& value)
{
    // Decoded by the string codec, since there are no keys to look up. The text is kept without
    // comparing it with the known providers, so an unfamiliar one survives a round trip unchanged.
    return ChannelProvider { coding::Codec<QString>::decode(value) };
}

ChannelInstallation ChannelInstallation::fromJson(const QJsonValue& value)
{
    return coding::readRecord<ChannelInstallation>(value);
}

QJsonObject ChannelInstallation::toJson() const
{
    return coding::writeRecord(*this);
}

ChannelIdentityLink ChannelIdentityLink::fromJson(const QJsonValue& value)
{
    return coding::readRecord<ChannelIdentityLink>(value);
}

QJsonObject ChannelIdentityLink::toJson() const
{
    return coding::writeRecord(*this);
}

ChannelInstallationsResponse ChannelInstallationsResponse::fromJson(const QJsonValue& value)
{
    // The reply mixes both forms: installations are objects, while the configured providers are
    // plain strings.
    return coding::readRecord<ChannelInstallationsResponse>(value);
}

QJsonObject ChannelInstallationsResponse::toJson() const
{
    return coding::writeRecord(*this);
}

ChannelIdentityLinkResponse ChannelIdentityLinkResponse::fromJson(const QJsonValue& value)
{
    return coding::readRecord<ChannelIdentityLinkResponse>(value);
}

QJsonObject ChannelIdentityLinkResponse::toJson() const
{
    return coding::writeRecord(*this);
}

StartChannelInstallRequest StartChannelInstallRequest::fromJson(const QJsonValue& value)
{
    return coding::readRecord<StartChannelInstallRequest>(value);
}

QJsonObject StartChannelInstallRequest::toJson() const
{
    return coding::writeRecord(*this);
}

StartChannelInstallResponse StartChannelInstallResponse::fromJson(const QJsonValue& value)
{
    return coding::readRecord<StartChannelInstallResponse>(value);
}

QJsonObject StartChannelInstallResponse::toJson() const
{
    return coding::writeRecord(*this);
}

ChannelAccountLinkResponse ChannelAccountLinkResponse::fromJson(const QJsonValue& value)
{
    return coding::readRecord<ChannelAccountLinkResponse>(value);
}

QJsonObject ChannelAccountLinkResponse::toJson() const
{
    return coding::writeRecord(*this);
}

} // namespace zelmor
