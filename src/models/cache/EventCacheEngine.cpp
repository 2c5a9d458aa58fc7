/*
 * Chat events are kept as compact JSON rows in a SQLite database, keyed by chat id and seq, and
 * recently used chats are also held in memory as tails of decoded events. A merge upserts its
 * batch, finds how far the chat's events run without a hole, trims the oldest rows, may prune
 * other chats, commits, and then rebuilds the tail. A tail's sizes and byte total must match the
 * chat's rows, because trimming trusts them without reading the table. A merge that fails inside
 * its transaction is rolled back and empties the memory state, so the next access reads the rows
 * again. Shell snapshots live in a separate table and have no copy in memory.
 */
#include "models/cache/EventCacheEngine.h"

#include "models/DecodingError.h"
#include "models/cache/CacheFolder.h"
#include "models/cache/CachedEventEncoder.h"
#include "models/cache/EventCacheError.h"
#include "models/cache/SQLiteLibrary.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QStandardPaths>

#include <algorithm>
#include <chrono>

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

namespace {

Q_LOGGING_CATEGORY(lcCache, "zelmor.cache", QtWarningMsg)

constexpr int mergesBetweenChatPrunes = 64;
// Measured on the injected clock, and applied together with the merge count above in
// isChatPruneDue.
constexpr qint64 chatPruneSpacingMilliseconds = 60'000;
constexpr qsizetype maxTails = 3;

// Gives nullopt both for text that is not JSON and for JSON that ChatEvent rejects, so the caller
// can treat either as a bad row. Exceptions other than DecodingError pass through.
std::optional<ChatEvent> decodeEvent(const QByteArray& payload)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    try {
        return ChatEvent::fromJson(document.object());
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

// Used for the saved_at column, which outlives the process; a steady clock's origin would mean
// nothing after a restart.
qint64 wallClockMilliseconds()
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

// Monotonic, so setting the system time back or forward cannot delay or hasten the spacing between
// chat prunes.
qint64 steadyMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The order of the file steps matters: the folder must exist before the file is made, and the file
// is made before SQLite opens it, so SQLite does not create it with its own default permissions.
// The restriction is applied after the open because SQLite creates the -wal and -shm companions
// itself.
EventCacheEngine::EventCacheEngine(const std::optional<QString>& baseFolder, EventTailLimits limits, SteadyClock clock)
    : m_limits(limits)
    , m_clock(clock ? std::move(clock) : SteadyClock(steadyMilliseconds))
{
    QString base;
    if (baseFolder) {
        base = *baseFolder;
    } else {
        base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
        if (base.isEmpty())
            throw EventCacheError::missingCachesDirectory();
    }
    const QString folder = cacheFolder(base);
    CacheFolder::prepare(base, folder);
    m_databasePath = QDir(folder).filePath(QString::fromLatin1(databaseFileName));
    CacheFolder::createPrivateFile(m_databasePath);
    m_connection = std::make_unique<SQLiteConnection>(m_databasePath);
    CacheFolder::restrictDatabaseFiles(m_databasePath);
}

EventCacheEngine::~EventCacheEngine() = default;

QString EventCacheEngine::cacheFolder(const QString& baseFolder)
{
    return QDir(baseFolder).filePath(u"Zelmor/EventCache"_s);
}

// Removes the database together with its write-ahead log and shared-memory file. Files that do not
// exist are skipped, and the first one that cannot be removed throws, leaving those after it in
// place. Without a cache location it returns quietly, where the constructor throws.
void EventCacheEngine::deleteDatabaseFiles(const std::optional<QString>& baseFolder)
{
    const QString base
        = baseFolder ? *baseFolder : QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (base.isEmpty())
        return;
    const QString database = QDir(cacheFolder(base)).filePath(QString::fromLatin1(databaseFileName));
    for (const QString& path : { database, database + u"-wal"_s, database + u"-shm"_s }) {
        if (QFile::exists(path) && !QFile::remove(path))
            throw CacheFileError(
                u"The chat history cache file %1 could not be deleted."_s.arg(QFileInfo(path).fileName()));
    }
}

// ---- memory tails ----------------------------------------------------------------

EventCacheEngine::CachedTail& EventCacheEngine::cachedTail(const QString& chatId)
{
    auto it = m_tails.find(chatId);
    if (it != m_tails.end()) {
        touchTailOrder(chatId);
        return it->second;
    }
    CachedTail tail = readStoredEvents(chatId);
    it = m_tails.insert_or_assign(chatId, std::move(tail)).first;
    // The touch must come before the eviction: it makes this chat the newest, and evictTails
    // leaves at least one entry, so the reference returned below still points into m_tails. It
    // stays valid until this chat's entry is erased.
    touchTailOrder(chatId);
    evictTails();
    return it->second;
}

// Rebuilds a tail from the table. Rows come in seq order, so the events are ascending, which the
// gap cut and the append path of a merge rely on.
EventCacheEngine::CachedTail EventCacheEngine::readStoredEvents(const QString& chatId)
{
    CachedTail tail;
    // Bad rows are gathered here and deleted after the select has gone out of scope, so the table
    // is not changed under a running read. Deleting them also keeps the sizes in step with the
    // table, since they were not counted.
    QList<qint64> bad;
    {
        BoundStatement select(*m_connection, "SELECT seq, payload FROM chat_event WHERE chat_id = ? ORDER BY seq");
        select.text(1, chatId);
        while (select.step()) {
            const qint64 seq = select.columnInteger(0);
            if (select.columnIsNull(1)) {
                bad.append(seq);
                continue;
            }
            const QByteArray payload = select.columnBlob(1);
            auto event = decodeEvent(payload);
            if (!event) {
                bad.append(seq);
                continue;
            }
            tail.events.append(std::move(*event));
            // The size is that of the stored text, the same measure a merge uses when it writes a
            // row.
            tail.sizes[seq] = payload.size();
            tail.bytes += payload.size();
        }
    }
    if (!bad.isEmpty())
        dropUndecodableRows(bad, chatId);
    return tail;
}

// Called before a merge opens its transaction, or from a load that has none, so these deletes
// commit on their own and a later rollback does not bring the rows back.
void EventCacheEngine::dropUndecodableRows(const QList<qint64>& seqs, const QString& chatId)
{
    for (const qint64 seq : seqs) {
        BoundStatement remove(*m_connection, "DELETE FROM chat_event WHERE chat_id = ? AND seq = ?");
        remove.text(1, chatId).integer(2, seq);
        remove.run();
    }
    m_statistics.discardedRowCount += int(seqs.size());
    // One warning per engine; later discards show up in the statistics alone.
    if (!m_didLogDiscardedRows) {
        m_didLogDiscardedRows = true;
        qCWarning(lcCache, "Zelmor event cache: dropped %d undecodable cached event(s) for chat %s.", int(seqs.size()),
            qUtf8Printable(chatId));
    }
}

// The order list runs from least to most recently used and holds an id at most once, so removing
// one match is enough.
void EventCacheEngine::touchTailOrder(const QString& chatId)
{
    m_tailOrder.removeOne(chatId);
    m_tailOrder.append(chatId);
}

void EventCacheEngine::forgetTail(const QString& chatId)
{
    m_tails.erase(chatId);
    m_tailOrder.removeAll(chatId);
}

// Drops the least recently used tails until at most three remain and their bytes fit twice the
// per-chat limit, but keeps the newest one whatever its size. With a limit of 1000 the budget is
// 2000: tails of 900, 800 and 700 bytes total 2400, so the 900 one, if oldest, goes and 1500
// remain.
void EventCacheEngine::evictTails()
{
    qint64 total = 0;
    for (const auto& [id, tail] : m_tails)
        total += tail.bytes;
    const qint64 budget = std::max<qint64>(1, 2 * m_limits.maxEncodedBytes);
    while (m_tailOrder.size() >= 2 && !(m_tailOrder.size() <= maxTails && total <= budget)) {
        const QString oldest = m_tailOrder.takeFirst();
        const auto it = m_tails.find(oldest);
        if (it != m_tails.end()) {
            total -= it->second.bytes;
            m_tails.erase(it);
        }
    }
}

// Resetting the retained set marks it as unknown, not as empty; writeCheckpoint then reloads it
// from the database.
void EventCacheEngine::clearMemory()
{
    m_tails.clear();
    m_tailOrder.clear();
    m_retainedChats.reset();
}

// ---- writing a batch ---------------------------------------------------------------

CachedChatHistory EventCacheEngine::mergeEvents(
    const QList<ChatEvent>& events, const QString& chatId, const EventBatchContext& context)
{
    // Checked before anything is touched, so a batch with a foreign event leaves both the rows and
    // the tail as they were.
    for (const ChatEvent& event : events)
        if (event.chatId != chatId)
            throw EventCacheError::encoding(u"an event had the wrong chat id"_s);
    // An empty batch that carries coverage or a gap must still go on, since it can move the
    // checkpoint or remove old rows.
    if (events.isEmpty() && !context.coverage && !context.gapFrom)
        return loadChat(chatId);

    // The tail is taken out of memory while the batch is written and put back
    // at the end; a failure empties every tail anyway.
    CachedTail held = std::move(cachedTail(chatId));
    // Taken before the cut below, so it tells whether the chat had events when the merge began.
    const qsizetype heldBefore = held.events.size();

    bool cut = false;
    // Events below the gap are dropped from the tail first and from the table once the transaction
    // is open. With 5 to 9 held and gapFrom 8, events 5, 6 and 7 go and 8 and 9 stay.
    if (context.gapFrom && !held.events.isEmpty() && held.events.first().seq < *context.gapFrom) {
        qsizetype drop = 0;
        while (drop < held.events.size() && held.events.at(drop).seq < *context.gapFrom) {
            const auto size = held.sizes.find(held.events.at(drop).seq);
            if (size != held.sizes.end()) {
                held.bytes -= size->second;
                held.sizes.erase(size);
            }
            ++drop;
        }
        held.events.remove(0, drop);
        cut = true;
    }

    try {
        m_connection->exec("BEGIN IMMEDIATE");
    } catch (...) {
        // No row has changed at this point. An uncut tail still matches the table and can go back;
        // a cut one lacks rows that are still stored, so it is forgotten and will be read again.
        if (!cut)
            m_tails.insert_or_assign(chatId, std::move(held));
        else
            forgetTail(chatId);
        throw;
    }
    try {
        return mergeInTransaction(events, chatId, context, std::move(held), heldBefore, cut);
    } catch (...) {
        // Calls SQLite directly and ignores the result, so a failing rollback cannot replace the
        // error being rethrown.
        sqliteLibrary().sqlite3_exec(m_connection->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
        // The held tail was moved into the failed call and a prune may already have altered the
        // other memory state, so none of it can be relied on.
        clearMemory();
        throw;
    }
}

// Expects an open transaction and commits it itself; a throw leaves the rollback to mergeEvents.
// It takes over the held tail, whose events are already cut but whose rows are not.
CachedChatHistory EventCacheEngine::mergeInTransaction(const QList<ChatEvent>& events, const QString& chatId,
    const EventBatchContext& context, CachedTail held, qsizetype heldBefore, bool cut)
{
    if (cut) {
        BoundStatement remove(*m_connection, "DELETE FROM chat_event WHERE chat_id = ? AND seq < ?");
        remove.text(1, chatId).integer(2, *context.gapFrom);
        remove.run();
    }

    // One buffer for the batch's payloads, and the chat id in UTF-8 once.
    const QByteArray chat = chatId.toUtf8();
    QByteArray payload;
    payload.reserve(1024);
    for (const ChatEvent& event : events) {
        // Resizing to zero keeps the reserved buffer for the next event.
        payload.resize(0);
        CachedEventEncoder::append(event, payload);
        BoundStatement insert(*m_connection,
            "INSERT INTO chat_event(chat_id, seq, payload) VALUES(?, ?, ?) ON CONFLICT(chat_id, seq) DO UPDATE SET "
            "payload=excluded.payload");
        insert.utf8Text(1, chat).integer(2, event.seq).blob(3, payload);
        insert.run();
        // A new seq starts at size 0, so the difference is right for inserts and replacements
        // alike: a fresh 150-byte event adds 150, and one that grows from 120 to 150 bytes adds
        // 30.
        qint64& size = held.sizes[event.seq];
        held.bytes += payload.size() - size;
        size = payload.size();
    }

    const Checkpoint previous = readCheckpoint(chatId);
    // After a cut the rows below the gap are gone, so the run may start just before it. With a
    // previous value of 4, gapFrom 20 and rows 20 to 22, the start is 19 and the run ends at 22.
    // Without the cut it would stay at 4 for want of row 5.
    const qint64 start = cut ? std::max(previous.contiguousSeq, *context.gapFrom - 1) : previous.contiguousSeq;
    const qint64 runEnd = contiguousRunEnd(chatId, start);

    TrimResult trim;
    std::optional<qint64> lowest;
    // The sizes already include the batch here, while held.events does not, so the limits are
    // tested against what the table now holds.
    if (qsizetype(held.sizes.size()) > m_limits.maxEvents || held.bytes > m_limits.maxEncodedBytes) {
        trim = trimChat(chatId, held);
        lowest = trim.oldestKeptSeq;
    } else {
        if (!held.events.isEmpty())
            lowest = held.events.first().seq;
        // The batch may be unsorted or reach below the held events, so its events are compared one
        // by one.
        for (const ChatEvent& event : events)
            if (!lowest || event.seq < *lowest)
                lowest = event.seq;
    }

    // Read after the trim. MAX over no rows still yields one row, holding NULL, hence the null
    // check.
    std::optional<qint64> maxSeq;
    {
        BoundStatement select(*m_connection, "SELECT MAX(seq) FROM chat_event WHERE chat_id = ?");
        select.text(1, chatId);
        if (select.step() && !select.columnIsNull(0))
            maxSeq = select.columnInteger(0);
    }

    // Holds the run end down to the newest stored row. If the previous value is 50 but the newest
    // row is 30, base is 30.
    const qint64 base = std::min(maxSeq.value_or(previous.contiguousSeq), runEnd);
    qint64 contiguous = 0;
    // An older page must not move the position back, so it keeps at least the previous value.
    // Otherwise coverage can carry the position over holes, but not past the newest row: a run end
    // of 12, coverage through 20 and newest row 18 give 18. When no rows exist, coverage alone may
    // advance it.
    if (!context.coverage) {
        contiguous = context.olderPage ? std::max(base, previous.contiguousSeq) : base;
    } else if (context.olderPage) {
        contiguous = std::max(base, previous.contiguousSeq);
    } else if (!maxSeq) {
        contiguous = std::max(previous.contiguousSeq, context.coverage->throughSeq);
    } else {
        contiguous = std::min(std::max(runEnd, context.coverage->throughSeq), *maxSeq);
    }
    contiguous = std::max<qint64>(contiguous, 0);

    // When the chat held no events or was just cut, the old trimmed flag and oldest seq describe
    // rows that are gone, so both are worked out from this merge.
    const bool fresh = heldBefore == 0 || cut;
    const bool trimmed = fresh ? trim.trimmedNow : (previous.trimmed || trim.trimmedNow);

    // Zero stands for not known. Coverage can lower the value to its own start, while a batch
    // without coverage fills it in just when it is zero.
    qint64 oldest = fresh ? 0 : previous.oldestLoadedSeq;
    if (!context.coverage) {
        if (oldest == 0 && lowest)
            oldest = *lowest;
    } else if (cut) {
        oldest = std::max(*context.gapFrom, context.coverage->fromSeq);
    } else if (oldest == 0 || context.coverage->fromSeq < oldest) {
        oldest = context.coverage->fromSeq;
    }
    // Coverage may begin below what the trim kept: coverage from 1 with rows kept from 40 must
    // report 40.
    if (trim.trimmedNow && lowest && *lowest > oldest)
        oldest = *lowest;

    writeCheckpoint(chatId, contiguous, trimmed, oldest);
    // Must precede the prune: it makes this chat the most recent, so the prune takes it last. It
    // can still be dropped when a limit is zero, which is why the tail is built only if the chat
    // is not in the dropped set.
    touchChat(chatId);
    QSet<QString> dropped;
    if (isChatPruneDue())
        dropped = pruneChatsNow();
    // Memory is rebuilt after the commit, so a failed commit cannot leave a tail holding events
    // that were rolled back.
    m_connection->exec("COMMIT");

    // The new tail: the held events united with the batch, from `lowest` on.
    QList<ChatEvent> tailEvents;
    if (!dropped.contains(chatId) && lowest) {
        QList<ChatEvent> incoming = events;
        bool ascending = true;
        // The test is strict, so duplicates count as unsorted too. The map then keeps the later of
        // two events with the same seq, as the upserts above did in the table.
        for (qsizetype i = 1; i < incoming.size() && ascending; ++i)
            ascending = incoming.at(i - 1).seq < incoming.at(i).seq;
        if (!ascending) {
            std::map<qint64, ChatEvent> bySeq;
            for (const ChatEvent& event : incoming)
                bySeq.insert_or_assign(event.seq, event);
            incoming.clear();
            for (auto& [seq, event] : bySeq)
                incoming.append(std::move(event));
        }
        if (held.events.isEmpty()) {
            // The usual case of newer events is a plain append; the map below is needed just when
            // the batch overlaps the held events or lies before them. There the batch wins: held
            // 5, 6, 7 with incoming 7, 8 gives 5, 6, the new 7, and 8.
            tailEvents = std::move(incoming);
        } else if (!incoming.isEmpty() && held.events.last().seq < incoming.first().seq) {
            tailEvents = std::move(held.events);
            tailEvents.append(std::move(incoming));
        } else {
            std::map<qint64, ChatEvent> bySeq;
            for (ChatEvent& event : held.events)
                bySeq.insert_or_assign(event.seq, std::move(event));
            for (ChatEvent& event : incoming)
                bySeq.insert_or_assign(event.seq, std::move(event));
            for (auto& [seq, event] : bySeq)
                tailEvents.append(std::move(event));
        }
        // The trim shortened the sizes and the table but not the event list, so the events below
        // the oldest kept row are removed here.
        qsizetype below = 0;
        while (below < tailEvents.size() && tailEvents.at(below).seq < *lowest)
            ++below;
        tailEvents.remove(0, below);
    }

    CachedTail tail;
    if (!tailEvents.isEmpty()) {
        // The tail and the returned history share one list through Qt's implicit sharing. The next
        // append copies it if a caller still holds the answer.
        tail.events = tailEvents;
        tail.bytes = held.bytes;
        tail.sizes = std::move(held.sizes);
    } else {
        // A history without events reports no oldest seq, as loadChat does, whatever the
        // checkpoint row says.
        oldest = 0;
    }
    m_tails.insert_or_assign(chatId, std::move(tail));
    touchTailOrder(chatId);
    evictTails();

    return CachedChatHistory { std::move(tailEvents), contiguous, trimmed, oldest };
}

EventCacheEngine::Checkpoint EventCacheEngine::readCheckpoint(const QString& chatId)
{
    BoundStatement select(
        *m_connection, "SELECT contiguous_seq, trimmed, oldest_loaded_seq FROM chat_checkpoint WHERE chat_id = ?");
    select.text(1, chatId);
    if (!select.step())
        return {};
    return Checkpoint { select.columnInteger(0), select.columnInteger(1) != 0, select.columnInteger(2) };
}

// Walks up from start until a seq is missing. With start 4 and rows 5, 6 and 8 it returns 6; with
// no row 5 it returns 4.
qint64 EventCacheEngine::contiguousRunEnd(const QString& chatId, qint64 start)
{
    BoundStatement select(*m_connection, "SELECT seq FROM chat_event WHERE chat_id = ? AND seq > ? ORDER BY seq");
    select.text(1, chatId).integer(2, start);
    qint64 value = start;
    while (select.step()) {
        const qint64 seq = select.columnInteger(0);
        if (seq != value + 1)
            break;
        value = seq;
    }
    return value;
}

// Keeps the newest rows within the count and byte limits: the longest run of
// newest rows that fits both, and always the newest row. The tail's sizes
// mirror the chat's rows (they were read from them and follow every write),
// so the oldest are dropped from them until the rest fits, without walking
// the rows that stay.
EventCacheEngine::TrimResult EventCacheEngine::trimChat(const QString& chatId, CachedTail& held)
{
    // Counts calls, including those that remove nothing, such as a single row over the byte limit.
    ++m_statistics.prunesPerformed;
    qsizetype count = qsizetype(held.sizes.size());
    qint64 total = held.bytes;
    auto firstKept = held.sizes.begin();
    // With limits of 3 events and 100 bytes and sizes 40, 30, 50, 30 from oldest to newest,
    // dropping 40 leaves 3 events but 110 bytes, so 30 goes too and 2 events with 80 bytes stay.
    while (count > 1 && (count > m_limits.maxEvents || total > m_limits.maxEncodedBytes)) {
        total -= firstKept->second;
        --count;
        ++firstKept;
    }
    TrimResult result;
    if (count > 0)
        result.oldestKeptSeq = firstKept->first;
    if (firstKept != held.sizes.begin()) {
        BoundStatement remove(*m_connection, "DELETE FROM chat_event WHERE chat_id = ? AND seq < ?");
        remove.text(1, chatId).integer(2, *result.oldestKeptSeq);
        remove.run();
        result.trimmedNow = true;
    }
    held.sizes.erase(held.sizes.begin(), firstKept);
    held.bytes = total;
    return result;
}

// Leaves last_activity alone; touchChat sets it. The retained set is filled from the database on
// first use and then kept current, so isChatPruneDue can test its size without a query.
void EventCacheEngine::writeCheckpoint(const QString& chatId, qint64 contiguous, bool trimmed, qint64 oldest)
{
    {
        BoundStatement upsert(*m_connection,
            "INSERT INTO chat_checkpoint(chat_id, contiguous_seq, trimmed, events_retained, oldest_loaded_seq) "
            "VALUES(?, ?, ?, 1, ?) ON CONFLICT(chat_id) DO UPDATE SET contiguous_seq=excluded.contiguous_seq, "
            "trimmed=excluded.trimmed, events_retained=1, oldest_loaded_seq=excluded.oldest_loaded_seq");
        upsert.text(1, chatId).integer(2, contiguous).flag(3, trimmed).integer(4, oldest);
        upsert.run();
    }
    if (!m_retainedChats)
        m_retainedChats = retainedChatIds();
    m_retainedChats->insert(chatId);
}

// last_activity is a counter, not a time: if the highest value is 41, this chat gets 42, so clock
// changes cannot reorder chats. An existing row keeps its other columns, and an unknown chat gets
// a checkpoint row even when it is merely loaded.
void EventCacheEngine::touchChat(const QString& chatId)
{
    BoundStatement upsert(*m_connection,
        "INSERT INTO chat_checkpoint(chat_id, contiguous_seq, trimmed, last_activity) VALUES(?, 0, 0, (SELECT "
        "COALESCE(MAX(last_activity), 0) + 1 FROM chat_checkpoint)) ON CONFLICT(chat_id) DO UPDATE SET "
        "last_activity=(SELECT COALESCE(MAX(last_activity), 0) + 1 FROM chat_checkpoint)");
    upsert.text(1, chatId);
    upsert.run();
}

// Too many retained chats make a prune due at once. Otherwise it takes 64 merges and 60 seconds
// since the last prune: 64 merges within 10 seconds are not enough, and the count keeps growing
// until a later merge finds the time has passed.
bool EventCacheEngine::isChatPruneDue()
{
    if (m_retainedChats && m_retainedChats->size() > m_limits.maxChats)
        return true;
    if (++m_mergesSinceChatPrune < mergesBetweenChatPrunes)
        return false;
    return !m_lastChatPrune || m_clock() - *m_lastChatPrune >= chatPruneSpacingMilliseconds;
}

// The count and time are reset after the prune succeeds, so a throw leaves it due.
QSet<QString> EventCacheEngine::pruneChatsNow()
{
    ++m_statistics.chatPrunesPerformed;
    QSet<QString> dropped = pruneChats();
    m_mergesSinceChatPrune = 0;
    m_lastChatPrune = m_clock();
    return dropped;
}

// Collects the ids before returning, so the select is finished when the caller starts deleting
// from the same table.
QStringList EventCacheEngine::selectChatIds(const char* sql, int offset)
{
    QStringList ids;
    BoundStatement select(*m_connection, sql);
    select.count(1, offset);
    while (select.step()) {
        if (select.columnIsNull(0))
            break;
        ids.append(select.columnText(0));
    }
    return ids;
}

// Works in two steps by recency. Chats beyond maxChats lose their events but keep a checkpoint, so
// their contiguous seq survives; those beyond maxCheckpoints lose that row as well. A negative
// maxChats turns off both steps.
QSet<QString> EventCacheEngine::pruneChats()
{
    QSet<QString> dropped;
    if (m_limits.maxChats < 0)
        return dropped;
    // With maxChats 2 and activities 9, 7, 5 and 3, the chats at 5 and 3 are returned. SQLite
    // accepts OFFSET only after a LIMIT, and -1 means no limit.
    const QStringList beyondChats
        = selectChatIds("SELECT chat_id FROM chat_checkpoint WHERE events_retained != 0 ORDER "
                        "BY last_activity DESC, chat_id DESC LIMIT -1 OFFSET ?",
            int(m_limits.maxChats));
    for (const QString& chatId : beyondChats) {
        {
            BoundStatement remove(*m_connection, "DELETE FROM chat_event WHERE chat_id = ?");
            remove.text(1, chatId);
            remove.run();
        }
        BoundStatement mark(*m_connection,
            "UPDATE chat_checkpoint SET events_retained = 0, trimmed = 1, oldest_loaded_seq = 0 WHERE chat_id = ?");
        mark.text(1, chatId);
        mark.run();
        dropped.insert(chatId);
    }
    // Chats whose events are already gone count here too, unlike in the first query.
    const QStringList beyondCheckpoints = selectChatIds(
        "SELECT chat_id FROM chat_checkpoint ORDER BY last_activity DESC, chat_id DESC LIMIT -1 OFFSET ?",
        int(std::max<qsizetype>(0, m_limits.maxCheckpoints)));
    for (const QString& chatId : beyondCheckpoints) {
        {
            BoundStatement remove(*m_connection, "DELETE FROM chat_event WHERE chat_id = ?");
            remove.text(1, chatId);
            remove.run();
        }
        BoundStatement remove(*m_connection, "DELETE FROM chat_checkpoint WHERE chat_id = ?");
        remove.text(1, chatId);
        remove.run();
        dropped.insert(chatId);
    }
    for (const QString& chatId : std::as_const(dropped)) {
        forgetTail(chatId);
        if (m_retainedChats)
            m_retainedChats->remove(chatId);
    }
    return dropped;
}

// ---- reads, erasure, shell rows --------------------------------------------------------

CachedChatHistory EventCacheEngine::loadChat(const QString& chatId)
{
    // Touching first makes this chat the newest, so the prune that follows does not take it ahead
    // of others.
    touchChat(chatId);
    pruneChatsNow();
    const CachedTail& tail = cachedTail(chatId);
    CachedChatHistory history;
    history.events = tail.events;
    BoundStatement select(
        *m_connection, "SELECT contiguous_seq, trimmed, oldest_loaded_seq FROM chat_checkpoint WHERE chat_id = ?");
    select.text(1, chatId);
    if (select.step()) {
        history.contiguousSeq = select.columnInteger(0);
        history.trimmed = select.columnInteger(1) != 0;
        const qint64 oldest = select.columnInteger(2);
        history.oldestLoadedSeq = !history.events.isEmpty() && oldest > 0 ? oldest : 0;
    } else {
        QList<qint64> seqs;
        for (const ChatEvent& event : history.events)
            seqs.append(event.seq);
        std::sort(seqs.begin(), seqs.end());
        // Counts up from 0, so the run must begin at 1: seqs 1, 2 and 4 give 2, and 3 and 4 give
        // 0.
        qint64 answer = 0;
        for (const qint64 seq : seqs) {
            if (seq <= answer)
                continue;
            if (seq != answer + 1)
                break;
            answer = seq;
        }
        history.contiguousSeq = answer;
        history.oldestLoadedSeq = history.events.isEmpty() ? 0 : history.events.first().seq;
    }
    return history;
}

QSet<QString> EventCacheEngine::retainedChatIds()
{
    QSet<QString> ids;
    BoundStatement select(*m_connection, "SELECT chat_id FROM chat_checkpoint WHERE events_retained != 0");
    while (select.step()) {
        if (select.columnIsNull(0))
            break;
        ids.insert(select.columnText(0));
    }
    return ids;
}

void EventCacheEngine::eraseAll()
{
    // Done first, so that even a failed erasure leaves no tail behind; surviving rows are simply
    // read again.
    clearMemory();
    m_connection->exec("BEGIN IMMEDIATE");
    try {
        m_connection->exec("DELETE FROM chat_event");
        m_connection->exec("DELETE FROM chat_checkpoint");
        m_connection->exec("DELETE FROM shell_cache");
        m_connection->exec("COMMIT");
        // Runs after the commit because a checkpoint cannot run inside a write transaction. It
        // asks SQLite to move the log into the database and cut the log file to zero length.
        m_connection->exec("PRAGMA wal_checkpoint(TRUNCATE)");
        // The table names are fixed here, never taken from outside.
        for (const char* sql : { "SELECT count(*) FROM chat_event", "SELECT count(*) FROM chat_checkpoint",
                 "SELECT count(*) FROM shell_cache" }) {
            BoundStatement count(*m_connection, sql);
            if (!count.step())
                throw EventCacheError::sqlite(m_connection->errorMessage());
            if (count.columnInteger(0) != 0)
                throw EventCacheError::sqlite(u"local erasure could not be verified"_s);
        }
    } catch (...) {
        // Restores the rows if the failure came before the commit. After it there is no
        // transaction left, and the error from this call is ignored.
        sqliteLibrary().sqlite3_exec(m_connection->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

std::optional<ShellSnapshot> EventCacheEngine::loadShellSnapshot(const QString& userId)
{
    std::optional<qint64> schema;
    QByteArray payload;
    bool hasPayload = false;
    {
        BoundStatement select(*m_connection, "SELECT schema, payload FROM shell_cache WHERE user_id = ?");
        select.text(1, userId);
        if (!select.step())
            return std::nullopt;
        schema = select.columnInteger(0);
        hasPayload = !select.columnIsNull(1);
        if (hasPayload)
            payload = select.columnBlob(1);
    }
    // A snapshot is returned if its schema matches, its payload decodes and the user id inside it
    // equals the one asked for. Whatever fails one of these tests falls through to the delete, so
    // the bad row is not tried again.
    if (schema == ShellSnapshot::schema && hasPayload) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
        if (error.error == QJsonParseError::NoError) {
            try {
                ShellSnapshot snapshot = ShellSnapshot::fromJson(document.object());
                if (snapshot.userId == userId)
                    return snapshot;
            } catch (const DecodingError&) { }
        }
    }
    BoundStatement remove(*m_connection, "DELETE FROM shell_cache WHERE user_id = ?");
    remove.text(1, userId);
    remove.run();
    return std::nullopt;
}

// Keeps one row per user, replacing the previous snapshot, and stores the schema number that
// loadShellSnapshot compares.
void EventCacheEngine::saveShellSnapshot(const ShellSnapshot& snapshot)
{
    const QByteArray payload = QJsonDocument(snapshot.toJson()).toJson(QJsonDocument::Compact);
    BoundStatement upsert(*m_connection,
        "INSERT INTO shell_cache(user_id, schema, payload, saved_at) VALUES(?, ?, ?, ?) ON CONFLICT(user_id) DO UPDATE "
        "SET schema=excluded.schema, payload=excluded.payload, saved_at=excluded.saved_at");
    upsert.text(1, snapshot.userId)
        .integer(2, ShellSnapshot::schema)
        .blob(3, payload)
        .integer(4, wallClockMilliseconds());
    upsert.run();
}

} // namespace zelmor
