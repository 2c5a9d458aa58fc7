#include "rendering/GraphemeString.h"
#include "rendering/MarkdownDocument.h"

#include <QRegularExpression>

namespace zelmor {

namespace {

bool isEscapable(const GraphemeString& text, qsizetype i)
{
    static const QString characters = QStringLiteral("\\`*_{}[]()#+-.!>~|");
    if (i >= text.size() || text.offset(i + 1) - text.offset(i) != 1)
        return false;
    return characters.contains(text.string().at(text.offset(i)));
}

bool isOpeningCharacter(const GraphemeString& text, qsizetype i)
{
    for (char16_t c : { u'(', u'[', u'{', u'<', u'"', u'\'' }) {
        if (text.is(i, c))
            return true;
    }
    return false;
}

// Parses the inlines of one paragraph, heading or cell. Every search for a
// closing delimiter draws on one step budget shared by the whole text, so that
// text full of unmatched markers costs about linear time: once the budget is
// spent, openers that still need a search stay plain text.
class InlineParser {
public:
    explicit InlineParser(const QString& text)
        : m_text(text)
        , m_budget(qint64(m_text.size()) * 32 + 65536)
    { }

    QList<MarkdownInline> parse() { return parseRange(0, m_text.size(), 0); }

private:
    bool spend()
    {
        if (m_budget <= 0)
            return false;
        --m_budget;
        return true;
    }

    QList<MarkdownInline> parseRange(qsizetype from, qsizetype to, int depth)
    {
        QList<MarkdownInline> output;
        // A paragraph most often holds a few runs; growing the list from one
        // element costs more than the few spare places.
        if (depth == 0)
            output.reserve(4);
        QString buffer;
        const auto flush = [&] {
            if (!buffer.isEmpty()) {
                output.append(MarkdownInline::makeText(buffer));
                buffer.clear();
            }
        };
        const bool nests = depth < MarkdownDocument::maximumInlineNesting;
        qsizetype i = from;
        while (i < to) {
            // 1. Escape.
            if (m_text.is(i, u'\\') && i + 1 < to && isEscapable(m_text, i + 1)) {
                buffer += m_text.at(i + 1);
                i += 2;
                continue;
            }
            // 2. Line end.
            if (m_text.is(i, u'\n')) {
                flush();
                output.append(MarkdownInline::makeLineBreak());
                ++i;
                continue;
            }
            // 3. Code span.
            if (m_text.is(i, u'`')) {
                qsizetype n = 0;
                while (i + n < to && m_text.is(i + n, u'`'))
                    ++n;
                const qsizetype close = findCodeClose(i + n, to, n);
                if (close >= 0) {
                    flush();
                    QString content = m_text.mid(i + n, close);
                    const GraphemeString chars(content);
                    if (chars.size() >= 2 && chars.is(0, u' ') && chars.is(chars.size() - 1, u' '))
                        content = chars.mid(1, chars.size() - 1);
                    output.append(MarkdownInline::makeCode(content));
                    i = close + n;
                    continue;
                }
            }
            // 4. Link.
            if (m_text.is(i, u'[') && nests) {
                if (const auto link = parseLink(i, to)) {
                    flush();
                    QList<MarkdownInline> children = parseRange(link->textFrom, link->textTo, depth + 1);
                    if (const auto href = MarkdownDocument::sanitizedHref(link->target))
                        output.append(MarkdownInline::makeLink(*href, std::move(children)));
                    else
                        output.append(children);
                    i = link->end;
                    continue;
                }
            }
            // 5. Bare address.
            if (m_text.is(i, u'h')) {
                const qsizetype end = autolinkEnd(i, to);
                if (end > i) {
                    flush();
                    const QString address = m_text.mid(i, end);
                    output.append(MarkdownInline::makeLink(address, { MarkdownInline::makeText(address) }));
                    i = end;
                    continue;
                }
            }
            // 6. Strike-through.
            if (m_text.is(i, u'~') && nests && i + 1 < to && m_text.is(i + 1, u'~')
                && (i == from || m_text.isWhiteSpace(i - 1) || isOpeningCharacter(m_text, i - 1)) && i + 2 < to) {
                const qsizetype close = findStrikeClose(i + 2, to);
                if (close > i + 2) {
                    flush();
                    output.append(MarkdownInline::makeStrike(parseRange(i + 2, close, depth + 1)));
                    i = close + 2;
                    continue;
                }
            }
            // 7. Emphasis.
            if ((m_text.is(i, u'*') || m_text.is(i, u'_')) && nests) {
                if (const auto emphasis = parseEmphasis(i, from, to, depth)) {
                    flush();
                    output.append(emphasis->first);
                    i = emphasis->second;
                    continue;
                }
            }
            // 8. Plain characters: the whole run up to the next one that may
            // begin a construct goes to the buffer at once.
            const qsizetype plainEnd = plainRunEnd(i + 1, to);
            buffer += m_text.midView(i, plainEnd);
            i = plainEnd;
        }
        flush();
        return output;
    }

    // The first position from `i` on whose character may begin a construct.
    qsizetype plainRunEnd(qsizetype i, qsizetype to) const
    {
        const auto special = [](char16_t c) {
            switch (c) {
            case u'\\':
            case u'\n':
            case u'`':
            case u'[':
            case u'h':
            case u'~':
            case u'*':
            case u'_':
                return true;
            default:
                return false;
            }
        };
        if (!m_text.hasClusters()) {
            // Without clusters a character is a code unit; an "h" matters only
            // where a bare address may begin.
            const QChar* data = m_text.string().constData();
            while (i < to) {
                const char16_t c = data[i].unicode();
                if (c == u'h') {
                    if (i + 3 < to && data[i + 1] == u't' && data[i + 2] == u't' && data[i + 3] == u'p')
                        break;
                } else if (special(c)) {
                    break;
                }
                ++i;
            }
            return i;
        }
        while (i < to) {
            const qsizetype at = m_text.offset(i);
            if (m_text.offset(i + 1) - at == 1 && special(m_text.string().at(at).unicode()))
                break;
            ++i;
        }
        return i;
    }

    qsizetype findCodeClose(qsizetype j, qsizetype to, qsizetype n)
    {
        while (j < to) {
            if (!spend())
                return -1;
            if (m_text.is(j, u'\\')) {
                j += 2;
            } else if (m_text.is(j, u'`')) {
                qsizetype k = 0;
                while (j + k < to && m_text.is(j + k, u'`'))
                    ++k;
                if (k == n)
                    return j;
                j += k;
            } else {
                ++j;
            }
        }
        return -1;
    }

    qsizetype findStrikeClose(qsizetype j, qsizetype to)
    {
        while (j < to) {
            if (!spend())
                return -1;
            if (m_text.is(j, u'\\')) {
                j += 2;
            } else if (m_text.is(j, u'~')) {
                qsizetype k = 0;
                while (j + k < to && m_text.is(j + k, u'~'))
                    ++k;
                if (k == 2)
                    return j;
                j += k;
            } else {
                ++j;
            }
        }
        return -1;
    }

    std::optional<std::pair<MarkdownInline, qsizetype>> parseEmphasis(
        qsizetype i, qsizetype from, qsizetype to, int depth)
    {
        const char16_t d = m_text.is(i, u'*') ? u'*' : u'_';
        qsizetype r = 0;
        while (i + r < to && m_text.is(i + r, d))
            ++r;
        const qsizetype m = std::min<qsizetype>(r, 3);
        if (!(i == from || m_text.isWhiteSpace(i - 1) || isOpeningCharacter(m_text, i - 1)))
            return std::nullopt;
        if (i + m >= to || m_text.isWhiteSpace(i + m))
            return std::nullopt;
        const qsizetype s = i + m;
        qsizetype j = s;
        while (j < to) {
            if (!spend())
                return std::nullopt;
            if (m_text.is(j, u'\\')) {
                j += 2;
                continue;
            }
            if (!m_text.is(j, d)) {
                ++j;
                continue;
            }
            qsizetype k = 0;
            while (j + k < to && m_text.is(j + k, d))
                ++k;
            if (k != m) {
                j += k;
                continue;
            }
            const bool refused = m_text.isWhiteSpace(j - 1) || j == s
                || (d == u'_' && j + m < to
                    && (m_text.isLetter(j + m) || m_text.isNumeric(j + m) || m_text.is(j + m, u'_')));
            if (refused) {
                j += k;
                continue;
            }
            QList<MarkdownInline> content = parseRange(s, j, depth + 1);
            MarkdownInline run;
            if (r == 1)
                run = MarkdownInline::makeEmphasis(std::move(content));
            else if (r == 2)
                run = MarkdownInline::makeStrong(std::move(content));
            else
                run = MarkdownInline::makeEmphasis({ MarkdownInline::makeStrong(std::move(content)) });
            return std::pair<MarkdownInline, qsizetype> { std::move(run), j + m };
        }
        return std::nullopt;
    }

    struct Link {
        qsizetype textFrom = 0;
        qsizetype textTo = 0;
        QString target;
        qsizetype end = 0;
    };

    std::optional<Link> parseLink(qsizetype p, qsizetype to)
    {
        Link link;
        link.textFrom = p + 1;
        qsizetype j = p + 1;
        while (true) {
            if (j >= to || m_text.is(j, u'\n') || !spend())
                return std::nullopt;
            if (m_text.is(j, u']'))
                break;
            ++j;
        }
        link.textTo = j;
        ++j;
        if (!m_text.is(j, u'(') || j >= to)
            return std::nullopt;
        ++j;
        const auto skipSpaces = [&] {
            while (j < to && m_text.is(j, u' '))
                ++j;
            return j < to;
        };
        if (!skipSpaces())
            return std::nullopt;
        if (m_text.is(j, u'<'))
            ++j;
        const qsizetype targetFrom = j;
        while (true) {
            if (j >= to || !spend())
                return std::nullopt;
            if (m_text.is(j, u')') || m_text.is(j, u'<') || m_text.is(j, u'>') || m_text.is(j, u' ')
                || m_text.is(j, u'\t') || m_text.is(j, u'\n'))
                break;
            ++j;
        }
        link.target = m_text.mid(targetFrom, j);
        if (m_text.is(j, u'>'))
            ++j;
        if (!skipSpaces())
            return std::nullopt;
        if (m_text.is(j, u'"')) {
            ++j;
            while (true) {
                if (j >= to || !spend())
                    return std::nullopt;
                if (m_text.is(j, u'"'))
                    break;
                ++j;
            }
            ++j;
            if (!skipSpaces())
                return std::nullopt;
        }
        if (!m_text.is(j, u')') || j >= to)
            return std::nullopt;
        link.end = j + 1;
        return link;
    }

    qsizetype autolinkEnd(qsizetype p, qsizetype to)
    {
        static const QString http = QStringLiteral("http://");
        static const QString https = QStringLiteral("https://");
        const QStringView rest = m_text.midView(p, std::min<qsizetype>(to, p + 8));
        if (!rest.startsWith(http) && !rest.startsWith(https))
            return p;
        qsizetype end = p;
        while (end < to && !m_text.isWhiteSpace(end)) {
            bool stop = false;
            for (char16_t c : { u'<', u'>', u'(', u')', u'[', u']', u'"', u'\'', u'`' })
                stop = stop || m_text.is(end, c);
            if (stop)
                break;
            ++end;
        }
        while (end > p) {
            bool trailing = false;
            for (char16_t c : { u'.', u',', u';', u':', u'!', u'?' })
                trailing = trailing || m_text.is(end - 1, c);
            if (!trailing)
                break;
            --end;
        }
        return end;
    }

    GraphemeString m_text;
    qint64 m_budget = 0;
};

bool isSchemeCharacter(const GraphemeString& text, qsizetype i)
{
    return text.isLetter(i) || text.isNumeric(i) || text.is(i, u'+') || text.is(i, u'.') || text.is(i, u'-');
}

} // namespace

QList<MarkdownInline> MarkdownDocument::parseInlines(const QString& text)
{
    if (text.isEmpty())
        return {};
    return InlineParser(text).parse();
}

bool MarkdownDocument::isFileReference(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^[^\\s:/?#]*\\.[^\\s:/?#]+:\\d+(?:[:-]\\d+)*$"),
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern.match(text).hasMatch();
}

std::optional<QString> MarkdownDocument::sanitizedHref(const QString& target)
{
    const QString trimmed = target.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const QString lower = trimmed.toLower();
    for (const char* scheme : { "http:", "https:", "mailto:", "tel:" }) {
        if (lower.startsWith(QLatin1String(scheme)))
            return trimmed;
    }
    if (isFileReference(trimmed))
        return trimmed;
    const qsizetype colon = trimmed.indexOf(u':');
    if (colon > 0) {
        const GraphemeString head(trimmed.left(colon));
        bool scheme = head.size() > 0 && head.isLetter(0);
        for (qsizetype i = 0; scheme && i < head.size(); ++i)
            scheme = isSchemeCharacter(head, i);
        if (scheme)
            return std::nullopt;
    }
    return trimmed;
}

} // namespace zelmor
