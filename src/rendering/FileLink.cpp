#include "rendering/FileLink.h"

#include "rendering/MarkdownDocument.h"

#include <QRegularExpression>

namespace zelmor {

namespace {

bool hasScheme(const QString& text)
{
    if (MarkdownDocument::isFileReference(text))
        return false;
    static const QRegularExpression scheme(QStringLiteral("^\\p{L}[\\p{L}\\p{N}+.\\-]*:"));
    return scheme.match(text).hasMatch();
}

} // namespace

std::optional<FileLinkTarget> parseFileLink(const QString& destination)
{
    QString text = destination.trimmed();
    if (text.isEmpty() || hasScheme(text) || text.startsWith(QLatin1String("//")) || text.startsWith(u'#'))
        return std::nullopt;
    FileLinkTarget target;
    // "#L3", "#L3C2-L7", "#L3-7": the fragment form of a line range.
    const qsizetype hash = text.indexOf(u'#');
    if (hash >= 0) {
        static const QRegularExpression fragmentRange(QStringLiteral("^L(\\d+)(?:C\\d+)?(?:-L?(\\d+)(?:C\\d+)?)?$"));
        const auto match = fragmentRange.match(text.mid(hash + 1));
        if (match.hasMatch()) {
            target.firstLine = match.captured(1).toLongLong();
            if (match.hasCaptured(2))
                target.lastLine = match.captured(2).toLongLong();
        }
        text.truncate(hash);
    }
    const qsizetype query = text.indexOf(u'?');
    if (query >= 0)
        text.truncate(query);
    if (!target.firstLine) {
        static const QRegularExpression colonRange(QStringLiteral(":(\\d+)(?::\\d+)?(?:-(\\d+)(?::\\d+)?)?$"));
        const auto match = colonRange.match(text);
        if (match.hasMatch()) {
            target.firstLine = match.captured(1).toLongLong();
            if (match.hasCaptured(2))
                target.lastLine = match.captured(2).toLongLong();
            text.truncate(match.capturedStart());
        }
    }
    while (text.startsWith(QLatin1String("./")))
        text.remove(0, 2);
    if (text.isEmpty() || text.endsWith(u'/'))
        return std::nullopt;
    target.path = text;
    return target;
}

} // namespace zelmor
