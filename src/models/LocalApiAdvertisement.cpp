/*
 * Converts the advertisement to and from JSON through the shared record templates; its keys stand
 * in `jsonFields`.
 */
#include "models/LocalApiAdvertisement.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

LocalApiAdvertisement LocalApiAdvertisement::fromJson(const QJsonValue& value)
{
    return coding::readRecord<LocalApiAdvertisement>(value);
}

QJsonObject LocalApiAdvertisement::toJson() const
{
    return coding::writeRecord(*this);
}

} // namespace zelmor
