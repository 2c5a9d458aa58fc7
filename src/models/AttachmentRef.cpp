/*
 * Moves attachment records to and from JSON and holds the text helpers used around an upload. The
 * file name helper turns a raw name into scalars, replaces unwanted ones, trims the ends and cuts
 * the rest by visible characters. The media type helpers take a type from written text, from
 * leading content bytes or from a file extension, and the well-formedness test builds on the
 * normaliser. The functions work on their arguments alone and can be called in any order; "no
 * result" is an empty optional, except in the normaliser, which returns an empty string.
 */
#include "models/AttachmentRef.h"

#include <QTextBoundaryFinder>

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

AttachmentRef AttachmentRef::fromJson(const QJsonValue& value)
{
    return coding::readRecord<AttachmentRef>(value);
}

QJsonObject AttachmentRef::toJson() const
{
    return coding::writeRecord(*this);
}

namespace {

// Counts grapheme clusters, not QChars, so a kept name can be longer than 200 UTF-16 units.
constexpr qsizetype maxAttachmentNameCharacters = 200;

// Decodes the scalar at `index`, pairing surrogates; `length` gets its width.
char32_t scalarAt(const QString& text, qsizetype index, qsizetype* length)
{
    const QChar c = text.at(index);
    // U+1F600 is stored as D83D DE00 and comes back as one scalar of width 2. A surrogate without
    // its partner falls through and is returned as it stands with width 1, so a caller stepping by
    // the width still moves forward.
    if (c.isHighSurrogate() && index + 1 < text.size() && text.at(index + 1).isLowSurrogate()) {
        *length = 2;
        return QChar::surrogateToUcs4(c, text.at(index + 1));
    }
    *length = 1;
    return c.unicode();
}

// White space and line breaks: category Z, U+000A…U+000D and U+0085.
bool isWhitespaceOrNewline(char32_t scalar)
{
    // These code points are control characters by category, so the separator cases below would not
    // match them.
    if ((scalar >= 0x0A && scalar <= 0x0D) || scalar == 0x85)
        return true;
    switch (QChar::category(scalar)) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

// Space separators and the tab.
bool isBlank(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

QString trimmedBlanks(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // The bound against `end` stops the scan on text made only of blanks; both indexes then meet
    // and the result is empty.
    while (begin < end && isBlank(text.at(begin)))
        ++begin;
    while (end > begin && isBlank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

QString joinedAttachmentIds(const QList<AttachmentRef>& attachments)
{
    QStringList ids;
    for (const AttachmentRef& attachment : attachments)
        ids << attachment.id;
    return ids.join(u',');
}

std::optional<QString> sanitizedAttachmentName(const std::optional<QString>& name)
{
    if (!name)
        return std::nullopt;

    // Replace control and format characters and " / \ by a space, and note
    // where each scalar starts so the trim works on whole scalars.
    QString cleaned;
    cleaned.reserve(name->size());
    // The trim tests scalars but the cut needs QChar offsets, so each entry keeps both.
    QList<std::pair<qsizetype, char32_t>> scalars; // start in `cleaned`, scalar
    for (qsizetype i = 0; i < name->size();) {
        qsizetype length = 1;
        const char32_t scalar = scalarAt(*name, i, &length);
        const auto category = QChar::category(scalar);
        // Other_Format takes in invisible characters such as U+200B, the zero width space.
        const bool replace = category == QChar::Other_Control || category == QChar::Other_Format || scalar == U'"'
            || scalar == U'/' || scalar == U'\\';
        // The size is read before the append below, which makes it the start of this scalar.
        // Offsets in `cleaned` can fall behind those in `name`, because a replaced surrogate pair
        // shrinks from two QChars to one space.
        scalars.append({ cleaned.size(), replace ? U' ' : scalar });
        if (replace)
            cleaned.append(QLatin1Char(' '));
        else
            cleaned.append(name->mid(i, length));
        i += length;
    }

    qsizetype first = 0;
    qsizetype last = scalars.size();
    while (first < last && isWhitespaceOrNewline(scalars.at(first).second))
        ++first;
    while (last > first && isWhitespaceOrNewline(scalars.at(last - 1).second))
        --last;
    // Reached for an empty name and for one made only of white space or replaced characters.
    if (first == last)
        return std::nullopt;
    const qsizetype begin = scalars.at(first).first;
    // `last` is one past the final kept scalar, so that entry's start is where the kept text ends;
    // with nothing trimmed at the back there is no such entry. For " a/ " the starts are 0, 1, 2,
    // 3, `first` is 1 and `last` is 2, which keeps the range 1 to 2: "a".
    const qsizetype end = last < scalars.size() ? scalars.at(last).first : cleaned.size();
    const QString trimmed = cleaned.mid(begin, end - begin);

    // Keep the first 200 user-perceived characters.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, trimmed);
    qsizetype characters = 0;
    qsizetype position = 0;
    while (characters < maxAttachmentNameCharacters) {
        const qsizetype next = finder.toNextBoundary();
        // The finder returns -1 once the text is used up, so a name of fewer than 200 characters
        // is returned whole.
        if (next < 0)
            return trimmed;
        position = next;
        ++characters;
    }
    return trimmed.left(position);
}

QString normalizedMediaType(const QString& text)
{
    // "Text/HTML; charset=utf-8" gives "text/html". Empty pieces are dropped, so text that is
    // empty or only semicolons has no first piece to read.
    const QStringList pieces = text.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return {};
    return trimmedBlanks(pieces.first()).toLower();
}

bool isWellFormedMediaType(const QString& text)
{
    // Empty parts are kept so that "image/" yields two parts and fails on the second, while
    // "a/b/c" yields three and fails on the count.
    const QStringList parts = normalizedMediaType(text).split(QLatin1Char('/'), Qt::KeepEmptyParts);
    return parts.size() == 2 && !parts.at(0).isEmpty() && !parts.at(1).isEmpty();
}

std::optional<QString> sniffImageMediaType(const QByteArray& data)
{
    const QByteArray head = data.left(16);
    const qsizetype n = head.size();
    // Three bytes is the shortest signature tested below, the JPEG one.
    if (n < 3)
        return std::nullopt;
    if (n >= 8 && head.startsWith(QByteArrayLiteral("\x89PNG\r\n\x1a\n")))
        return QStringLiteral("image/png");
    if (head.startsWith(QByteArrayLiteral("\xff\xd8\xff")))
        return QStringLiteral("image/jpeg");
    if (n >= 6 && (head.startsWith("GIF87a") || head.startsWith("GIF89a")))
        return QStringLiteral("image/gif");
    // Bytes 4 to 7 hold the RIFF chunk size, which differs from file to file, so only bytes 0 to 3
    // and 8 to 11 are compared.
    if (n >= 12 && head.startsWith("RIFF") && head.mid(8, 4) == "WEBP")
        return QStringLiteral("image/webp");
    return std::nullopt;
}

std::optional<QString> mediaTypeForFileName(const QString& extension)
{
    // Built once, on the first call. Keys must be lower case, because the lookup lower-cases the
    // extension: "JPG" finds "jpg".
    static const QHash<QString, QString> types = {
        { QStringLiteral("png"), QStringLiteral("image/png") },
        { QStringLiteral("jpg"), QStringLiteral("image/jpeg") },
        { QStringLiteral("jpeg"), QStringLiteral("image/jpeg") },
        { QStringLiteral("webp"), QStringLiteral("image/webp") },
        { QStringLiteral("gif"), QStringLiteral("image/gif") },
        { QStringLiteral("pdf"), QStringLiteral("application/pdf") },
        { QStringLiteral("csv"), QStringLiteral("text/csv") },
        { QStringLiteral("md"), QStringLiteral("text/markdown") },
        { QStringLiteral("markdown"), QStringLiteral("text/markdown") },
        { QStringLiteral("txt"), QStringLiteral("text/plain") },
        { QStringLiteral("json"), QStringLiteral("application/json") },
        { QStringLiteral("yaml"), QStringLiteral("application/yaml") },
        { QStringLiteral("yml"), QStringLiteral("application/yaml") },
    };
    const auto it = types.constFind(extension.toLower());
    if (it == types.constEnd())
        return std::nullopt;
    return *it;
}

} // namespace zelmor
