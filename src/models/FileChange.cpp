/*
 * Converts one changed file between JSON and its record through the shared record helpers.
 */
#include "models/FileChange.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

FileChange FileChange::fromJson(const QJsonValue& value)
{
    return coding::readRecord<FileChange>(value);
}

QJsonObject FileChange::toJson() const
{
    return coding::writeRecord(*this);
}

} // namespace zelmor
