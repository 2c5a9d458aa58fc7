/*
 * Reads a provider identifier from a bare JSON string through the codec.
 */
#include "models/ProviderID.h"

namespace zelmor {

ProviderID ProviderID::fromJson(const QJsonValue& value)
{
    return ProviderID { coding::Codec<QString>::decode(value) };
}

} // namespace zelmor
