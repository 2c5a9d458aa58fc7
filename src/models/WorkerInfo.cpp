/*
 * Converts a worker to and from JSON by handing it to the shared record helpers.
 */
#include "models/WorkerInfo.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

WorkerInfo WorkerInfo::fromJson(const QJsonValue& value)
{
    return coding::readRecord<WorkerInfo>(value);
}

QJsonObject WorkerInfo::toJson() const
{
    return coding::writeRecord(*this);
}

} // namespace zelmor
