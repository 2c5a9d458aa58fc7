#pragma once

#include "models/DecodingError.h"

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>

namespace zelmor {

// The error of the REST client, raised whenever the client itself detects the
// problem. Transport failures (`NetworkError`), cancellation, device-proof
// failures and body-encoding failures are not converted into it.
class APIError : public std::exception {
public:
    // In this order.
    enum class Kind { credentialPersistence, http, decoding, invalidResponse, missingCredentials };

    // A rotated token could not be handed to the token updater; `detail` is its error text.
    static APIError credentialPersistence(const QString& detail);
    // The reply's status is outside 200…299.
    static APIError http(qint64 status, const QString& message, std::optional<QString> code = std::nullopt);
    // A successful reply's body does not decode as the expected record.
    static APIError decoding(const QString& detail);
    // The same for a reply the record reader refused: the user reads what kind
    // of failure it was; the key and the reason go to the log.
    static APIError decoding(const DecodingError& error);
    // No request URL could be formed, or the reply is not an HTTP reply.
    static APIError invalidResponse();
    // An authenticated request found no bearer token, or an empty one.
    static APIError missingCredentials();

    Kind kind() const { return m_kind; }
    // The detail of `credentialPersistence` and `decoding`; empty otherwise.
    const QString& detail() const { return m_text; }
    // Of `http`; 0 otherwise.
    qint64 status() const { return m_status; }
    // The message of `http`; empty otherwise.
    QString message() const { return m_kind == Kind::http ? m_text : QString(); }
    const std::optional<QString>& code() const { return m_code; }

    // The user-facing text.
    QString errorDescription() const;
    // Whether a failed mutation may nevertheless have taken effect on the service.
    bool isOutcomeUncertain() const;

    const char* what() const noexcept override { return m_what.constData(); }

    // Same case and equal payloads; an absent code equals only an absent code.
    bool operator==(const APIError& other) const
    {
        return m_kind == other.m_kind && m_status == other.m_status && m_text == other.m_text && m_code == other.m_code;
    }

private:
    APIError(Kind kind, qint64 status, QString text, std::optional<QString> code);

    Kind m_kind;
    qint64 m_status = 0;
    QString m_text;
    std::optional<QString> m_code;
    QByteArray m_what;
};

// The HTTP layer's standard text for a status code ("Not Found", "Bad
// Gateway" …), used as the message of an unsuccessful reply without an
// error body.
QString standardStatusText(qint64 status);

} // namespace zelmor
