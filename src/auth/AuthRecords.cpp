#include "auth/AuthRecords.h"

namespace zelmor {

SignInBody SignInBody::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    return SignInBody { reader.optional<bool>(QStringLiteral("twoFactorRedirect")) };
}

QJsonObject SignInBody::toJson() const
{
    return JsonWriter().put(QStringLiteral("twoFactorRedirect"), twoFactorRedirect);
}

SignUpBody SignUpBody::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    return SignUpBody { reader.optional<User>(QStringLiteral("user")) };
}

QJsonObject SignUpBody::toJson() const
{
    return JsonWriter().put(QStringLiteral("user"), user);
}

SuccessBody SuccessBody::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    return SuccessBody { reader.optional<bool>(QStringLiteral("status")) };
}

QJsonObject SuccessBody::toJson() const
{
    return JsonWriter().put(QStringLiteral("status"), status);
}

AuthError AuthError::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    return AuthError { reader.optional<QString>(QStringLiteral("message")) };
}

QJsonObject AuthError::toJson() const
{
    return JsonWriter().put(QStringLiteral("message"), message);
}

SignOutBody SignOutBody::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    return SignOutBody { reader.optional<QString>(QStringLiteral("deviceToken")) };
}

QJsonObject SignOutBody::toJson() const
{
    return JsonWriter().put(QStringLiteral("deviceToken"), deviceToken);
}

} // namespace zelmor
