/*
 * Gives the chat record its JSON entry points through the shared record coding.
 */
#include "models/Chat.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

Chat Chat::fromJson(const QJsonValue& value)
{
    return coding::readRecord<Chat>(value);
}

QJsonObject Chat::toJson() const
{
    return coding::writeRecord(*this);
}

} // namespace zelmor
