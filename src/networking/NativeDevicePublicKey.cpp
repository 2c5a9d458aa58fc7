#include "networking/NativeDevicePublicKey.h"

#include "models/JsonCoding.h"

namespace zelmor {

NativeDevicePublicKey NativeDevicePublicKey::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    return NativeDevicePublicKey {
        reader.required<QString>(QStringLiteral("kty")),
        reader.required<QString>(QStringLiteral("crv")),
        reader.required<QString>(QStringLiteral("x")),
        reader.required<QString>(QStringLiteral("y")),
    };
}

QJsonObject NativeDevicePublicKey::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("kty"), kty)
        .put(QStringLiteral("crv"), crv)
        .put(QStringLiteral("x"), x)
        .put(QStringLiteral("y"), y);
}

} // namespace zelmor
