// Direct terminal output: reading maximum-size "terminal.output" messages
// (scan, checks, strict base64; and through a whole JSON document) against
// QByteArray::fromBase64 of the same text; and saving 16 full terminal
// sessions into the encrypted cache, timing only the window's thread
// (sealing runs on the cache's own thread).
#include "auth/CredentialStore.h"
#include "auth/KeychainThread.h"
#include "core/DefaultsStore.h"
#include "features/terminals/DirectTerminalTransport.h"
#include "features/terminals/TerminalSessionCache.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonDocument>
#include <QMutex>

#include <benchmark/benchmark.h>

using namespace zelmor;

namespace {

// The prefix of every session id in the save benchmark too, where each session adds its own number
// to it.
const QString terminalId = QStringLiteral("term_bench00000000001");

const QByteArray& largestOutputMessage()
{
    // A function-local static is built on the first call only. Each benchmark makes that call
    // before its loop, so building the message stays out of the timings.
    static const QByteArray message = [] {
        QByteArray payload;
        // Whole lines are added until the size is reached or passed, then the surplus is cut.
        // 262,500 divides by three, so the base64 text is exactly 350,000 characters and has no
        // padding.
        while (payload.size() < 262'500)
            payload += "\x1b[32mPASS\x1b[0m src/features/terminals/DirectTerminalTransport.cpp (12 ms)\r\n";
        payload.truncate(262'500);
        const QJsonObject frame {
            { QStringLiteral("type"), QStringLiteral("terminal.output") },
            { QStringLiteral("channelId"), terminalId },
            { QStringLiteral("incarnation"), 1 },
            { QStringLiteral("sequence"), 42 },
            { QStringLiteral("data"), QString::fromLatin1(payload.toBase64()) },
        };
        // QJsonObject keeps its keys sorted, so "data" is written second and "sequence" and "type"
        // come after the long text.
        return QJsonDocument(frame).toJson(QJsonDocument::Compact);
    }();
    return message;
}

void BM_ReadDirectOutputMessage(benchmark::State& state)
{
    const QByteArray& message = largestOutputMessage();
    for (auto _ : state) {
        // The id and the incarnation 1 are the ones written into the message, so the read takes
        // the accepting path.
        const auto read = DirectTerminalTransport::readOutputMessage(message, terminalId, 1);
        if (!read.chunk)
            state.SkipWithError("the message did not read");
        benchmark::DoNotOptimize(read);
    }
    // Counts the JSON message's bytes, not the decoded payload's.
    state.SetBytesProcessed(qint64(state.iterations()) * message.size());
}

// The same message through a whole JSON document, the way any other message
// is read.
void BM_ReadDirectOutputMessageAsDocument(benchmark::State& state)
{
    const QByteArray& message = largestOutputMessage();
    for (auto _ : state) {
        const QJsonObject frame = QJsonDocument::fromJson(message).object();
        const auto chunk = DirectTerminalTransport::readOutputFrame(frame, terminalId, 1);
        benchmark::DoNotOptimize(chunk);
    }
    state.SetBytesProcessed(qint64(state.iterations()) * message.size());
}

void BM_FromBase64Alone(benchmark::State& state)
{
    // The base64 text is taken out of the message before the loop, so only the decoding is timed.
    const QByteArray text
        = QJsonDocument::fromJson(largestOutputMessage()).object().value(QLatin1String("data")).toString().toLatin1();
    for (auto _ : state) {
        const QByteArray decoded = QByteArray::fromBase64(text);
        benchmark::DoNotOptimize(decoded);
    }
    // Counted by the whole message's size, as in the two benchmarks above, so that the three rates
    // compare directly.
    state.SetBytesProcessed(qint64(state.iterations()) * largestOutputMessage().size());
}

class BenchDefaults final : public DefaultsStore {
public:
    QVariant value(const QString& key) const override { return m_values.value(key); }
    void setValue(const QString& key, const QVariant& value) override { m_values.insert(key, value); }
    void remove(const QString& key) override { m_values.remove(key); }
    QStringList keys() const override { return m_values.keys(); }

private:
    QHash<QString, QVariant> m_values;
};

class BenchKeychain final : public CredentialStore {
public:
    QString read(const QString& account) const override
    {
        // The mutex is mutable so that this const read can lock it; all three methods take it
        // before touching the map.
        QMutexLocker lock(&m_mutex);
        // An absent account throws instead of giving an empty string, so it can't be mistaken for
        // a stored empty value.
        if (!m_items.contains(account))
            throw KeychainError::notFound();
        return m_items.value(account);
    }
    void save(const QString& value, const QString& account) override
    {
        QMutexLocker lock(&m_mutex);
        m_items.insert(account, value);
    }
    void remove(const QString& account) override
    {
        QMutexLocker lock(&m_mutex);
        m_items.remove(account);
    }

private:
    mutable QMutex m_mutex;
    QHash<QString, QString> m_items;
};

void BM_SaveSixteenFullSessions(benchmark::State& state)
{
    // Declared before the cache that refers to it, so it is destroyed after it.
    BenchDefaults defaults;
    TerminalSessionCache cache(defaults, std::make_shared<KeychainThread>(std::make_shared<BenchKeychain>()));
    const QString scope = QStringLiteral("https://zelmor.app|user|org|wt");
    QList<CachedTerminalSession> sessions;
    for (int number = 1; number <= 16; ++number) {
        CachedTerminalSession session;
        session.terminalId = terminalId + QString::number(number);
        session.worktreeId = QStringLiteral("wt");
        session.number = number;
        session.createdV2 = true;
        // Each session holds 64 KiB of one letter, from 'b' for number 1 to 'q' for number 16: 1
        // MiB of output in all.
        session.visibleOutput = QByteArray(65'536, char('a' + number));
        session.incarnation = 1;
        session.visibleSequence = 1000;
        sessions.append(session);
    }
    // The key is at hand, as after the worktree was selected.
    cache.warmKey(scope);
    // Without this wait the first timed save could overlap the key's warming.
    QCoro::waitFor(cache.drained());
    for (auto _ : state) {
        QElapsedTimer onWindowThread;
        onWindowThread.start();
        cache.save(sessions, scope, false);
        // The library expects seconds, hence the division: 250,000 ns becomes 0.00025 s.
        state.SetIterationTime(double(onWindowThread.nsecsElapsed()) / 1e9);
        // The sealing and the write, off the clock.
        QCoro::waitFor(cache.drained());
    }
    state.counters["sealed_bytes"] = double(defaults.dataValue(TerminalSessionCache::storageKey(scope))->size());
}

} // namespace

BENCHMARK(BM_ReadDirectOutputMessage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadDirectOutputMessageAsDocument)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FromBase64Alone)->Unit(benchmark::kMicrosecond);
// The count is fixed because only the manual time counts towards the library's minimum run time.
// Left to choose, it could run many more rounds, each with its untimed sealing.
BENCHMARK(BM_SaveSixteenFullSessions)->UseManualTime()->Iterations(40)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    // waitFor turns a Qt event loop, which needs the application object to exist first.
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
