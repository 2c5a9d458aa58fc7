/*
 * Finds the images a message's text refers to, in two notations: elements that wrap JSON and
 * Markdown images. MessageImage::extract runs one pattern over the text for each, keeps the
 * position of every match it accepts, then merges both lists by position, drops repeated addresses
 * and cuts at maxImages. An entry that can't be parsed or has no usable address is skipped without
 * affecting the others.
 */
#include "models/transcript/MessageImage.h"

#include "models/JsonCoding.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

namespace {

const QRegularExpression& elementPattern()
{
    static const QRegularExpression pattern(
        u"<linear-image\\b[^>]*>([\\s\\S]*?)</linear-image>"_s, QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

const QRegularExpression& markdownPattern()
{
    static const QRegularExpression pattern(
        u"!\\[([^\\]\\n]*)\\]\\(\\s*<?(https://[^\\s<>()]+)>?(?:\\s+\"([^\"\\n]*)\")?\\s*\\)"_s,
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

std::optional<QJsonObject> parseObject(const QString& text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

std::optional<double> positiveNumber(const QJsonValue& value)
{
    // Holds for JSON numbers alone, so a quoted "640" gives no size.
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number) || number <= 0)
        return std::nullopt;
    return number;
}

std::optional<MessageImage> parseElement(const QString& content)
{
    const QString trimmed = content.trimmed();
    auto object = parseObject(trimmed);
    if (!object) {
        // Decoded only when the raw content fails to parse: in JSON that is already valid, turning
        // &quot; inside a string into a bare quote would break it.
        QString decoded = trimmed;
        decoded.replace("&quot;"_L1, "\""_L1);
        decoded.replace("&apos;"_L1, "'"_L1);
        decoded.replace("&lt;"_L1, "<"_L1);
        decoded.replace("&gt;"_L1, ">"_L1);
        // Comes last so that nothing is decoded twice: &amp;lt; ends as &lt; and not as a bare
        // bracket.
        decoded.replace("&amp;"_L1, "&"_L1);
        object = parseObject(decoded);
        if (!object)
            return std::nullopt;
    }
    const QJsonValue attrsValue = object->value("attrs"_L1);
    if (!attrsValue.isObject())
        return std::nullopt;
    const QJsonObject attrs = attrsValue.toObject();
    const QJsonValue src = attrs.value("src"_L1);
    if (!src.isString())
        return std::nullopt;
    const QUrl url(src.toString(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().toLower() != "https"_L1 || url.host().isEmpty())
        return std::nullopt;

    MessageImage image;
    image.url = url;
    const QJsonValue title = attrs.value("title"_L1);
    if (title.isString() && !title.toString().trimmed().isEmpty())
        image.title = title.toString().trimmed();
    const auto width = positiveNumber(attrs.value("width"_L1));
    const auto height = positiveNumber(attrs.value("height"_L1));
    // A size is kept as a pair; width 640 with height 0 leaves both unset.
    if (width && height) {
        image.width = width;
        image.height = height;
    }
    return image;
}

} // namespace

QList<MessageImage> MessageImage::extract(const QString& text)
{
    if (!text.contains("<linear-image"_L1) && !text.contains("!["_L1))
        return {};

    QList<std::pair<qsizetype, MessageImage>> found;
    auto elements = elementPattern().globalMatch(text);
    while (elements.hasNext()) {
        const QRegularExpressionMatch match = elements.next();
        if (auto image = parseElement(match.captured(1)))
            found.append({ match.capturedStart(0), *image });
    }
    auto links = markdownPattern().globalMatch(text);
    while (links.hasNext()) {
        const QRegularExpressionMatch match = links.next();
        const QUrl url(match.captured(2), QUrl::StrictMode);
        if (!url.isValid())
            continue;
        // A group that took no part in the match has start -1. The quoted title wins over the
        // bracketed text, and a blank caption leaves the title unset.
        const bool hasTitle = match.capturedStart(3) >= 0 && !match.captured(3).isEmpty();
        const QString caption = (hasTitle ? match.captured(3) : match.captured(1)).trimmed();
        MessageImage image;
        image.url = url;
        if (!caption.isEmpty())
            image.title = caption;
        found.append({ match.capturedStart(0), image });
    }
    // The two passes each found their matches in order, but one after the other: elements at 10
    // and 90 and a link at 40 become 10, 40, 90.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    QList<MessageImage> images;
    QSet<QUrl> seen;
    for (const auto& [position, image] : found) {
        // Skipped before the count is checked, so repeats don't use up the limit; the first
        // mention's title and size are the ones kept.
        if (seen.contains(image.url))
            continue;
        seen.insert(image.url);
        images.append(image);
        if (images.size() == maxImages)
            break;
    }
    return images;
}

size_t qHash(const MessageImage& value, size_t seed)
{
    return coding::hashFields(::qHash(value.url, seed), value.title, value.width, value.height);
}

} // namespace zelmor
