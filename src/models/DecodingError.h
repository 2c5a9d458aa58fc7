#pragma once

#include <QString>

#include <exception>

namespace zelmor {

// Why a JSON value could not be read as a record. Each kind names the key
// (a dotted coding path such as "payload.attachments[2].name").
class DecodingError : public std::exception {
public:
    enum class Kind {
        keyNotFound, // a required key is missing
        valueNotFound, // a required key holds null
        typeMismatch, // a value of the wrong JSON type (or an integer that is not whole / in range)
        dataCorrupted, // a value of the right type that is not acceptable (unknown enumeration string …)
    };

    DecodingError(Kind kind, QString path, QString detail = {});

    Kind kind() const { return m_kind; }
    const QString& path() const { return m_path; }
    const QString& detail() const { return m_detail; }
    // A sentence that names the key and what was wrong there: for diagnosis (logs, tests).
    QString description() const;
    // What a user is told: the kind of failure alone, without keys or values.
    QString localizedDescription() const;
    const char* what() const noexcept override { return m_what.constData(); }

    // The same error, seen from one level further out ("key" + "." + inner path).
    DecodingError prefixed(const QString& outerKey) const;

private:
    Kind m_kind;
    QString m_path;
    QString m_detail;
    QByteArray m_what;
};

} // namespace zelmor
