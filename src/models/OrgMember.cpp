/*
 * Converts one organisation member to and from JSON through the shared record templates.
 */
#include "models/OrgMember.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

OrgMember OrgMember::fromJson(const QJsonValue& value)
{
    return coding::readRecord<OrgMember>(value);
}

QJsonObject OrgMember::toJson() const
{
    return coding::writeRecord(*this);
}

} // namespace zelmor
