/*
 * Converts an organisation, and the reply that wraps one, to and from JSON. The enum texts come
 * from the `JsonEnum` tables in the header.
 */
#include "models/Org.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

Org Org::fromJson(const QJsonValue& value)
{
    return coding::readRecord<Org>(value);
}

QJsonObject Org::toJson() const
{
    return coding::writeRecord(*this);
}

OrgResponse OrgResponse::fromJson(const QJsonValue& value)
{
    return coding::readRecord<OrgResponse>(value);
}

QJsonObject OrgResponse::toJson() const
{
    return coding::writeRecord(*this);
}

} // namespace zelmor
