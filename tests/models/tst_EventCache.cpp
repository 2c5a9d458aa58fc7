// The SQLite event cache in a temporary folder: schema and migration, batch
// writes with their checkpoints, trim, prune, rollback, erasure, shell rows
// and file modes.

#include "TaskOutcome.h"
#include "TestRegistry.h"
#include "TranscriptFixtures.h"
#include "models/cache/CacheFolder.h"
#include "models/cache/EventCache.h"
#include "models/cache/EventCacheError.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>
#include <sys/stat.h>

using namespace zelmor;
using namespace zelmor::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// Rethrowing is the only way to get the type back from an exception_ptr. EventCacheError must be
// caught before std::exception so that its own description is used and not what(). The pointer
// must hold an exception.
QString localizedText(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const EventCacheError& e) {
        return e.errorDescription();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
}

// A second, plain connection to the cache's file, for looking at the rows.
class Peek {
public:
    // Opened without SQLITE_OPEN_CREATE, so looking at a database that does not exist cannot bring
    // the file into being.
    explicit Peek(const QString& path)
    {
        sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr);
    }
    ~Peek() { sqlite3_close(m_db); }
    // Returns the first column of the first row. -1 means that there was no row or that the SQL
    // did not prepare, which keeps it apart from a count of 0. An SQL NULL, such as min(seq) over
    // an empty table, reads as 0.
    qint64 integer(const QString& sql) const
    {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &statement, nullptr);
        qint64 value = -1;
        if (statement && sqlite3_step(statement) == SQLITE_ROW)
            value = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
        return value;
    }
    // Collects the first column of each row in the order SQLite returns them. SQL that does not
    // prepare gives an empty list, the same as a query without rows.
    QStringList column(const QString& sql) const
    {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &statement, nullptr);
        QStringList values;
        while (statement && sqlite3_step(statement) == SQLITE_ROW)
            values.append(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))));
        sqlite3_finalize(statement);
        return values;
    }
    // A failing QCOMPARE marks the running test as failed but returns only from this function, so
    // the calling test goes on with its next line.
    void exec(const QString& sql) const
    {
        QCOMPARE(sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    }

private:
    sqlite3* m_db = nullptr;
};

// Settles one batch and unwraps its answer. A failure is logged and becomes an empty history, so
// the comparisons in the calling test fail with a readable message in place of a read through an
// empty optional. The events must carry the same chat id as chatId, or the cache refuses the
// batch; tests that expect a failure call mergeEvents directly.
CachedChatHistory merge(
    EventCache& cache, QList<ChatEvent> events, EventBatchContext context = {}, const QString& chatId = fixtureChat)
{
    auto outcome = settle(cache.mergeEvents(std::move(events), chatId, context));
    if (!outcome.succeeded())
        qWarning("merge failed: %s", qUtf8Printable(localizedText(outcome.error)));
    return outcome.value.value_or(CachedChatHistory {});
}

// Keeps only the nine permission bits, so the result compares directly with octal values such as
// 0600. A missing file gives -1, which matches no mode.
int modeOf(const QString& path)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 0777);
}

} // namespace

// Qt Test runs the private slots in the order they are declared and pairs a slot with the one of
// the same name ending in _data for its rows. Because a Q_OBJECT class is defined in a .cpp file
// here, the moc output has to be included at the end.
class EventCacheTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void freshCacheHasTheSchemaAndPrivateFiles();
    void reopeningChangesNothing();
    void migratesAnOlderDatabase();
    void unverifiableProtectionOpensNoDatabase();
    void checkpointsFollowTheBatches_data();
    void checkpointsFollowTheBatches();
    void trimsAChatAtItsCap();
    void keepsAnOversizedNewestEvent();
    void trimsToTheNewestRowsThatFit_data();
    void trimsToTheNewestRowsThatFit();
    void prunesTheLeastRecentChat();
    void loadingAChatRunsThePrune();
    void evictsMemoryTails();
    void refusesEventsOfAnotherChat();
    void rollsBackAFailedBatch();
    void dropsUndecodableRows();
    void erasesEverythingVerified();
    void deletesTheDatabaseFiles();
    void shellRows();

private:
    // Replaced by init(), which also removes the previous folder with what is in it. The caches
    // are local to the test slots and so are gone by then.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<EventCache> open(EventTailLimits limits = {});
    QString databasePath() const
    {
        return QDir(EventCacheEngine::cacheFolder(m_dir->path())).filePath(u"events.sqlite3"_s);
    }
};

// Qt Test calls this before each test function and again before each data row, so no row sees a
// database left by another.
void EventCacheTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// Opens another cache on the current folder. Tests that want a cold start call cache.reset()
// first: in a plain "cache = open()" the new cache would be built while the old one was still
// open.
std::unique_ptr<EventCache> EventCacheTest::open(EventTailLimits limits)
{
    return std::make_unique<EventCache>(m_dir->path(), limits);
}

void EventCacheTest::freshCacheHasTheSchemaAndPrivateFiles()
{
    auto cache = open();
    // The batch makes SQLite write in WAL mode, so that the -wal and -shm files exist for the mode
    // checks below.
    merge(*cache, textDeltas(1, 3));
    const QString folder = EventCacheEngine::cacheFolder(m_dir->path());
    QVERIFY(QFileInfo::exists(databasePath()));
    QCOMPARE(modeOf(folder), 0700);
    QCOMPARE(modeOf(QDir(m_dir->path()).filePath(u"Zelmor"_s)), 0700);
    QCOMPARE(modeOf(databasePath()), 0600);
    // The cache has to stay open here, since SQLite normally removes the -wal and -shm files when
    // the last connection closes.
    QCOMPARE(modeOf(databasePath() + u"-wal"_s), 0600);
    QCOMPARE(modeOf(databasePath() + u"-shm"_s), 0600);
    QFile tag(QDir(folder).filePath(u"CACHEDIR.TAG"_s));
    QVERIFY(tag.open(QIODevice::ReadOnly));
    QVERIFY(tag.readAll().startsWith(CacheFolder::tagSignature));

    Peek peek(databasePath());
    QCOMPARE(peek.column(u"SELECT name FROM pragma_table_info('chat_checkpoint')"_s),
        (QStringList { u"chat_id"_s, u"contiguous_seq"_s, u"trimmed"_s, u"last_activity"_s, u"events_retained"_s,
            u"oldest_loaded_seq"_s }));
    QCOMPARE(peek.integer(u"PRAGMA user_version"_s), 2);
    // WAL mode is stored in the database file itself, so this separate connection reports it too.
    QCOMPARE(peek.column(u"PRAGMA journal_mode"_s), QStringList { u"wal"_s });
}

void EventCacheTest::reopeningChangesNothing()
{
    {
        auto cache = open();
        QVERIFY(settle(cache->saveShellSnapshot(snapshotFor(u"u1"_s))).succeeded());
        merge(*cache, textDeltas(1, 2));
    }
    {
        Peek peek(databasePath());
        // The rows are 1 and 2, so a recomputed value would be 1. The 7 is a marker that survives
        // only if opening the current schema leaves the checkpoints alone.
        peek.exec(u"UPDATE chat_checkpoint SET oldest_loaded_seq = 7"_s);
    }
    auto cache = open();
    Peek peek(databasePath());
    QCOMPARE(peek.integer(u"SELECT oldest_loaded_seq FROM chat_checkpoint"_s), 7); // no backfill ran
    QCOMPARE(peek.integer(u"SELECT count(*) FROM shell_cache"_s), 1);
}

// Builds a version 1 database by hand and lets the cache upgrade it. No call is made on the cache
// after open(), so the checks depend on the migration being finished when the constructor returns.
void EventCacheTest::migratesAnOlderDatabase()
{
    // sqlite3_open creates the file but not the folders above it.
    QDir().mkpath(EventCacheEngine::cacheFolder(m_dir->path()));
    {
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(databasePath().toUtf8().constData(), &db), SQLITE_OK);
        // The three checkpoints stand for the cases of the new oldest_loaded_seq column: not
        // trimmed, trimmed with rows left, and trimmed without rows. The whole chat has no event
        // rows on purpose, so its value cannot come from the table.
        const char* setup = "CREATE TABLE chat_event (chat_id TEXT NOT NULL, seq INTEGER NOT NULL, payload BLOB NOT "
                            "NULL, PRIMARY KEY(chat_id, seq)) WITHOUT ROWID;"
                            "CREATE TABLE chat_checkpoint (chat_id TEXT PRIMARY KEY NOT NULL, contiguous_seq INTEGER "
                            "NOT NULL, trimmed INTEGER NOT NULL DEFAULT 0) WITHOUT ROWID;"
                            "CREATE TABLE shell_cache (user_id TEXT PRIMARY KEY NOT NULL, schema INTEGER NOT NULL, "
                            "payload BLOB NOT NULL, saved_at INTEGER NOT NULL) WITHOUT ROWID;"
                            "INSERT INTO chat_event VALUES ('trimmed-chat', 30, x'00'), ('trimmed-chat', 31, x'00');"
                            "INSERT INTO chat_checkpoint VALUES ('whole-chat', 10, 0), ('trimmed-chat', 31, 1), "
                            "('empty-trimmed', 5, 1);"
                            "INSERT INTO shell_cache VALUES ('u1', 1, x'7b7d', 1);"
                            "PRAGMA user_version = 1;";
        QCOMPARE(sqlite3_exec(db, setup, nullptr, nullptr, nullptr), SQLITE_OK);
        // Closed before the cache opens, so that the migration does not have to share the file
        // with this connection.
        sqlite3_close(db);
    }
    auto cache = open();
    Peek peek(databasePath());
    QCOMPARE(peek.integer(u"PRAGMA user_version"_s), 2);
    // Shell rows are dropped by the migration and not converted, while both event rows are kept.
    QCOMPARE(peek.integer(u"SELECT count(*) FROM shell_cache"_s), 0);
    QCOMPARE(peek.integer(u"SELECT count(*) FROM chat_event"_s), 2);
    // A chat that was not trimmed starts at 1. A trimmed one takes its lowest stored seq, 30 out
    // of 30 and 31, and a trimmed one without rows gets 0.
    QCOMPARE(peek.integer(u"SELECT oldest_loaded_seq FROM chat_checkpoint WHERE chat_id = 'whole-chat'"_s), 1);
    QCOMPARE(peek.integer(u"SELECT oldest_loaded_seq FROM chat_checkpoint WHERE chat_id = 'trimmed-chat'"_s), 30);
    QCOMPARE(peek.integer(u"SELECT oldest_loaded_seq FROM chat_checkpoint WHERE chat_id = 'empty-trimmed'"_s), 0);
    QCOMPARE(peek.integer(u"SELECT events_retained FROM chat_checkpoint WHERE chat_id = 'whole-chat'"_s), 1);
}

void EventCacheTest::unverifiableProtectionOpensNoDatabase()
{
    // A tag that reads back empty cannot confirm the exclusion from backups.
    const QString folder = EventCacheEngine::cacheFolder(m_dir->path());
    QVERIFY(QDir().mkpath(folder));
    // The link has to be in place before the cache opens. Whatever is written to the tag through
    // it is discarded and a read returns nothing, so the write appears to work and only reading
    // the tag back shows the failure.
    QVERIFY(QFile::link(u"/dev/null"_s, QDir(folder).filePath(u"CACHEDIR.TAG"_s)));
    try {
        EventCache cache(m_dir->path());
        QFAIL("the cache opened");
    } catch (const EventCacheError& error) {
        QCOMPARE(error.kind(), EventCacheError::Kind::protection);
        QCOMPARE(error.errorDescription(),
            u"The event cache could not be protected: backup exclusion could not be verified."_s);
    }
    // The protection check has to come before SQLite creates its file, or an unprotected database
    // would be left behind by the failed constructor.
    QVERIFY(!QFileInfo::exists(databasePath()));
}

// Each row gives one context per batch, matched by index, and then the state expected after the
// last batch. The values must be streamed in the order in which the columns are added.
void EventCacheTest::checkpointsFollowTheBatches_data()
{
    QTest::addColumn<QList<QList<ChatEvent>>>("batches");
    QTest::addColumn<QList<EventBatchContext>>("contexts");
    QTest::addColumn<QList<qint64>>("expectedSeqs");
    QTest::addColumn<qint64>("contiguous");
    QTest::addColumn<bool>("trimmed");
    QTest::addColumn<qint64>("oldest");

    QTest::newRow("a new chat") << QList<QList<ChatEvent>> { textDeltas(1, 10) } << QList<EventBatchContext> { {} }
                                << seqRange(1, 10) << qint64(10) << false << qint64(1);
    // Seqs 11 to 14 are missing, so the contiguous seq stays at 10, although 15 to 20 are stored
    // and returned.
    QTest::newRow("a gap stops the run") << QList<QList<ChatEvent>> { textDeltas(1, 10), textDeltas(15, 20) }
                                         << QList<EventBatchContext> { {}, {} } << seqRange(1, 10) + seqRange(15, 20)
                                         << qint64(10) << false << qint64(1);
    // With gapFrom at 50 the rows 1 to 40 are dropped and the run starts again at 50. The chat
    // does not count as trimmed, because the rows were cut at a gap and not by a limit.
    EventBatchContext gap;
    gap.gapFrom = 50;
    gap.coverage = ChatEventsCoverage { 50, 60 };
    QTest::newRow("a gap cut drops the older rows")
        << QList<QList<ChatEvent>> { textDeltas(1, 40), textDeltas(50, 60) } << QList<EventBatchContext> { {}, gap }
        << seqRange(50, 60) << qint64(60) << false << qint64(50);
    // The page covers 1 to 19, which moves the oldest loaded seq from 20 down to 1. The contiguous
    // seq must stay at 30 and not fall back to the page's end at 19.
    EventBatchContext older;
    older.olderPage = true;
    older.coverage = ChatEventsCoverage { 1, 19 };
    QTest::newRow("an older page never lowers the contiguous seq")
        << QList<QList<ChatEvent>> { textDeltas(20, 30), textDeltas(1, 19) } << QList<EventBatchContext> { {}, older }
        << seqRange(1, 30) << qint64(30) << false << qint64(1);
    // Nothing is known below 100, yet the coverage of 100 to 120 vouches for the range, so the
    // contiguous seq becomes 120 and the oldest loaded seq 100.
    EventBatchContext covered;
    covered.coverage = ChatEventsCoverage { 100, 120 };
    QTest::newRow("coverage raises the contiguous seq")
        << QList<QList<ChatEvent>> { textDeltas(100, 120) } << QList<EventBatchContext> { covered }
        << seqRange(100, 120) << qint64(120) << false << qint64(100);
}

// Merges the batches in order and checks only the answer to the last one. QTEST compares with the
// data column of the given name.
void EventCacheTest::checkpointsFollowTheBatches()
{
    QFETCH(QList<QList<ChatEvent>>, batches);
    QFETCH(QList<EventBatchContext>, contexts);
    QFETCH(QList<qint64>, expectedSeqs);
    auto cache = open();
    CachedChatHistory last;
    for (qsizetype i = 0; i < batches.size(); ++i)
        last = merge(*cache, batches.at(i), contexts.at(i));
    QCOMPARE(seqsOf(last.events), expectedSeqs);
    QTEST(last.contiguousSeq, "contiguous");
    QTEST(last.trimmed, "trimmed");
    QTEST(last.oldestLoadedSeq, "oldest");

    // A cold read of the same chat answers the same.
    cache.reset();
    cache = open();
    const auto loaded = settle(cache->loadChat(fixtureChat));
    QVERIFY(loaded.succeeded());
    QCOMPARE(seqsOf(loaded.value->events), expectedSeqs);
    QCOMPARE(loaded.value->contiguousSeq, last.contiguousSeq);
    QCOMPARE(loaded.value->oldestLoadedSeq, last.oldestLoadedSeq);
}

void EventCacheTest::trimsAChatAtItsCap()
{
    auto cache = open();
    CachedChatHistory history;
    // Batches of 100 run up to 4901 to 5000, and std::min cuts the last one to seq 5001 alone.
    // That single event goes one over the cap of 5000, so exactly seq 1 is removed.
    for (qint64 from = 1; from <= 5001; from += 100)
        history = merge(*cache, textDeltas(from, std::min<qint64>(from + 99, 5001)));
    QCOMPARE(history.events.size(), 5000);
    QCOMPARE(history.events.first().seq, 2);
    QCOMPARE(history.events.last().seq, 5001);
    QVERIFY(history.trimmed);
    QCOMPARE(history.oldestLoadedSeq, 2);
    QCOMPARE(Peek(databasePath()).integer(u"SELECT min(seq) FROM chat_event"_s), 2);

    // The memory tail holds the same events as the table.
    cache.reset();
    cache = open();
    const auto loaded = settle(cache->loadChat(fixtureChat));
    QCOMPARE(seqsOf(loaded.value->events), seqsOf(history.events));
    QVERIFY(loaded.value->trimmed);
}

// The newest event is kept even when it breaks the byte limit alone: its text of 1000 characters
// is far above the 300 bytes allowed. Event 1 is still removed, and that makes the chat trimmed.
void EventCacheTest::keepsAnOversizedNewestEvent()
{
    EventTailLimits limits;
    limits.maxEncodedBytes = 300;
    auto cache = open(limits);
    merge(*cache, textDeltas(1, 1));
    ChatEvent big = textDelta(2, QString(1000, u'y'));
    const CachedChatHistory history = merge(*cache, { big });
    QCOMPARE(seqsOf(history.events), QList<qint64> { 2 });
    QVERIFY(history.trimmed);
}

void EventCacheTest::trimsToTheNewestRowsThatFit_data()
{
    // Events 10 to 19 all encode to the same size; the budget is counted in
    // those sizes, plus or minus a byte.
    QTest::addColumn<int>("maxEvents");
    QTest::addColumn<int>("budgetInEvents");
    QTest::addColumn<int>("extraBytes");
    QTest::addColumn<qint64>("firstKept");

    // Ten events, 10 to 19, are merged, so keeping n of them leaves 20 - n as the first seq: seven
    // give 13, six give 14 and five give 15.
    QTest::newRow("the count limit") << 7 << 100 << 0 << qint64(13);
    QTest::newRow("bytes for exactly six") << 5000 << 6 << 0 << qint64(14);
    QTest::newRow("one byte short of six") << 5000 << 6 << -1 << qint64(15);
    QTest::newRow("one byte short of seven") << 5000 << 7 << -1 << qint64(14);
    QTest::newRow("count tighter than bytes") << 6 << 8 << 0 << qint64(14);
    // The count would allow eight, but five bytes beyond six events are not enough for a seventh.
    QTest::newRow("bytes tighter than count") << 8 << 6 << 5 << qint64(14);
}

void EventCacheTest::trimsToTheNewestRowsThatFit()
{
    QFETCH(int, maxEvents);
    QFETCH(int, budgetInEvents);
    QFETCH(int, extraBytes);
    QFETCH(qint64, firstKept);

    // The budget is built from the size of the compact JSON, the encoding the cache has to count
    // in for these rows to hold. The next line checks that the seq does not change the size, as 10
    // and 19 both have two digits.
    const qint64 eventSize = QJsonDocument(textDeltas(10, 10).first().toJson()).toJson(QJsonDocument::Compact).size();
    QCOMPARE(QJsonDocument(textDeltas(19, 19).first().toJson()).toJson(QJsonDocument::Compact).size(), eventSize);
    EventTailLimits limits;
    limits.maxEvents = maxEvents;
    limits.maxEncodedBytes = budgetInEvents * eventSize + extraBytes;
    auto cache = open(limits);

    // The first five fit; the second batch goes over and is trimmed.
    const CachedChatHistory first = merge(*cache, textDeltas(10, 14));
    QCOMPARE(seqsOf(first.events), seqRange(10, 14));
    QVERIFY(!first.trimmed);
    const CachedChatHistory history = merge(*cache, textDeltas(15, 19));
    QCOMPARE(seqsOf(history.events), seqRange(firstKept, 19));
    QVERIFY(history.trimmed);
    QCOMPARE(history.oldestLoadedSeq, firstKept);
    Peek peek(databasePath());
    QCOMPARE(peek.integer(u"SELECT min(seq) FROM chat_event"_s), firstKept);
    // The rows run from firstKept to 19, so 13 leaves 7 of them.
    QCOMPARE(peek.integer(u"SELECT count(*) FROM chat_event"_s), 20 - firstKept);

    // The kept sizes carry on: one more event moves the window by one.
    const CachedChatHistory next = merge(*cache, textDeltas(20, 20));
    QCOMPARE(seqsOf(next.events), seqRange(firstKept + 1, 20));
    QCOMPARE(peek.integer(u"SELECT min(seq) FROM chat_event"_s), firstKept + 1);

    // The table holds what the memory tail held.
    cache.reset();
    cache = open(limits);
    const auto loaded = settle(cache->loadChat(fixtureChat));
    QCOMPARE(seqsOf(loaded.value->events), seqRange(firstKept + 1, 20));
}

// Events are kept for 20 chats, and the 21st merge empties the one used longest ago. The names are
// padded to two digits, so the first chat is c01.
void EventCacheTest::prunesTheLeastRecentChat()
{
    auto cache = open();
    for (int i = 1; i <= 21; ++i)
        merge(*cache, textDeltas(1, 2, u"c%1"_s.arg(i, 2, 10, QLatin1Char('0'))), {},
            u"c%1"_s.arg(i, 2, 10, QLatin1Char('0')));
    Peek peek(databasePath());
    QCOMPARE(peek.integer(u"SELECT count(*) FROM chat_event WHERE chat_id = 'c01'"_s), 0);
    // Pruning removes the event rows but not the checkpoint, which is marked as trimmed with
    // nothing loaded.
    QCOMPARE(peek.integer(u"SELECT events_retained FROM chat_checkpoint WHERE chat_id = 'c01'"_s), 0);
    QCOMPARE(peek.integer(u"SELECT trimmed FROM chat_checkpoint WHERE chat_id = 'c01'"_s), 1);
    QCOMPARE(peek.integer(u"SELECT oldest_loaded_seq FROM chat_checkpoint WHERE chat_id = 'c01'"_s), 0);
    QCOMPARE(peek.integer(u"SELECT count(*) FROM chat_event WHERE chat_id = 'c02'"_s), 2);
    // Asked before c01 is loaded below, because loading a chat also records activity for it and
    // can prune another one.
    const auto retained = settle(cache->retainedChatIds());
    QCOMPARE(retained.value->size(), 20);
    QVERIFY(!retained.value->contains(u"c01"_s));

    // The pruned chat keeps its checkpoint: no events, trimmed, its contiguous seq.
    const auto pruned = settle(cache->loadChat(u"c01"_s));
    QVERIFY(pruned.value->events.isEmpty());
    QVERIFY(pruned.value->trimmed);
    QCOMPARE(pruned.value->oldestLoadedSeq, 0);
    QCOMPARE(pruned.value->contiguousSeq, 2);
}

// Twenty chats are exactly at the limit. Loading an unknown one writes a checkpoint for it with
// the latest activity, which makes it the 21st and empties c1, while the caller just gets a
// default history.
void EventCacheTest::loadingAChatRunsThePrune()
{
    auto cache = open();
    for (int i = 1; i <= 20; ++i)
        merge(*cache, textDeltas(1, 1, u"c%1"_s.arg(i)), {}, u"c%1"_s.arg(i));
    const auto fresh = settle(cache->loadChat(u"never-seen"_s));
    QCOMPARE(*fresh.value, (CachedChatHistory {}));
    Peek peek(databasePath());
    QCOMPARE(peek.integer(u"SELECT events_retained FROM chat_checkpoint WHERE chat_id = 'c1'"_s), 0);
    QCOMPARE(peek.column(u"SELECT chat_id FROM chat_checkpoint ORDER BY last_activity DESC LIMIT 1"_s),
        QStringList { u"never-seen"_s });
}

void EventCacheTest::evictsMemoryTails()
{
    // Memory tails are kept for three chats, and tailOrder() lists them from the least to the most
    // recently used. The fourth merge therefore drops "a" from memory.
    auto cache = open();
    for (const QString& chat : { u"a"_s, u"b"_s, u"c"_s, u"d"_s })
        merge(*cache, textDeltas(1, 1, chat), {}, chat);
    QCOMPARE(cache->inspect<QStringList>([](EventCacheEngine& e) { return e.tailOrder(); }).result(),
        (QStringList { u"b"_s, u"c"_s, u"d"_s }));

    // Three tails of 6 MiB are above twice the 8 MiB limit: only two stay.
    auto big = open();
    // One text is below the 8 MiB limit for a single chat, so no event is trimmed. Two tails take
    // about 12 MiB and fit within 16 MiB, but a third makes about 18 MiB and evicts "x".
    const QString text(6 * 1024 * 1024, u'z');
    for (const QString& chat : { u"x"_s, u"y"_s, u"z"_s }) {
        ChatEvent e = textDelta(1, text);
        // The event's own chat id has to be changed as well, since a batch with events of another
        // chat is refused.
        e.chatId = chat;
        merge(*big, { e }, {}, chat);
    }
    QCOMPARE(big->inspect<QStringList>([](EventCacheEngine& e) { return e.tailOrder(); }).result(),
        (QStringList { u"y"_s, u"z"_s }));
}

// The events name one chat and the call another. The batch must be refused before anything is
// stored, so the count stays at the two rows from the first merge.
void EventCacheTest::refusesEventsOfAnotherChat()
{
    auto cache = open();
    merge(*cache, textDeltas(1, 2));
    const auto outcome = settle(cache->mergeEvents(textDeltas(3, 4, u"other"_s), fixtureChat, {}));
    QCOMPARE(outcome.errorAs<EventCacheError>()->errorDescription(),
        u"A chat event could not be cached: an event had the wrong chat id"_s);
    QCOMPARE(Peek(databasePath()).integer(u"SELECT count(*) FROM chat_event"_s), 2);
}

// A batch is written in full or not at all. Seqs 6 and 7 are inserted before the trigger aborts at
// 8, and both must disappear with the rollback, which leaves five rows and a contiguous seq of 5.
void EventCacheTest::rollsBackAFailedBatch()
{
    auto cache = open();
    merge(*cache, textDeltas(1, 5));
    // A trigger makes the third insert of the next batch fail half-way.
    Peek(databasePath())
        .exec(u"CREATE TRIGGER refuse BEFORE INSERT ON chat_event WHEN NEW.seq = 8 BEGIN SELECT RAISE(ABORT, "
              "'refused'); END"_s);
    const auto failed = settle(cache->mergeEvents(textDeltas(6, 10), fixtureChat, {}));
    QVERIFY(!failed.succeeded());
    QCOMPARE(failed.errorAs<EventCacheError>()->errorDescription(), u"The event cache failed: refused"_s);
    Peek peek(databasePath());
    QCOMPARE(peek.integer(u"SELECT count(*) FROM chat_event"_s), 5);
    QCOMPARE(peek.integer(u"SELECT contiguous_seq FROM chat_checkpoint"_s), 5);
    // The memory tail is thrown away after a failure, so that it cannot hold events the table has
    // lost.
    QVERIFY(cache->inspect<QStringList>([](EventCacheEngine& e) { return e.tailOrder(); }).result().isEmpty());

    // Rebuilt from the table on the next use.
    peek.exec(u"DROP TRIGGER refuse"_s);
    const CachedChatHistory history = merge(*cache, textDeltas(6, 10));
    QCOMPARE(seqsOf(history.events), seqRange(1, 10));
    QCOMPARE(history.contiguousSeq, 10);
}

void EventCacheTest::dropsUndecodableRows()
{
    auto cache = open();
    merge(*cache, textDeltas(1, 3));
    // The row has to be damaged while no cache holds it in memory, or loadChat could answer from
    // the tail and never decode it.
    cache.reset();
    Peek(databasePath()).exec(u"UPDATE chat_event SET payload = x'7b6e6f' WHERE seq = 2"_s);
    cache = open();
    const auto loaded = settle(cache->loadChat(fixtureChat));
    // One bad row does not fail the load: it is left out of the answer, deleted from the table and
    // counted in the statistics.
    QCOMPARE(seqsOf(loaded.value->events), (QList<qint64> { 1, 3 }));
    QCOMPARE(Peek(databasePath()).integer(u"SELECT count(*) FROM chat_event"_s), 2);
    QCOMPARE(cache->inspect<int>([](EventCacheEngine& e) { return e.statistics().discardedRowCount; }).result(), 1);
}

void EventCacheTest::erasesEverythingVerified()
{
    auto cache = open();
    merge(*cache, textDeltas(1, 3));
    QVERIFY(settle(cache->saveShellSnapshot(snapshotFor(u"u1"_s))).succeeded());
    QVERIFY(settle(cache->eraseAll()).succeeded());
    Peek peek(databasePath());
    for (const QString& table : { u"chat_event"_s, u"chat_checkpoint"_s, u"shell_cache"_s })
        QCOMPARE(peek.integer(u"SELECT count(*) FROM "_s + table), 0);
    // Erasing an empty cache is not an error, and the cache stays usable afterwards without being
    // opened again.
    QVERIFY(settle(cache->eraseAll()).succeeded());
    QVERIFY(settle(cache->loadChat(fixtureChat)).value->events.isEmpty());

    // A row that survives the erase is reported, not hidden.
    peek.exec(u"CREATE TRIGGER keep AFTER DELETE ON shell_cache BEGIN INSERT INTO shell_cache VALUES "
              "(OLD.user_id || 'x', 1, x'00', 0); END"_s);
    QVERIFY(settle(cache->saveShellSnapshot(snapshotFor(u"u1"_s))).succeeded());
    const auto unverified = settle(cache->eraseAll());
    QCOMPARE(unverified.errorAs<EventCacheError>()->errorDescription(),
        u"The event cache failed: local erasure could not be verified"_s);
}

void EventCacheTest::deletesTheDatabaseFiles()
{
    {
        auto cache = open();
        merge(*cache, textDeltas(1, 3));
    }
    // The block above has closed the cache, so no connection holds the files when they are
    // removed.
    EventCacheEngine::deleteDatabaseFiles(m_dir->path());
    for (const QString& suffix : { QString(), u"-wal"_s, u"-shm"_s })
        QVERIFY(!QFileInfo::exists(databasePath() + suffix));
    // The folder and its tag stay; the next open starts an empty database.
    auto cache = open();
    QVERIFY(settle(cache->loadChat(fixtureChat)).value->events.isEmpty());
    EventCacheEngine::deleteDatabaseFiles(QDir(m_dir->path()).filePath(u"absent"_s)); // nothing there: no error
}

void EventCacheTest::shellRows()
{
    auto cache = open();
    ShellSnapshot snapshot = snapshotFor(u"u1"_s);
    QVERIFY(settle(cache->saveShellSnapshot(snapshot)).succeeded());
    // A changed savedAt tells the two snapshots apart. The second save must replace the row of the
    // same user, so the load returns 43 and the table still has one row.
    snapshot.savedAt = 43;
    QVERIFY(settle(cache->saveShellSnapshot(snapshot)).succeeded());
    QCOMPARE(*settle(cache->loadShellSnapshot(u"u1"_s)).value, std::optional<ShellSnapshot>(snapshot));
    Peek peek(databasePath());
    QCOMPARE(peek.integer(u"SELECT count(*) FROM shell_cache"_s), 1);
    // The column is not a copy of the snapshot's savedAt, as 43 would fail this check.
    QVERIFY(peek.integer(u"SELECT saved_at FROM shell_cache"_s) > 1'600'000'000'000);

    // Optional members are left out of the payload.
    const QJsonObject json = snapshot.toJson();
    for (const char* key : { "orgDetail", "selectedWorktreeId", "selectedChatId", "selectedSummary" })
        QVERIFY(!json.contains(QLatin1String(key)));
    // Unlike the optional members, this map is written even when it is empty, because a payload
    // without it is treated as undecodable further down.
    QCOMPARE(json.value("chatsByWorktree"_L1), QJsonValue(QJsonObject()));

    // Another schema, another user's payload and an undecodable payload are deleted on read.
    peek.exec(u"UPDATE shell_cache SET schema = 2"_s);
    // Two optionals are nested here: the outer one is the result of the task, the inner one says
    // whether a usable row was found. A rejected row is thus a successful load without a snapshot.
    QCOMPARE(*settle(cache->loadShellSnapshot(u"u1"_s)).value, std::nullopt);
    QCOMPARE(peek.integer(u"SELECT count(*) FROM shell_cache"_s), 0);
    QVERIFY(settle(cache->saveShellSnapshot(snapshotFor(u"u2"_s))).succeeded());
    // Only the key of the row changes. The payload still belongs to u2, so reading it as u3 must
    // not hand over another user's snapshot.
    peek.exec(u"UPDATE shell_cache SET user_id = 'u3'"_s);
    QCOMPARE(*settle(cache->loadShellSnapshot(u"u3"_s)).value, std::nullopt);
    QCOMPARE(peek.integer(u"SELECT count(*) FROM shell_cache"_s), 0);
    // The schema number and the user id are right in this row, so the removed member is the only
    // reason to reject it.
    QJsonObject missing = snapshotFor(u"u4"_s).toJson();
    missing.remove("chatsByWorktree"_L1);
    peek.exec(u"INSERT INTO shell_cache VALUES ('u4', 1, '%1', 0)"_s.arg(
        QString::fromUtf8(QJsonDocument(missing).toJson(QJsonDocument::Compact))));
    QCOMPARE(*settle(cache->loadShellSnapshot(u"u4"_s)).value, std::nullopt);
    QCOMPARE(peek.integer(u"SELECT count(*) FROM shell_cache"_s), 0);
}

ZELMOR_REGISTER_GUILESS_TEST(EventCacheTest)
#include "tst_EventCache.moc"
