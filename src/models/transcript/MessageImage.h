#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace zelmor {

// An image a message's text references, shown as a preview under the text.
struct MessageImage {
    QUrl url; // always https
    std::optional<QString> title;
    std::optional<double> width; // only together with height, only for elements
    std::optional<double> height;

    const QUrl& id() const { return url; }

    // The images the text references, in text order, each address once, at most eight.
    static QList<MessageImage> extract(const QString& text);

    static constexpr qsizetype maxImages = 8;

    bool operator==(const MessageImage&) const = default;
    friend size_t qHash(const MessageImage& value, size_t seed);
};

size_t qHash(const MessageImage& value, size_t seed = 0);

} // namespace zelmor
