#pragma once

#include "rendering/GraphemeView.h"
#include "rendering/MarkdownTree.h"

#include <QtGlobal>

#include <algorithm>
#include <functional>
#include <type_traits>
#include <vector>

namespace zelmor {

// A growable array of tree nodes for the builder's stacks and arrays. Adding
// a node is a store where the caller built it, and moving nodes from a stack
// a plain copy of whole nodes: the nodes are trivially copyable, so every
// member goes with them, and only growing leaves the line.
template <typename Node> class MarkdownNodeArray {
public:
    size_t size() const { return m_size; }
    const Node* data() const { return m_nodes.data(); }
    const Node* begin() const { return m_nodes.data(); }
    const Node* end() const { return m_nodes.data() + m_size; }

    // A new node at the end, for the caller to fill in.
    Q_ALWAYS_INLINE Node& add()
    {
        if (m_size == m_nodes.size()) [[unlikely]]
            grow(1);
        return m_nodes[m_size++];
    }
    Q_ALWAYS_INLINE void append(const Node* nodes, size_t count)
    {
        if (m_size + count > m_nodes.size()) [[unlikely]]
            grow(count);
        Node* to = m_nodes.data() + m_size;
        m_size += count;
        // Most levels hold a few nodes: those are copied here, not by a call.
        if (count > 4) {
            std::copy_n(nodes, count, to);
            return;
        }
        switch (count) {
        case 4:
            to[3] = nodes[3];
            [[fallthrough]];
        case 3:
            to[2] = nodes[2];
            [[fallthrough]];
        case 2:
            to[1] = nodes[1];
            [[fallthrough]];
        case 1:
            to[0] = nodes[0];
            break;
        default:
            break;
        }
    }
    void truncate(size_t size) { m_size = size; }
    // Empties the array, and frees its room when that is more than `kept` bytes.
    void release(size_t kept)
    {
        m_size = 0;
        if (m_nodes.size() * sizeof(Node) > kept)
            std::vector<Node>().swap(m_nodes);
    }

private:
    static_assert(std::is_trivially_copyable_v<Node>);
    Q_NEVER_INLINE void grow(size_t more)
    {
        m_nodes.resize(std::max({ size_t(256), m_nodes.size() * 2, m_size + more }));
    }

    std::vector<Node> m_nodes; // its size is the room; the nodes are the first m_size
    size_t m_size = 0;
};

// The working memory of a parse: the lines, the stacks and the arrays that a
// document is built in before it gets arrays of its exact size. Each thread
// keeps one and reuses it, so that a parse touches little fresh memory; what
// grows beyond a bound is given back after the parse.
struct MarkdownParseRoom {
    std::vector<GraphemeView> lines;
    std::vector<std::vector<GraphemeView>> levels; // the lines of a quote or list item, per depth
    MarkdownNodeArray<MarkdownTree::Inline> inlineStack;
    MarkdownNodeArray<MarkdownTree::Inline> inlines;
    MarkdownNodeArray<MarkdownTree::Block> blockStack;
    MarkdownNodeArray<MarkdownTree::Block> blocks;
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
    Q_ALWAYS_INLINE void pushInline(const MarkdownTree::Inline& node) { copyNode(m_room->inlineStack.add(), node); }
    // Moves the runs pushed since `mark` to the tree.
    Range finishInlines(size_t mark) { return finish(m_room->inlineStack, m_room->inlines, mark); }

    size_t blockMark() const { return m_room->blockStack.size(); }
    Q_ALWAYS_INLINE void pushBlock(const MarkdownTree::Block& node) { copyNode(m_room->blockStack.add(), node); }
    Range finishBlocks(size_t mark) { return finish(m_room->blockStack, m_room->blocks, mark); }

    // The finished tree, whose top level is `root`.
    MarkdownTreePointer take(Range root);

private:
    // A pushed node is copied member by member, each read back as the caller
    // has just written it: a copy of the whole would read the parts at once
    // and wait for them to reach memory. The bindings name every member, so a
    // node that gains a member does not build until its copy here names it.
    Q_ALWAYS_INLINE static void copyNode(Span& to, const Span& from)
    {
        auto& [offset, length] = to;
        const auto& [fromOffset, fromLength] = from;
        offset = fromOffset;
        length = fromLength;
    }
    Q_ALWAYS_INLINE static void copyNode(MarkdownTree::Inline& to, const MarkdownTree::Inline& from)
    {
        auto& [kind, text, first, count] = to;
        const auto& [fromKind, fromText, fromFirst, fromCount] = from;
        kind = fromKind;
        copyNode(text, fromText);
        first = fromFirst;
        count = fromCount;
    }
    Q_ALWAYS_INLINE static void copyNode(MarkdownTree::Block& to, const MarkdownTree::Block& from)
    {
        auto& [kind, flag, first, count, language, value, number] = to;
        const auto& [fromKind, fromFlag, fromFirst, fromCount, fromLanguage, fromValue, fromNumber] = from;
        kind = fromKind;
        flag = fromFlag;
        first = fromFirst;
        count = fromCount;
        copyNode(language, fromLanguage);
        copyNode(value, fromValue);
        number = fromNumber;
    }

    template <typename Node>
    static Range finish(MarkdownNodeArray<Node>& stack, MarkdownNodeArray<Node>& nodes, size_t mark)
    {
        const quint32 first = quint32(nodes.size());
        const quint32 count = quint32(stack.size() - mark);
        nodes.append(stack.data() + mark, count);
        stack.truncate(mark);
        return { first, count };
    }

    std::shared_ptr<MarkdownTree> m_tree;
    const QChar* m_sourceBegin = nullptr;
    const QChar* m_sourceEnd = nullptr;
    MarkdownParseRoom* m_room = nullptr;
    std::unique_ptr<MarkdownParseRoom> m_ownRoom; // when the thread's room is in use
};

} // namespace zelmor
