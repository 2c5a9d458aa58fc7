/*
 * Passes the resize lease to the shared record templates for reading from and writing to JSON.
 */
#include "models/TerminalResizeLease.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

TerminalResizeLease TerminalResizeLease::fromJson(const QJsonValue& value)
{
    return coding::readRecord<TerminalResizeLease>(value);
}

QJsonObject TerminalResizeLease::toJson() const
{
    return coding::writeRecord(*this);
}

} // namespace zelmor
