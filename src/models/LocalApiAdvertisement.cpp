#include "models/LocalApiAdvertisement.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

LocalApiAdvertisement LocalApiAdvertisement::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    LocalApiAdvertisement advertisement;
    advertisement.version = reader.required<qint64>(u"version"_s);
    advertisement.basePath = reader.required<QString>(u"basePath"_s);
    return advertisement;
}

QJsonObject LocalApiAdvertisement::toJson() const
{
    return JsonWriter().put(u"version"_s, version).put(u"basePath"_s, basePath);
}

} // namespace zelmor
