#pragma once

#include "models/RecordFields.h"

#include <QJsonValue>
#include <QString>

#include <optional>

namespace zelmor {

// The JSON body of an unsuccessful reply: "error" (text, required) and
// "code" (text, absent or null gives none). Other keys are ignored. It is
// only read.
struct ErrorBody {
    QString error;
    std::optional<QString> code;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("error", &ErrorBody::error),
            field("code", &ErrorBody::code),
        };
    }

    bool operator==(const ErrorBody&) const = default;

    // Throws DecodingError when "error" is missing, null or not a string, or
    // "code" is neither a string nor null.
    static ErrorBody fromJson(const QJsonValue& value);
};

} // namespace zelmor
