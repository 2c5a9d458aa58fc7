/*
 * Keeps parsed Markdown so that a text asked for again need not be parsed again. A request looks
 * the text up, parses it on a miss, then inserts the result and evicts from the front of the
 * recency list. The map and the list carry the same keys, and they change together with the
 * running cost under one mutex.
 */
#include "rendering/MarkdownDocumentCache.h"

#include "rendering/GraphemeString.h"

namespace zelmor {

MarkdownDocumentCache::MarkdownDocumentCache(qsizetype countLimit, qint64 costLimit)
    : m_countLimit(countLimit)
    , m_costLimit(costLimit)
{ }

MarkdownDocumentCache& MarkdownDocumentCache::store()
{
    static MarkdownDocumentCache cache(countLimit, costLimit);
    return cache;
}

MarkdownBlockList MarkdownDocumentCache::blocks(const QString& text)
{
    return store().blocksFor(text);
}

MarkdownBlockList MarkdownDocumentCache::blocksFor(const QString& text)
{
    if (text.isEmpty())
        return {};
    if (auto cached = lookup(text))
        return std::move(*cached);
    // Parsed outside the lock: two threads may parse one text, one result stays.
    MarkdownBlockList parsed = MarkdownDocument::parse(text);
    insert(text, parsed);
    return parsed;
}

std::optional<MarkdownBlockList> MarkdownDocumentCache::lookup(const QString& text)
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_entries.find(text);
    if (it == m_entries.end())
        return std::nullopt;
    // Splicing relinks the node without copying it, so the stored iterator stays valid.
    m_order.splice(m_order.end(), m_order, it->second.position);
    return it->second.box.blocks;
}

void MarkdownDocumentCache::insert(const QString& text, MarkdownBlockList blocks)
{
    const qint64 cost = utf8Length(text);
    QMutexLocker lock(&m_mutex);
    if (cost > m_costLimit)
        return; // it would evict everything, itself included
    auto it = m_entries.find(text);
    if (it != m_entries.end()) {
        // The old cost comes off because the shared addition below runs for both branches; a text
        // inserted twice would otherwise count twice.
        m_cost -= it->second.cost;
        it->second.box.blocks = std::move(blocks);
        it->second.cost = cost;
        m_order.splice(m_order.end(), m_order, it->second.position);
    } else {
        m_order.push_back(text);
        m_entries.emplace(text, Entry { Box { std::move(blocks) }, cost, std::prev(m_order.end()) });
    }
    m_cost += cost;
    evictLocked();
}

// The caller must hold m_mutex, which is not recursive. With a count limit of 512 and the cost
// within bounds, a 513th entry drops just the front one.
void MarkdownDocumentCache::evictLocked()
{
    while ((qsizetype(m_entries.size()) > m_countLimit || m_cost > m_costLimit) && !m_order.empty()) {
        const auto it = m_entries.find(m_order.front());
        m_cost -= it->second.cost;
        m_entries.erase(it);
        m_order.pop_front();
    }
}

qsizetype MarkdownDocumentCache::count() const
{
    QMutexLocker lock(&m_mutex);
    return qsizetype(m_entries.size());
}

qint64 MarkdownDocumentCache::totalCost() const
{
    QMutexLocker lock(&m_mutex);
    return m_cost;
}

// Unlike lookup, this leaves the order alone, so asking does not delay a text's eviction.
bool MarkdownDocumentCache::contains(const QString& text) const
{
    QMutexLocker lock(&m_mutex);
    return m_entries.find(text) != m_entries.end();
}

void MarkdownDocumentCache::clear()
{
    QMutexLocker lock(&m_mutex);
    m_entries.clear();
    m_order.clear();
    m_cost = 0;
}

} // namespace zelmor
