// The event cache: streaming 100-event batches into a chat held at its cap,
// against raw prepared SQLite inserts of the same rows in the same run; and
// the cold load of a 5,000-event chat tail.

#include "HistoryBenchEvents.h"
#include "models/cache/EventCacheEngine.h"

#include <QDir>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <sqlite3.h>
#include <string>

using namespace zelmor;

namespace {

// Divides capEvents exactly, so the fill loops, which step by whole batches, end at seq 5000
// without overshooting.
constexpr int batchSize = 100;
// The default EventTailLimits must keep at least this many events of the chat, or the cold load
// comes up short and reports an error.
constexpr int capEvents = 5000;
const QString chatId = QStringLiteral("bench-chat");

// Streams batches through the cache's own write: encoding, upserts, the
// checkpoint, the trim at the cap and the chat prune test, one transaction
// per batch.
void BM_CacheWriteBatchesAtCap(benchmark::State& state)
{
    // Declared before the engine and so destroyed after it: the folder is removed only once the
    // engine is gone.
    QTemporaryDir dir;
    EventCacheEngine engine(dir.path(), EventTailLimits {});
    qint64 next = 1;
    // Fifty untimed batches store seqs 1 to 5000, so the first timed merge starts at seq 5001 on a
    // full tail.
    while (next <= capEvents) {
        engine.mergeEvents(bench::historyEvents(chatId, next, batchSize), chatId, {});
        next += batchSize;
    }
    for (auto _ : state) {
        // Making the events stays off the clock. Each batch takes new seqs, so a merge adds rows
        // rather than repeating stored ones.
        state.PauseTiming();
        const QList<ChatEvent> batch = bench::historyEvents(chatId, next, batchSize);
        next += batchSize;
        state.ResumeTiming();
        CachedChatHistory history = engine.mergeEvents(batch, chatId, {});
        benchmark::DoNotOptimize(history);
    }
    // Counts events rather than batches, to give a rate comparable with the raw inserts.
    state.SetItemsProcessed(int64_t(state.iterations()) * batchSize);
}
BENCHMARK(BM_CacheWriteBatchesAtCap)->Unit(benchmark::kMicrosecond)->Repetitions(3);

// The reference: the same rows, already encoded, inserted with one prepared
// statement in one transaction per batch, on a database with the same table
// and journal settings.
void BM_RawSQLiteInserts(benchmark::State& state)
{
    QTemporaryDir dir;
    sqlite3* db = nullptr;
    sqlite3_open_v2(QDir(dir.path()).filePath(QStringLiteral("raw.sqlite3")).toUtf8().constData(), &db,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db,
        "CREATE TABLE chat_event (chat_id TEXT NOT NULL, seq INTEGER NOT NULL, payload BLOB NOT NULL, PRIMARY "
        "KEY(chat_id, seq)) WITHOUT ROWID",
        nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO chat_event(chat_id, seq, payload) VALUES(?, ?, ?)", -1, &insert, nullptr);
    const QByteArray chat = chatId.toUtf8();
    // Moved on by the bind of each row, not by the batch: the first batch is built from 1, its
    // binds use 1 to 100, and 101 is left for the next. Seqs must not repeat, as (chat_id, seq) is
    // the primary key.
    qint64 next = 1;
    for (auto _ : state) {
        state.PauseTiming();
        // Encoding happens while the clock is paused, so this figure holds the storage work alone,
        // whereas the cache's figure includes its encoding.
        QList<QByteArray> payloads;
        for (const ChatEvent& event : bench::historyEvents(chatId, next, batchSize))
            payloads.append(QJsonDocument(event.toJson()).toJson(QJsonDocument::Compact));
        state.ResumeTiming();
        // One transaction for the batch means one commit for 100 rows instead of one for each row.
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        for (const QByteArray& payload : payloads) {
            // A statement that has been stepped must be reset before it can be bound again; on the
            // first row this changes nothing.
            sqlite3_reset(insert);
            sqlite3_bind_text(insert, 1, chat.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(insert, 2, next++);
            sqlite3_bind_blob(insert, 3, payload.constData(), int(payload.size()), SQLITE_TRANSIENT);
            sqlite3_step(insert);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    // The statement goes first, because sqlite3_close refuses to close a connection that still has
    // unfinalized statements.
    sqlite3_finalize(insert);
    sqlite3_close(db);
    state.SetItemsProcessed(int64_t(state.iterations()) * batchSize);
}
BENCHMARK(BM_RawSQLiteInserts)->Unit(benchmark::kMicrosecond)->Repetitions(3);

// A chat of 5,000 events read from a cache opened afresh (no memory tail).
void BM_ColdLoadChatTail(benchmark::State& state)
{
    QTemporaryDir dir;
    {
        // The scope ends the writing engine before the timed loop opens its own engines on the
        // same folder.
        EventCacheEngine engine(dir.path(), EventTailLimits {});
        for (qint64 next = 1; next <= capEvents; next += batchSize)
            engine.mergeEvents(bench::historyEvents(chatId, next, batchSize), chatId, {});
    }
    for (auto _ : state) {
        state.PauseTiming();
        // A new engine for each iteration keeps an earlier load from leaving anything in memory.
        // It sits on the heap so that its destruction, like its construction, can be placed in a
        // paused stretch.
        auto engine = std::make_unique<EventCacheEngine>(dir.path(), EventTailLimits {});
        state.ResumeTiming();
        CachedChatHistory history = engine->loadChat(chatId);
        // A partial load would look faster than a full one, so it is marked as an error.
        if (history.events.size() != capEvents)
            state.SkipWithError("the tail is incomplete");
        benchmark::DoNotOptimize(history);
        state.PauseTiming();
        engine.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * capEvents);
}
BENCHMARK(BM_ColdLoadChatTail)->Unit(benchmark::kMillisecond)->Repetitions(3);

// Prints the usual console table and also keeps the fastest repetition of each benchmark for the
// closing summary.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            // Skips the mean, median and other aggregates made from the repetitions, and avoids a
            // division by zero.
            if (run.run_type != Run::RT_Iteration || run.iterations <= 0)
                continue;
            // Wall time, since waiting for the disk does not show in CPU time. An iteration is one
            // batch for the two write benchmarks and one whole load for the third.
            const double seconds = run.real_accumulated_time / double(run.iterations);
            // Repetitions share a function name, and emplace leaves an existing entry alone.
            // Timings of 2.0, 1.5 and 1.8 ms therefore end as 1.5 ms.
            const auto [it, inserted] = m_seconds.emplace(run.run_name.function_name, seconds);
            if (!inserted && seconds < it->second)
                it->second = seconds;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void printSummary() const
    {
        const auto cache = m_seconds.find("BM_CacheWriteBatchesAtCap");
        const auto raw = m_seconds.find("BM_RawSQLiteInserts");
        // A benchmark left out by a command-line filter has no entry, and then no ratio is
        // printed. The ratio compares rates, so the times are divided the other way round: 4 ms
        // for the cache and 3 ms raw give 25,000 against 33,333 events/s, or 0.75.
        if (cache != m_seconds.end() && raw != m_seconds.end() && cache->second > 0) {
            std::printf("cache writes: %.0f events/s; raw inserts: %.0f events/s; ratio cache / raw = %.2f "
                        "(goal >= 0.5)\n",
                batchSize / cache->second, batchSize / raw->second, raw->second / cache->second);
        }
        const auto load = m_seconds.find("BM_ColdLoadChatTail");
        if (load != m_seconds.end())
            std::printf("cold load of a %d-event tail: %.1f ms\n", capEvents, load->second * 1000);
    }

private:
    std::map<std::string, double> m_seconds;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Must follow the runs, which fill the reporter's timings.
    reporter.printSummary();
    benchmark::Shutdown();
    return 0;
}
