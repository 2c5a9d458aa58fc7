/*
 * Reads a parsed document back out of the flat arrays of a MarkdownTree through light handles. A
 * handle looks up its node, checks the kind, and passes the node's range of children on as a new
 * handle or list, or its text as a view into the tree. Asked for something its kind does not have,
 * it answers with an empty or neutral value. Handles share the tree and never change it; a block
 * list can also gather segments from several trees. Comparison goes by content, so separately
 * parsed documents can be equal.
 */
#include "rendering/MarkdownTree.h"

#include "rendering/MarkdownDocument.h"

namespace zelmor {

// The view points into the tree's own strings, so it must not outlive the tree. A link stores its
// target in the same member, but that is left to href and gives an empty view here.
QStringView MarkdownInline::textView() const
{
    const MarkdownTree::Inline& run = node();
    if (run.kind != MarkdownTree::InlineKind::text && run.kind != MarkdownTree::InlineKind::code)
        return {};
    return m_tree->view(run.text);
}

QString MarkdownInline::href() const
{
    const MarkdownTree::Inline& run = node();
    return run.kind == MarkdownTree::InlineKind::link ? m_tree->view(run.text).toString() : QString();
}

MarkdownInlineList MarkdownInline::children() const
{
    const MarkdownTree::Inline& run = node();
    switch (run.kind) {
    case MarkdownTree::InlineKind::strong:
    case MarkdownTree::InlineKind::emphasis:
    case MarkdownTree::InlineKind::strike:
    case MarkdownTree::InlineKind::link:
        return MarkdownInlineList(m_tree, run.first, run.count);
    default:
        return {};
    }
}

bool MarkdownInline::operator==(const MarkdownInline& other) const
{
    // Without a tree there is no node to look up, so this comes before kind(): two such handles
    // are equal, and one never equals a handle with a tree.
    if (!m_tree || !other.m_tree)
        return m_tree == other.m_tree;
    if (kind() != other.kind())
        return false;
    switch (kind()) {
    case Kind::text:
    case Kind::code:
        return textView() == other.textView();
    case Kind::link:
        return m_tree->view(node().text) == other.m_tree->view(other.node().text) && children() == other.children();
    case Kind::strong:
    case Kind::emphasis:
    case Kind::strike:
        return children() == other.children();
    case Kind::lineBreak:
        return true;
    }
    return false;
}

MarkdownBlockList::MarkdownBlockList(MarkdownTreePointer tree, quint32 first, quint32 count)
    : m_size(qsizetype(count))
{
    if (count > 0)
        m_segments.append(Segment { std::move(tree), first, count });
}

// The node's children must be blocks, as in a quote or list item. The kind is not checked, and the
// range of a paragraph would index inlines instead.
MarkdownBlockList MarkdownBlockList::fromNode(const MarkdownTreePointer& tree, quint32 index)
{
    const MarkdownTree::Block& node = tree->blocks[index];
    return MarkdownBlockList(tree, node.first, node.count);
}

MarkdownBlock MarkdownBlockList::at(qsizetype i) const
{
    Q_ASSERT(i >= 0 && i < m_size);
    // Each segment passed over takes its count off i. With segments of 3 and 2 blocks, index 4
    // fails 4 < 3, becomes 1, and gives the block at the second segment's first + 1.
    for (const Segment& segment : m_segments) {
        if (i < qsizetype(segment.count))
            return MarkdownBlock::fromNode(segment.tree, segment.first + quint32(i));
        i -= qsizetype(segment.count);
    }
    return {};
}

MarkdownBlock MarkdownBlockList::operator[](qsizetype i) const
{
    return at(i);
}

MarkdownBlock MarkdownBlockList::first() const
{
    return at(0);
}

MarkdownBlock MarkdownBlockList::last() const
{
    return at(m_size - 1);
}

void MarkdownBlockList::append(const MarkdownBlockList& other)
{
    // A last segment with first 4 and count 3 ends at 7, so a segment of the same tree with first
    // 7 and count 2 turns it into first 4, count 5.
    for (const Segment& segment : other.m_segments) {
        // Neighbouring blocks of one tree stay one segment.
        if (!m_segments.isEmpty() && m_segments.last().tree == segment.tree
            && m_segments.last().first + m_segments.last().count == segment.first)
            m_segments.last().count += segment.count;
        else
            m_segments.append(segment);
    }
    m_size += other.m_size;
}

MarkdownBlockList MarkdownBlockList::operator+(const MarkdownBlockList& other) const
{
    MarkdownBlockList sum = *this;
    sum.append(other);
    return sum;
}

bool MarkdownBlockList::operator==(const MarkdownBlockList& other) const
{
    if (m_size != other.m_size)
        return false;
    // Goes by position and not by segment, so lists that are split differently can still be equal.
    for (qsizetype i = 0; i < m_size; ++i) {
        if (at(i) != other.at(i))
            return false;
    }
    return true;
}

MarkdownInlineList MarkdownBlock::children() const
{
    const MarkdownTree::Block& block = node();
    if (block.kind != MarkdownTree::BlockKind::paragraph && block.kind != MarkdownTree::BlockKind::heading)
        return {};
    return MarkdownInlineList(m_tree, block.first, block.count);
}

qint64 MarkdownBlock::level() const
{
    const MarkdownTree::Block& block = node();
    return block.kind == MarkdownTree::BlockKind::heading ? block.number : 0;
}

// No value means that the block is not code or has no language; the flag decides this, not the
// length of the span.
std::optional<QString> MarkdownBlock::language() const
{
    const MarkdownTree::Block& block = node();
    if (block.kind != MarkdownTree::BlockKind::code || !block.flag)
        return std::nullopt;
    return m_tree->view(block.language).toString();
}

QStringView MarkdownBlock::valueView() const
{
    const MarkdownTree::Block& block = node();
    return block.kind == MarkdownTree::BlockKind::code ? m_tree->view(block.value) : QStringView();
}

MarkdownBlockList MarkdownBlock::blocks() const
{
    const MarkdownTree::Block& block = node();
    if (block.kind != MarkdownTree::BlockKind::quote)
        return {};
    return MarkdownBlockList(m_tree, block.first, block.count);
}

bool MarkdownBlock::ordered() const
{
    const MarkdownTree::Block& block = node();
    return block.kind == MarkdownTree::BlockKind::list && block.flag;
}

qint64 MarkdownBlock::start() const
{
    const MarkdownTree::Block& block = node();
    return block.kind == MarkdownTree::BlockKind::list ? block.number : 1;
}

MarkdownListItems MarkdownBlock::items() const
{
    const MarkdownTree::Block& block = node();
    if (block.kind != MarkdownTree::BlockKind::list)
        return {};
    return MarkdownListItems(m_tree, block.first, block.count);
}

// Gives one entry per header cell, in column order. A header row with first 10 and count 3 reads
// the numbers of blocks 10, 11 and 12.
QList<MarkdownTableAlignment> MarkdownBlock::alignments() const
{
    const MarkdownTree::Block& block = node();
    if (block.kind != MarkdownTree::BlockKind::table || block.count == 0)
        return {};
    // The alignments are kept with the header's cells.
    const MarkdownTree::Block& header = m_tree->blocks[block.first];
    QList<MarkdownTableAlignment> alignments;
    alignments.reserve(qsizetype(header.count));
    for (quint32 c = 0; c < header.count; ++c)
        alignments.append(MarkdownTableAlignment(m_tree->blocks[header.first + c].number));
    return alignments;
}

MarkdownTableRow MarkdownBlock::header() const
{
    const MarkdownTree::Block& block = node();
    if (block.kind != MarkdownTree::BlockKind::table || block.count == 0)
        return {};
    return MarkdownTableRow::fromNode(m_tree, block.first);
}

MarkdownTableRows MarkdownBlock::rows() const
{
    const MarkdownTree::Block& block = node();
    // The check for zero also protects the subtraction below, where an unsigned 0 - 1 would wrap
    // around. A table with first 20 and count 4 has its header at 20 and three rows from 21.
    if (block.kind != MarkdownTree::BlockKind::table || block.count == 0)
        return {};
    return MarkdownTableRows(m_tree, block.first + 1, block.count - 1);
}

bool MarkdownBlock::operator==(const MarkdownBlock& other) const
{
    if (!m_tree || !other.m_tree)
        return m_tree == other.m_tree;
    if (kind() != other.kind())
        return false;
    // Compares only what the kind uses. The node's first and count are positions in one tree and
    // say nothing about equality.
    switch (kind()) {
    case Kind::paragraph:
        return children() == other.children();
    case Kind::heading:
        return level() == other.level() && children() == other.children();
    case Kind::code:
        return language() == other.language() && valueView() == other.valueView();
    case Kind::quote:
        return blocks() == other.blocks();
    case Kind::list:
        return ordered() == other.ordered() && start() == other.start() && items() == other.items();
    case Kind::table:
        return alignments() == other.alignments() && header() == other.header() && rows() == other.rows();
    case Kind::rule:
        return true;
    }
    return false;
}

} // namespace zelmor
