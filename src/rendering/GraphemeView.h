#pragma once

#include <QString>
#include <QStringView>

#include <algorithm>
#include <vector>

namespace zelmor {

// A view of text as a sequence of user-perceived characters (extended grapheme
// clusters), without a copy of the text. It works like GraphemeString: positions
// and counts are in such characters, and a character equals a marker only when
// the whole cluster is that one code unit. Cluster offsets are only computed
// when the text holds a code unit that may join a cluster; most text has none,
// and then a character is a code unit. The viewed text must outlive the view.
class GraphemeView {
public:
    enum class Plain { yes };

    GraphemeView() = default;
    explicit GraphemeView(QStringView text);
    // For text the caller knows to hold no cluster of more than one code unit.
    GraphemeView(QStringView text, Plain)
        : m_text(text)
        , m_count(text.size())
    { }

    // Whether every code unit of the text is a character of its own.
    static bool isPlain(QStringView text);

    qsizetype size() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }
    QStringView view() const { return m_text; }
    bool hasClusters() const { return !m_offsets.empty(); }
    // The same characters over another copy of the same text (equal length
    // and content), so that an owner of the text can move it.
    GraphemeView over(QStringView sameText) const
    {
        GraphemeView copy = *this;
        copy.m_text = sameText;
        return copy;
    }

    // Offset in UTF-16 code units of character i; offset(size()) is the length.
    Q_ALWAYS_INLINE qsizetype offset(qsizetype i) const { return m_offsets.empty() ? i : m_offsets[size_t(i)]; }
    // Whether character i is exactly the one code unit c.
    Q_ALWAYS_INLINE bool is(qsizetype i, char16_t c) const
    {
        if (i < 0 || i >= m_count)
            return false;
        if (m_offsets.empty())
            return m_text[i].unicode() == c;
        return m_offsets[size_t(i) + 1] - m_offsets[size_t(i)] == 1 && m_text[m_offsets[size_t(i)]].unicode() == c;
    }
    // The one code unit of character i, or 0 when it has more (or i is outside).
    Q_ALWAYS_INLINE char16_t unit(qsizetype i) const
    {
        if (i < 0 || i >= m_count)
            return 0;
        if (m_offsets.empty())
            return m_text[i].unicode();
        const qsizetype at = m_offsets[size_t(i)];
        return m_offsets[size_t(i) + 1] - at == 1 ? m_text[at].unicode() : 0;
    }
    Q_ALWAYS_INLINE QStringView midView(qsizetype from, qsizetype to) const
    {
        const qsizetype begin = offset(from);
        const qsizetype end = offset(to);
        if (begin >= 0 && begin <= end && end <= m_text.size())
            return QStringView(m_text.data() + begin, end - begin);
        return m_text.mid(begin, end - begin);
    }
    QString mid(qsizetype from, qsizetype to) const { return midView(from, to).toString(); }
    // The character index whose cluster starts at code-unit offset, or -1.
    qsizetype indexOfOffset(qsizetype codeUnit) const;
    // The characters from..to (exclusive) as a view of their own; no new
    // cluster breaks are computed, the part keeps those of the whole.
    Q_ALWAYS_INLINE GraphemeView part(qsizetype from, qsizetype to) const
    {
        if (!m_offsets.empty())
            return partWithClusters(from, to);
        from = std::clamp<qsizetype>(from, 0, m_count);
        to = std::clamp<qsizetype>(to, from, m_count);
        return GraphemeView(QStringView(m_text.data() + from, to - from), Plain::yes);
    }

    Q_ALWAYS_INLINE bool isSpaceOrTab(qsizetype i) const
    {
        const char16_t c = unit(i);
        return c == u' ' || c == u'\t';
    }
    // U+0009 or a Unicode space separator.
    Q_ALWAYS_INLINE bool isHorizontalSpace(qsizetype i) const
    {
        const char16_t unit = this->unit(i);
        if (unit != 0 && unit < 0x80)
            return unit == u' ' || unit == u'\t';
        return isHorizontalSpaceBeyondAscii(i);
    }
    // Unicode white space, line ends included.
    Q_ALWAYS_INLINE bool isWhiteSpace(qsizetype i) const
    {
        const char16_t unit = this->unit(i);
        if (unit != 0 && unit < 0x80)
            return unit == u' ' || (unit >= u'\t' && unit <= u'\r');
        return isWhiteSpaceBeyondAscii(i);
    }
    Q_ALWAYS_INLINE bool isNumeric(qsizetype i) const
    {
        const char16_t unit = this->unit(i);
        if (unit != 0 && unit < 0x80)
            return unit >= u'0' && unit <= u'9';
        return isNumericBeyondAscii(i);
    }
    bool isLetter(qsizetype i) const;

private:
    char32_t singleCodePoint(qsizetype i) const; // 0 when the cluster has more than one code point
    GraphemeView partWithClusters(qsizetype from, qsizetype to) const;
    // The tests above for a character that is not one ASCII code unit.
    bool isHorizontalSpaceBeyondAscii(qsizetype i) const;
    bool isWhiteSpaceBeyondAscii(qsizetype i) const;
    bool isNumericBeyondAscii(qsizetype i) const;

    QStringView m_text;
    qsizetype m_count = 0;
    std::vector<qsizetype> m_offsets; // empty when every code unit is its own character
};

} // namespace zelmor
