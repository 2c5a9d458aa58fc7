#pragma once

// What an attached file or picture becomes before it is uploaded: the bytes to
// send, their media type, a cleaned name, the pixel size and a preview. Images
// whose leading bytes say PNG, JPEG, GIF or WebP pass unchanged when they fit
// the limit; any other decodable image, and a recognised one that is too
// large, is re-encoded as JPEG and shrunk until it fits.
//
// The routines keep no state and may run on any thread.

#include <QByteArray>
#include <QImage>
#include <QString>

#include <exception>
#include <optional>
#include <string>

namespace zelmor {

// A failure to prepare one attachment. Carries the name exactly as the caller
// gave it; `description()` is the sentence shown to the user.
class AttachmentPayloadError : public std::exception {
public:
    enum class Kind { unreadable, unsupported, tooLarge };

    AttachmentPayloadError(Kind kind, std::optional<QString> name);

    Kind kind() const { return m_kind; }
    const std::optional<QString>& name() const { return m_name; }
    QString description() const;
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    Kind m_kind;
    std::optional<QString> m_name;
    std::string m_what;
};

struct AttachmentPayload {
    // The most bytes one attachment may upload (10 MiB).
    static constexpr qint64 sizeLimit = 10'485'760;
    // The most bytes read from a file before preparing it: an image up to
    // this size may still be shrunk below `sizeLimit`; anything larger is
    // refused before it is read.
    static constexpr qint64 readLimit = 64 * 1024 * 1024;
    // The most memory, in MiB, one decoded image may take.
    static constexpr int decodeAllocationLimitMiB = 256;

    QByteArray data;
    QString mediaType;
    std::optional<QString> name;
    std::optional<qint64> width;
    std::optional<qint64> height;
    // The decoded image shown by the tray's chips; null for non-images.
    QImage preview;

    // Prepares bytes with an optional name and an optional declared media type.
    // Throws AttachmentPayloadError.
    static AttachmentPayload fromData(
        const QByteArray& data, const std::optional<QString>& name, const std::optional<QString>& declaredType);
    // Prepares an image that arrived decoded (a pasted picture). Throws
    // AttachmentPayloadError.
    static AttachmentPayload fromImage(const QImage& image, const std::optional<QString>& name);
};

// ---- helpers the tray and the views share ------------------------------------------

// The system's file-style byte count: decimal units, "10.5 MB" for the limit.
QString formatFileSize(qint64 bytes);

// True when the normalised media type is PNG, JPEG, WebP or GIF.
bool isImageMediaType(const QString& mediaType);

// Decodes bytes into an image, refusing bitmaps larger than the decode limit.
// A null image when the bytes do not decode.
QImage decodeAttachmentImage(const QByteArray& data);

namespace attachment_payload_detail {

// The JPEG encoding of an image at a compression factor between 0 and 1
// (1 keeps the most detail); none when encoding fails.
std::optional<QByteArray> jpegData(const QImage& image, double factor);
// The PNG encoding; none when the image is null or encoding fails.
std::optional<QByteArray> pngData(const QImage& image);
// The image scaled to exactly w × h pixels; null when w or h is not positive
// or the image is null.
QImage resized(const QImage& image, qint64 width, qint64 height);
// The shrink factor after a JPEG attempt of `encodedBytes`.
double shrinkScale(qint64 encodedBytes);

} // namespace attachment_payload_detail

} // namespace zelmor
