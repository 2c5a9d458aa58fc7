/*
 * Converts the chat detail reply to and from JSON, leaving both directions to the shared record
 * helpers.
 */
#include "models/ChatDetailResponse.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

ChatDetailResponse ChatDetailResponse::fromJson(const QJsonValue& value)
{
    return coding::readRecord<ChatDetailResponse>(value);
}

QJsonObject ChatDetailResponse::toJson() const
{
    return coding::writeRecord(*this);
}

} // namespace zelmor
