/*
 * Turns parsed inlines and blocks into a string that a test can compare with an expected one. The
 * list functions call the single-item functions for each element, and those call the list
 * functions again for nested content, so the text follows the shape of the tree. Neighbouring
 * inlines are joined with a space and neighbouring blocks with " ; ", while list items and table
 * rows use tighter separators of their own.
 */
#pragma once

// A compact, readable form of parsed Markdown for test tables:
// "text" · code("x") · strong(…) · em(…) · del(…) · link(href|…) · br
// p(…) · h2(…) · code[lang](value) · quote{…} · ol3{…|…} · ul{…|…} · table[l,c]{…} · hr

#include "rendering/MarkdownDocument.h"

#include <QStringList>

namespace zelmor::test {

// Declared ahead because dumpInline and dumpInlines call each other: strong, em, del and link hold
// a list of runs of their own.
inline QString dumpInlines(const MarkdownInlineList& inlines);

inline QString dumpInline(const MarkdownInline& run)
{
    switch (run.kind()) {
    case MarkdownInline::Kind::text:
        return u'"' + run.text() + u'"';
    case MarkdownInline::Kind::code:
        return QStringLiteral("code(\"") + run.text() + QStringLiteral("\")");
    case MarkdownInline::Kind::strong:
        return QStringLiteral("strong(") + dumpInlines(run.children()) + u')';
    case MarkdownInline::Kind::emphasis:
        return QStringLiteral("em(") + dumpInlines(run.children()) + u')';
    case MarkdownInline::Kind::strike:
        return QStringLiteral("del(") + dumpInlines(run.children()) + u')';
    case MarkdownInline::Kind::link:
        return QStringLiteral("link(") + run.href() + u'|' + dumpInlines(run.children()) + u')';
    case MarkdownInline::Kind::lineBreak:
        return QStringLiteral("br");
    }
    // Not reached for the kinds above. The switch has no default, so a compiler that checks enum
    // switches can report a kind added without a case.
    return {};
}

inline QString dumpInlines(const MarkdownInlineList& inlines)
{
    QStringList parts;
    for (const MarkdownInline& run : inlines)
        parts.append(dumpInline(run));
    return parts.join(u' ');
}

inline QString dumpBlocks(const MarkdownBlockList& blocks);

inline QString dumpBlock(const MarkdownBlock& block)
{
    switch (block.kind()) {
    case MarkdownBlock::Kind::paragraph:
        return QStringLiteral("p(") + dumpInlines(block.children()) + u')';
    case MarkdownBlock::Kind::heading:
        return QStringLiteral("h%1(").arg(block.level()) + dumpInlines(block.children()) + u')';
    case MarkdownBlock::Kind::code:
        // A block without a language shows a dash, code[-](x), which keeps it apart from one whose
        // language is an empty string, code[](x).
        return QStringLiteral("code[") + block.language().value_or(QStringLiteral("-")) + QStringLiteral("](")
            + block.value() + u')';
    case MarkdownBlock::Kind::quote:
        return QStringLiteral("quote{") + dumpBlocks(block.blocks()) + u'}';
    case MarkdownBlock::Kind::list: {
        QStringList items;
        for (const auto& item : block.items())
            items.append(dumpBlocks(item));
        // Only an ordered list shows its start number; the start of an unordered one does not
        // appear.
        const QString head = block.ordered() ? QStringLiteral("ol%1").arg(block.start()) : QStringLiteral("ul");
        return head + u'{' + items.join(u'|') + u'}';
    }
    case MarkdownBlock::Kind::table: {
        QStringList alignments;
        for (MarkdownTableAlignment alignment : block.alignments())
            alignments.append(alignment == MarkdownTableAlignment::left ? QStringLiteral("l")
                    : alignment == MarkdownTableAlignment::center       ? QStringLiteral("c")
                                                                        : QStringLiteral("r"));
        // Each cell gets its own parentheses so that an empty one stays visible: "a" beside an
        // empty cell gives ("a")|().
        const auto row = [](const MarkdownTableRow& cells) {
            QStringList parts;
            for (const auto& cell : cells)
                parts.append(u'(' + dumpInlines(cell) + u')');
            return parts.join(u'|');
        };
        // The header is simply the first row: table[l,r]{("a")|("b");("1")|("2")}.
        QStringList rows { row(block.header()) };
        for (const auto& body : block.rows())
            rows.append(row(body));
        return QStringLiteral("table[") + alignments.join(u',') + QStringLiteral("]{") + rows.join(u';') + u'}';
    }
    case MarkdownBlock::Kind::rule:
        return QStringLiteral("hr");
    }
    return {};
}

inline QString dumpBlocks(const MarkdownBlockList& blocks)
{
    QStringList parts;
    for (const MarkdownBlock& block : blocks)
        parts.append(dumpBlock(block));
    return parts.join(QStringLiteral(" ; "));
}

} // namespace zelmor::test
