#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace zelmor {

// Every failure of the chat event cache.
class EventCacheError : public std::exception {
public:
    enum class Kind { protection, sqlite, encoding, missingCachesDirectory };

    EventCacheError(Kind kind, QString message);
    static EventCacheError protection(const QString& message) { return { Kind::protection, message }; }
    static EventCacheError sqlite(const QString& message) { return { Kind::sqlite, message }; }
    static EventCacheError encoding(const QString& message) { return { Kind::encoding, message }; }
    static EventCacheError missingCachesDirectory() { return { Kind::missingCachesDirectory, {} }; }

    Kind kind() const { return m_kind; }
    const QString& message() const { return m_message; }
    // The user-facing text.
    QString errorDescription() const;
    const char* what() const noexcept override { return m_what.constData(); }

private:
    Kind m_kind;
    QString m_message;
    QByteArray m_what;
};

// A failure of the file system while the cache folder is prepared; carries
// the system's own description.
class CacheFileError : public std::exception {
public:
    explicit CacheFileError(QString description);
    const QString& errorDescription() const { return m_description; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_description;
    QByteArray m_what;
};

} // namespace zelmor
