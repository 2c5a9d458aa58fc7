#pragma once

#include "models/JsonCoding.h"
#include "models/RecordFields.h"

namespace zelmor {

// Reply of the file request: the content of one file, or why reading it failed.
struct FileContentResponse {
    QString path; // as requested
    std::optional<QString> content; // text, or the bytes of a binary file in standard Base64
    bool binary = false; // true when the file is not text
    std::optional<QString> mediaType; // of a binary file whose bytes are sent
    std::optional<QString> error; // the worker's message when reading failed

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("path", &FileContentResponse::path),
            field("content", &FileContentResponse::content),
            field("binary", &FileContentResponse::binary),
            field("mediaType", &FileContentResponse::mediaType),
            field("error", &FileContentResponse::error),
        };
    }

    static FileContentResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
