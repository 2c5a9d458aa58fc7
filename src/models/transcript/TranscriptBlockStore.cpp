/*
 * Keeps one observable transcript object per chat and lets a follower relay the signals of the
 * chat it is set to. New blocks reach an object through publishBlocks, which describes the step
 * from the old list as a reset, or as one changed range followed by one inserted or removed range.
 * A follower can be set to a chat that has no object yet: transcriptMade tells it to look the chat
 * up again. Dropped objects leave the map at once but are deleted later, so a chat used again gets
 * a new object.
 */
#include "models/transcript/TranscriptBlockStore.h"

#include "core/GuiThread.h"

#include <algorithm>
#include <utility>

namespace zelmor {

TranscriptBlockStore::TranscriptBlockStore(QObject* parent)
    : QObject(parent)
{
    ZELMOR_ASSERT_GUI_THREAD();
}

TranscriptBlockStore::~TranscriptBlockStore() = default;

ChatTranscript& TranscriptBlockStore::transcript(const QString& chatId)
{
    if (ChatTranscript* found = m_transcripts.value(chatId))
        return *found;
    auto* made = new ChatTranscript(chatId, this);
    // Inserted before the signal, because a follower answers it by calling find() for this id and
    // would otherwise get null.
    m_transcripts.insert(chatId, made);
    emit transcriptMade(chatId);
    return *made;
}

ChatTranscript* TranscriptBlockStore::find(const QString& chatId) const
{
    return m_transcripts.value(chatId);
}

BlockList TranscriptBlockStore::blocks(const QString& chatId) const
{
    const ChatTranscript* found = find(chatId);
    return found ? found->blocks() : BlockList {};
}

// Not the same as having rows: an object that was given an empty list holds blocks too.
bool TranscriptBlockStore::holdsBlocks(const QString& chatId) const
{
    const ChatTranscript* found = find(chatId);
    return found && found->holdsBlocks();
}

QList<PendingSend> TranscriptBlockStore::pendingSends(const QString& chatId) const
{
    const ChatTranscript* found = find(chatId);
    return found ? found->pendingSends() : QList<PendingSend> {};
}

std::optional<OlderHistoryState> TranscriptBlockStore::olderHistory(const QString& chatId) const
{
    const ChatTranscript* found = find(chatId);
    return found ? found->olderHistory() : std::nullopt;
}

// The ids come in the hash's order, which is arbitrary; the same goes for the two lists below.
QList<QString> TranscriptBlockStore::chatsHoldingBlocks() const
{
    QList<QString> ids;
    for (const ChatTranscript* transcript : m_transcripts)
        if (transcript->holdsBlocks())
            ids.append(transcript->chatId());
    return ids;
}

QList<QString> TranscriptBlockStore::chatsWithPendingSends() const
{
    QList<QString> ids;
    for (const ChatTranscript* transcript : m_transcripts)
        if (!transcript->pendingSends().isEmpty())
            ids.append(transcript->chatId());
    return ids;
}

QList<QString> TranscriptBlockStore::chatsWithOlderHistory() const
{
    QList<QString> ids;
    for (const ChatTranscript* transcript : m_transcripts)
        if (transcript->olderHistory())
            ids.append(transcript->chatId());
    return ids;
}

void TranscriptBlockStore::forget(const QString& chatId)
{
    ChatTranscript* found = find(chatId);
    if (!found)
        return;
    // Emptied while still in the map, so that followers hear the signals before the object goes.
    // With sends pending, the object stays in the map and keeps them.
    found->clearBlocks();
    found->setOlderHistory(std::nullopt);
    if (!found->pendingSends().isEmpty())
        return;
    m_transcripts.remove(chatId);
    // Later, as a view may be reading it from within its signals.
    found->deleteLater();
}

void TranscriptBlockStore::clear()
{
    // The map is emptied before any signal goes out. A slot that asks for a transcript during the
    // loop then gets a new object in the new map, and the loop over the old ones is not disturbed.
    const QHash<QString, ChatTranscript*> transcripts = std::exchange(m_transcripts, {});
    for (ChatTranscript* transcript : transcripts) {
        transcript->clearBlocks();
        transcript->setOlderHistory(std::nullopt);
        transcript->setPendingSends({});
        transcript->deleteLater();
    }
}

// ---- one chat's transcript ------------------------------------------------------------------

TranscriptRowChange TranscriptRowChange::between(const BlockList& before, const BlockList& after)
{
    const qsizetype common = std::min(before.size(), after.size());
    qsizetype head = 0;
    while (head < common && before.at(head) == after.at(head))
        ++head;
    // The tail may not reach into the head. From A A to A A A the head is 2 and the tail is held
    // at 0, giving one row inserted at 2; without the bound the tail would be 2 and the removed
    // count -2.
    qsizetype tail = 0;
    while (tail < common - head && before.at(before.size() - 1 - tail) == after.at(after.size() - 1 - tail))
        ++tail;
    return { head, before.size() - head - tail, after.size() - head - tail };
}

ChatTranscript::ChatTranscript(QString chatId, QObject* parent)
    : QObject(parent)
    , m_chatId(std::move(chatId))
{
    ZELMOR_ASSERT_GUI_THREAD();
}

// The change must describe the step from the held blocks to the new ones, as it is not checked
// here. Signals go out after the new list is in place, so slots read the new rows.
void ChatTranscript::publishBlocks(BlockList blocks, const TranscriptRowChange& change)
{
    // No row kept, and the first row another one: the transcript was replaced whole.
    const bool replacedWhole = change.removed > 0 && change.removed == m_blocks.size() && change.inserted > 0
        && change.inserted == blocks.size() && m_blocks.at(0).id() != blocks.at(0).id();
    const bool wasHeld = m_holdsBlocks;
    m_blocks = std::move(blocks);
    m_holdsBlocks = true;
    // The first publish is a reset even for an empty list: the change would be empty then, and
    // nobody would hear that blocks are now held.
    if (!wasHeld || replacedWhole) {
        emit reset();
        return;
    }
    if (change.isEmpty())
        return;
    // Rows both removed and inserted count as changed, the surplus as inserted or removed. With
    // first 3, 2 removed and 5 inserted, this emits rowsChanged(3, 4) and then rowsInserted(5, 3):
    // the former takes an inclusive last row, the latter a count.
    const qsizetype replaced = std::min(change.removed, change.inserted);
    if (replaced > 0)
        emit rowsChanged(change.first, change.first + replaced - 1);
    if (change.inserted > replaced)
        emit rowsInserted(change.first + replaced, change.inserted - replaced);
    else if (change.removed > replaced)
        emit rowsRemoved(change.first + replaced, change.removed - replaced);
}

void ChatTranscript::publishBlocks(BlockList blocks)
{
    const TranscriptRowChange change = TranscriptRowChange::between(m_blocks, blocks);
    publishBlocks(std::move(blocks), change);
}

void ChatTranscript::clearBlocks()
{
    // Tests the flag rather than the size, so clearing a held empty list is announced as well.
    if (!m_holdsBlocks)
        return;
    m_blocks = {};
    m_holdsBlocks = false;
    emit reset();
}

void ChatTranscript::setPendingSends(QList<PendingSend> sends)
{
    if (sends == m_pendingSends)
        return;
    m_pendingSends = std::move(sends);
    emit pendingSendsChanged();
}

void ChatTranscript::setOlderHistory(std::optional<OlderHistoryState> state)
{
    if (state == m_olderHistory)
        return;
    m_olderHistory = std::move(state);
    emit olderHistoryChanged();
}

// ---- following one chat ----------------------------------------------------------------------

ChatTranscriptFollower::ChatTranscriptFollower(QObject* parent)
    : QObject(parent)
{ }

// Emits nothing itself, so a caller that switches chats has to read the new contents on its own.
// The connection to the store is renewed only for another store; its slot reads m_chatId when it
// runs and so keeps up with chat switches.
void ChatTranscriptFollower::follow(TranscriptBlockStore* store, const std::optional<QString>& chatId)
{
    if (store != m_store) {
        disconnect(m_made);
        m_store = store;
        if (store)
            m_made = connect(store, &TranscriptBlockStore::transcriptMade, this, [this](const QString& id) {
                if (m_chatId && id == *m_chatId && m_store)
                    attach(m_store->find(id));
            });
    }
    m_chatId = chatId;
    attach(store && chatId ? store->find(*chatId) : nullptr);
}

void ChatTranscriptFollower::attach(ChatTranscript* transcript)
{
    if (transcript == m_transcript && !m_forwards.isEmpty())
        return;
    // The old forwards go first, or changes in the earlier chat would still reach this follower's
    // listeners.
    for (const QMetaObject::Connection& connection : std::as_const(m_forwards))
        disconnect(connection);
    m_forwards.clear();
    m_transcript = transcript;
    if (!transcript)
        return;
    // Qt calls slots in the order they were connected, so listeners get the exact row signal
    // before blocksChanged. A publish that changes and inserts rows raises blocksChanged twice.
    m_forwards = {
        connect(transcript, &ChatTranscript::rowsInserted, this, &ChatTranscriptFollower::rowsInserted),
        connect(transcript, &ChatTranscript::rowsChanged, this, &ChatTranscriptFollower::rowsChanged),
        connect(transcript, &ChatTranscript::rowsRemoved, this, &ChatTranscriptFollower::rowsRemoved),
        connect(transcript, &ChatTranscript::reset, this, &ChatTranscriptFollower::reset),
        connect(transcript, &ChatTranscript::rowsInserted, this, &ChatTranscriptFollower::blocksChanged),
        connect(transcript, &ChatTranscript::rowsChanged, this, &ChatTranscriptFollower::blocksChanged),
        connect(transcript, &ChatTranscript::rowsRemoved, this, &ChatTranscriptFollower::blocksChanged),
        connect(transcript, &ChatTranscript::reset, this, &ChatTranscriptFollower::blocksChanged),
        connect(transcript, &ChatTranscript::pendingSendsChanged, this, &ChatTranscriptFollower::pendingSendsChanged),
        connect(transcript, &ChatTranscript::olderHistoryChanged, this, &ChatTranscriptFollower::olderHistoryChanged),
    };
}

} // namespace zelmor
