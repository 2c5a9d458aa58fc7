#pragma once

#include "models/JsonCoding.h"
#include "models/RecordFields.h"

#include <QByteArray>

#include <optional>

namespace zelmor {

// An uploaded attachment, as the upload reply returns it and prompts carry it.
struct AttachmentRef {
    QString id;
    QString mediaType;
    qint64 size = 0;
    std::optional<QString> name;
    std::optional<qint64> width;
    std::optional<qint64> height;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("id", &AttachmentRef::id),
            field("mediaType", &AttachmentRef::mediaType),
            field("size", &AttachmentRef::size),
            field("name", &AttachmentRef::name),
            field("width", &AttachmentRef::width),
            field("height", &AttachmentRef::height),
        };
    }

    bool operator==(const AttachmentRef&) const = default;
    friend size_t qHash(const AttachmentRef& value, size_t seed = 0) { return coding::hashRecord(value, seed); }

    static AttachmentRef fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// The attachments' ids joined by commas, as a prompt's "attachments" field carries them.
QString joinedAttachmentIds(const QList<AttachmentRef>& attachments);

// The file name to send with an upload: control and format characters and the
// characters " / \ become spaces, the ends are trimmed and the name is cut to
// 200 user-perceived characters. Absent when nothing is left.
std::optional<QString> sanitizedAttachmentName(const std::optional<QString>& name);

// The bare media type, lower-cased, without parameters; possibly empty.
QString normalizedMediaType(const QString& text);

// True when the normalised type is "type/subtype" with both parts non-empty.
bool isWellFormedMediaType(const QString& text);

// The image type announced by the first bytes (PNG, JPEG, GIF, WebP), if any.
std::optional<QString> sniffImageMediaType(const QByteArray& data);

// The media type for a file-name extension (without the dot), if known.
std::optional<QString> mediaTypeForFileName(const QString& extension);

} // namespace zelmor
