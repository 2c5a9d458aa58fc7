/*
 * Gives the snapshot summary and the two record types held in its lists, changed files and
 * commits, their JSON conversions. All go through the shared record templates, so a key is changed
 * in the header's field lists, not here.
 */
#include "models/SnapshotSummary.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

SnapshotFileSummary SnapshotFileSummary::fromJson(const QJsonValue& value)
{
    return coding::readRecord<SnapshotFileSummary>(value);
}

QJsonObject SnapshotFileSummary::toJson() const
{
    return coding::writeRecord(*this);
}

GitCommit GitCommit::fromJson(const QJsonValue& value)
{
    return coding::readRecord<GitCommit>(value);
}

QJsonObject GitCommit::toJson() const
{
    return coding::writeRecord(*this);
}

SnapshotSummary SnapshotSummary::fromJson(const QJsonValue& value)
{
    return coding::readRecord<SnapshotSummary>(value);
}

QJsonObject SnapshotSummary::toJson() const
{
    return coding::writeRecord(*this);
}

} // namespace zelmor
