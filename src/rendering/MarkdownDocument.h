#pragma once

#include "rendering/MarkdownTree.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVarLengthArray>

#include <iterator>
#include <optional>
#include <utility>

namespace zelmor {

class GraphemeString;

enum class MarkdownTableAlignment { left, center, right };

inline size_t qHash(MarkdownTableAlignment alignment, size_t seed = 0)
{
    return ::qHash(int(alignment), seed);
}

template <typename T> class MarkdownRange;
class MarkdownInline;
class MarkdownBlockList;
// The inline runs of a paragraph, heading, table cell or inline container.
using MarkdownInlineList = MarkdownRange<MarkdownInline>;
// The cells of a table row.
using MarkdownTableRow = MarkdownRange<MarkdownInlineList>;
// The body rows of a table.
using MarkdownTableRows = MarkdownRange<MarkdownTableRow>;
// The items of a list, each a list of blocks.
using MarkdownListItems = MarkdownRange<MarkdownBlockList>;

// A read-only list of neighbouring nodes of a parsed document. It shares the
// document, so it stays valid however long it is kept. Equality compares the
// content, node by node, not the place.
template <typename T> class MarkdownRange {
public:
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = qsizetype;
        using pointer = void;
        using reference = T;

        const_iterator() = default;
        const_iterator(const MarkdownRange* range, qsizetype index)
            : m_range(range)
            , m_index(index)
        { }
        T operator*() const { return m_range->at(m_index); }
        const_iterator& operator++()
        {
            ++m_index;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator copy = *this;
            ++m_index;
            return copy;
        }
        bool operator==(const const_iterator& other) const { return m_index == other.m_index; }
        bool operator!=(const const_iterator& other) const { return m_index != other.m_index; }

    private:
        const MarkdownRange* m_range = nullptr;
        qsizetype m_index = 0;
    };

    MarkdownRange() = default;
    MarkdownRange(MarkdownTreePointer tree, quint32 first, quint32 count)
        : m_tree(std::move(tree))
        , m_first(first)
        , m_count(count)
    { }
    // The children of block node `index` (an item, row or cell).
    static MarkdownRange fromNode(const MarkdownTreePointer& tree, quint32 index)
    {
        const MarkdownTree::Block& node = tree->blocks[index];
        return MarkdownRange(tree, node.first, node.count);
    }

    qsizetype size() const { return qsizetype(m_count); }
    qsizetype count() const { return qsizetype(m_count); }
    bool isEmpty() const { return m_count == 0; }
    T at(qsizetype i) const
    {
        Q_ASSERT(i >= 0 && i < qsizetype(m_count));
        return T::fromNode(m_tree, m_first + quint32(i));
    }
    T operator[](qsizetype i) const { return at(i); }
    T first() const { return at(0); }
    T last() const { return at(size() - 1); }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size()); }

    bool operator==(const MarkdownRange& other) const
    {
        if (m_count != other.m_count)
            return false;
        if (m_tree == other.m_tree && m_first == other.m_first)
            return true;
        for (qsizetype i = 0; i < size(); ++i) {
            if (!(at(i) == other.at(i)))
                return false;
        }
        return true;
    }
    bool operator!=(const MarkdownRange& other) const { return !(*this == other); }

private:
    MarkdownTreePointer m_tree;
    quint32 m_first = 0;
    quint32 m_count = 0;
};

// One run of inline content: a handle on a node of a parsed document.
class MarkdownInline {
public:
    enum class Kind { text, code, strong, emphasis, strike, link, lineBreak };

    MarkdownInline() = default;
    static MarkdownInline fromNode(const MarkdownTreePointer& tree, quint32 index)
    {
        return MarkdownInline(tree, index);
    }

    Kind kind() const { return Kind(node().kind); }
    // The text of a text or code run; empty for the other kinds.
    QString text() const { return textView().toString(); }
    // The same without a copy, valid while this run (or its document) lives.
    QStringView textView() const;
    // The target of a link; empty for the other kinds.
    QString href() const;
    // The runs inside strong, emphasis, strike and link; empty for the others.
    MarkdownInlineList children() const;

    bool operator==(const MarkdownInline& other) const;
    bool operator!=(const MarkdownInline& other) const { return !(*this == other); }

private:
    MarkdownInline(MarkdownTreePointer tree, quint32 index)
        : m_tree(std::move(tree))
        , m_index(index)
    { }
    const MarkdownTree::Inline& node() const { return m_tree->inlines[m_index]; }

    MarkdownTreePointer m_tree;
    quint32 m_index = 0;
};

class MarkdownBlock;

// A list of blocks: those of a parsed document, a quote or a list item. It
// shares the documents it comes from; appending the blocks of another
// document copies none of them.
class MarkdownBlockList {
public:
    MarkdownBlockList() = default;
    MarkdownBlockList(MarkdownTreePointer tree, quint32 first, quint32 count);
    // The blocks of item node `index`.
    static MarkdownBlockList fromNode(const MarkdownTreePointer& tree, quint32 index);

    qsizetype size() const { return m_size; }
    qsizetype count() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    MarkdownBlock at(qsizetype i) const;
    MarkdownBlock operator[](qsizetype i) const;
    MarkdownBlock first() const;
    MarkdownBlock last() const;
    // Iterates as the list the blocks of one document (or part of it) are.
    class Iterator;
    Iterator begin() const;
    Iterator end() const;

    void append(const MarkdownBlockList& other);
    MarkdownBlockList operator+(const MarkdownBlockList& other) const;

    bool operator==(const MarkdownBlockList& other) const;
    bool operator!=(const MarkdownBlockList& other) const { return !(*this == other); }

private:
    struct Segment {
        MarkdownTreePointer tree;
        quint32 first = 0;
        quint32 count = 0;
    };
    // Almost always one: more only where documents were appended.
    QVarLengthArray<Segment, 1> m_segments;
    qsizetype m_size = 0;
};

// One block of a parsed document: a handle on a node of it.
class MarkdownBlock {
public:
    enum class Kind { paragraph, heading, code, quote, list, table, rule };

    MarkdownBlock() = default;
    static MarkdownBlock fromNode(const MarkdownTreePointer& tree, quint32 index) { return MarkdownBlock(tree, index); }

    Kind kind() const { return Kind(node().kind); }
    // Paragraph and heading: the inline runs.
    MarkdownInlineList children() const;
    // Heading: 1 to 6.
    qint64 level() const;
    // Code: the fence's language word, and the lines between the fences.
    std::optional<QString> language() const;
    QString value() const { return valueView().toString(); }
    QStringView valueView() const;
    // Quote: the blocks inside.
    MarkdownBlockList blocks() const;
    // List.
    bool ordered() const;
    qint64 start() const;
    MarkdownListItems items() const;
    // Table: as many alignments as the header and every row have cells.
    QList<MarkdownTableAlignment> alignments() const;
    MarkdownTableRow header() const;
    MarkdownTableRows rows() const;

    bool operator==(const MarkdownBlock& other) const;
    bool operator!=(const MarkdownBlock& other) const { return !(*this == other); }

private:
    MarkdownBlock(MarkdownTreePointer tree, quint32 index)
        : m_tree(std::move(tree))
        , m_index(index)
    { }
    const MarkdownTree::Block& node() const { return m_tree->blocks[m_index]; }

    MarkdownTreePointer m_tree;
    quint32 m_index = 0;
};

class MarkdownBlockList::Iterator {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = MarkdownBlock;
    using difference_type = qsizetype;
    using pointer = void;
    using reference = MarkdownBlock;

    Iterator() = default;
    Iterator(const MarkdownBlockList* list, qsizetype index)
        : m_list(list)
        , m_index(index)
    { }
    MarkdownBlock operator*() const { return m_list->at(m_index); }
    Iterator& operator++()
    {
        ++m_index;
        return *this;
    }
    Iterator operator++(int)
    {
        Iterator copy = *this;
        ++m_index;
        return copy;
    }
    bool operator==(const Iterator& other) const { return m_index == other.m_index; }
    bool operator!=(const Iterator& other) const { return m_index != other.m_index; }

private:
    const MarkdownBlockList* m_list = nullptr;
    qsizetype m_index = 0;
};

inline MarkdownBlockList::Iterator MarkdownBlockList::begin() const
{
    return Iterator(this, 0);
}

inline MarkdownBlockList::Iterator MarkdownBlockList::end() const
{
    return Iterator(this, m_size);
}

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
    static MarkdownBlockList parse(const QString& text);
    // Splits normalised text into lines ("\r\n" and "\r" become "\n" first).
    static QStringList splitLines(const QString& text);
    static MarkdownBlockList parseBlocks(const QStringList& lines);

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
    static MarkdownInlineList parseInlines(const QString& text);
    static std::optional<QString> sanitizedHref(const QString& target);
    static bool isFileReference(const QString& text);

    // Streaming split.
    static std::optional<qsizetype> lastBlockStart(const QStringList& lines);
    static std::optional<std::pair<QString, QString>> splitStableBlocks(const QString& text);

    // Trims U+0009 and Unicode space separators from both ends.
    static QString trimHorizontal(const QString& text);
};

} // namespace zelmor
