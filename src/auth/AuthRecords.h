/*
 * Holds the JSON records that AuthClient exchanges with the authentication routes: reply bodies
 * and the sign-out request. Each record names its JSON keys and the members behind them in
 * jsonFields(), while comparison is member by member. The session token is in none of them, since
 * it travels in a header.
 */
#pragma once

#include "models/RecordFields.h"
#include "models/User.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace zelmor {

// Reply of sign-in.
struct SignInBody {
    // AuthClient::signIn() reads an absent value as false.
    std::optional<bool> twoFactorRedirect;

    // Pairs each JSON key with its member; a new member needs an entry here to take part in the
    // JSON form.
    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("twoFactorRedirect", &SignInBody::twoFactorRedirect),
        };
    }

    bool operator==(const SignInBody&) const = default;
    // Being a friend, this is found by argument lookup, which lets the record serve as a QHash
    // key.
    friend size_t qHash(const SignInBody& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
    static SignInBody fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// Reply of sign-up; the user is read when present.
struct SignUpBody {
    // AuthClient::signUp() does not use the user; it relies on the token header or a following
    // sign-in.
    std::optional<User> user;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("user", &SignUpBody::user),
        };
    }

    bool operator==(const SignUpBody&) const = default;
    friend size_t qHash(const SignUpBody& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
    static SignUpBody fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// Reply of the second factor; its status is not used.
struct SuccessBody {
    // Success is judged by the HTTP status and the token header instead.
    std::optional<bool> status;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("status", &SuccessBody::status),
        };
    }

    bool operator==(const SuccessBody&) const = default;
    friend size_t qHash(const SuccessBody& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
    static SuccessBody fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// Body of a failed authentication reply.
struct AuthError {
    // When absent, the failed request is reported with a fixed text.
    std::optional<QString> message;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("message", &AuthError::message),
        };
    }

    bool operator==(const AuthError&) const = default;
    friend size_t qHash(const AuthError& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
    static AuthError fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// Request body of sign-out; "deviceToken" is left out when absent.
struct SignOutBody {
    // Filled from the optional argument of AuthClient::signOut().
    std::optional<QString> deviceToken;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("deviceToken", &SignOutBody::deviceToken),
        };
    }

    bool operator==(const SignOutBody&) const = default;
    friend size_t qHash(const SignOutBody& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
    static SignOutBody fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
