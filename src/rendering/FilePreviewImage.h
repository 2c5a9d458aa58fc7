#pragma once

// Preview images of worktree files: a file is shown as an image only when its
// first bytes look like one of a few common raster formats (its name does not
// decide), and only when those bytes decode.

#include <QByteArray>
#include <QImage>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

namespace zelmor {

// The media type of the first signature the data starts with, or nothing.
std::optional<QString> previewImageMediaType(const QByteArray& data);

// The lower-case file extensions for which a changed file is compared as an
// image rather than as a text diff.
const QSet<QString>& previewImageExtensions();

// A decoded preview image and the size of the data it came from. Immutable and
// shared between the file states, the file content cache and the views; two
// images are the same only when they are the same object.
class FilePreviewImage {
public:
    // Nothing when the data is not a recognised image format or does not decode.
    static std::shared_ptr<const FilePreviewImage> create(const QByteArray& data);

    const QImage& image() const { return m_image; }
    qint64 byteCount() const { return m_byteCount; }

    FilePreviewImage(QImage image, qint64 byteCount)
        : m_image(std::move(image))
        , m_byteCount(byteCount)
    { }

private:
    const QImage m_image;
    const qint64 m_byteCount;
};

} // namespace zelmor
