/*
 * Gives blocks their common accessors and hash, and implements the chunked list that holds a
 * transcript. Copies of a list share their chunks, and both append and replace go through
 * writableChunk, which duplicates a shared chunk before it is written. Each chunk but the last is
 * full, and indexing, appending and comparing all rely on that.
 */
#include "models/transcript/ChatBlock.h"

namespace zelmor {

// The reference points into the shared content, so it is valid only while some block still holds
// that content.
const QString& ChatBlock::id() const
{
    return std::visit([](const auto& value) -> const QString& { return value.id; }, *m_content);
}

qint64 ChatBlock::seq() const
{
    return std::visit([](const auto& value) { return value.seq; }, *m_content);
}

size_t qHash(const ChatBlock& block, size_t seed)
{
    using coding::hashFields;
    // Mixing in the case's position keeps two cases with equal fields, such as an id and a seq,
    // from hashing alike by design.
    const size_t h = coding::combineHash(seed, block.m_content->index());
    return std::visit(
        [&](const auto& v) -> size_t {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, ChatBlock::User>)
                return hashFields(h, v.id, v.seq, v.userId, v.text, v.timestamp, v.attachments, v.delivery);
            else if constexpr (std::is_same_v<T, ChatBlock::ResponseOwner>)
                return hashFields(h, v.id, v.seq, v.turnId, v.userId, v.timestamp);
            else if constexpr (std::is_same_v<T, ChatBlock::Handoff>)
                return hashFields(h, v.id, v.seq, v.sourceChatId, v.sourceProviderId, v.importedEventCount,
                    v.transcriptTruncated, v.transferredText);
            else if constexpr (std::is_same_v<T, ChatBlock::Assistant>)
                return hashFields(h, v.id, v.seq, v.text, v.done, v.usage, v.stopReason, v.failed);
            else if constexpr (std::is_same_v<T, ChatBlock::Thinking>)
                return hashFields(h, v.id, v.seq, v.text, v.done);
            else if constexpr (std::is_same_v<T, ChatBlock::Tool>)
                return hashFields(h, v.id, v.seq, v.useId, v.name, v.input, v.output, v.isError, v.done, v.origin);
            else if constexpr (std::is_same_v<T, ChatBlock::SubagentText>)
                return hashFields(h, v.id, v.seq, v.parentToolUseId, v.text);
            else if constexpr (std::is_same_v<T, ChatBlock::Status>)
                return hashFields(h, v.id, v.seq, int(v.status), v.error, v.startedAt, v.updatedAt);
            else if constexpr (std::is_same_v<T, ChatBlock::Log>)
                return hashFields(h, v.id, v.seq, v.level, v.message);
            else if constexpr (std::is_same_v<T, ChatBlock::Session>)
                return hashFields(h, v.id, v.seq, v.providerId, v.sessionId);
            else if constexpr (std::is_same_v<T, ChatBlock::FinishedBackgroundTask>)
                return hashFields(h, v.id, v.seq, v.taskId, v.toolUseId, v.description, v.status, v.summary);
            else
                return hashFields(h, v.id, v.seq, v.tasks);
        },
        *block.m_content);
}

// ---- BlockList -----------------------------------------------------------------

BlockList::BlockList(std::initializer_list<ChatBlock> blocks)
{
    for (const ChatBlock& block : blocks)
        append(block);
}

BlockList::BlockList(const QList<ChatBlock>& blocks)
{
    for (const ChatBlock& block : blocks)
        append(block);
}

// Any write to a chunk has to come through here; writing to a shared one directly would change the
// other lists that hold it. In a copied list of 200 blocks, changing one block duplicates one
// chunk of at most 64 and leaves the other three shared.
BlockList::Chunk& BlockList::writableChunk(qsizetype chunkIndex)
{
    std::shared_ptr<Chunk>& chunk = m_chunks[chunkIndex]; // detaches the chunk table when it is shared
    if (chunk.use_count() > 1) {
        auto copy = std::make_shared<Chunk>();
        copy->reserve(chunkSize);
        copy->append(*chunk);
        chunk = std::move(copy);
    }
    return *chunk;
}

void BlockList::append(ChatBlock block)
{
    // A multiple of 64, zero included, means there is no room left: the block appended at size 64
    // opens the second chunk.
    if (m_size % chunkSize == 0) {
        auto chunk = std::make_shared<Chunk>();
        chunk->reserve(chunkSize);
        m_chunks.append(std::move(chunk));
    }
    writableChunk(m_chunks.size() - 1).append(std::move(block));
    ++m_size;
}

void BlockList::replace(qsizetype index, ChatBlock block)
{
    Q_ASSERT(index >= 0 && index < m_size);
    // Index 130 is slot 2 of chunk 2. The range is a precondition, checked only where Q_ASSERT is
    // active.
    writableChunk(index / chunkSize)[index % chunkSize] = std::move(block);
}

QList<ChatBlock> BlockList::toList() const
{
    QList<ChatBlock> list;
    list.reserve(m_size);
    for (const auto& chunk : m_chunks)
        list.append(*chunk);
    return list;
}

bool operator==(const BlockList& a, const BlockList& b)
{
    if (a.m_size != b.m_size)
        return false;
    // Equal sizes mean equal chunk counts and boundaries, so chunks can be compared pairwise.
    // Chunks both lists share are skipped by pointer, which makes comparing a list with a slightly
    // changed copy cheap.
    for (qsizetype c = 0; c < a.m_chunks.size(); ++c) {
        if (a.m_chunks[c] == b.m_chunks[c])
            continue;
        if (*a.m_chunks[c] != *b.m_chunks[c])
            return false;
    }
    return true;
}

} // namespace zelmor
