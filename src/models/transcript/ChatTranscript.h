#pragma once

#include "models/transcript/ChatBlock.h"
#include "models/transcript/OlderHistoryState.h"
#include "models/transcript/ProvisionalTranscript.h"

#include <QObject>
#include <QPointer>

#include <optional>

namespace zelmor {

// How one list of rows became another: from `first` on, `removed` old rows
// gave way to `inserted` new ones; the rows before `first` and after the
// replaced span are the same in both.
struct TranscriptRowChange {
    qsizetype first = 0;
    qsizetype removed = 0;
    qsizetype inserted = 0;

    bool isEmpty() const { return removed == 0 && inserted == 0; }
    bool operator==(const TranscriptRowChange&) const = default;

    // The span that differs between `before` and `after`: the longest equal
    // head and then the longest equal tail are left out. Blocks that share
    // their content compare without reading it, so a fold that extended the
    // previous list costs one pointer comparison a row.
    static TranscriptRowChange between(const BlockList& before, const BlockList& after);
};

// One open chat's transcript: its folded blocks, its pending sends and the
// state of its older-history pager. Changes to the blocks are announced as
// the rows they touched (a replaced span is announced as its changed rows,
// then the rows inserted or removed after them), a whole replacement as a
// reset; pending sends and the pager have a signal each. Main thread only.
class ChatTranscript final : public QObject {
    Q_OBJECT
public:
    explicit ChatTranscript(QString chatId, QObject* parent = nullptr);

    const QString& chatId() const { return m_chatId; }
    // The folded blocks; empty until a fold was published.
    const BlockList& blocks() const { return m_blocks; }
    // Whether a fold was published (its blocks may be empty).
    bool holdsBlocks() const { return m_holdsBlocks; }
    const QList<PendingSend>& pendingSends() const { return m_pendingSends; }
    const std::optional<OlderHistoryState>& olderHistory() const { return m_olderHistory; }

    // Stores a fold's blocks. `change` is how they differ from the blocks
    // held (the writer computes it where it knows it); an empty change with
    // blocks already held announces nothing. The first blocks of the chat,
    // or a change that keeps no row and begins with another row, are
    // announced as a reset.
    void publishBlocks(BlockList blocks, const TranscriptRowChange& change);
    // Stores the blocks, working out the change itself.
    void publishBlocks(BlockList blocks);
    // Holds no blocks any more; announced as a reset when some were held.
    void clearBlocks();
    // An equal list is stored without notifying anyone.
    void setPendingSends(QList<PendingSend> sends);
    void setOlderHistory(std::optional<OlderHistoryState> state);

signals:
    void rowsInserted(qsizetype first, qsizetype count);
    void rowsChanged(qsizetype first, qsizetype last);
    void rowsRemoved(qsizetype first, qsizetype count);
    // The blocks were replaced whole (or began or ceased to be held).
    void reset();
    void pendingSendsChanged();
    void olderHistoryChanged();

private:
    QString m_chatId;
    BlockList m_blocks;
    bool m_holdsBlocks = false;
    QList<PendingSend> m_pendingSends;
    std::optional<OlderHistoryState> m_olderHistory;
};

class TranscriptBlockStore;

// Follows the transcript of one chat in a store for a view: forwards the
// signals of the chat's object while it exists, and picks up the object the
// store makes for the chat later. A new object is empty, as was the chat
// without one, so picking it up announces nothing; an object is emptied,
// announcing it, before the store drops it. Switching chats announces
// nothing either: the view rebuilds for its new chat itself.
class ChatTranscriptFollower final : public QObject {
    Q_OBJECT
public:
    explicit ChatTranscriptFollower(QObject* parent = nullptr);

    void follow(TranscriptBlockStore* store, const std::optional<QString>& chatId);
    const std::optional<QString>& chatId() const { return m_chatId; }
    // The followed chat's object; null while the store holds none.
    ChatTranscript* transcript() const { return m_transcript; }

signals:
    void rowsInserted(qsizetype first, qsizetype count);
    void rowsChanged(qsizetype first, qsizetype last);
    void rowsRemoved(qsizetype first, qsizetype count);
    void reset();
    void pendingSendsChanged();
    void olderHistoryChanged();
    // Any change of the followed chat's blocks (each row signal and each reset).
    void blocksChanged();

private:
    void attach(ChatTranscript* transcript);

    QPointer<TranscriptBlockStore> m_store;
    std::optional<QString> m_chatId;
    QPointer<ChatTranscript> m_transcript;
    QMetaObject::Connection m_made;
    QList<QMetaObject::Connection> m_forwards;
};

} // namespace zelmor
