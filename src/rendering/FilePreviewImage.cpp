/*
 * Recognises a few raster formats by their leading bytes and decodes only data that passes this
 * test. `create` gives a null pointer when either step fails, so a caller never receives an object
 * with an empty image.
 */
#include "rendering/FilePreviewImage.h"

#include <array>

namespace zelmor {

namespace {

bool startsAt(const QByteArray& head, qsizetype offset, QByteArrayView signature)
{
    // The length test must come first, as `sliced` may not reach past the end; data that is too
    // short just does not match.
    return head.size() >= offset + signature.size()
        && QByteArrayView(head).sliced(offset, signature.size()) == signature;
}

} // namespace

std::optional<QString> previewImageMediaType(const QByteArray& data)
{
    // The farthest signature ends at byte 12, so 16 bytes are enough.
    const QByteArray head = data.left(16);
    if (startsAt(head, 0, QByteArrayView("\x89PNG\r\n\x1a\n", 8)))
        return QStringLiteral("image/png");
    if (startsAt(head, 0, QByteArrayView("\xff\xd8\xff", 3)))
        return QStringLiteral("image/jpeg");
    if (startsAt(head, 0, "GIF87a") || startsAt(head, 0, "GIF89a"))
        return QStringLiteral("image/gif");
    // RIFF also carries other media, so the form name after the four size bytes has to match too.
    if (startsAt(head, 0, "RIFF") && startsAt(head, 8, "WEBP"))
        return QStringLiteral("image/webp");
    if (startsAt(head, 0, "BM") && startsAt(head, 6, QByteArrayView("\0\0\0\0", 4)))
        return QStringLiteral("image/bmp");
    // The explicit length is needed because a view built from a literal alone would stop at the
    // first zero byte.
    if (startsAt(head, 0, QByteArrayView("\0\0\1\0", 4)))
        return QStringLiteral("image/x-icon");
    if (startsAt(head, 4, "ftyp") && (startsAt(head, 8, "avif") || startsAt(head, 8, "avis")))
        return QStringLiteral("image/avif");
    return std::nullopt;
}

const QSet<QString>& previewImageExtensions()
{
    static const QSet<QString> extensions {
        QStringLiteral("png"),
        QStringLiteral("jpg"),
        QStringLiteral("jpeg"),
        QStringLiteral("gif"),
        QStringLiteral("webp"),
        QStringLiteral("bmp"),
        QStringLiteral("ico"),
        QStringLiteral("avif"),
    };
    return extensions;
}

std::shared_ptr<const FilePreviewImage> FilePreviewImage::create(const QByteArray& data)
{
    // The signature guards the decoder: formats it could read but that are
    // not listed (TIFF, SVG, PDF …) are never shown as preview images.
    if (!previewImageMediaType(data))
        return nullptr;
    QImage image;
    if (!image.loadFromData(data) || image.isNull())
        return nullptr;
    // The count is the size of the encoded data, not of the decoded pixels.
    return std::make_shared<const FilePreviewImage>(std::move(image), data.size());
}

} // namespace zelmor
