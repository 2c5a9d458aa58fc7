#pragma once

// The Markdown parser as it was before its document model became flat arrays:
// value records holding lists and strings. Kept as the reference that the
// differential test compares the app's parser with; it is never built into
// the app.

#include "rendering/GraphemeView.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace zelmor::reference {

enum class MarkdownTableAlignment { left, center, right };

inline size_t qHash(MarkdownTableAlignment alignment, size_t seed = 0)
{
    return ::qHash(int(alignment), seed);
}

// One run of inline content.
struct MarkdownInline {
    enum class Kind { text, code, strong, emphasis, strike, link, lineBreak };

    Kind kind = Kind::text;
    QString text; // text and code
    QString href; // link
    QList<MarkdownInline> children; // strong, emphasis, strike, link

    static MarkdownInline makeText(QString value) { return { Kind::text, std::move(value), {}, {} }; }
    static MarkdownInline makeCode(QString value) { return { Kind::code, std::move(value), {}, {} }; }
    static MarkdownInline makeStrong(QList<MarkdownInline> children)
    {
        return { Kind::strong, {}, {}, std::move(children) };
    }
    static MarkdownInline makeEmphasis(QList<MarkdownInline> children)
    {
        return { Kind::emphasis, {}, {}, std::move(children) };
    }
    static MarkdownInline makeStrike(QList<MarkdownInline> children)
    {
        return { Kind::strike, {}, {}, std::move(children) };
    }
    static MarkdownInline makeLink(QString href, QList<MarkdownInline> children)
    {
        return { Kind::link, {}, std::move(href), std::move(children) };
    }
    static MarkdownInline makeLineBreak() { return { Kind::lineBreak, {}, {}, {} }; }

    bool operator==(const MarkdownInline&) const;
};

// Defaulted once the type is complete, so that the lists of it compare.
inline bool MarkdownInline::operator==(const MarkdownInline&) const = default;

// One block of a parsed document.
struct MarkdownBlock {
    enum class Kind { paragraph, heading, code, quote, list, table, rule };

    Kind kind = Kind::paragraph;
    QList<MarkdownInline> children; // paragraph, heading
    qint64 level = 0; // heading
    std::optional<QString> language; // code
    QString value; // code
    QList<MarkdownBlock> blocks; // quote
    bool ordered = false; // list
    qint64 start = 1; // list
    QList<QList<MarkdownBlock>> items; // list
    QList<MarkdownTableAlignment> alignments; // table
    QList<QList<MarkdownInline>> header; // table
    QList<QList<QList<MarkdownInline>>> rows; // table

    static MarkdownBlock makeParagraph(QList<MarkdownInline> children);
    static MarkdownBlock makeHeading(qint64 level, QList<MarkdownInline> children);
    static MarkdownBlock makeCode(std::optional<QString> language, QString value);
    static MarkdownBlock makeQuote(QList<MarkdownBlock> blocks);
    static MarkdownBlock makeList(bool ordered, qint64 start, QList<QList<MarkdownBlock>> items);
    static MarkdownBlock makeTable(QList<MarkdownTableAlignment> alignments, QList<QList<MarkdownInline>> header,
        QList<QList<QList<MarkdownInline>>> rows);
    static MarkdownBlock makeRule();

    bool operator==(const MarkdownBlock&) const;
};

inline bool MarkdownBlock::operator==(const MarkdownBlock&) const = default;

// The app's own Markdown grammar: pure operations on text that never fail and
// may run on any thread. Positions and counts are in user-perceived characters.
class MarkdownDocument {
public:
    // Quotes and lists nest at most this deep; deeper lines stay paragraph text.
    static constexpr int maximumNesting = 32;
    // Inline constructs nest at most this deep; deeper markers stay text.
    static constexpr int maximumInlineNesting = 32;

    struct Fence {
        QChar marker;
        qint64 length = 0;
        std::optional<QString> language;
        bool operator==(const Fence&) const = default;
    };

    struct ListItem {
        qint64 indent = 0;
        qint64 markerWidth = 0;
        bool ordered = false;
        qint64 number = 1;
        QString content;
        bool operator==(const ListItem&) const = default;
    };

    struct TableHead {
        QStringList cells;
        QList<MarkdownTableAlignment> alignments;
    };

    // Normalises line ends and parses the lines.
    static QList<MarkdownBlock> parse(const QString& text);
    // Splits normalised text into lines ("\r\n" and "\r" become "\n" first).
    static QStringList splitLines(const QString& text);
    static QList<MarkdownBlock> parseBlocks(const QStringList& lines);

    // Line tests.
    static std::optional<qint64> blockIndent(const QString& line);
    static qint64 leadingWhitespace(const QString& line);
    static std::optional<Fence> parseFence(const QString& line);
    static bool isClosingFence(const QString& line, const Fence& fence);
    static std::optional<std::pair<qint64, QString>> parseHeading(const QString& line);
    static bool isRule(const QString& line);
    static std::optional<QString> parseQuoteLine(const QString& line);
    static std::optional<ListItem> parseListItem(const QString& line);
    static std::optional<TableHead> tableHeader(const QStringList& lines, qsizetype index);
    static QStringList splitTableCells(const QString& line);
    static std::optional<QList<MarkdownTableAlignment>> parseAlignments(const QString& line);
    static bool isBlockStart(const QString& line);
    static bool isBlank(const QString& line);

    // Inline level.
    static QList<MarkdownInline> parseInlines(const QString& text);
    static std::optional<QString> sanitizedHref(const QString& target);
    static bool isFileReference(const QString& text);

    // Streaming split.
    static std::optional<qsizetype> lastBlockStart(const QStringList& lines);
    static std::optional<std::pair<QString, QString>> splitStableBlocks(const QString& text);

    // Trims U+0009 and Unicode space separators from both ends.
    static QString trimHorizontal(const QString& text);
};

// The inline level of the Markdown parser, over a view of the text of one
// paragraph, heading or table cell. The view's text must outlive the call; the
// returned runs own copies of what they hold.
class MarkdownInlineParser {
public:
    static QList<MarkdownInline> parse(GraphemeView text);
};

} // namespace zelmor::reference
