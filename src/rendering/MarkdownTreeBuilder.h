#pragma once

#include "rendering/GraphemeView.h"
#include "rendering/MarkdownTree.h"

#include <functional>

namespace zelmor {

// The working memory of a parse: the lines, the stacks and the arrays that a
// document is built in before it gets arrays of its exact size. Each thread
// keeps one and reuses it, so that a parse touches little fresh memory; what
// grows beyond a bound is given back after the parse.
struct MarkdownParseRoom {
    std::vector<GraphemeView> lines;
    std::vector<std::vector<GraphemeView>> levels; // the lines of a quote or list item, per depth
    std::vector<MarkdownTree::Inline> inlineStack;
    std::vector<MarkdownTree::Inline> inlines;
    std::vector<MarkdownTree::Block> blockStack;
    std::vector<MarkdownTree::Block> blocks;
    QString joined; // joined lines of a paragraph
    bool busy = false;

    // Empties everything and frees what grew larger than a thread should keep.
    void release();
};

// Fills a MarkdownTree while the parser runs. Nodes are pushed on a stack, one
// level of the document at a time; when a level is complete its nodes move
// together to the tree's array, so that the children of every node are
// neighbours there.
class MarkdownTreeBuilder {
public:
    using Span = MarkdownTree::Span;
    using Range = std::pair<quint32, quint32>; // first, count

    explicit MarkdownTreeBuilder(QString source);
    ~MarkdownTreeBuilder();
    MarkdownTreeBuilder(const MarkdownTreeBuilder&) = delete;
    MarkdownTreeBuilder& operator=(const MarkdownTreeBuilder&) = delete;

    const QString& source() const { return m_tree->source; }
    // Parses `source` in place of the text given at first; only before
    // anything is built.
    void replaceSource(QString source);
    MarkdownParseRoom& room() { return *m_room; }

    // A span of text that lies in the parsed text, or else a copy of it.
    Span span(QStringView text)
    {
        const QChar* data = text.data();
        if (std::less_equal<>()(m_sourceBegin, data) && std::less_equal<>()(data + text.size(), m_sourceEnd))
            return Span { quint32(data - m_sourceBegin), quint32(text.size()) };
        const quint32 from = extraSize();
        m_tree->extra.append(text);
        return extraSpan(from);
    }

    // Text built piece by piece: appended to the built text, then taken as
    // the span from where it began.
    quint32 extraSize() const { return quint32(m_tree->extra.size()); }
    void appendExtra(QStringView text) { m_tree->extra.append(text); }
    void appendExtra(QChar c) { m_tree->extra.append(c); }
    Span extraSpan(quint32 from) const { return Span { from | Span::extraBit, extraSize() - from }; }

    size_t inlineMark() const { return m_room->inlineStack.size(); }
    void pushInline(const MarkdownTree::Inline& node) { m_room->inlineStack.push_back(node); }
    // Moves the runs pushed since `mark` to the tree.
    Range finishInlines(size_t mark) { return finish(m_room->inlineStack, m_room->inlines, mark); }

    size_t blockMark() const { return m_room->blockStack.size(); }
    void pushBlock(const MarkdownTree::Block& node) { m_room->blockStack.push_back(node); }
    Range finishBlocks(size_t mark) { return finish(m_room->blockStack, m_room->blocks, mark); }

    // The finished tree, whose top level is `root`.
    MarkdownTreePointer take(Range root);

private:
    template <typename Node> static Range finish(std::vector<Node>& stack, std::vector<Node>& nodes, size_t mark)
    {
        const quint32 first = quint32(nodes.size());
        const quint32 count = quint32(stack.size() - mark);
        nodes.insert(nodes.end(), stack.begin() + qsizetype(mark), stack.end());
        stack.resize(mark);
        return { first, count };
    }

    std::shared_ptr<MarkdownTree> m_tree;
    const QChar* m_sourceBegin = nullptr;
    const QChar* m_sourceEnd = nullptr;
    MarkdownParseRoom* m_room = nullptr;
    std::unique_ptr<MarkdownParseRoom> m_ownRoom; // when the thread's room is in use
};

} // namespace zelmor
