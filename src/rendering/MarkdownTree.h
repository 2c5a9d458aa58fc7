#pragma once

#include <QString>
#include <QStringView>

#include <memory>
#include <type_traits>
#include <vector>

namespace zelmor {

// The storage of a parsed Markdown document: every block and every inline run
// of the document in two flat arrays, the children of a node a range of
// neighbouring entries, and text as spans of the parsed text. Built once by
// the parser, never changed afterwards, and shared by the handles that read it
// (MarkdownBlock, MarkdownInline and their lists).
class MarkdownTree {
public:
    // A stretch of text: code units of the parsed text, or, with `extraBit`
    // set in `offset`, of the text that the parser had to build (escapes,
    // joined lines).
    //
    // Spans and nodes are plain data without initialisers of their own, so
    // that the builder moves them in bulk: make them with `{}` or a braced
    // list, which zeroes every member not given.
    struct Span {
        static constexpr quint32 extraBit = 1u << 31;
        quint32 offset;
        quint32 length;
    };

    enum class BlockKind : quint8 {
        // The kinds of MarkdownBlock::Kind, in its order.
        paragraph,
        heading,
        code,
        quote,
        list,
        table,
        rule,
        // Parts of lists and tables.
        item, // the blocks of one list item
        row, // the cells of one table row (the first row of a table is its header)
        cell, // the inlines of one table cell
    };
    enum class InlineKind : quint8 { text, code, strong, emphasis, strike, link, lineBreak };

    struct Block {
        BlockKind kind;
        bool flag; // list: ordered; code: has a language
        // The children: inlines of a paragraph, heading or cell; blocks of a
        // quote or item; items of a list; rows of a table; cells of a row.
        quint32 first;
        quint32 count;
        Span language; // code
        Span value; // code
        // Heading: level; list: start (at most nine digits); cell of a header
        // row: its column's alignment.
        qint32 number;
    };

    struct Inline {
        InlineKind kind;
        Span text; // text and code: the text; link: the target
        quint32 first; // strong, emphasis, strike, link: the children
        quint32 count;
    };
    static_assert(std::is_trivial_v<Span> && std::is_trivial_v<Block> && std::is_trivial_v<Inline>);

    QStringView view(Span span) const
    {
        const QString& store = (span.offset & Span::extraBit) ? extra : source;
        return QStringView(store).mid(qsizetype(span.offset & ~Span::extraBit), qsizetype(span.length));
    }

    QString source; // the parsed text, line ends normalised
    QString extra; // text built while parsing
    std::vector<Block> blocks;
    std::vector<Inline> inlines;
    quint32 rootFirst = 0; // the top-level blocks
    quint32 rootCount = 0;
};

using MarkdownTreePointer = std::shared_ptr<const MarkdownTree>;

} // namespace zelmor
