// The event cache's schema migration: a step that fails leaves the database
// exactly as it was, so the next open runs every step again.
#include "TestRegistry.h"
#include "models/cache/EventCacheError.h"
#include "models/cache/SQLiteConnection.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

using namespace zelmor;

namespace {

// A database as an older build left it: checkpoints without the loaded-window
// column, one trimmed chat with events from seq 40 on.
void writeOldCache(const QString& path, bool failBackfill)
{
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    // Nothing here sets user_version, so the file keeps SQLite's default of 0, which is what the
    // migration starts from.
    QByteArray sql
        = "CREATE TABLE chat_event (chat_id TEXT NOT NULL, seq INTEGER NOT NULL, payload BLOB NOT NULL, "
          "PRIMARY KEY(chat_id, seq)) WITHOUT ROWID;"
          "CREATE TABLE chat_checkpoint (chat_id TEXT PRIMARY KEY NOT NULL, contiguous_seq INTEGER NOT NULL, "
          "trimmed INTEGER NOT NULL DEFAULT 0) WITHOUT ROWID;"
          "INSERT INTO chat_event VALUES ('c', 40, x'00'), ('c', 41, x'00');"
          "INSERT INTO chat_checkpoint VALUES ('c', 41, 1);";
    // The trigger fires per updated row, so it needs the checkpoint row inserted above. Altering
    // the table does not fire it; writing a value into an existing row does, and that aborts the
    // statement.
    if (failBackfill)
        sql += "CREATE TRIGGER refuse BEFORE UPDATE ON chat_checkpoint BEGIN SELECT RAISE(ABORT, 'refused'); END;";
    QCOMPARE(sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

QStringList columns(const QString& path)
{
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA table_info(chat_checkpoint)", -1, &statement, nullptr);
    QStringList names;
    while (sqlite3_step(statement) == SQLITE_ROW)
        names << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)));
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return names;
}

// Gives the first column of the first row, or -1 if the statement cannot be prepared or yields no
// row. The tests expect 0, 2 or 40, so a failed query cannot pass for a match.
qint64 single(const QString& path, const char* sql)
{
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    qint64 value = -1;
    if (statement && sqlite3_step(statement) == SQLITE_ROW)
        value = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return value;
}

} // namespace

// Each test writes an old cache into its own temporary directory, lets the SQLiteConnection
// constructor migrate it, and inspects the file through separate handles.
class CacheMigrationTest : public QObject {
    Q_OBJECT

private slots:
    void failedBackfillLeavesTheDatabaseAsItWas()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("events.sqlite"));
        writeOldCache(path, true);
        const QStringList before = columns(path);

        // The migration runs inside the constructor, so its failure surfaces as an exception and
        // no connection object comes to exist.
        QVERIFY_THROWS_EXCEPTION(EventCacheError, SQLiteConnection { path });
        QCOMPARE(columns(path), before);
        // Version 0 and no shell_cache table show that nothing was kept from any step, not just
        // that the new column is gone.
        QCOMPARE(single(path, "PRAGMA user_version"), 0);
        QCOMPARE(single(path, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'shell_cache'"), 0);

        // Once the obstacle is gone the next open migrates in full, backfill included.
        sqlite3* db = nullptr;
        sqlite3_open(path.toUtf8().constData(), &db);
        sqlite3_exec(db, "DROP TRIGGER refuse", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        {
            // The inner block closes this connection before the helpers open the file again.
            SQLiteConnection connection(path);
            QCOMPARE(connection.userVersion(), SQLiteConnection::schemaVersion);
        }
        QVERIFY(columns(path).contains(QStringLiteral("oldest_loaded_seq")));
        // 40 is the lowest seq stored for chat c, whose events are 40 and 41. The checkpoint's own
        // contiguous_seq is 41, so the value must come from the event table.
        QCOMPARE(single(path, "SELECT oldest_loaded_seq FROM chat_checkpoint WHERE chat_id = 'c'"), 40);
    }

    void oldCacheMigratesInOneGo()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("events.sqlite"));
        writeOldCache(path, false);
        {
            SQLiteConnection connection(path);
        }
        QCOMPARE(single(path, "SELECT oldest_loaded_seq FROM chat_checkpoint WHERE chat_id = 'c'"), 40);
        // The version is a literal here, while the test above compares with schemaVersion, so
        // raising the schema version means updating this test too.
        QCOMPARE(single(path, "PRAGMA user_version"), 2);
        // A second open finds nothing left to do.
        SQLiteConnection again(path);
        QCOMPARE(again.userVersion(), 2);
    }
};

ZELMOR_REGISTER_GUILESS_TEST(CacheMigrationTest)

#include "tst_CacheMigration.moc"
