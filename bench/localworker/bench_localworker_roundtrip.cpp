// Reading one file from a worker on this computer over its loopback API: a
// ready session's GET of "/worktrees/<id>/file" (token, URL building, the
// transport's time-outs and byte cap, the status check), and the same read
// with the reply decoded as the model decodes it, against a bare
// QNetworkAccessManager GET of the same URL from the same fake worker in the
// same run. Each iteration does one of each, in alternating order, and keeps
// their wall times; p50 and p99 of each and their ratios are reported
// (goal: the session's round trip at most 1.2 times the bare one).

#include "FakeLocalWorker.h"
#include "features/localworker/LocalApiSession.h"
#include "models/FileContentResponse.h"
#include "networking/NetworkTransport.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <vector>

using namespace zelmor;
using namespace Qt::Literals::StringLiterals;

namespace {

// Takes the value at the rank rounded down, without interpolating: for 2000 samples p99 gives
// index 1979 (0.99 * 1999 = 1979.01) and p50 gives index 999. The samples are passed by value, so
// sorting leaves the caller's order alone. An empty list gives 0.
double percentileOf(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto index = size_t(std::clamp(p * double(values.size() - 1), 0.0, double(values.size() - 1)));
    return values[index];
}

// A file of about `bytes` bytes of source-like text.
QString sourceText(qsizetype bytes)
{
    // Whole lines are added until the size is reached, then the excess is cut, so the last line
    // may be partial. The text is plain ASCII, so its length in characters is also its length in
    // UTF-8 bytes.
    QString text;
    for (int line = 0; text.size() < bytes; ++line)
        text += u"    const value%1 = compute(input, %1); // keeps the running total\n"_s.arg(line);
    text.truncate(bytes);
    return text;
}

// The fake worker with one ready session over the app's own transport.
struct LoopbackWorld {
    // Brings up the worker, connects the session to it and then prepares the bare request. Any
    // failure here ends the program, because no figure would mean anything without both paths
    // working.
    explicit LoopbackWorld(qsizetype fileBytes)
    {
        worker.grant({ u"wt1"_s });
        worker.setFile(u"wt1"_s, u"src/main.ts"_s, sourceText(fileBytes));
        if (!worker.start())
            qFatal("the fake worker could not listen");
        LocalApiSession::Inputs inputs;
        inputs.workerId = worker.workerId();
        inputs.baseURL = worker.baseUrl();
        inputs.audience = worker.audience();
        inputs.workerThumbprint = test::FakeLocalWorker::thumbprint();
        // Holds a pointer to this object, so the world must not be moved or copied while the
        // session can still ask for a ticket.
        inputs.mintTicket = [this](QString, QUrl) { return mint(); };
        inputs.http = std::make_shared<NetworkTransport>();
        session = std::make_shared<LocalApiSession>(std::move(inputs));
        QCoro::waitFor(session->connect(std::chrono::milliseconds(2000), std::chrono::milliseconds(5000)));
        if (!session->isReadyWithToken())
            qFatal("the session did not become ready");

        // Built only once the session is ready, because the token is read from the worker here and
        // then stays fixed for all the bare reads.
        QUrl url = worker.baseUrl();
        url.setPath(url.path() + u"/worktrees/wt1/file"_s);
        url.setQuery(u"path=src%2Fmain.ts"_s);
        bare.setUrl(url);
        bare.setRawHeader("Authorization", "Bearer " + worker.currentToken().toUtf8());
        bare.setRawHeader("Accept", "application/json");
    }
    // Runs before any member is destroyed, so the session is closed while the worker still exists.
    ~LoopbackWorld() { session->close(u"replaced"_s); }

    QCoro::Task<LocalSessionTicketResponse> mint()
    {
        co_return LocalSessionTicketResponse::fromJson(worker.mintTicket());
    }

    // Blocks in a nested event loop until the reply is in, as bareGet does, so both timings carry
    // that cost.
    QByteArray sessionGet()
    {
        QCoro::Task<QByteArray> reading
            = session->request(u"GET"_s, u"/worktrees/wt1/file"_s, { { u"path"_s, u"src/main.ts"_s } }, {});
        return QCoro::waitFor(std::move(reading));
    }

    QByteArray bareGet()
    {
        QNetworkReply* reply = manager.get(bare);
        QEventLoop loop;
        // The reply finishes through the event loop, so connecting after get() but before exec()
        // cannot miss the signal.
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        const QByteArray body = reply->readAll();
        if (reply->error() != QNetworkReply::NoError)
            qFatal("the bare read failed");
        reply->deleteLater();
        return body;
    }

    // Declared first and so destroyed last, after the session and the network manager that talk to
    // it.
    test::FakeLocalWorker worker;
    std::shared_ptr<LocalApiSession> session;
    QNetworkAccessManager manager;
    QNetworkRequest bare;
};

// Percentiles for one file size, all in microseconds.
struct Figures {
    double sessionP50 = 0, sessionP99 = 0, decodedP50 = 0, decodedP99 = 0, bareP50 = 0, bareP99 = 0;
};
// Carries the results from the benchmark to main, which prints them after the runs. The map is
// ordered by file size, so the smallest comes first, and a repeated run of one size replaces its
// earlier figures.
std::map<long, Figures>& figuresBySize()
{
    static std::map<long, Figures> figures;
    return figures;
}

void BM_LoopbackFileRoundTrip(benchmark::State& state)
{
    const qsizetype bytes = qsizetype(state.range(0));
    LoopbackWorld world(bytes);
    // Warm both connections.
    for (int i = 0; i < 20; ++i) {
        // Twenty untimed reads of each kind keep the cost of setting up connections out of the
        // samples, where it would distort p99.
        benchmark::DoNotOptimize(world.sessionGet());
        benchmark::DoNotOptimize(world.bareGet());
    }
    // The ratios only mean something if both paths deliver the same body.
    if (world.sessionGet() != world.bareGet())
        qFatal("the two reads did not carry the same bytes");

    std::vector<double> sessionUs, decodedUs, bareUs;
    QElapsedTimer timer;
    bool sessionFirst = true;
    for (auto _ : state) {
        const auto timeSession = [&] {
            timer.start();
            benchmark::DoNotOptimize(world.sessionGet());
            sessionUs.push_back(double(timer.nsecsElapsed()) / 1e3);
        };
        // Does a full read of its own and parses it within the same timing, so its excess over the
        // plain session read is roughly the cost of decoding.
        const auto timeDecoded = [&] {
            timer.start();
            const FileContentResponse file
                = FileContentResponse::fromJson(QJsonDocument::fromJson(world.sessionGet()).object());
            benchmark::DoNotOptimize(file.content);
            decodedUs.push_back(double(timer.nsecsElapsed()) / 1e3);
        };
        const auto timeBare = [&] {
            timer.start();
            benchmark::DoNotOptimize(world.bareGet());
            bareUs.push_back(double(timer.nsecsElapsed()) / 1e3);
        };
        // The bare read stays in the middle while the other two swap ends: session, bare, decoded,
        // then decoded, bare, session. Neither session read keeps the advantage or cost of a fixed
        // place.
        if (sessionFirst) {
            timeSession();
            timeBare();
            timeDecoded();
        } else {
            timeDecoded();
            timeBare();
            timeSession();
        }
        sessionFirst = !sessionFirst;
    }
    Figures figures;
    figures.sessionP50 = percentileOf(sessionUs, 0.5);
    figures.sessionP99 = percentileOf(sessionUs, 0.99);
    figures.decodedP50 = percentileOf(decodedUs, 0.5);
    figures.decodedP99 = percentileOf(decodedUs, 0.99);
    figures.bareP50 = percentileOf(bareUs, 0.5);
    figures.bareP99 = percentileOf(bareUs, 0.99);
    figuresBySize()[long(bytes)] = figures;
    state.counters["session p50 us"] = figures.sessionP50;
    state.counters["session p99 us"] = figures.sessionP99;
    state.counters["bare p50 us"] = figures.bareP50;
    state.counters["bare p99 us"] = figures.bareP99;
    // Above 1 the session is slower than the bare read: 240 us against 200 us gives 1.2, just
    // within the goal.
    state.counters["p50 ratio"] = figures.sessionP50 / figures.bareP50;
    state.counters["p99 ratio"] = figures.sessionP99 / figures.bareP99;
    // Each iteration reads the file three times. Only the file's own size is counted, not headers
    // or the JSON around it.
    state.SetBytesProcessed(state.iterations() * bytes * 3);
}
// The fixed count gives every size 2000 samples of each kind, which leaves 20 values above the one
// picked for p99. Real time is used because much of a round trip is spent waiting, which CPU time
// would not show.
BENCHMARK(BM_LoopbackFileRoundTrip)->Arg(1024)->Arg(16 * 1024)->Arg(256 * 1024)->Iterations(2000)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // Has to exist before the benchmarks run, as their network calls and nested event loops depend
    // on it.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Sizes that were filtered out have no entry and print nothing.
    for (const auto& [bytes, f] : figuresBySize()) {
        std::printf("loopback file GET of %ld bytes: session p50 %.0f us, p99 %.0f us; bare QNetworkAccessManager "
                    "p50 %.0f us, p99 %.0f us; ratio p50 %.2f, p99 %.2f (goal <= 1.2)\n",
            bytes, f.sessionP50, f.sessionP99, f.bareP50, f.bareP99, f.sessionP50 / f.bareP50,
            f.sessionP99 / f.bareP99);
        // Set against the same bare p50 and p99 as the line above, so the two ratios differ by
        // what decoding adds.
        std::printf("  with the reply decoded as a file: p50 %.0f us, p99 %.0f us; ratio p50 %.2f, p99 %.2f\n",
            f.decodedP50, f.decodedP99, f.decodedP50 / f.bareP50, f.decodedP99 / f.bareP99);
    }
    return 0;
}
