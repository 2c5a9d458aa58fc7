#include "rendering/MarkdownTreeBuilder.h"

namespace zelmor {

namespace {

// What a thread keeps of each array between parses: enough for the answers
// of a long agent run, and not the memory of one huge text.
constexpr size_t keptBytes = size_t(4) << 20;

template <typename T> void releaseVector(std::vector<T>& vector)
{
    if (vector.capacity() * sizeof(T) > keptBytes)
        std::vector<T>().swap(vector);
    else
        vector.clear();
}

MarkdownParseRoom& threadRoom()
{
    thread_local MarkdownParseRoom room;
    return room;
}

} // namespace

void MarkdownParseRoom::release()
{
    releaseVector(lines);
    for (std::vector<GraphemeView>& level : levels)
        releaseVector(level);
    inlineStack.release(keptBytes);
    inlines.release(keptBytes);
    blockStack.release(keptBytes);
    blocks.release(keptBytes);
    if (size_t(joined.capacity()) * sizeof(QChar) > keptBytes)
        joined = QString();
    busy = false;
}

MarkdownTreeBuilder::MarkdownTreeBuilder(QString source)
    : m_tree(std::make_shared<MarkdownTree>())
{
    replaceSource(std::move(source));
    MarkdownParseRoom& room = threadRoom();
    if (room.busy) {
        m_ownRoom = std::make_unique<MarkdownParseRoom>();
        m_room = m_ownRoom.get();
    } else {
        m_room = &room;
    }
    m_room->busy = true;
}

void MarkdownTreeBuilder::replaceSource(QString source)
{
    m_tree->source = std::move(source);
    m_sourceBegin = m_tree->source.constData();
    m_sourceEnd = m_sourceBegin + m_tree->source.size();
}

MarkdownTreeBuilder::~MarkdownTreeBuilder()
{
    m_room->release();
}

MarkdownTreePointer MarkdownTreeBuilder::take(Range root)
{
    // The document gets arrays of its exact size; the room keeps its own.
    m_tree->inlines.assign(m_room->inlines.begin(), m_room->inlines.end());
    m_tree->blocks.assign(m_room->blocks.begin(), m_room->blocks.end());
    m_tree->rootFirst = root.first;
    m_tree->rootCount = root.second;
    return std::move(m_tree);
}

} // namespace zelmor
