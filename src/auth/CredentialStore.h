#pragma once

#include "networking/ServerOrigin.h"

#include <QString>

#include <exception>
#include <optional>

namespace zelmor {

// The error of every credential store.
class KeychainError : public std::exception {
public:
    enum class Kind {
        status, // the keychain answered with this non-zero status code
        notFound, // no item exists for the account
        invalidData, // an item exists, but it is not a non-empty UTF-8 string
    };

    static KeychainError fromStatus(int code, QString systemMessage = {});
    static KeychainError notFound() { return KeychainError(Kind::notFound, 0, {}); }
    static KeychainError invalidData() { return KeychainError(Kind::invalidData, 0, {}); }

    Kind kind() const { return m_kind; }
    int code() const { return m_code; }
    // The user-facing text.
    QString errorDescription() const;
    const char* what() const noexcept override;

    // Same case and, for `status`, the same code.
    bool operator==(const KeychainError& other) const
    {
        return m_kind == other.m_kind && (m_kind != Kind::status || m_code == other.m_code);
    }

private:
    KeychainError(Kind kind, int code, QString systemMessage)
        : m_kind(kind)
        , m_code(code)
        , m_systemMessage(std::move(systemMessage))
    { }

    Kind m_kind;
    int m_code;
    QString m_systemMessage;
    mutable QByteArray m_what;
};

// Secrets filed as strings under an account string. Every operation blocks
// until the store answers and throws `KeychainError` on failure; the app
// therefore calls them only on the keychain's own thread (`KeychainThread`).
class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    // The string stored under the account; `notFound` when there is none.
    virtual QString read(const QString& account) const = 0;
    // Stores the string under the account, replacing any earlier value.
    virtual void save(const QString& value, const QString& account) = 0;
    // Removes the account's item; removing an absent item succeeds.
    virtual void remove(const QString& account) = 0;
    // Returns once every earlier write has reached the store. The stores write
    // synchronously, so there is never anything to wait for.
    virtual void synchronize() { }
};

// The account of the signed-in session's bearer token: "bearer-token|", the
// origin, "|", then the user id, or "unbound" while no user id is known (an
// empty user id is appended unchanged).
QString bearerTokenAccountKey(const ServerOrigin& origin, const std::optional<QString>& userId);

} // namespace zelmor
