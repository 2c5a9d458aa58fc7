#include "models/RegisteredDeviceResponse.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

RegisteredDeviceResponse RegisteredDeviceResponse::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    RegisteredDeviceResponse record;
    record.registered = reader.required<bool>(u"registered"_s);
    return record;
}

QJsonObject RegisteredDeviceResponse::toJson() const
{
    return JsonWriter().put(u"registered"_s, registered);
}

} // namespace zelmor
