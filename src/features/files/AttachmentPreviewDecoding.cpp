/*
 * Sorts an attachment's bytes into image, text or binary for preview, and picks a tab name when
 * the attachment has none. Decoding is tried from the most specific kind to the least, and each
 * failed attempt falls through to the next.
 */
#include "features/files/AttachmentPreviewDecoding.h"

#include "app/LocalWorktreeFiles.h"
#include "models/AttachmentRef.h"
#include "rendering/FilePreviewImage.h"

#include <QBuffer>
#include <QImageReader>

namespace zelmor {

namespace {

// Large enough for any screenshot, small enough that a hostile header cannot
// make the decoder allocate without bound.
constexpr int decodeAllocationLimitMiB = 256;

} // namespace

AttachmentPreviewDecoding::Result AttachmentPreviewDecoding::decode(const QByteArray& data, const QString& mediaType)
{
    Result result;
    if (mediaType.startsWith(QLatin1String("image/"))) {
        QBuffer buffer;
        // The data must be set before the buffer is opened, since QBuffer ignores setData while
        // open.
        buffer.setData(data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        reader.setAutoTransform(true);
        // This is a static setting of QImageReader, so it applies to other readers in the process
        // as well. An image that needs more makes read return a null image.
        reader.setAllocationLimit(decodeAllocationLimitMiB);
        QImage image = reader.read();
        if (!image.isNull()) {
            result.kind = Result::Kind::image;
            result.image = std::make_shared<const FilePreviewImage>(std::move(image), data.size());
            return result;
        }
    }
    // A zero byte is valid UTF-8, so it needs its own test. Bytes labelled as an image that did
    // not decode also arrive here and can still be shown as text.
    if (!data.contains('\0') && isStrictUtf8(data)) {
        result.kind = Result::Kind::text;
        result.text = QString::fromUtf8(data);
        return result;
    }
    return result;
}

bool AttachmentPreviewDecoding::isCachedImageType(const QString& mediaType)
{
    const QString type = normalizedMediaType(mediaType);
    return type == QLatin1String("image/png") || type == QLatin1String("image/jpeg")
        || type == QLatin1String("image/webp") || type == QLatin1String("image/gif");
}

QString AttachmentPreviewDecoding::displayName(const AttachmentDocument& attachment)
{
    // A name that is present but empty is returned as it is; the fallback is only for an absent
    // one.
    if (attachment.name)
        return *attachment.name;
    return isCachedImageType(attachment.mediaType) ? QStringLiteral("Attached image") : QStringLiteral("Attached file");
}

} // namespace zelmor
