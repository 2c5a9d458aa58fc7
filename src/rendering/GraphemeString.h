#pragma once

#include <QString>
#include <QStringView>

#include <vector>

namespace zelmor {

// A string seen as a sequence of user-perceived characters (extended grapheme
// clusters). Positions and counts are in such characters. A character equals a
// marker only when the whole cluster is that one code unit, so "#" followed by
// a combining mark is not "#".
class GraphemeString {
public:
    GraphemeString() = default;
    explicit GraphemeString(QString text);

    qsizetype size() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }
    const QString& string() const { return m_text; }
    // Whether some character spans more than one code unit.
    bool hasClusters() const { return !m_offsets.empty(); }

    // Offset in UTF-16 code units of character i; offset(size()) is the length.
    qsizetype offset(qsizetype i) const { return m_offsets.empty() ? i : m_offsets[size_t(i)]; }
    QStringView at(qsizetype i) const { return QStringView(m_text).mid(offset(i), offset(i + 1) - offset(i)); }
    // Whether character i is exactly the one code unit c.
    bool is(qsizetype i, char16_t c) const
    {
        if (i < 0 || i >= m_count)
            return false;
        if (m_offsets.empty())
            return m_text.at(i).unicode() == c;
        return m_offsets[size_t(i) + 1] - m_offsets[size_t(i)] == 1 && m_text.at(m_offsets[size_t(i)]).unicode() == c;
    }
    // The characters from..to (exclusive) as a string.
    QString mid(qsizetype from, qsizetype to) const { return m_text.mid(offset(from), offset(to) - offset(from)); }
    QStringView midView(qsizetype from, qsizetype to) const
    {
        return QStringView(m_text).mid(offset(from), offset(to) - offset(from));
    }
    // The character index whose cluster starts at code-unit offset, or -1.
    qsizetype indexOfOffset(qsizetype codeUnit) const;

    // Classes of a whole character (a cluster of one code point only, except
    // where noted).
    bool isSpaceOrTab(qsizetype i) const { return is(i, u' ') || is(i, u'\t'); }
    // U+0009 or a Unicode space separator.
    bool isHorizontalSpace(qsizetype i) const;
    // Unicode white space, line ends included.
    bool isWhiteSpace(qsizetype i) const;
    bool isNumeric(qsizetype i) const;
    bool isLetter(qsizetype i) const;

private:
    char32_t singleCodePoint(qsizetype i) const; // 0 when the cluster has more than one code point

    QString m_text;
    qsizetype m_count = 0;
    std::vector<qsizetype> m_offsets; // empty when every code unit is its own character
};

// The UTF-8 length of a string, without converting it.
qint64 utf8Length(QStringView text);

// The number of user-perceived characters in a string.
qsizetype graphemeCount(const QString& text);

} // namespace zelmor
