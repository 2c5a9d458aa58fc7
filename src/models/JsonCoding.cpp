/*
 * Converts between JSON text and values, allowing a bare scalar at the top level in both
 * directions. Reading and scalar writing both go through a one-element array.
 */
#include "models/JsonCoding.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace zelmor {

QJsonValue parseJsonText(const QByteArray& text)
{
    // QJsonDocument only takes an object or an array at the top level, so the
    // text is read as the single element of an array.
    QByteArray wrapped;
    wrapped.reserve(text.size() + 2);
    wrapped.append('[').append(text).append(']');
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(wrapped, &error);
    // The size check catches text that parses only because of the added brackets: "1, 2" gives two
    // elements and empty text gives none.
    if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1) {
        const QString reason = error.error != QJsonParseError::NoError
            ? error.errorString()
            : QStringLiteral("The data is not a single JSON value.");
        throw DecodingError(DecodingError::Kind::dataCorrupted, {}, reason);
    }
    return document.array().at(0);
}

namespace {

QByteArray jsonText(const QJsonValue& value, QJsonDocument::JsonFormat format)
{
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(format);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(format);
    // A scalar such as true is written as [true] and then loses its first and last characters.
    // Compact is used whatever the format, as indenting would put whitespace inside the brackets.
    QByteArray text = QJsonDocument(QJsonArray { value }).toJson(QJsonDocument::Compact);
    return text.mid(1, text.size() - 2);
}

} // namespace

QByteArray compactJsonText(const QJsonValue& value)
{
    return jsonText(value, QJsonDocument::Compact);
}

QByteArray readableJsonText(const QJsonValue& value)
{
    QByteArray text = jsonText(value, QJsonDocument::Indented);
    // Indented documents end with a newline but scalars do not, hence the test before chopping.
    if (text.endsWith('\n'))
        text.chop(1);
    return text;
}

} // namespace zelmor
