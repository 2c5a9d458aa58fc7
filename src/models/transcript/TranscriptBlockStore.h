#pragma once

#include "models/transcript/ChatTranscript.h"

#include <QHash>
#include <QObject>

#include <memory>

namespace zelmor {

// The observable store through which views see each open chat's transcript:
// one `ChatTranscript` a chat, made on first use and dropped when the chat
// leaves memory or the session ends. A view follows the object of the chat
// it shows (see `ChatTranscriptFollower`), so a change in one chat wakes no
// view of another. Main thread only.
class TranscriptBlockStore final : public QObject {
    Q_OBJECT
public:
    explicit TranscriptBlockStore(QObject* parent = nullptr);
    ~TranscriptBlockStore() override;

    // The chat's object, made (and announced) on first use.
    ChatTranscript& transcript(const QString& chatId);
    // The chat's object; null when none is held.
    ChatTranscript* find(const QString& chatId) const;

    // What the chat's object holds; empty when there is none.
    BlockList blocks(const QString& chatId) const;
    bool holdsBlocks(const QString& chatId) const;
    QList<PendingSend> pendingSends(const QString& chatId) const;
    std::optional<OlderHistoryState> olderHistory(const QString& chatId) const;

    // The chats whose object holds blocks, pending sends, an older-history state.
    QList<QString> chatsHoldingBlocks() const;
    QList<QString> chatsWithPendingSends() const;
    QList<QString> chatsWithOlderHistory() const;

    // The chat left memory: its blocks and pager state go, announced by its
    // object; the object itself goes unless sends of the chat are pending.
    void forget(const QString& chatId);
    // The session ended: every object is emptied, announcing what it held,
    // and dropped.
    void clear();

signals:
    // The store made the chat's object.
    void transcriptMade(const QString& chatId);

private:
    QHash<QString, ChatTranscript*> m_transcripts;
};

} // namespace zelmor
