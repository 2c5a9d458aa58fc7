#include "models/FileChange.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

FileChange FileChange::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    FileChange record;
    record.path = reader.required<QString>(u"path"_s);
    record.oldPath = reader.optional<QString>(u"oldPath"_s);
    record.status = reader.required<FileChangeStatus>(u"status"_s);
    record.additions = reader.required<qint64>(u"additions"_s);
    record.deletions = reader.required<qint64>(u"deletions"_s);
    record.diff = reader.optional<QString>(u"diff"_s);
    record.conflicted = reader.optional<bool>(u"conflicted"_s);
    record.diffBytes = reader.optional<qint64>(u"diffBytes"_s);
    record.diffTruncated = reader.optional<bool>(u"diffTruncated"_s);
    return record;
}

QJsonObject FileChange::toJson() const
{
    return JsonWriter()
        .put(u"path"_s, path)
        .put(u"oldPath"_s, oldPath)
        .put(u"status"_s, status)
        .put(u"additions"_s, additions)
        .put(u"deletions"_s, deletions)
        .put(u"diff"_s, diff)
        .put(u"conflicted"_s, conflicted)
        .put(u"diffBytes"_s, diffBytes)
        .put(u"diffTruncated"_s, diffTruncated);
}

} // namespace zelmor
