/*
 * Connects three replies, the diff of one file, the path list and the discard count, to the shared
 * JSON record templates. Each reading method names its record type explicitly, while each writing
 * method lets it be deduced from `*this`.
 */
#include "models/SnapshotDiffResponse.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

SnapshotDiffResponse SnapshotDiffResponse::fromJson(const QJsonValue& value)
{
    return coding::readRecord<SnapshotDiffResponse>(value);
}

QJsonObject SnapshotDiffResponse::toJson() const
{
    return coding::writeRecord(*this);
}

SnapshotPathsResponse SnapshotPathsResponse::fromJson(const QJsonValue& value)
{
    return coding::readRecord<SnapshotPathsResponse>(value);
}

QJsonObject SnapshotPathsResponse::toJson() const
{
    return coding::writeRecord(*this);
}

DiscardChangesResponse DiscardChangesResponse::fromJson(const QJsonValue& value)
{
    return coding::readRecord<DiscardChangesResponse>(value);
}

QJsonObject DiscardChangesResponse::toJson() const
{
    return coding::writeRecord(*this);
}

} // namespace zelmor
