#pragma once

// How an attachment's bytes are previewed: as an image, as text, or not at
// all; and the name its tab shows. Pure and safe to call off the GUI thread.

#include "app/ModelValueTypes.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace zelmor {

class FilePreviewImage;

struct AttachmentPreviewDecoding {
    struct Result {
        enum class Kind { image, text, binary };
        Kind kind = Kind::binary;
        std::shared_ptr<const FilePreviewImage> image;
        QString text;
    };

    // An image when the media type (as stored, case-sensitive) begins with
    // "image/" and the bytes decode as one; else text when the bytes hold no
    // zero byte and are well-formed UTF-8; else binary.
    static Result decode(const QByteArray& data, const QString& mediaType);
    // The name of the tab: the attachment's name, else "Attached image" for
    // the image types the image cache serves, else "Attached file".
    static QString displayName(const AttachmentDocument& attachment);
    // Whether a media type is one of the image types fetched through the
    // attachment image cache (PNG, JPEG, WebP, GIF), after normalising it.
    static bool isCachedImageType(const QString& mediaType);
};

} // namespace zelmor
