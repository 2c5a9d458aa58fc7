#include "rendering/MarkdownInlineParser.h"

#include "rendering/MarkdownTreeBuilder.h"

#include <QRegularExpression>
#include <QVarLengthArray>

#include <algorithm>
#include <bit>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zelmor {

namespace {

bool isEscapable(const GraphemeView& text, qsizetype i)
{
    switch (text.unit(i)) {
    case u'\\':
    case u'`':
    case u'*':
    case u'_':
    case u'{':
    case u'}':
    case u'[':
    case u']':
    case u'(':
    case u')':
    case u'#':
    case u'+':
    case u'-':
    case u'.':
    case u'!':
    case u'>':
    case u'~':
    case u'|':
        return true;
    default:
        return false;
    }
}

bool isOpeningCharacter(const GraphemeView& text, qsizetype i)
{
    switch (text.unit(i)) {
    case u'(':
    case u'[':
    case u'{':
    case u'<':
    case u'"':
    case u'\'':
        return true;
    default:
        return false;
    }
}

// Parses the inlines of one paragraph, heading or cell. Every search for a
// closing delimiter draws on one step budget shared by the whole text, so that
// text full of unmatched markers costs about linear time: once the budget is
// spent, openers that still need a search stay plain text.
class InlineParser {
public:
    using Node = MarkdownTree::Inline;
    using Kind = MarkdownTree::InlineKind;

    InlineParser(MarkdownTreeBuilder& builder, const GraphemeView& text)
        : m_builder(builder)
        , m_text(text)
        , m_budget(qint64(m_text.size()) * 32 + 65536)
    { }

    void parse() { parseRange(0, m_text.size(), 0); }

private:
    bool spend()
    {
        if (m_budget <= 0)
            return false;
        --m_budget;
        return true;
    }

    // A run that holds the runs of from..to.
    void pushContainer(Kind kind, qsizetype from, qsizetype to, int depth, MarkdownTree::Span target = {})
    {
        const size_t mark = m_builder.inlineMark();
        parseRange(from, to, depth);
        const auto [first, count] = m_builder.finishInlines(mark);
        m_builder.pushInline(Node { kind, target, first, count });
    }

    // Pushes the runs of from..to on the current level.
    void parseRange(qsizetype from, qsizetype to, int depth)
    {
        // Plain text waits as a range of characters while it is contiguous
        // in the source, and becomes one span when it ends; an escape breaks
        // the range, and then the text is gathered in the builder's built
        // text from `built` on. Nothing else is added to the built text
        // meanwhile: every nested parse comes after a flush.
        bool building = false;
        quint32 built = 0;
        qsizetype plainFrom = 0;
        qsizetype plainTo = 0;
        const auto addPlain = [&](qsizetype a, qsizetype b) {
            if (!building) {
                if (plainFrom == plainTo) {
                    plainFrom = a;
                    plainTo = b;
                    return;
                }
                if (plainTo == a) {
                    plainTo = b;
                    return;
                }
                building = true;
                built = m_builder.extraSize();
                m_builder.appendExtra(m_text.midView(plainFrom, plainTo));
                plainFrom = plainTo = 0;
            }
            m_builder.appendExtra(m_text.midView(a, b));
        };
        const auto flush = [&] {
            if (building) {
                m_builder.pushInline(Node { Kind::text, m_builder.extraSpan(built), 0, 0 });
                building = false;
            } else if (plainFrom != plainTo) {
                m_builder.pushInline(Node { Kind::text, m_builder.span(m_text.midView(plainFrom, plainTo)), 0, 0 });
                plainFrom = plainTo = 0;
            }
        };
        const bool nests = depth < MarkdownDocument::maximumInlineNesting;
        qsizetype i = from;
        while (i < to) {
            // A character that is more than one code unit begins nothing.
            switch (m_text.unit(i)) {
            case u'\\': // 1. Escape.
                if (i + 1 < to && isEscapable(m_text, i + 1)) {
                    addPlain(i + 1, i + 2);
                    i += 2;
                    continue;
                }
                break;
            case u'\n': // 2. Line end.
                flush();
                m_builder.pushInline(Node { Kind::lineBreak, {}, 0, 0 });
                ++i;
                continue;
            case u'`': { // 3. Code span.
                const qsizetype n = runLength(i, to, u'`');
                const qsizetype close = findCodeClose(i + n, to, n);
                if (close >= 0) {
                    flush();
                    qsizetype contentFrom = i + n;
                    qsizetype contentTo = close;
                    if (contentTo - contentFrom >= 2 && m_text.is(contentFrom, u' ')
                        && m_text.is(contentTo - 1, u' ')) {
                        ++contentFrom;
                        --contentTo;
                    }
                    m_builder.pushInline(
                        Node { Kind::code, m_builder.span(m_text.midView(contentFrom, contentTo)), 0, 0 });
                    i = close + n;
                    continue;
                }
                break;
            }
            case u'[': // 4. Link.
                if (!nests)
                    break;
                if (const auto link = parseLink(i, to)) {
                    flush();
                    const QStringView target = m_text.midView(link->targetFrom, link->targetTo);
                    if (const auto href = MarkdownInlineParser::sanitizedTarget(target))
                        pushContainer(Kind::link, link->textFrom, link->textTo, depth + 1, m_builder.span(*href));
                    else
                        parseRange(link->textFrom, link->textTo, depth + 1); // the text without the link
                    i = link->end;
                    continue;
                }
                break;
            case u'h': { // 5. Bare address.
                const qsizetype end = autolinkEnd(i, to);
                if (end > i) {
                    flush();
                    const MarkdownTree::Span address = m_builder.span(m_text.midView(i, end));
                    const size_t mark = m_builder.inlineMark();
                    m_builder.pushInline(Node { Kind::text, address, 0, 0 });
                    const auto [first, count] = m_builder.finishInlines(mark);
                    m_builder.pushInline(Node { Kind::link, address, first, count });
                    i = end;
                    continue;
                }
                break;
            }
            case u'~': // 6. Strike-through.
                if (nests && i + 1 < to && m_text.is(i + 1, u'~')
                    && (i == from || m_text.isWhiteSpace(i - 1) || isOpeningCharacter(m_text, i - 1)) && i + 2 < to) {
                    const qsizetype close = findStrikeClose(i + 2, to);
                    if (close > i + 2) {
                        flush();
                        pushContainer(Kind::strike, i + 2, close, depth + 1);
                        i = close + 2;
                        continue;
                    }
                }
                break;
            case u'*': // 7. Emphasis.
            case u'_':
                if (!nests)
                    break;
                if (const auto emphasis = findEmphasis(i, from, to)) {
                    flush();
                    if (emphasis->run == 1) {
                        pushContainer(Kind::emphasis, emphasis->from, emphasis->to, depth + 1);
                    } else if (emphasis->run == 2) {
                        pushContainer(Kind::strong, emphasis->from, emphasis->to, depth + 1);
                    } else {
                        const size_t mark = m_builder.inlineMark();
                        pushContainer(Kind::strong, emphasis->from, emphasis->to, depth + 1);
                        const auto [first, count] = m_builder.finishInlines(mark);
                        m_builder.pushInline(Node { Kind::emphasis, {}, first, count });
                    }
                    i = emphasis->end;
                    continue;
                }
                break;
            default:
                break;
            }
            // 8. Plain characters: the whole run up to the next one that may
            // begin a construct goes to the buffer at once.
            const qsizetype plainEnd = plainRunEnd(i + 1, to);
            addPlain(i, plainEnd);
            i = plainEnd;
        }
        flush();
    }

    // The number of characters `c` from `i` on, before `to`. Every position
    // of a run may be asked in turn (a backtick run that finds no closing run
    // is tried again one character later), so the end of the last run
    // measured is kept: asking again inside it costs nothing, and a long run
    // is walked once.
    qsizetype runLength(qsizetype i, qsizetype to, char16_t c)
    {
        if (c != m_runCharacter || to != m_runLimit || i < m_runFrom || i >= m_runEnd) {
            qsizetype end = i;
            while (end < to && m_text.is(end, c))
                ++end;
            m_runCharacter = c;
            m_runLimit = to;
            m_runFrom = i;
            m_runEnd = end;
        }
        return m_runEnd - i;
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
            const QChar* data = m_text.view().data();
#if defined(__SSE2__)
            const __m128i specials[] = { _mm_set1_epi16(short(u'\\')), _mm_set1_epi16(short(u'\n')),
                _mm_set1_epi16(short(u'`')), _mm_set1_epi16(short(u'[')), _mm_set1_epi16(short(u'~')),
                _mm_set1_epi16(short(u'*')), _mm_set1_epi16(short(u'_')) };
            const __m128i h = _mm_set1_epi16(short(u'h'));
            const __m128i t = _mm_set1_epi16(short(u't'));
#endif
            while (i < to) {
#if defined(__SSE2__)
                // Eight code units at a time up to the next that may be
                // special; an "h" counts only when a "t" follows it.
                if (i + 9 <= to) {
                    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
                    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 1));
                    __m128i found = _mm_and_si128(_mm_cmpeq_epi16(units, h), _mm_cmpeq_epi16(next, t));
                    for (const __m128i& special : specials)
                        found = _mm_or_si128(found, _mm_cmpeq_epi16(units, special));
                    const unsigned mask = unsigned(_mm_movemask_epi8(found));
                    if (mask == 0) {
                        i += 8;
                        continue;
                    }
                    i += std::countr_zero(mask) / 2;
                }
#endif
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
            if (m_text.offset(i + 1) - at == 1 && special(m_text.view()[at].unicode()))
                break;
            ++i;
        }
        return i;
    }

    // The first position from `j` on, before `to`, whose character is `a`
    // or `b`, or `to`; a charged search takes a step of the budget for every
    // character passed. Only for text without clusters, and for a charged
    // search only while the budget holds a step for every character left
    // before `to`: then no step of the search can fail, and the characters
    // between two that matter are passed at once.
    template <bool charged> qsizetype skipTo(qsizetype j, qsizetype to, char16_t a, char16_t b)
    {
        const QChar* data = m_text.view().data();
        const qsizetype start = j;
#if defined(__SSE2__)
        const __m128i wantA = _mm_set1_epi16(short(a));
        const __m128i wantB = _mm_set1_epi16(short(b));
        while (j + 8 <= to) {
            const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + j));
            const unsigned mask = unsigned(
                _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(units, wantA), _mm_cmpeq_epi16(units, wantB))));
            if (mask != 0) {
                j += std::countr_zero(mask) / 2;
                if constexpr (charged)
                    m_budget -= j - start;
                return j;
            }
            j += 8;
        }
#endif
        while (j < to && data[j] != a && data[j] != b)
            ++j;
        if constexpr (charged)
            m_budget -= j - start;
        return j;
    }

    static constexpr qsizetype notFound = -1;
    static constexpr qsizetype outOfSteps = -2;

    // The search for a closing run of the delimiter `d` from `j` on, before
    // `to`, that every closing delimiter shares: a backslash passes two
    // characters, a run of `d` is passed whole unless `closes(start, length)`
    // takes it, any other character passes alone. Gives the start of the run
    // taken, or `notFound` when the search reaches `to`.
    //
    // A charged search takes one step of the budget for each of those moves
    // and gives `outOfSteps` once the budget is spent; one that is not
    // charged walks again a range that a failed charged search has paid for.
    template <bool charged, typename Closes>
    qsizetype findClosingRun(qsizetype j, qsizetype to, char16_t d, Closes closes)
    {
        const bool skips = !m_text.hasClusters() && (!charged || m_budget >= to - j);
        while (j < to) {
            if (skips && (j = skipTo<charged>(j, to, u'\\', d)) >= to)
                break;
            if (charged && !spend())
                return outOfSteps;
            if (m_text.is(j, u'\\')) {
                j += 2;
            } else if (m_text.is(j, d)) {
                qsizetype k = 1;
                while (j + k < to && m_text.is(j + k, d))
                    ++k;
                if (closes(j, k))
                    return j;
                j += k;
            } else {
                ++j;
            }
        }
        return notFound;
    }

    // The backtick runs that a search for a closing run meets in one range,
    // from the start of a search that found none to the range's end, as
    // (length, start) in order of length, then start.
    struct CodeRuns {
        qsizetype from = 0;
        std::vector<std::pair<qsizetype, qsizetype>> byLength;
    };

    // The closing run of a code span whose opening run of `n` backticks
    // ends at `j`: the first run of exactly `n` that the search from `j`
    // meets, or -1.
    //
    // Most runs close soon, and a plain search finds them. A search that
    // reaches `to` without a closing run records the runs it met, so that
    // later searches of the range look their run up instead of walking to its
    // end again: text with unclosed runs of many lengths costs one walk, not
    // one for each length. That record serves every search that starts after
    // the walk began: a search starts at the end of a whole run, and a walk
    // begun earlier lands on that end too (it never steps over the end of a
    // run), so from there on the two take the same steps.
    qsizetype findCodeClose(qsizetype j, qsizetype to, qsizetype n)
    {
        if (m_codeRuns) {
            const auto runs = m_codeRuns->find(to);
            if (runs != m_codeRuns->end() && runs->second.from <= j) {
                const auto& byLength = runs->second.byLength;
                const auto found = std::lower_bound(byLength.cbegin(), byLength.cend(), std::pair { n, j });
                return found != byLength.cend() && found->first == n ? found->second : -1;
            }
        }
        const qsizetype close = findClosingRun<true>(j, to, u'`', [n](qsizetype, qsizetype k) { return k == n; });
        if (close >= 0)
            return close;
        if (close == outOfSteps)
            return -1;
        if (!m_codeRuns)
            m_codeRuns = std::make_unique<std::unordered_map<qsizetype, CodeRuns>>();
        recordCodeRuns((*m_codeRuns)[to], j, to);
        return -1;
    }

    // The backtick runs from `from` to `to`, walked as a search walks them.
    // The search that just failed over the same range paid for this walk.
    void recordCodeRuns(CodeRuns& runs, qsizetype from, qsizetype to)
    {
        runs.from = from;
        runs.byLength.clear();
        findClosingRun<false>(from, to, u'`', [&runs](qsizetype start, qsizetype length) {
            runs.byLength.emplace_back(length, start);
            return false;
        });
        // Met in order of start: a stable sort by length keeps each length's
        // starts in order.
        std::stable_sort(
            runs.byLength.begin(), runs.byLength.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    }

    // The closing run of a strike-through whose content starts at `j`: the
    // first run of exactly two tildes, or -1.
    qsizetype findStrikeClose(qsizetype j, qsizetype to)
    {
        const qsizetype close = findClosingRun<true>(j, to, u'~', [](qsizetype, qsizetype k) { return k == 2; });
        return close >= 0 ? close : -1;
    }

    struct Emphasis {
        qsizetype run = 0; // the length of the opening run
        qsizetype from = 0; // the content
        qsizetype to = 0;
        qsizetype end = 0; // after the closing run
    };

    std::optional<Emphasis> findEmphasis(qsizetype i, qsizetype from, qsizetype to)
    {
        // Only the first character of a run may open, so a run is measured
        // once, not once for each of its characters.
        if (!(i == from || m_text.isWhiteSpace(i - 1) || isOpeningCharacter(m_text, i - 1)))
            return std::nullopt;
        const char16_t d = m_text.is(i, u'*') ? u'*' : u'_';
        const qsizetype r = runLength(i, to, d);
        const qsizetype m = std::min<qsizetype>(r, 3);
        if (i + m >= to || m_text.isWhiteSpace(i + m))
            return std::nullopt;
        const qsizetype s = i + m;
        // A run of exactly `m` closes unless white space comes before it or
        // it would leave the content empty, or, for underscores, a letter, a
        // number or an underscore follows it.
        const qsizetype close = findClosingRun<true>(s, to, d, [&](qsizetype j, qsizetype k) {
            return k == m && !m_text.isWhiteSpace(j - 1) && j != s
                && !(d == u'_' && j + m < to
                    && (m_text.isLetter(j + m) || m_text.isNumeric(j + m) || m_text.is(j + m, u'_')));
        });
        if (close < 0)
            return std::nullopt;
        return Emphasis { r, s, close, close + m };
    }

    struct Link {
        qsizetype textFrom = 0;
        qsizetype textTo = 0;
        qsizetype targetFrom = 0;
        qsizetype targetTo = 0;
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
        link.targetFrom = targetFrom;
        link.targetTo = j;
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
        const auto stops = [](char16_t c) {
            switch (c) {
            case u'<':
            case u'>':
            case u'(':
            case u')':
            case u'[':
            case u']':
            case u'"':
            case u'\'':
            case u'`':
                return true;
            default:
                return false;
            }
        };
        while (end < to && !m_text.isWhiteSpace(end) && !stops(m_text.unit(end)))
            ++end;
        const auto trails
            = [](char16_t c) { return c == u'.' || c == u',' || c == u';' || c == u':' || c == u'!' || c == u'?'; };
        while (end > p && trails(m_text.unit(end - 1)))
            --end;
        return end;
    }

    MarkdownTreeBuilder& m_builder;
    const GraphemeView& m_text;
    qint64 m_budget = 0;
    // The backtick runs recorded after a failed search, one record per range
    // end; made at the first, as most texts have none.
    std::unique_ptr<std::unordered_map<qsizetype, CodeRuns>> m_codeRuns;
    char16_t m_runCharacter = 0;
    qsizetype m_runLimit = -1;
    qsizetype m_runFrom = 0;
    qsizetype m_runEnd = 0;
};

bool isSchemeCharacter(const GraphemeView& text, qsizetype i)
{
    return text.isLetter(i) || text.isNumeric(i) || text.is(i, u'+') || text.is(i, u'.') || text.is(i, u'-');
}

} // namespace

void MarkdownInlineParser::parse(MarkdownTreeBuilder& builder, const GraphemeView& text)
{
    if (text.isEmpty())
        return;
    InlineParser(builder, text).parse();
}

MarkdownInlineList MarkdownDocument::parseInlines(const QString& text)
{
    MarkdownTreeBuilder builder(text);
    MarkdownInlineParser::parse(builder, GraphemeView(builder.source()));
    const auto [first, count] = builder.finishInlines(0);
    const MarkdownTreePointer tree = builder.take({ 0, 0 });
    return MarkdownInlineList(tree, first, count);
}

bool MarkdownInlineParser::isFileReference(QStringView text)
{
    // Everything before the first colon is a name with a full stop in it and
    // without a slash, question mark or number sign; most targets fail here,
    // before the expression is run.
    bool fullStop = false;
    qsizetype at = 0;
    for (; at < text.size() && text[at] != u':'; ++at) {
        const char16_t c = text[at].unicode();
        if (c == u'/' || c == u'?' || c == u'#')
            return false;
        fullStop = fullStop || c == u'.';
    }
    if (at == text.size() || !fullStop)
        return false;
    static const QRegularExpression pattern(QStringLiteral("^[^\\s:/?#]*\\.[^\\s:/?#]+:\\d+(?:[:-]\\d+)*$"),
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern.match(text).hasMatch();
}

bool MarkdownDocument::isFileReference(const QString& text)
{
    return MarkdownInlineParser::isFileReference(text);
}

std::optional<QString> MarkdownDocument::sanitizedHref(const QString& target)
{
    const auto href = MarkdownInlineParser::sanitizedTarget(target);
    if (!href)
        return std::nullopt;
    return href->size() == target.size() ? target : href->toString();
}

std::optional<QStringView> MarkdownInlineParser::sanitizedTarget(QStringView target)
{
    const QStringView trimmed = target.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // The schemes are ASCII: when the first characters are too, they are
    // lower-cased here, one by one, and compared without lower-casing the
    // whole target.
    constexpr qsizetype longestScheme = 7;
    const QStringView start = trimmed.left(longestScheme);
    const bool asciiStart = std::all_of(start.begin(), start.end(), [](QChar c) { return c.unicode() < 0x80; });
    char lowerStart[longestScheme] {};
    for (qsizetype i = 0; asciiStart && i < start.size(); ++i) {
        const char c = char(start[i].unicode());
        lowerStart[i] = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    }
    const std::string_view asciiLower(lowerStart, size_t(start.size()));
    const QString lower = asciiStart ? QString() : trimmed.toString().toLower();
    for (const char* scheme : { "http:", "https:", "mailto:", "tel:" }) {
        const bool matches = asciiStart ? asciiLower.starts_with(scheme) : lower.startsWith(QLatin1String(scheme));
        if (matches)
            return trimmed;
    }
    if (isFileReference(trimmed))
        return trimmed;
    const qsizetype colon = trimmed.indexOf(u':');
    if (colon > 0) {
        const QStringView before = trimmed.left(colon);
        bool scheme = false;
        if (std::all_of(before.begin(), before.end(), [](QChar c) { return c.unicode() < 0x80; })) {
            // ASCII: every code unit is a character of its own, a line end
            // pair included, which is no scheme character either.
            const auto letter = [](char16_t c) { return (c | 0x20) >= u'a' && (c | 0x20) <= u'z'; };
            scheme = letter(before.front().unicode());
            for (qsizetype i = 0; scheme && i < before.size(); ++i) {
                const char16_t c = before[i].unicode();
                scheme = letter(c) || (c >= u'0' && c <= u'9') || c == u'+' || c == u'.' || c == u'-';
            }
        } else {
            const GraphemeView head(before);
            scheme = head.size() > 0 && head.isLetter(0);
            for (qsizetype i = 0; scheme && i < head.size(); ++i)
                scheme = isSchemeCharacter(head, i);
        }
        if (scheme)
            return std::nullopt;
    }
    return trimmed;
}

} // namespace zelmor
