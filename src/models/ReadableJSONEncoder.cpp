/*
 * Writes JSON as readable text after replacing negative zeros, so that values that compare equal
 * do not differ in their text.
 */
#include "models/ReadableJSONEncoder.h"

#include <QJsonArray>
#include <QJsonObject>

namespace zelmor {

namespace {

// -0 equals +0, so it is written as 0.
QJsonValue withoutNegativeZero(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Double:
        // Nonzero numbers are returned untouched, not rebuilt from the double.
        return value.toDouble() == 0.0 ? QJsonValue(0) : value;
    case QJsonValue::Object: {
        QJsonObject object = value.toObject();
        // `object` is a copy, so the caller's value stays as it was.
        for (auto it = object.begin(); it != object.end(); ++it)
            it.value() = withoutNegativeZero(it.value());
        return object;
    }
    case QJsonValue::Array: {
        QJsonArray array = value.toArray();
        // The recursion reaches nested values: [[-0], 2] becomes [[0], 2].
        for (qsizetype i = 0; i < array.size(); ++i)
            array[i] = withoutNegativeZero(array.at(i));
        return array;
    }
    default:
        return value;
    }
}

} // namespace

QByteArray ReadableJSONEncoder::encode(const QJsonValue& value) const
{
    return readableJsonText(withoutNegativeZero(value));
}

ReadableJSONEncoder makeReadableJSONEncoder()
{
    return ReadableJSONEncoder();
}

} // namespace zelmor
