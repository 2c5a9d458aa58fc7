/*
 * Reads and writes agent runs as JSON through the shared record coder.
 */
#include "models/Job.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

Job Job::fromJson(const QJsonValue& value)
{
    return coding::readRecord<Job>(value);
}

QJsonObject Job::toJson() const
{
    return coding::writeRecord(*this);
}

} // namespace zelmor
