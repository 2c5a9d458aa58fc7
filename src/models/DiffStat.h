#pragma once

#include "models/JsonCoding.h"
#include "models/RecordFields.h"

namespace zelmor {

// Totals of a set of changes.
struct DiffStat {
    qint64 files = 0; // changed files
    qint64 additions = 0; // added lines
    qint64 deletions = 0; // deleted lines

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("files", &DiffStat::files),
            field("additions", &DiffStat::additions),
            field("deletions", &DiffStat::deletions),
        };
    }

    bool operator==(const DiffStat&) const = default;
    friend size_t qHash(const DiffStat& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
    static DiffStat fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
