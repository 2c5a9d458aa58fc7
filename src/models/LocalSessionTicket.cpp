/*
 * Converts both halves of the ticket exchange, the request body and the reply, to and from JSON.
 * Both directions of a record share its `jsonFields` table, so they use the same keys.
 */
#include "models/LocalSessionTicket.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

LocalSessionTicketRequest LocalSessionTicketRequest::fromJson(const QJsonValue& value)
{
    return coding::readRecord<LocalSessionTicketRequest>(value);
}

QJsonObject LocalSessionTicketRequest::toJson() const
{
    return coding::writeRecord(*this);
}

LocalSessionTicketResponse LocalSessionTicketResponse::fromJson(const QJsonValue& value)
{
    return coding::readRecord<LocalSessionTicketResponse>(value);
}

QJsonObject LocalSessionTicketResponse::toJson() const
{
    return coding::writeRecord(*this);
}

} // namespace zelmor
