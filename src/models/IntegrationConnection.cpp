/*
 * Gives three integration records their JSON entry points, each a single call into the shared
 * record coder. The records nest: a status reply may hold a connection, a connection holds task
 * defaults, and the defaults hold the routing.
 */
#include "models/IntegrationConnection.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

IntegrationTaskDefaults IntegrationTaskDefaults::fromJson(const QJsonValue& value)
{
    return coding::readRecord<IntegrationTaskDefaults>(value);
}

QJsonObject IntegrationTaskDefaults::toJson() const
{
    return coding::writeRecord(*this);
}

IntegrationConnection IntegrationConnection::fromJson(const QJsonValue& value)
{
    return coding::readRecord<IntegrationConnection>(value);
}

QJsonObject IntegrationConnection::toJson() const
{
    return coding::writeRecord(*this);
}

IntegrationStatusResponse IntegrationStatusResponse::fromJson(const QJsonValue& value)
{
    return coding::readRecord<IntegrationStatusResponse>(value);
}

QJsonObject IntegrationStatusResponse::toJson() const
{
    return coding::writeRecord(*this);
}

} // namespace zelmor
