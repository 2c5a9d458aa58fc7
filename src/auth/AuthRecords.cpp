/*
 * Converts the authentication records from and to JSON. Each method only names its record type and
 * leaves the work to the shared readRecord() and writeRecord() helpers, so the rules for a field
 * are not found here but in the record's jsonFields().
 */
#include "auth/AuthRecords.h"

namespace zelmor {

SignInBody SignInBody::fromJson(const QJsonValue& value)
{
    return coding::readRecord<SignInBody>(value);
}

QJsonObject SignInBody::toJson() const
{
    return coding::writeRecord(*this);
}

SignUpBody SignUpBody::fromJson(const QJsonValue& value)
{
    return coding::readRecord<SignUpBody>(value);
}

QJsonObject SignUpBody::toJson() const
{
    return coding::writeRecord(*this);
}

SuccessBody SuccessBody::fromJson(const QJsonValue& value)
{
    return coding::readRecord<SuccessBody>(value);
}

QJsonObject SuccessBody::toJson() const
{
    return coding::writeRecord(*this);
}

AuthError AuthError::fromJson(const QJsonValue& value)
{
    return coding::readRecord<AuthError>(value);
}

QJsonObject AuthError::toJson() const
{
    return coding::writeRecord(*this);
}

SignOutBody SignOutBody::fromJson(const QJsonValue& value)
{
    return coding::readRecord<SignOutBody>(value);
}

// AuthClient::signOut() sends this object as its request body.
QJsonObject SignOutBody::toJson() const
{
    return coding::writeRecord(*this);
}

} // namespace zelmor
