/*
 * Opens the cache database, brings its tables up to date and runs SQL through statements that are
 * prepared once and reused. The connection owns the database handle and the statements in its map;
 * a BoundStatement only borrows one, so it must not outlive its connection. A caller binds
 * parameters, counted from 1, then either calls step() until it returns false, reading columns,
 * counted from 0, after each row, or calls run() for a write. A failed bind or step ends in
 * fail(), which throws with the database's current message.
 */
#include "models/cache/SQLiteConnection.h"

#include "models/cache/EventCacheError.h"
#include "models/cache/SQLiteLibrary.h"

#include <cstring>

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int openFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX; // 0x10006
constexpr int busyTimeoutMilliseconds = 2000;

} // namespace

SQLiteConnection::SQLiteConnection(const QString& path)
{
    sqlite3* handle = nullptr;
    const int result = sqliteLibrary().sqlite3_open_v2(path.toUtf8().constData(), &handle, openFlags, nullptr);
    if (result != SQLITE_OK || !handle) {
        QString message = u"SQLite could not open the database"_s;
        // SQLite can hand back a handle even when opening fails. Its message must be copied before
        // the close, and the close is still needed to free it.
        if (handle) {
            message = QString::fromUtf8(sqliteLibrary().sqlite3_errmsg(handle));
            sqliteLibrary().sqlite3_close(handle);
        }
        throw EventCacheError::sqlite(message);
    }
    m_handle = handle;
    // Set before migrate(), whose BEGIN IMMEDIATE may have to wait up to two seconds for another
    // connection's write lock.
    sqliteLibrary().sqlite3_busy_timeout(m_handle, busyTimeoutMilliseconds);
    try {
        migrate();
    } catch (...) {
        // The destructor does not run for a constructor that throws, so the handle and statements
        // are freed here.
        release();
        throw;
    }
}

SQLiteConnection::~SQLiteConnection()
{
    release();
}

void SQLiteConnection::release()
{
    // Statements go first: sqlite3_close refuses to close a database that still has unfinalized
    // ones.
    for (sqlite3_stmt* statement : std::as_const(m_statements))
        sqliteLibrary().sqlite3_finalize(statement);
    m_statements.clear();
    if (m_handle)
        sqliteLibrary().sqlite3_close(m_handle);
    m_handle = nullptr;
}

void SQLiteConnection::migrate()
{
    // SQLite cannot switch into WAL mode inside a transaction, so this comes before BEGIN.
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=NORMAL");
    // The schema changes and their backfills are one transaction: a step that
    // fails leaves the database as it was, and the next open tries again.
    exec("BEGIN IMMEDIATE");
    try {
        migrateSchema();
        exec("COMMIT");
    } catch (...) {
        // Called directly rather than through exec(), so that a failing rollback cannot throw and
        // replace the original error.
        sqliteLibrary().sqlite3_exec(m_handle, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

void SQLiteConnection::migrateSchema()
{
    exec("CREATE TABLE IF NOT EXISTS chat_event (chat_id TEXT NOT NULL, seq INTEGER NOT NULL, payload BLOB NOT NULL, "
         "PRIMARY KEY(chat_id, seq)) WITHOUT ROWID");
    exec("CREATE TABLE IF NOT EXISTS chat_checkpoint (chat_id TEXT PRIMARY KEY NOT NULL, contiguous_seq INTEGER NOT "
         "NULL, trimmed INTEGER NOT NULL DEFAULT 0, last_activity INTEGER NOT NULL DEFAULT 0, events_retained INTEGER "
         "NOT NULL DEFAULT 1) WITHOUT ROWID");
    // CREATE TABLE IF NOT EXISTS leaves an existing table as it is, so an older one gets its
    // missing columns here. The backfill below reads events_retained, so that column must be added
    // first.
    if (!hasColumn("chat_checkpoint", "last_activity"))
        exec("ALTER TABLE chat_checkpoint ADD COLUMN last_activity INTEGER NOT NULL DEFAULT 0");
    if (!hasColumn("chat_checkpoint", "events_retained"))
        exec("ALTER TABLE chat_checkpoint ADD COLUMN events_retained INTEGER NOT NULL DEFAULT 1");
    // Filled only when the column is first added, so later opens keep the stored values. An
    // untrimmed chat with retained events gets 1; a trimmed one whose lowest stored seq is 40 gets
    // 40; one without retained events, or trimmed with no rows, gets 0.
    if (!hasColumn("chat_checkpoint", "oldest_loaded_seq")) {
        exec("ALTER TABLE chat_checkpoint ADD COLUMN oldest_loaded_seq INTEGER NOT NULL DEFAULT 0");
        exec("UPDATE chat_checkpoint SET oldest_loaded_seq = CASE WHEN events_retained = 0 THEN 0 WHEN trimmed = 0 "
             "THEN 1 ELSE COALESCE((SELECT MIN(seq) FROM chat_event WHERE chat_event.chat_id = "
             "chat_checkpoint.chat_id), 0) END");
    }
    exec("CREATE TABLE IF NOT EXISTS shell_cache (user_id TEXT PRIMARY KEY NOT NULL, schema INTEGER NOT NULL, payload "
         "BLOB NOT NULL, saved_at INTEGER NOT NULL) WITHOUT ROWID");
    // A new database reports version 0, so versions 0 and 1 both drop the saved shells and move to
    // 2. The version is written in the same transaction as the delete, so neither takes effect
    // alone.
    if (userVersion() <= 1) {
        exec("DELETE FROM shell_cache");
        exec("PRAGMA user_version = 2");
    }
}

QString SQLiteConnection::errorMessage() const
{
    return QString::fromUtf8(sqliteLibrary().sqlite3_errmsg(m_handle));
}

void SQLiteConnection::fail() const
{
    throw EventCacheError::sqlite(errorMessage());
}

// Equal SQL text yields the same statement, so two live BoundStatements must not use the same SQL:
// the second would reset the first in the middle of its rows.
sqlite3_stmt* SQLiteConnection::prepare(const char* sql)
{
    // The lookup key borrows the caller's characters without copying; the key inserted below is a
    // deep copy, because the map may outlive them.
    const QByteArray key = QByteArray::fromRawData(sql, qsizetype(std::strlen(sql)));
    const auto it = m_statements.constFind(key);
    if (it != m_statements.constEnd()) {
        sqliteLibrary().sqlite3_reset(it.value());
        sqliteLibrary().sqlite3_clear_bindings(it.value());
        return it.value();
    }
    sqlite3_stmt* statement = nullptr;
    if (sqliteLibrary().sqlite3_prepare_v2(m_handle, sql, -1, &statement, nullptr) != SQLITE_OK || !statement) {
        if (statement)
            sqliteLibrary().sqlite3_finalize(statement);
        fail();
    }
    m_statements.insert(QByteArray(sql), statement);
    return statement;
}

void SQLiteConnection::exec(const char* sql)
{
    if (sqliteLibrary().sqlite3_exec(m_handle, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        fail();
}

bool SQLiteConnection::hasColumn(const char* table, const char* column)
{
    const QByteArray sql = QByteArray("PRAGMA table_info(") + table + ")";
    sqlite3_stmt* statement = nullptr;
    if (sqliteLibrary().sqlite3_prepare_v2(m_handle, sql.constData(), -1, &statement, nullptr) != SQLITE_OK
        || !statement) {
        if (statement)
            sqliteLibrary().sqlite3_finalize(statement);
        return false;
    }
    bool found = false;
    while (sqliteLibrary().sqlite3_step(statement) == SQLITE_ROW) {
        const unsigned char* name = sqliteLibrary().sqlite3_column_text(statement, 1);
        if (!name)
            break;
        if (std::strcmp(reinterpret_cast<const char*>(name), column) == 0) {
            found = true;
            break;
        }
    }
    sqliteLibrary().sqlite3_finalize(statement);
    return found;
}

qint64 SQLiteConnection::userVersion()
{
    sqlite3_stmt* statement = nullptr;
    qint64 version = 0;
    if (sqliteLibrary().sqlite3_prepare_v2(m_handle, "PRAGMA user_version", -1, &statement, nullptr) == SQLITE_OK
        && statement && sqliteLibrary().sqlite3_step(statement) == SQLITE_ROW)
        version = sqliteLibrary().sqlite3_column_int64(statement, 0);
    if (statement)
        sqliteLibrary().sqlite3_finalize(statement);
    return version;
}

// ---- BoundStatement ------------------------------------------------------------

BoundStatement::BoundStatement(SQLiteConnection& connection, const char* sql)
    : m_connection(connection)
    , m_statement(connection.prepare(sql))
{ }

// Resetting ends a read that stopped before its last row, which would otherwise keep its read
// transaction open. When a step has failed, fail() has already copied the message by now.
BoundStatement::~BoundStatement()
{
    sqliteLibrary().sqlite3_reset(m_statement);
}

void BoundStatement::check(int result)
{
    if (result != SQLITE_OK)
        m_connection.fail();
}

BoundStatement& BoundStatement::text(int index, const QString& value)
{
    const QByteArray utf8 = value.toUtf8();
    // SQLITE_TRANSIENT makes SQLite take its own copy, needed because utf8 is gone when this
    // method returns.
    check(sqliteLibrary().sqlite3_bind_text(m_statement, index, utf8.constData(), -1, SQLITE_TRANSIENT));
    return *this;
}

BoundStatement& BoundStatement::utf8Text(int index, const QByteArray& utf8)
{
    check(sqliteLibrary().sqlite3_bind_text(m_statement, index, utf8.constData(), -1, SQLITE_TRANSIENT));
    return *this;
}

BoundStatement& BoundStatement::blob(int index, const QByteArray& value)
{
    check(
        sqliteLibrary().sqlite3_bind_blob(m_statement, index, value.constData(), int(value.size()), SQLITE_TRANSIENT));
    return *this;
}

BoundStatement& BoundStatement::integer(int index, qint64 value)
{
    check(sqliteLibrary().sqlite3_bind_int64(m_statement, index, value));
    return *this;
}

BoundStatement& BoundStatement::flag(int index, bool value)
{
    check(sqliteLibrary().sqlite3_bind_int(m_statement, index, value ? 1 : 0));
    return *this;
}

BoundStatement& BoundStatement::count(int index, int value)
{
    check(sqliteLibrary().sqlite3_bind_int(m_statement, index, value));
    return *this;
}

// False means only that the rows are finished; any other result throws, so a loop over step()
// cannot mistake an error for the end.
bool BoundStatement::step()
{
    const int result = sqliteLibrary().sqlite3_step(m_statement);
    if (result == SQLITE_ROW)
        return true;
    if (result == SQLITE_DONE)
        return false;
    m_connection.fail();
}

void BoundStatement::run()
{
    // A returned row counts as a failure too, so this suits only statements that yield none.
    if (sqliteLibrary().sqlite3_step(m_statement) != SQLITE_DONE)
        m_connection.fail();
}

qint64 BoundStatement::columnInteger(int column) const
{
    return sqliteLibrary().sqlite3_column_int64(m_statement, column);
}

bool BoundStatement::columnIsNull(int column) const
{
    return sqliteLibrary().sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

QString BoundStatement::columnText(int column) const
{
    // Text is fetched before its length, so that the byte count refers to the UTF-8 form. SQLite's
    // pointer lasts only until the next step or reset, hence the copy.
    const unsigned char* text = sqliteLibrary().sqlite3_column_text(m_statement, column);
    return text ? QString::fromUtf8(
               reinterpret_cast<const char*>(text), sqliteLibrary().sqlite3_column_bytes(m_statement, column))
                : QString();
}

QByteArray BoundStatement::columnBlob(int column) const
{
    // Checked first because SQLite returns a null pointer both for NULL and for a blob of no
    // bytes.
    if (columnIsNull(column))
        return {};
    const void* data = sqliteLibrary().sqlite3_column_blob(m_statement, column);
    const int size = sqliteLibrary().sqlite3_column_bytes(m_statement, column);
    if (!data)
        return QByteArray("", 0); // an empty blob, not a missing one
    return QByteArray(static_cast<const char*>(data), size);
}

} // namespace zelmor
