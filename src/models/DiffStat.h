#pragma once

#include "models/JsonCoding.h"

namespace zelmor {

// Totals of a set of changes.
struct DiffStat {
    qint64 files = 0; // changed files
    qint64 additions = 0; // added lines
    qint64 deletions = 0; // deleted lines

    bool operator==(const DiffStat&) const = default;
    friend size_t qHash(const DiffStat& diffStat, size_t seed = 0)
    {
        return coding::hashFields(seed, diffStat.files, diffStat.additions, diffStat.deletions);
    }
    static DiffStat fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
