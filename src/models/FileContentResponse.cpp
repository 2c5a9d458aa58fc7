/*
 * Converts the reply with one file's content between JSON and its record through the shared record
 * helpers.
 */
#include "models/FileContentResponse.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

FileContentResponse FileContentResponse::fromJson(const QJsonValue& value)
{
    return coding::readRecord<FileContentResponse>(value);
}

QJsonObject FileContentResponse::toJson() const
{
    return coding::writeRecord(*this);
}

} // namespace zelmor
