#include "models/FileContentResponse.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

FileContentResponse FileContentResponse::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    FileContentResponse record;
    record.path = reader.required<QString>(u"path"_s);
    record.content = reader.optional<QString>(u"content"_s);
    record.binary = reader.required<bool>(u"binary"_s);
    record.mediaType = reader.optional<QString>(u"mediaType"_s);
    record.error = reader.optional<QString>(u"error"_s);
    return record;
}

QJsonObject FileContentResponse::toJson() const
{
    return JsonWriter()
        .put(u"path"_s, path)
        .put(u"content"_s, content)
        .put(u"binary"_s, binary)
        .put(u"mediaType"_s, mediaType)
        .put(u"error"_s, error);
}

} // namespace zelmor
