#include "models/DiffStat.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

DiffStat DiffStat::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    DiffStat record;
    record.files = reader.required<qint64>(u"files"_s);
    record.additions = reader.required<qint64>(u"additions"_s);
    record.deletions = reader.required<qint64>(u"deletions"_s);
    return record;
}

QJsonObject DiffStat::toJson() const
{
    return JsonWriter().put(u"files"_s, files).put(u"additions"_s, additions).put(u"deletions"_s, deletions);
}

} // namespace zelmor
