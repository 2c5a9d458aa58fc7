/*
 * Prepares a file or an image for sending as an attachment: it settles the media type, keeps the
 * bytes within AttachmentPayload::sizeLimit and adds pixel size and preview where an image
 * decodes. fromData passes fitting bytes of a recognised image through unchanged, sends fitting
 * non-image files as they are, and hands the remaining decodable images to compressionLadder;
 * fromImage tries PNG first and then the same ladder. The ladder encodes JPEG, shrinks and tries
 * again until the result fits or its attempts run out. Errors name the file as the caller gave it,
 * while payloads carry the cleaned name.
 */
#include "features/composer/AttachmentPayload.h"

#include "models/AttachmentRef.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zelmor {

using namespace attachment_payload_detail;

namespace {

QString subjectOf(const std::optional<QString>& name)
{
    if (!name)
        return QStringLiteral("That file");
    return QChar(0x201C) + *name + QChar(0x201D);
}

// Trailing zeros (and a trailing point) removed from a fixed-point number.
QString trimmedDecimal(double value, int decimals)
{
    // The largest value passed in is about 9,223,372 (the qint64 maximum divided by 1e12) with two
    // decimals, so the text fits the buffer.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    QString text = QString::fromLatin1(buffer);
    // Without a point the zeros belong to the number: 100 stays 100, while 2.50 becomes 2.5 and
    // 3.0 becomes 3.
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    return text;
}

std::optional<QString> extensionOf(const std::optional<QString>& name)
{
    if (!name)
        return QString();
    // Looks at the part after the last slash, so a dot in a folder name is no extension: a.b/c
    // gives an empty string, x/archive.tar.gz gives gz.
    const qsizetype slash = name->lastIndexOf(QLatin1Char('/'));
    const QString last = slash < 0 ? *name : name->mid(slash + 1);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return QString();
    return last.mid(dot + 1);
}

std::optional<qint64> positive(int value)
{
    if (value < 1)
        return std::nullopt;
    return value;
}

void setDimensions(AttachmentPayload& payload, const QImage& image)
{
    const auto width = positive(image.width());
    const auto height = positive(image.height());
    // Both sizes are set or neither, so a payload does not carry half a size.
    if (width && height) {
        payload.width = width;
        payload.height = height;
    }
}

// The JPEG name for a file name: its base plus ".jpg", or the name itself when
// the base is empty; cleaned again.
std::optional<QString> jpegName(const std::optional<QString>& fileName)
{
    if (!fileName)
        return std::nullopt;
    QString base = *fileName;
    const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        base = base.left(dot);
    // photo.png becomes photo.jpg and scan becomes scan.jpg; .png has an empty base and stays
    // .png.
    const QString renamed = base.isEmpty() ? *fileName : base + QStringLiteral(".jpg");
    return sanitizedAttachmentName(renamed);
}

// At most three JPEG attempts, each smaller than the one before.
AttachmentPayload compressionLadder(
    const QImage& image, const std::optional<QString>& fileName, const std::optional<QString>& errorName)
{
    using Kind = AttachmentPayloadError::Kind;
    QImage current = image;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        if (current.isNull())
            throw AttachmentPayloadError(Kind::unsupported, errorName);
        // The first attempt keeps the full pixel size at quality 90; the later ones use 75 on a
        // smaller image.
        const auto encoded = jpegData(current, attempt == 1 ? 0.9 : 0.75);
        if (!encoded)
            throw AttachmentPayloadError(Kind::unsupported, errorName);
        if (encoded->size() <= AttachmentPayload::sizeLimit) {
            AttachmentPayload payload;
            payload.data = *encoded;
            payload.mediaType = QStringLiteral("image/jpeg");
            payload.name = jpegName(fileName);
            setDimensions(payload, current);
            payload.preview = current;
            return payload;
        }
        const double scale = shrinkScale(encoded->size());
        const qint64 w = current.width();
        const qint64 h = current.height();
        if (w < 1 || h < 1)
            throw AttachmentPayloadError(Kind::tooLarge, errorName);
        // Truncation could bring a thin side to 0, so 1 is the floor: at scale 0.45 a 4000 × 1
        // strip becomes 1800 × 1.
        const qint64 newWidth = std::max<qint64>(1, static_cast<qint64>(static_cast<double>(w) * scale));
        const qint64 newHeight = std::max<qint64>(1, static_cast<qint64>(static_cast<double>(h) * scale));
        QImage smaller = resized(current, newWidth, newHeight);
        if (smaller.isNull())
            throw AttachmentPayloadError(Kind::tooLarge, errorName);
        current = std::move(smaller);
        if (attempt == 3)
            break;
    }
    throw AttachmentPayloadError(Kind::tooLarge, errorName);
}

} // namespace

// ---- error -------------------------------------------------------------------------

AttachmentPayloadError::AttachmentPayloadError(Kind kind, std::optional<QString> name)
    : m_kind(kind)
    , m_name(std::move(name))
    , m_what(description().toStdString())
{ }

// The constructor calls this to fill m_what, so it may use just m_kind and m_name, and both must
// be declared before m_what in the class.
QString AttachmentPayloadError::description() const
{
    switch (m_kind) {
    case Kind::unreadable:
        return subjectOf(m_name) + QStringLiteral(" could not be read.");
    case Kind::unsupported:
        return subjectOf(m_name) + QStringLiteral(" has an unsupported file type.");
    case Kind::tooLarge:
        return subjectOf(m_name) + QStringLiteral(" is larger than ") + formatFileSize(AttachmentPayload::sizeLimit)
            + QStringLiteral(" even after compression.");
    }
    return {};
}

// ---- helpers -----------------------------------------------------------------------

QString formatFileSize(qint64 bytes)
{
    if (bytes == 0)
        return QStringLiteral("Zero KB");
    if (bytes == 1)
        return QStringLiteral("1 byte");
    if (bytes < 1000)
        return QString::number(bytes) + QStringLiteral(" bytes");
    // Units are decimal: 1500 bytes give 2 KB after rounding, 2,500,000 give 2.5 MB.
    const double value = static_cast<double>(bytes);
    if (bytes < 1'000'000)
        return trimmedDecimal(std::round(value / 1e3), 0) + QStringLiteral(" KB");
    if (bytes < 1'000'000'000)
        return trimmedDecimal(value / 1e6, 1) + QStringLiteral(" MB");
    if (bytes < 1'000'000'000'000)
        return trimmedDecimal(value / 1e9, 2) + QStringLiteral(" GB");
    return trimmedDecimal(value / 1e12, 2) + QStringLiteral(" TB");
}

bool isImageMediaType(const QString& mediaType)
{
    const QString type = normalizedMediaType(mediaType);
    return type == QLatin1String("image/png") || type == QLatin1String("image/jpeg")
        || type == QLatin1String("image/webp") || type == QLatin1String("image/gif");
}

QImage decodeAttachmentImage(const QByteArray& data)
{
    if (data.isEmpty())
        return {};
    // QBuffer works on the array through a pointer, so the copy must outlive the buffer and the
    // reader; declared first, it is destroyed last.
    QByteArray copy = data;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The limit is a static setting of QImageReader, so it holds for the whole process; an image
    // needing more memory fails to read and comes back null.
    reader.setAllocationLimit(AttachmentPayload::decodeAllocationLimitMiB);
    // Applies the orientation stored in the file, so width and height are those of the image as
    // shown.
    reader.setAutoTransform(true);
    QImage image;
    if (!reader.read(&image))
        return {};
    return image;
}

namespace attachment_payload_detail {

std::optional<QByteArray> jpegData(const QImage& image, double factor)
{
    if (image.isNull())
        return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(static_cast<int>(std::lround(std::clamp(factor, 0.0, 1.0) * 100)));
    // JPEG has no alpha: composite over white rather than letting it turn black.
    QImage opaque = image;
    if (image.hasAlphaChannel()) {
        opaque = QImage(image.size(), QImage::Format_RGB32);
        opaque.fill(Qt::white);
        // The painter ends with this block, before the writer reads the pixels.
        QPainter painter(&opaque);
        painter.drawImage(0, 0, image);
    }
    if (!writer.write(opaque))
        return std::nullopt;
    return bytes;
}

std::optional<QByteArray> pngData(const QImage& image)
{
    if (image.isNull())
        return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image))
        return std::nullopt;
    return bytes;
}

QImage resized(const QImage& image, qint64 width, qint64 height)
{
    // The upper bound also keeps the casts to int below in range.
    if (width <= 0 || height <= 0 || image.isNull() || width > 1'000'000 || height > 1'000'000)
        return {};
    QImage bitmap(static_cast<int>(width), static_cast<int>(height), QImage::Format_ARGB32_Premultiplied);
    if (bitmap.isNull())
        return {};
    // A new QImage holds uninitialised pixels, and translucent ones would blend with them, so it
    // is cleared first.
    bitmap.fill(Qt::transparent);
    QPainter painter(&bitmap);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(QRectF(0, 0, static_cast<qreal>(width), static_cast<qreal>(height)), image);
    painter.restore();
    painter.end();
    return bitmap;
}

double shrinkScale(qint64 encodedBytes)
{
    // Encoded size grows roughly with the pixel count, so each side shrinks by the square root of
    // the ratio, with a tenth off as margin. Bytes at four times the limit give 0.5 × 0.9 = 0.45,
    // so 4000 × 3000 becomes 1800 × 1350. encodedBytes must be above 0; compressionLadder calls
    // this when the limit is exceeded, which keeps the scale below 0.9.
    return std::sqrt(static_cast<double>(AttachmentPayload::sizeLimit) / static_cast<double>(encodedBytes)) * 0.9;
}

} // namespace attachment_payload_detail

// ---- preparation -------------------------------------------------------------------

AttachmentPayload AttachmentPayload::fromData(
    const QByteArray& data, const std::optional<QString>& name, const std::optional<QString>& declaredType)
{
    using Kind = AttachmentPayloadError::Kind;
    if (data.isEmpty())
        throw AttachmentPayloadError(Kind::unreadable, name);
    const std::optional<QString> cleanName = sanitizedAttachmentName(name);
    const bool fits = data.size() <= sizeLimit;

    // The content decides ahead of the declared type and the file name. Data that is recognised
    // but does not decode is still sent, without size or preview.
    if (const auto sniffed = sniffImageMediaType(data); sniffed && fits) {
        AttachmentPayload payload;
        payload.data = data;
        payload.mediaType = *sniffed;
        payload.name = cleanName;
        const QImage image = decodeAttachmentImage(data);
        if (!image.isNull()) {
            setDimensions(payload, image);
            payload.preview = image;
        }
        return payload;
    }

    std::optional<QString> chosen;
    const QString declared = normalizedMediaType(declaredType.value_or(QString()));
    // A well-formed declared type wins over the extension.
    if (isWellFormedMediaType(declared))
        chosen = declared;
    else
        chosen = mediaTypeForFileName(extensionOf(name).value_or(QString()));

    // A file that is no image cannot be shrunk, so being over the limit is final.
    if (chosen && !chosen->startsWith(QLatin1String("image/"))) {
        if (!fits)
            throw AttachmentPayloadError(Kind::tooLarge, name);
        AttachmentPayload payload;
        payload.data = data;
        payload.mediaType = *chosen;
        payload.name = cleanName;
        return payload;
    }

    const QImage image = decodeAttachmentImage(data);
    if (image.isNull()) {
        // Data that does not decode cannot go through the ladder; it is sent as it is if it fits,
        // as application/octet-stream when no type was found.
        if (!fits)
            throw AttachmentPayloadError(Kind::tooLarge, name);
        AttachmentPayload payload;
        payload.data = data;
        payload.mediaType = chosen.value_or(QStringLiteral("application/octet-stream"));
        payload.name = cleanName;
        return payload;
    }
    // The ladder runs even for data within the limit, so an image whose format was not recognised
    // above leaves as JPEG.
    return compressionLadder(image, cleanName, name);
}

AttachmentPayload AttachmentPayload::fromImage(const QImage& image, const std::optional<QString>& name)
{
    const std::optional<QString> cleanName = sanitizedAttachmentName(name);
    // PNG keeps transparency and exact pixels, so JPEG is the fallback. A null image gives no PNG
    // and then makes the ladder throw unsupported.
    if (const auto png = pngData(image); png && png->size() <= sizeLimit) {
        AttachmentPayload payload;
        payload.data = *png;
        payload.mediaType = QStringLiteral("image/png");
        payload.name = cleanName;
        setDimensions(payload, image);
        payload.preview = image;
        return payload;
    }
    return compressionLadder(image, cleanName, name);
}

} // namespace zelmor
