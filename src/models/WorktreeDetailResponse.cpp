/*
 * Converts the two worktree replies to and from JSON through the shared record helpers; the key
 * names come from jsonFields in the header.
 */
#include "models/WorktreeDetailResponse.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

WorktreeDetailResponse WorktreeDetailResponse::fromJson(const QJsonValue& value)
{
    return coding::readRecord<WorktreeDetailResponse>(value);
}

QJsonObject WorktreeDetailResponse::toJson() const
{
    return coding::writeRecord(*this);
}

WorktreeMutationResponse WorktreeMutationResponse::fromJson(const QJsonValue& value)
{
    return coding::readRecord<WorktreeMutationResponse>(value);
}

QJsonObject WorktreeMutationResponse::toJson() const
{
    return coding::writeRecord(*this);
}

} // namespace zelmor
