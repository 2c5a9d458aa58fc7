#pragma once

#include "models/ChatEvent.h"
#include "models/cache/CachedChatHistory.h"
#include "models/cache/SQLiteConnection.h"
#include "models/cache/ShellSnapshot.h"
#include "models/transcript/EventBatchContext.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace zelmor {

// The work of the chat event cache, done synchronously on whichever thread
// calls it. `EventCache` runs one engine on its own thread and queues every
// call there, so an engine is only ever used by one thread at a time.
//
// It keeps each chat's events in chat_event and a checkpoint per chat in
// chat_checkpoint, bounds each chat by count and encoded bytes and the cache
// by number of chats, and holds the most recently used chats' events decoded
// in memory (at most three tails, within twice the per-chat byte limit).
class EventCacheEngine {
public:
    // Monotonic milliseconds, for the spacing of chat prunes.
    using SteadyClock = std::function<qint64()>;

    // Opens (and protects) the cache folder under `baseFolder`, or under the
    // user's cache folder when none is given, and the database in it.
    // Throws `EventCacheError`, or `CacheFileError` for file-system failures.
    EventCacheEngine(const std::optional<QString>& baseFolder, EventTailLimits limits, SteadyClock clock = {});
    ~EventCacheEngine();

    // The folder of the cache under a base folder.
    static QString cacheFolder(const QString& baseFolder);
    // Deletes the database and its journal files under `baseFolder` (none: the
    // user's cache folder); throws `CacheFileError` when one stays behind.
    static void deleteDatabaseFiles(const std::optional<QString>& baseFolder = std::nullopt);
    static constexpr const char* databaseFileName = "events.sqlite3";

    const EventTailLimits& limits() const { return m_limits; }
    const QString& databasePath() const { return m_databasePath; }

    CachedChatHistory mergeEvents(
        const QList<ChatEvent>& events, const QString& chatId, const EventBatchContext& context);
    CachedChatHistory loadChat(const QString& chatId);
    QSet<QString> retainedChatIds();
    void eraseAll();
    std::optional<ShellSnapshot> loadShellSnapshot(const QString& userId);
    void saveShellSnapshot(const ShellSnapshot& snapshot);

    // What the cache did so far; nothing in the app reads these.
    struct Statistics {
        int prunesPerformed = 0;
        int chatPrunesPerformed = 0;
        int discardedRowCount = 0;
    };
    const Statistics& statistics() const { return m_statistics; }
    // The chats held in memory, least recently used first.
    const QStringList& tailOrder() const { return m_tailOrder; }

private:
    struct CachedTail {
        QList<ChatEvent> events;
        qint64 bytes = 0;
        std::map<qint64, qint64> sizes; // payload bytes by seq
    };
    struct Checkpoint {
        qint64 contiguousSeq = 0;
        bool trimmed = false;
        qint64 oldestLoadedSeq = 0;
    };
    struct TrimResult {
        bool trimmedNow = false;
        std::optional<qint64> oldestKeptSeq;
    };

    CachedTail& cachedTail(const QString& chatId);
    CachedTail readStoredEvents(const QString& chatId);
    void dropUndecodableRows(const QList<qint64>& seqs, const QString& chatId);
    void touchTailOrder(const QString& chatId);
    void forgetTail(const QString& chatId);
    void evictTails();
    void clearMemory();

    CachedChatHistory mergeInTransaction(const QList<ChatEvent>& events, const QString& chatId,
        const EventBatchContext& context, CachedTail held, qsizetype heldBefore, bool cut);
    Checkpoint readCheckpoint(const QString& chatId);
    qint64 contiguousRunEnd(const QString& chatId, qint64 start);
    TrimResult trimChat(const QString& chatId, CachedTail& held);
    void writeCheckpoint(const QString& chatId, qint64 contiguous, bool trimmed, qint64 oldest);
    void touchChat(const QString& chatId);
    bool isChatPruneDue();
    QSet<QString> pruneChatsNow();
    QSet<QString> pruneChats();
    QStringList selectChatIds(const char* sql, int offset);

    std::unique_ptr<SQLiteConnection> m_connection;
    EventTailLimits m_limits;
    QString m_databasePath;
    SteadyClock m_clock;
    std::map<QString, CachedTail> m_tails;
    QStringList m_tailOrder;
    std::optional<QSet<QString>> m_retainedChats;
    int m_mergesSinceChatPrune = 0;
    std::optional<qint64> m_lastChatPrune;
    bool m_didLogDiscardedRows = false;
    Statistics m_statistics;
};

// The machine's monotonic clock, in milliseconds.
qint64 steadyMilliseconds();

} // namespace zelmor
