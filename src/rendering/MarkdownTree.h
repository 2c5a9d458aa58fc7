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
    struct Span {
        static constexpr quint32 extraBit = 1u << 31;
        quint32 offset = 0;
        quint32 length = 0;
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

    // Nodes hold plain values only: the builder moves finished levels of
    // them as bytes, and copies a pushed node member by member (see
    // MarkdownTreeBuilder).
    struct Block {
        BlockKind kind = BlockKind::paragraph;
        bool flag = false; // list: ordered; code: has a language
        // The children: inlines of a paragraph, heading or cell; blocks of a
        // quote or item; items of a list; rows of a table; cells of a row.
        quint32 first = 0;
        quint32 count = 0;
        Span language; // code
        Span value; // code
        // Heading: level; list: start (at most nine digits); cell of a header
        // row: its column's alignment.
        qint32 number = 0;
    };

    struct Inline {
        InlineKind kind = InlineKind::text;
        Span text; // text and code: the text; link: the target
        quint32 first = 0; // strong, emphasis, strike, link: the children
        quint32 count = 0;
    };
    static_assert(std::is_trivially_copyable_v<Block> && std::is_trivially_copyable_v<Inline>);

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

// A const node made without an initialiser compiles only when every member
// has an initialiser of its own; these are the values such a node holds.
static_assert([] {
    const MarkdownTree::Block block;
    const MarkdownTree::Inline run;
    return block.kind == MarkdownTree::BlockKind::paragraph && !block.flag && block.first == 0 && block.count == 0
        && block.language.offset == 0 && block.language.length == 0 && block.value.offset == 0
        && block.value.length == 0 && block.number == 0 && run.kind == MarkdownTree::InlineKind::text
        && run.text.offset == 0 && run.text.length == 0 && run.first == 0 && run.count == 0;
}());

using MarkdownTreePointer = std::shared_ptr<const MarkdownTree>;

} // namespace zelmor
