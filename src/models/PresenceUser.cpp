/*
 * Converts a presence user from and to JSON through the shared record coding, adding no rules of
 * its own.
 */
#include "models/PresenceUser.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

PresenceUser PresenceUser::fromJson(const QJsonValue& value)
{
    return coding::readRecord<PresenceUser>(value);
}

QJsonObject PresenceUser::toJson() const
{
    return coding::writeRecord(*this);
}

} // namespace zelmor
