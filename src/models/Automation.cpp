/*
 * Gives the automation records their JSON entry points, each a thin call into the shared record
 * coding. The per-type knowledge sits in the jsonFields() tables of the header, so a change to a
 * key or member is made there and these bodies stay as they are.
 */
#include "models/Automation.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

AutomationSchedule AutomationSchedule::fromJson(const QJsonValue& value)
{
    // The record type has to be named here, since the JSON argument says nothing about the result;
    // writeRecord can deduce it from `*this`.
    return coding::readRecord<AutomationSchedule>(value);
}

QJsonObject AutomationSchedule::toJson() const
{
    return coding::writeRecord(*this);
}

Automation Automation::fromJson(const QJsonValue& value)
{
    return coding::readRecord<Automation>(value);
}

QJsonObject Automation::toJson() const
{
    return coding::writeRecord(*this);
}

AutomationRun AutomationRun::fromJson(const QJsonValue& value)
{
    return coding::readRecord<AutomationRun>(value);
}

QJsonObject AutomationRun::toJson() const
{
    return coding::writeRecord(*this);
}

SaveAutomationRequest SaveAutomationRequest::fromJson(const QJsonValue& value)
{
    return coding::readRecord<SaveAutomationRequest>(value);
}

QJsonObject SaveAutomationRequest::toJson() const
{
    // An absent team or cluster appears as null in this body, because the field table lists both
    // with nullable().
    return coding::writeRecord(*this);
}

SetAutomationEnabledRequest SetAutomationEnabledRequest::fromJson(const QJsonValue& value)
{
    return coding::readRecord<SetAutomationEnabledRequest>(value);
}

QJsonObject SetAutomationEnabledRequest::toJson() const
{
    return coding::writeRecord(*this);
}

AutomationsResponse AutomationsResponse::fromJson(const QJsonValue& value)
{
    return coding::readRecord<AutomationsResponse>(value);
}

QJsonObject AutomationsResponse::toJson() const
{
    return coding::writeRecord(*this);
}

AutomationResponse AutomationResponse::fromJson(const QJsonValue& value)
{
    return coding::readRecord<AutomationResponse>(value);
}

QJsonObject AutomationResponse::toJson() const
{
    return coding::writeRecord(*this);
}

AutomationOptionsResponse AutomationOptionsResponse::fromJson(const QJsonValue& value)
{
    return coding::readRecord<AutomationOptionsResponse>(value);
}

QJsonObject AutomationOptionsResponse::toJson() const
{
    return coding::writeRecord(*this);
}

AutomationRunsResponse AutomationRunsResponse::fromJson(const QJsonValue& value)
{
    // Each element of the list is itself an AutomationRun, with its own field table.
    return coding::readRecord<AutomationRunsResponse>(value);
}

QJsonObject AutomationRunsResponse::toJson() const
{
    return coding::writeRecord(*this);
}

} // namespace zelmor
