#include "models/DirectoryListingResponse.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

DirectoryEntry DirectoryEntry::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    DirectoryEntry record;
    record.name = reader.required<QString>(u"name"_s);
    record.directory = reader.required<bool>(u"directory"_s);
    return record;
}

QJsonObject DirectoryEntry::toJson() const
{
    return JsonWriter().put(u"name"_s, name).put(u"directory"_s, directory);
}

DirectoryListingResponse DirectoryListingResponse::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    DirectoryListingResponse record;
    record.path = reader.required<QString>(u"path"_s);
    record.entries = reader.required<QList<DirectoryEntry>>(u"entries"_s);
    record.truncated = reader.required<bool>(u"truncated"_s);
    record.error = reader.optional<QString>(u"error"_s);
    return record;
}

QJsonObject DirectoryListingResponse::toJson() const
{
    return JsonWriter()
        .put(u"path"_s, path)
        .put(u"entries"_s, entries)
        .put(u"truncated"_s, truncated)
        .put(u"error"_s, error);
}

} // namespace zelmor
