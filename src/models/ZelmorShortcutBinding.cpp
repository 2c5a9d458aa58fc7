/*
 * Converts a shortcut binding to and from JSON through the shared record helpers.
 */
#include "models/ZelmorShortcutBinding.h"

namespace zelmor {

ZelmorShortcutBinding ZelmorShortcutBinding::fromJson(const QJsonValue& value)
{
    return coding::readRecord<ZelmorShortcutBinding>(value);
}

QJsonObject ZelmorShortcutBinding::toJson() const
{
    return coding::writeRecord(*this);
}

} // namespace zelmor
