#pragma once

#include "rendering/GraphemeView.h"

#include <QString>
#include <QStringView>

namespace zelmor {

// A string seen as a sequence of user-perceived characters (extended grapheme
// clusters): a GraphemeView that owns its text. Positions and counts are in
// such characters. A character equals a marker only when the whole cluster is
// that one code unit, so "#" followed by a combining mark is not "#".
class GraphemeString {
public:
    GraphemeString() = default;
    explicit GraphemeString(QString text)
        : m_text(std::move(text))
        , m_chars(QStringView(m_text))
    { }
    GraphemeString(const GraphemeString& other)
        : m_text(other.m_text)
        , m_chars(other.m_chars.over(m_text))
    { }
    GraphemeString(GraphemeString&& other) noexcept
        : m_text(std::move(other.m_text))
        , m_chars(other.m_chars.over(m_text))
    { }
    GraphemeString& operator=(const GraphemeString& other)
    {
        if (this != &other) {
            m_text = other.m_text;
            m_chars = other.m_chars.over(m_text);
        }
        return *this;
    }
    GraphemeString& operator=(GraphemeString&& other) noexcept
    {
        if (this != &other) {
            m_text = std::move(other.m_text);
            m_chars = other.m_chars.over(m_text);
        }
        return *this;
    }

    qsizetype size() const { return m_chars.size(); }
    bool isEmpty() const { return m_chars.isEmpty(); }
    const QString& string() const { return m_text; }
    // The characters as a view (valid while this string lives unchanged).
    const GraphemeView& view() const { return m_chars; }
    // Whether some character spans more than one code unit.
    bool hasClusters() const { return m_chars.hasClusters(); }

    // Offset in UTF-16 code units of character i; offset(size()) is the length.
    qsizetype offset(qsizetype i) const { return m_chars.offset(i); }
    QStringView at(qsizetype i) const { return m_chars.midView(i, i + 1); }
    // Whether character i is exactly the one code unit c.
    bool is(qsizetype i, char16_t c) const { return m_chars.is(i, c); }
    // The characters from..to (exclusive) as a string.
    QString mid(qsizetype from, qsizetype to) const { return m_chars.mid(from, to); }
    QStringView midView(qsizetype from, qsizetype to) const { return m_chars.midView(from, to); }
    // The character index whose cluster starts at code-unit offset, or -1.
    qsizetype indexOfOffset(qsizetype codeUnit) const { return m_chars.indexOfOffset(codeUnit); }

    // Classes of a whole character (a cluster of one code point only, except
    // where noted).
    bool isSpaceOrTab(qsizetype i) const { return m_chars.isSpaceOrTab(i); }
    // U+0009 or a Unicode space separator.
    bool isHorizontalSpace(qsizetype i) const { return m_chars.isHorizontalSpace(i); }
    // Unicode white space, line ends included.
    bool isWhiteSpace(qsizetype i) const { return m_chars.isWhiteSpace(i); }
    bool isNumeric(qsizetype i) const { return m_chars.isNumeric(i); }
    bool isLetter(qsizetype i) const { return m_chars.isLetter(i); }

private:
    QString m_text;
    GraphemeView m_chars; // over m_text
};

// The UTF-8 length of a string, without converting it.
qint64 utf8Length(QStringView text);

// The number of user-perceived characters in a string.
qsizetype graphemeCount(const QString& text);

} // namespace zelmor
