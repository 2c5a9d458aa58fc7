#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace zelmor {

// A failure of the cryptographic layer: the random source, key generation,
// key restoration or signing. Its text never carries key material.
class CryptoError : public std::exception {
public:
    explicit CryptoError(QString detail);

    // Adds the oldest pending OpenSSL error of this thread, if any, and clears the queue.
    static CryptoError fromOpenSsl(const QString& what);

    const QString& detail() const { return m_detail; }
    // The user-facing text.
    QString errorDescription() const;
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_detail;
    QByteArray m_what;
};

} // namespace zelmor
