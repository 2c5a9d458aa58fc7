#pragma once

#include "rendering/MarkdownDocument.h"

#include <QMutex>

#include <list>
#include <unordered_map>

namespace zelmor {

// The process-wide cache of parsed Markdown, keyed by the exact text. Bounded
// to 512 entries and 8 MiB of key text (UTF-8 bytes); the least recently used
// entries go first. Thread-safe.
class MarkdownDocumentCache {
public:
    static constexpr qsizetype countLimit = 512;
    static constexpr qint64 costLimit = 8 * 1024 * 1024;

    struct Box {
        MarkdownBlockList blocks;
    };

    // The blocks of a text, parsed at most once while the text stays cached.
    static MarkdownBlockList blocks(const QString& text);
    // The shared store.
    static MarkdownDocumentCache& store();

    MarkdownDocumentCache(qsizetype countLimit, qint64 costLimit);

    MarkdownBlockList blocksFor(const QString& text);
    std::optional<MarkdownBlockList> lookup(const QString& text);
    void insert(const QString& text, MarkdownBlockList blocks);
    qsizetype count() const;
    qint64 totalCost() const;
    bool contains(const QString& text) const;
    void clear();

private:
    struct Entry {
        Box box;
        qint64 cost = 0;
        std::list<QString>::iterator position;
    };
    struct Hash {
        size_t operator()(const QString& text) const { return qHash(text); }
    };

    void evictLocked();

    mutable QMutex m_mutex;
    std::unordered_map<QString, Entry, Hash> m_entries;
    std::list<QString> m_order; // least recently used first
    qint64 m_cost = 0;
    qsizetype m_countLimit;
    qint64 m_costLimit;
};

} // namespace zelmor
