/*
 * Builds the texts of a decoding error and extends its key path. An error can start with a short
 * or empty path, and each prefixed() call returns a new error with one more outer key in front.
 */
#include "models/DecodingError.h"

namespace zelmor {

DecodingError::DecodingError(Kind kind, QString path, QString detail)
    : m_kind(kind)
    , m_path(std::move(path))
    , m_detail(std::move(detail))
{
    // Must come after the members are set, as description() reads them. Keeping the bytes lets
    // what() return a pointer that lives as long as the error.
    m_what = description().toUtf8();
}

QString DecodingError::description() const
{
    const QString key = m_path.isEmpty() ? QStringLiteral("(top level)") : m_path;
    QString text;
    switch (m_kind) {
    case Kind::keyNotFound:
        text = QStringLiteral("No value for key \"%1\".").arg(key);
        break;
    case Kind::valueNotFound:
        text = QStringLiteral("Null value for key \"%1\".").arg(key);
        break;
    case Kind::typeMismatch:
        text = QStringLiteral("Wrong type for key \"%1\".").arg(key);
        break;
    case Kind::dataCorrupted:
        text = QStringLiteral("Invalid value for key \"%1\".").arg(key);
        break;
    }
    if (!m_detail.isEmpty())
        text += QLatin1Char(' ') + m_detail;
    return text;
}

QString DecodingError::localizedDescription() const
{
    switch (m_kind) {
    case Kind::keyNotFound:
    case Kind::valueNotFound:
        return QStringLiteral("The data couldn\u2019t be read because it is missing.");
    case Kind::typeMismatch:
    case Kind::dataCorrupted:
        break;
    }
    return QStringLiteral("The data couldn\u2019t be read because it isn\u2019t in the correct format.");
}

DecodingError DecodingError::prefixed(const QString& outerKey) const
{
    QString path = outerKey;
    // An index joins without a dot: "attachments" before "[2].name" gives "attachments[2].name",
    // and "payload" before that gives "payload.attachments[2].name".
    if (!m_path.isEmpty())
        path += m_path.startsWith(QLatin1Char('[')) ? m_path : QLatin1Char('.') + m_path;
    return DecodingError(m_kind, path, m_detail);
}

} // namespace zelmor
