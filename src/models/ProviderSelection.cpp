/*
 * Converts an agent choice to and from JSON by its field table; unset options are left out when
 * written.
 */
#include "models/ProviderSelection.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

ProviderSelection ProviderSelection::fromJson(const QJsonValue& value)
{
    return coding::readRecord<ProviderSelection>(value);
}

QJsonObject ProviderSelection::toJson() const
{
    return coding::writeRecord(*this);
}

} // namespace zelmor
