/*
 * Converts a page of chat events between JSON and its record through the shared record helpers.
 */
#include "models/ChatEventsPage.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

ChatEventsPage ChatEventsPage::fromJson(const QJsonValue& value)
{
    return coding::readRecord<ChatEventsPage>(value);
}

QJsonObject ChatEventsPage::toJson() const
{
    return coding::writeRecord(*this);
}

} // namespace zelmor
