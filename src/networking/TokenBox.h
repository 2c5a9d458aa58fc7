#pragma once

#include <QMutex>
#include <QString>

#include <optional>

namespace zelmor {

// The bearer token of the current session behind its own lock; read by the
// request pipeline from any thread.
class TokenBox {
public:
    explicit TokenBox(std::optional<QString> token = std::nullopt)
        : m_value(std::move(token))
    { }
    TokenBox(const TokenBox&) = delete;
    TokenBox& operator=(const TokenBox&) = delete;

    std::optional<QString> read() const
    {
        QMutexLocker lock(&m_mutex);
        return m_value;
    }
    // Replaces the token (none clears it).
    void write(std::optional<QString> token)
    {
        QMutexLocker lock(&m_mutex);
        m_value = std::move(token);
    }

    // Replaces the token only while it is still `expected`; returns whether it did.
    bool replaceIf(const std::optional<QString>& expected, std::optional<QString> token)
    {
        QMutexLocker lock(&m_mutex);
        if (m_value != expected)
            return false;
        m_value = std::move(token);
        return true;
    }

private:
    mutable QMutex m_mutex;
    std::optional<QString> m_value;
};

} // namespace zelmor
