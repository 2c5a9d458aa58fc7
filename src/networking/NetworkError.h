#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace zelmor {

// A failure of the transport: the request may or may not have reached the
// service. It passes through the REST client unchanged. A deliberate
// cancellation is not a `NetworkError` but `OperationCancelled`.
class NetworkError : public std::exception {
public:
    enum class Kind {
        timedOut, // the request's own time-out passed
        cannotFindHost, // the host name did not resolve
        cannotConnect, // the connection was refused or could not be opened
        connectionLost, // the connection closed before the reply was complete
        secureConnectionFailed, // TLS could not be set up or the certificate was refused
        responseTooLarge, // the reply was larger than the request allows
        brokenResponse, // the reply's body broke off or could not be decoded
        other, // any other transport failure
    };

    explicit NetworkError(Kind kind);
    // A lost connection after which nothing at all came back: the request
    // went out, and the service may or may not have carried it out.
    static NetworkError closedUnanswered();

    Kind kind() const { return m_kind; }
    // Whether the connection closed before any reply came.
    bool isUnanswered() const { return m_unanswered; }
    // The user-facing text.
    QString errorDescription() const;
    const char* what() const noexcept override { return m_what.constData(); }

    bool operator==(const NetworkError& other) const { return m_kind == other.m_kind; }

private:
    Kind m_kind;
    bool m_unanswered = false;
    QByteArray m_what;
};

} // namespace zelmor
