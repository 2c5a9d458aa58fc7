/*
 * Reads and writes the covered sequence range as JSON, with both directions left to the shared
 * record helpers.
 */
#include "models/ChatEventsCoverage.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

ChatEventsCoverage ChatEventsCoverage::fromJson(const QJsonValue& value)
{
    return coding::readRecord<ChatEventsCoverage>(value);
}

QJsonObject ChatEventsCoverage::toJson() const
{
    return coding::writeRecord(*this);
}

} // namespace zelmor
