/*
 * Delegates the JSON conversion of the signed-in user to the shared record templates.
 */
#include "models/User.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

User User::fromJson(const QJsonValue& value)
{
    return coding::readRecord<User>(value);
}

QJsonObject User::toJson() const
{
    return coding::writeRecord(*this);
}

} // namespace zelmor
