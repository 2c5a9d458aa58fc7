#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace zelmor {

// A failure of the organisation websocket: the handshake or the connection
// failed, it was closed, or a ping got no pong in time.
class RealtimeSocketError : public std::exception {
public:
    enum class Kind { failed, closed, pingTimedOut, badHeader };

    RealtimeSocketError(Kind kind, QString description)
        : m_kind(kind)
        , m_description(std::move(description))
        , m_what(m_description.toUtf8())
    { }

    Kind kind() const { return m_kind; }
    // The user-facing text.
    const QString& errorDescription() const { return m_description; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    Kind m_kind;
    QString m_description;
    QByteArray m_what;
};

} // namespace zelmor
