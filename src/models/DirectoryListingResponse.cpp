/*
 * Converts folder listings and their entries between JSON and records. Both types use the shared
 * record helpers, and a listing carries its entries as a list of the entry type.
 */
#include "models/DirectoryListingResponse.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

DirectoryEntry DirectoryEntry::fromJson(const QJsonValue& value)
{
    return coding::readRecord<DirectoryEntry>(value);
}

QJsonObject DirectoryEntry::toJson() const
{
    return coding::writeRecord(*this);
}

DirectoryListingResponse DirectoryListingResponse::fromJson(const QJsonValue& value)
{
    return coding::readRecord<DirectoryListingResponse>(value);
}

QJsonObject DirectoryListingResponse::toJson() const
{
    return coding::writeRecord(*this);
}

} // namespace zelmor
