/*
 * Reads a link destination as a file path with an optional line range. `parseFileLink` first
 * rejects what cannot be a file, then strips the query, the line suffix and any other fragment,
 * and only then decodes percent-escapes and drops leading "./". That order matters, because an
 * escaped "#" or "?" belongs to the file name and must not be taken for a delimiter.
 */
#include "rendering/FileLink.h"

#include "rendering/MarkdownDocument.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <cctype>

namespace zelmor {

namespace {

const QRegularExpression& schemePattern()
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z][A-Za-z0-9+.\\-]*:"));
    return pattern;
}

// The anchor form first ("#L10", "#l10C4-L20C8"), then the compiler form (":10:5-20:3").
const QRegularExpression& anchorLinesPattern()
{
    // Groups 1 and 2 hold the first and last line; columns are matched so that they get stripped,
    // but are not captured.
    static const QRegularExpression pattern(
        QStringLiteral("#L(\\d+)(?:C\\d+)?(?:-L?(\\d+)(?:C\\d+)?)?$"), QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

const QRegularExpression& suffixLinesPattern()
{
    static const QRegularExpression pattern(QStringLiteral(":(\\d+)(?::\\d+)?(?:-(\\d+)(?::\\d+)?)?$"));
    return pattern;
}

const QRegularExpression& queryPattern()
{
    static const QRegularExpression pattern(QStringLiteral("\\?[^#]*"));
    return pattern;
}

const QRegularExpression& fragmentPattern()
{
    static const QRegularExpression pattern(QStringLiteral("#.*$"));
    return pattern;
}

QString trimmedSpacesAndTabs(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (begin < end && blank(text.at(begin)))
        ++begin;
    while (end > begin && blank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

// Gives nothing when the digits exceed 64 bits.
std::optional<qint64> lineNumber(const QString& digits)
{
    bool fits = false;
    const qint64 value = digits.toLongLong(&fits);
    return fits ? std::optional<qint64>(value) : std::nullopt;
}

// The text with its percent-escapes decoded; none when an escape is malformed
// or the bytes are not UTF-8.
std::optional<QString> percentDecoded(const QString& text)
{
    if (!text.contains(u'%'))
        return text;
    const QByteArray encoded = text.toUtf8();
    QByteArray bytes;
    bytes.reserve(encoded.size());
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        if (encoded.at(i) != '%') {
            bytes.append(encoded.at(i));
            continue;
        }
        // Both digits are checked here because `fromHex` skips invalid characters and would not
        // report them.
        if (i + 2 >= encoded.size() || !isxdigit(uchar(encoded.at(i + 1))) || !isxdigit(uchar(encoded.at(i + 2))))
            return std::nullopt;
        bytes.append(char(QByteArray::fromHex(encoded.mid(i + 1, 2)).at(0)));
        i += 2;
    }
    // Stateless decoding reports a sequence cut off at the end as an error and does not wait for
    // more bytes. The error flag is meaningful only after the conversion to `QString` has run.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

} // namespace

std::optional<FileLinkTarget> parseFileLink(const QString& destination)
{
    QString link = trimmedSpacesAndTabs(destination);
    if (link.isEmpty())
        return std::nullopt;
    // "main.c:12" reads as a file although "main.c:" looks like a scheme.
    if (!MarkdownDocument::isFileReference(link) && schemePattern().match(link).hasMatch())
        return std::nullopt;
    if (link.startsWith(QLatin1String("//")) || link.startsWith(u'#'))
        return std::nullopt;

    // The query goes before the lines are read: "a.md?plain=1#L5".
    if (const QRegularExpressionMatch query = queryPattern().match(link); query.hasMatch())
        link.remove(query.capturedStart(), query.capturedLength());

    std::optional<qint64> start;
    std::optional<qint64> end;
    for (const QRegularExpression* pattern : { &anchorLinesPattern(), &suffixLinesPattern() }) {
        const QRegularExpressionMatch match = pattern->match(link);
        if (!match.hasMatch())
            continue;
        start = lineNumber(match.captured(1));
        end = start;
        if (match.capturedLength(2) > 0) {
            // An end too large to read leaves the range at its first line.
            if (const std::optional<qint64> last = lineNumber(match.captured(2)))
                end = last;
        }
        link.truncate(match.capturedStart());
        break;
    }
    link.remove(fragmentPattern());
    // "a%23b.txt" becomes "a#b.txt" because fragments are already gone. If decoding fails, the
    // text is kept as written, so "100%.txt" still names a file.
    if (const std::optional<QString> decoded = percentDecoded(link))
        link = *decoded;
    while (link.startsWith(QLatin1String("./")))
        link.remove(0, 2);
    // Tested after the stripping, since "./" or "?x" may only now have become empty.
    if (link.isEmpty() || link.endsWith(u'/'))
        return std::nullopt;

    FileLinkTarget target;
    target.path = link;
    if (!start) {
        // Only a start too large to read leaves an end behind.
        target.endLine = end;
    } else if (*start >= 1) {
        target.startLine = start;
        // A reversed range shrinks to its start: "a.c:7-3" gives 7 to 7.
        target.endLine = std::max(end.value_or(*start), *start);
    }
    return target;
}

} // namespace zelmor
