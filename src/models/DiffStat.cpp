/*
 * Converts change totals between JSON and their record through the shared record helpers.
 */
#include "models/DiffStat.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

DiffStat DiffStat::fromJson(const QJsonValue& value)
{
    return coding::readRecord<DiffStat>(value);
}

QJsonObject DiffStat::toJson() const
{
    return coding::writeRecord(*this);
}

} // namespace zelmor
