/*
 * Reads and writes invitations as JSON through the shared record coder.
 */
#include "models/Invite.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

Invite Invite::fromJson(const QJsonValue& value)
{
    return coding::readRecord<Invite>(value);
}

QJsonObject Invite::toJson() const
{
    return coding::writeRecord(*this);
}

} // namespace zelmor
