#include "models/SnapshotDiffResponse.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

SnapshotDiffResponse SnapshotDiffResponse::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    SnapshotDiffResponse record;
    record.snapshotId = reader.required<QString>(u"snapshotId"_s);
    record.path = reader.required<QString>(u"path"_s);
    record.scope = reader.required<SnapshotDiffScope>(u"scope"_s);
    record.diff = reader.optional<QString>(u"diff"_s);
    record.diffHash = reader.required<QString>(u"diffHash"_s);
    record.truncated = reader.required<bool>(u"truncated"_s);
    return record;
}

QJsonObject SnapshotDiffResponse::toJson() const
{
    return JsonWriter()
        .put(u"snapshotId"_s, snapshotId)
        .put(u"path"_s, path)
        .put(u"scope"_s, scope)
        .put(u"diff"_s, diff)
        .put(u"diffHash"_s, diffHash)
        .put(u"truncated"_s, truncated);
}

SnapshotPathsResponse SnapshotPathsResponse::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    SnapshotPathsResponse record;
    record.paths = reader.required<QList<QString>>(u"paths"_s);
    return record;
}

QJsonObject SnapshotPathsResponse::toJson() const
{
    return JsonWriter().put(u"paths"_s, paths);
}

DiscardChangesResponse DiscardChangesResponse::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    DiscardChangesResponse record;
    record.discarded = reader.required<qint64>(u"discarded"_s);
    return record;
}

QJsonObject DiscardChangesResponse::toJson() const
{
    return JsonWriter().put(u"discarded"_s, discarded);
}

} // namespace zelmor
