#include "rendering/GraphemeString.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace zelmor {

namespace {

// Below U+0300 every code unit is a cluster of its own, except CR LF.
// Whether some code unit is at or above U+0300 or is a CR.
bool suspectIn(const char16_t* data, qsizetype length)
{
    unsigned suspect = 0;
    for (qsizetype i = 0; i < length; ++i)
        suspect |= unsigned(data[i] >= 0x300) | unsigned(data[i] == u'\r');
    return suspect != 0;
}

bool needsBoundaryFinder(const QString& text)
{
    const char16_t* data = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype length = text.size();
    // Blocks of code units are tested without branches first; most text has
    // nothing in them that needs a closer look.
    constexpr qsizetype block = 32;
    for (qsizetype at = 0; at < length; at += block) {
        const qsizetype end = std::min(length, at + block);
        if (!suspectIn(data + at, end - at))
            continue;
        for (qsizetype i = at; i < end; ++i) {
            if (data[i] >= 0x300)
                return true;
            if (data[i] == u'\r' && i + 1 < length && data[i + 1] == u'\n')
                return true;
        }
    }
    return false;
}

} // namespace

GraphemeString::GraphemeString(QString text)
    : m_text(std::move(text))
{
    if (!needsBoundaryFinder(m_text)) {
        m_count = m_text.size();
        return;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, m_text);
    m_offsets.push_back(0);
    qsizetype position = 0;
    while (position < m_text.size()) {
        const qsizetype next = finder.toNextBoundary();
        if (next <= position)
            break;
        m_offsets.push_back(next);
        position = next;
    }
    if (m_offsets.back() != m_text.size())
        m_offsets.push_back(m_text.size());
    m_count = qsizetype(m_offsets.size()) - 1;
}

qsizetype GraphemeString::indexOfOffset(qsizetype codeUnit) const
{
    if (m_offsets.empty())
        return (codeUnit >= 0 && codeUnit <= m_count) ? codeUnit : -1;
    const auto it = std::lower_bound(m_offsets.begin(), m_offsets.end(), codeUnit);
    if (it == m_offsets.end() || *it != codeUnit)
        return -1;
    return qsizetype(it - m_offsets.begin());
}

char32_t GraphemeString::singleCodePoint(qsizetype i) const
{
    if (i < 0 || i >= m_count)
        return 0;
    const qsizetype from = offset(i);
    const qsizetype length = offset(i + 1) - from;
    const QChar first = m_text.at(from);
    if (length == 1)
        return first.unicode();
    if (length == 2 && first.isHighSurrogate() && m_text.at(from + 1).isLowSurrogate())
        return QChar::surrogateToUcs4(first, m_text.at(from + 1));
    return 0;
}

bool GraphemeString::isHorizontalSpace(qsizetype i) const
{
    if (m_offsets.empty() && i >= 0 && i < m_count) {
        // The common case: a character of one code unit, most often ASCII.
        const char16_t unit = m_text.at(i).unicode();
        if (unit < 0x80)
            return unit == u' ' || unit == u'\t';
    }
    const char32_t c = singleCodePoint(i);
    return c == U'\t' || (c != 0 && QChar::category(c) == QChar::Separator_Space);
}

bool GraphemeString::isWhiteSpace(qsizetype i) const
{
    if (i < 0 || i >= m_count)
        return false;
    // CR LF is one character and white space.
    if (offset(i + 1) - offset(i) == 2 && m_text.at(offset(i)) == u'\r' && m_text.at(offset(i) + 1) == u'\n')
        return true;
    const char32_t c = singleCodePoint(i);
    return c != 0 && (QChar::isSpace(c) || c == 0x85);
}

bool GraphemeString::isNumeric(qsizetype i) const
{
    const char32_t c = singleCodePoint(i);
    return c != 0 && QChar::isNumber(c);
}

bool GraphemeString::isLetter(qsizetype i) const
{
    if (i < 0 || i >= m_count)
        return false;
    // A letter with combining marks is still a letter.
    const qsizetype from = offset(i);
    const QChar first = m_text.at(from);
    char32_t c = first.unicode();
    if (first.isHighSurrogate() && from + 1 < m_text.size())
        c = QChar::surrogateToUcs4(first, m_text.at(from + 1));
    return QChar::isLetter(c);
}

qint64 utf8Length(QStringView text)
{
    qint64 total = 0;
    const qsizetype length = text.size();
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80)
            total += 1;
        else if (c < 0x800)
            total += 2;
        else if (QChar::isHighSurrogate(c) && i + 1 < length && QChar::isLowSurrogate(text[i + 1].unicode())) {
            total += 4;
            ++i;
        } else
            total += 3;
    }
    return total;
}

qsizetype graphemeCount(const QString& text)
{
    return GraphemeString(text).size();
}

} // namespace zelmor
