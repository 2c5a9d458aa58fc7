#pragma once

#include "models/User.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace zelmor {

// Reply of sign-in.
struct SignInBody {
    std::optional<bool> twoFactorRedirect;

    bool operator==(const SignInBody&) const = default;
    friend size_t qHash(const SignInBody& body, size_t seed = 0)
    {
        return coding::hashFields(seed, body.twoFactorRedirect);
    }
    static SignInBody fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// Reply of sign-up; the user is read when present.
struct SignUpBody {
    std::optional<User> user;

    bool operator==(const SignUpBody&) const = default;
    friend size_t qHash(const SignUpBody& body, size_t seed = 0) { return coding::hashFields(seed, body.user); }
    static SignUpBody fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// Reply of the second factor; its status is not used.
struct SuccessBody {
    std::optional<bool> status;

    bool operator==(const SuccessBody&) const = default;
    friend size_t qHash(const SuccessBody& body, size_t seed = 0) { return coding::hashFields(seed, body.status); }
    static SuccessBody fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// Body of a failed authentication reply.
struct AuthError {
    std::optional<QString> message;

    bool operator==(const AuthError&) const = default;
    friend size_t qHash(const AuthError& body, size_t seed = 0) { return coding::hashFields(seed, body.message); }
    static AuthError fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// Request body of sign-out; "deviceToken" is left out when absent.
struct SignOutBody {
    std::optional<QString> deviceToken;

    bool operator==(const SignOutBody&) const = default;
    friend size_t qHash(const SignOutBody& body, size_t seed = 0) { return coding::hashFields(seed, body.deviceToken); }
    static SignOutBody fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
