#include "models/ChatEventsCoverage.h"

namespace zelmor {

ChatEventsCoverage ChatEventsCoverage::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    ChatEventsCoverage coverage;
    coverage.fromSeq = reader.required<qint64>(QStringLiteral("fromSeq"));
    coverage.throughSeq = reader.required<qint64>(QStringLiteral("throughSeq"));
    return coverage;
}

QJsonObject ChatEventsCoverage::toJson() const
{
    return JsonWriter().put(QStringLiteral("fromSeq"), fromSeq).put(QStringLiteral("throughSeq"), throughSeq);
}

} // namespace zelmor
