#pragma once

#include "rendering/MarkdownTree.h"

#include <functional>

namespace zelmor {

// Fills a MarkdownTree while the parser runs. Nodes are pushed on a stack, one
// level of the document at a time; when a level is complete its nodes move
// together to the tree's array, so that the children of every node are
// neighbours there.
class MarkdownTreeBuilder {
public:
    using Span = MarkdownTree::Span;
    using Range = std::pair<quint32, quint32>; // first, count

    explicit MarkdownTreeBuilder(QString source)
        : m_tree(std::make_shared<MarkdownTree>())
    {
        m_tree->source = std::move(source);
        m_sourceBegin = m_tree->source.constData();
        m_sourceEnd = m_sourceBegin + m_tree->source.size();
        // Guesses from the length of the text: growing the arrays moves every
        // node again, and small documents are the common case.
        const size_t length = size_t(m_tree->source.size());
        m_tree->inlines.reserve(length / 24 + 4);
        m_tree->blocks.reserve(length / 96 + 4);
        m_inlineStack.reserve(64);
        m_blockStack.reserve(32);
    }

    const QString& source() const { return m_tree->source; }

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

    size_t inlineMark() const { return m_inlineStack.size(); }
    void pushInline(const MarkdownTree::Inline& node) { m_inlineStack.push_back(node); }
    // Moves the runs pushed since `mark` to the tree.
    Range finishInlines(size_t mark) { return finish(m_inlineStack, m_tree->inlines, mark); }

    size_t blockMark() const { return m_blockStack.size(); }
    void pushBlock(const MarkdownTree::Block& node) { m_blockStack.push_back(node); }
    Range finishBlocks(size_t mark) { return finish(m_blockStack, m_tree->blocks, mark); }

    // The finished tree, whose top level is `root`.
    MarkdownTreePointer take(Range root)
    {
        m_tree->rootFirst = root.first;
        m_tree->rootCount = root.second;
        return std::move(m_tree);
    }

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
    std::vector<MarkdownTree::Inline> m_inlineStack;
    std::vector<MarkdownTree::Block> m_blockStack;
};

} // namespace zelmor
