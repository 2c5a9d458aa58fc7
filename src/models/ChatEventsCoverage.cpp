#include "models/ChatEventsCoverage.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

ChatEventsCoverage ChatEventsCoverage::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    ChatEventsCoverage coverage;
    coverage.fromSeq = reader.required<qint64>("fromSeq"_L1);
    coverage.throughSeq = reader.required<qint64>("throughSeq"_L1);
    return coverage;
}

QJsonObject ChatEventsCoverage::toJson() const
{
    return JsonWriter().put("fromSeq"_L1, fromSeq).put("throughSeq"_L1, throughSeq);
}

} // namespace zelmor
