/*
 * Converts the home counters from and to JSON, handing the whole struct to the shared record
 * coder.
 */
#include "models/HomeStatsResponse.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

HomeStatsResponse HomeStatsResponse::fromJson(const QJsonValue& value)
{
    return coding::readRecord<HomeStatsResponse>(value);
}

QJsonObject HomeStatsResponse::toJson() const
{
    return coding::writeRecord(*this);
}

} // namespace zelmor
