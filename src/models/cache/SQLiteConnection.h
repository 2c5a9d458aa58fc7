#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

struct sqlite3;
struct sqlite3_stmt;

namespace zelmor {

// One open SQLite database with a cache of prepared statements. Used by one
// thread at a time (the event cache's own); not copyable.
class SQLiteConnection {
public:
    // Opens the database and brings its schema up to date; throws `EventCacheError`.
    explicit SQLiteConnection(const QString& path);
    ~SQLiteConnection();
    SQLiteConnection(const SQLiteConnection&) = delete;
    SQLiteConnection& operator=(const SQLiteConnection&) = delete;

    static constexpr int schemaVersion = 2;

    // The cached statement for exactly this SQL text, reset and with its
    // bindings cleared; prepared on first use.
    sqlite3_stmt* prepare(const char* sql);
    // Runs SQL without parameters; throws `EventCacheError` on failure.
    void exec(const char* sql);
    bool hasColumn(const char* table, const char* column);
    qint64 userVersion();

    sqlite3* handle() const { return m_handle; }
    // The database's current error text.
    QString errorMessage() const;
    [[noreturn]] void fail() const;

private:
    void migrate();
    void migrateSchema();
    void release();

    sqlite3* m_handle = nullptr;
    QHash<QByteArray, sqlite3_stmt*> m_statements;
};

// Binds the parameters of a cached statement and resets it when its use
// ends, on success and on failure.
class BoundStatement {
public:
    BoundStatement(SQLiteConnection& connection, const char* sql);
    ~BoundStatement();
    BoundStatement(const BoundStatement&) = delete;
    BoundStatement& operator=(const BoundStatement&) = delete;

    BoundStatement& text(int index, const QString& value);
    // Text already in UTF-8, for a value bound many times over.
    BoundStatement& utf8Text(int index, const QByteArray& utf8);
    BoundStatement& blob(int index, const QByteArray& value);
    BoundStatement& integer(int index, qint64 value);
    BoundStatement& flag(int index, bool value);
    // A LIMIT or OFFSET count; it must fit in 32 bits.
    BoundStatement& count(int index, int value);

    // True while a row is available.
    bool step();
    // Runs a write to its end; throws unless it finishes.
    void run();

    qint64 columnInteger(int column) const;
    bool columnIsNull(int column) const;
    QString columnText(int column) const;
    // The bytes of a blob column, or a null array when the column is NULL.
    QByteArray columnBlob(int column) const;

    sqlite3_stmt* statement() const { return m_statement; }

private:
    void check(int result);

    SQLiteConnection& m_connection;
    sqlite3_stmt* m_statement;
};

} // namespace zelmor
