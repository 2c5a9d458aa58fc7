/*
 * Converts the detail reply for one organisation to and from JSON through the shared record
 * templates.
 */
#include "models/OrgDetailResponse.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

OrgDetailResponse OrgDetailResponse::fromJson(const QJsonValue& value)
{
    return coding::readRecord<OrgDetailResponse>(value);
}

QJsonObject OrgDetailResponse::toJson() const
{
    return coding::writeRecord(*this);
}

} // namespace zelmor
