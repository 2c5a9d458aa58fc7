#pragma once

#include "models/JsonCoding.h"

#include <QByteArray>

namespace zelmor {

// The one JSON encoder with non-default settings: pretty printed, keys sorted,
// slashes not escaped. Equal values always give the same text, so its output
// is fit to show to the user, to export and to hash into fingerprints.
class ReadableJSONEncoder {
public:
    QByteArray encode(const QJsonValue& value) const;

    template <typename T>
    requires(!std::is_convertible_v<T, QJsonValue>) QByteArray encode(const T& value)
    const { return encode(encodeJson(value)); }
};

// A fresh readable encoder.
ReadableJSONEncoder makeReadableJSONEncoder();

} // namespace zelmor
