/*
 * Defines the JSON conversions of the worker capabilities and their nested terminal flags. Each
 * hands over to the shared record helpers, so a change of format belongs in jsonFields, not here.
 */
#include "models/WorkerCapabilities.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

WorkerCapabilities::Terminal WorkerCapabilities::Terminal::fromJson(const QJsonValue& value)
{
    return coding::readRecord<WorkerCapabilities::Terminal>(value);
}

QJsonObject WorkerCapabilities::Terminal::toJson() const
{
    return coding::writeRecord(*this);
}

WorkerCapabilities WorkerCapabilities::fromJson(const QJsonValue& value)
{
    return coding::readRecord<WorkerCapabilities>(value);
}

QJsonObject WorkerCapabilities::toJson() const
{
    return coding::writeRecord(*this);
}

} // namespace zelmor
