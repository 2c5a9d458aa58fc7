/*
 * Finds the clusters of a text and classifies single characters by their Unicode properties. The
 * constructor first scans for code units that may join a cluster and, when there are none, stores
 * no offsets, so positions are plain code-unit indexes from then on. Otherwise it keeps the offset
 * of each cluster plus the end of the text, and lookups and parts work from that table. The tests
 * for spaces and numbers are the slow halves of inline ones that settle plain ASCII first.
 */
#include "rendering/GraphemeView.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace zelmor {

namespace {

// Below U+0300 every code unit is a cluster of its own, except CR LF.
bool suspectIn(const char16_t* data, qsizetype length)
{
    unsigned suspect = 0;
    // Both tests are OR-ed in without a branch. True means only that a closer look is needed,
    // since a lone carriage return counts too.
    for (qsizetype i = 0; i < length; ++i)
        suspect |= unsigned(data[i] >= 0x300) | unsigned(data[i] == u'\r');
    return suspect != 0;
}

} // namespace

bool GraphemeView::isPlain(QStringView text)
{
    const char16_t* data = text.utf16();
    const qsizetype length = text.size();
    // Blocks of code units are tested without branches first; most text has
    // nothing in them that needs a closer look.
    constexpr qsizetype block = 32;
    for (qsizetype at = 0; at < length; at += block) {
        const qsizetype end = std::min(length, at + block);
        if (!suspectIn(data + at, end - at))
            continue;
        // The look ahead for CR LF is bounded by the whole length, not by the block, so a pair
        // split between units 31 and 32 is still found.
        for (qsizetype i = at; i < end; ++i) {
            if (data[i] >= 0x300)
                return false;
            if (data[i] == u'\r' && i + 1 < length && data[i + 1] == u'\n')
                return false;
        }
    }
    return true;
}

GraphemeView::GraphemeView(QStringView text)
    : m_text(text)
    , m_count(text.size())
{
    if (isPlain(text))
        return;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    m_offsets.push_back(0);
    qsizetype position = 0;
    while (position < text.size()) {
        const qsizetype next = finder.toNextBoundary();
        // The finder gives -1 past the last boundary; stopping on a step that does not advance
        // keeps the loop finite.
        if (next <= position)
            break;
        m_offsets.push_back(next);
        position = next;
    }
    // The table must end with the text's length, because a cluster's size is the next offset less
    // its own. "e", U+0301, "x" gives 0, 2, 3 and a count of 2.
    if (m_offsets.back() != text.size())
        m_offsets.push_back(text.size());
    m_count = qsizetype(m_offsets.size()) - 1;
}

// Needs a filled offset table, which part() checks first. Offsets are rebased to the part: of 0,
// 2, 3, 5 the characters 1 to 3 become 0, 1, 3.
GraphemeView GraphemeView::partWithClusters(qsizetype from, qsizetype to) const
{
    from = std::clamp<qsizetype>(from, 0, m_count);
    to = std::clamp<qsizetype>(to, from, m_count);
    GraphemeView result;
    const qsizetype base = m_offsets[size_t(from)];
    result.m_text = m_text.mid(base, m_offsets[size_t(to)] - base);
    result.m_count = to - from;
    // A part without clusters of several code units needs no offsets.
    bool plain = true;
    for (qsizetype i = from; i < to && plain; ++i)
        plain = m_offsets[size_t(i) + 1] - m_offsets[size_t(i)] == 1;
    if (!plain) {
        result.m_offsets.reserve(size_t(to - from + 1));
        for (qsizetype i = from; i <= to; ++i)
            result.m_offsets.push_back(m_offsets[size_t(i)] - base);
    }
    return result;
}

// The end of the text counts as a start and gives size(); an offset inside a cluster gives -1.
// With 0, 2, 3, offset 2 gives 1 and offset 1 gives -1.
qsizetype GraphemeView::indexOfOffset(qsizetype codeUnit) const
{
    if (m_offsets.empty())
        return (codeUnit >= 0 && codeUnit <= m_count) ? codeUnit : -1;
    const auto it = std::lower_bound(m_offsets.begin(), m_offsets.end(), codeUnit);
    if (it == m_offsets.end() || *it != codeUnit)
        return -1;
    return qsizetype(it - m_offsets.begin());
}

char32_t GraphemeView::singleCodePoint(qsizetype i) const
{
    if (i < 0 || i >= m_count)
        return 0;
    const qsizetype from = offset(i);
    const qsizetype length = offset(i + 1) - from;
    const QChar first = m_text[from];
    if (length == 1)
        return first.unicode();
    if (length == 2 && first.isHighSurrogate() && m_text[from + 1].isLowSurrogate())
        return QChar::surrogateToUcs4(first, m_text[from + 1]);
    return 0;
}

bool GraphemeView::isHorizontalSpaceBeyondAscii(qsizetype i) const
{
    const char32_t c = singleCodePoint(i);
    return c == U'\t' || (c != 0 && QChar::category(c) == QChar::Separator_Space);
}

bool GraphemeView::isWhiteSpaceBeyondAscii(qsizetype i) const
{
    if (i < 0 || i >= m_count)
        return false;
    // CR LF is one character and white space.
    if (offset(i + 1) - offset(i) == 2 && m_text[offset(i)] == u'\r' && m_text[offset(i) + 1] == u'\n')
        return true;
    const char32_t c = singleCodePoint(i);
    return c != 0 && (QChar::isSpace(c) || c == 0x85);
}

bool GraphemeView::isNumericBeyondAscii(qsizetype i) const
{
    const char32_t c = singleCodePoint(i);
    return c != 0 && QChar::isNumber(c);
}

bool GraphemeView::isLetter(qsizetype i) const
{
    if (i < 0 || i >= m_count)
        return false;
    // A letter with combining marks is still a letter.
    const qsizetype from = offset(i);
    const QChar first = m_text[from];
    char32_t c = first.unicode();
    // Setting bit 0x20 folds ASCII capitals onto small letters: 0x41 becomes 0x61, so one range
    // test serves both.
    if (c < 0x80)
        return (c | 0x20) >= u'a' && (c | 0x20) <= u'z';
    if (first.isHighSurrogate() && from + 1 < m_text.size())
        c = QChar::surrogateToUcs4(first, m_text[from + 1]);
    return QChar::isLetter(c);
}

} // namespace zelmor
