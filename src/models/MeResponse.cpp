/*
 * Converts the signed-in user's reply to and from JSON through the shared record templates.
 */
#include "models/MeResponse.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

MeResponse MeResponse::fromJson(const QJsonValue& value)
{
    return coding::readRecord<MeResponse>(value);
}

QJsonObject MeResponse::toJson() const
{
    return coding::writeRecord(*this);
}

} // namespace zelmor
