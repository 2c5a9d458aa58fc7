// Cold start to the first painted window: the app on its sign-in screen and
// on the demo workspace, each against an empty Qt Widgets window started the
// same way in the same run (goal: at most 1.5 times the empty window).
// Every run is a new process with a fresh settings folder; each program
// reports its first painted frame on standard output, and the time runs from
// starting the process to that report.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <benchmark/benchmark.h>
#include <vector>

namespace {

// Milliseconds from starting the program to its report of the first painted
// frame ("first-paint" on standard output); -1 when it never came. The
// process's exit and teardown are not part of the figure.
double startOnce(const QString& program, const QStringList& arguments)
{
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!environment.contains(QStringLiteral("QT_QPA_PLATFORM")))
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("ZELMOR_EXIT_AFTER_FIRST_PAINT"), QStringLiteral("1"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    double painted = -1;
    QByteArray output;
    while (painted < 0 && timer.elapsed() < 30000) {
        if (!process.waitForReadyRead(int(30000 - timer.elapsed())))
            break;
        output += process.readAllStandardOutput();
        if (output.contains("first-paint\n"))
            painted = double(timer.nsecsElapsed()) / 1e6;
    }
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    return painted;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The empty window's median start in this run, measured once.
double emptyWindowMedian()
{
    static const double value = [] {
        std::vector<double> runs;
        for (int i = 0; i < 7; ++i)
            runs.push_back(startOnce(QStringLiteral(ZELMOR_EMPTY_WINDOW_PATH), {}));
        // A reference that never painted would make every ratio meaningless.
        if (std::any_of(runs.begin(), runs.end(), [](double ms) { return ms < 0; }))
            return 0.0;
        return median(runs);
    }();
    return value;
}

// The program measured: the app built beside this benchmark, or the one named
// by ZELMOR_START_BENCH_APP (an older build kept aside, run alternately with
// the new one to compare the two on the same machine load).
QString appPath()
{
    const QString named = qEnvironmentVariable("ZELMOR_START_BENCH_APP");
    return named.isEmpty() ? QStringLiteral(ZELMOR_APP_PATH) : named;
}

void measure(benchmark::State& state, const QStringList& arguments)
{
    const double reference = emptyWindowMedian();
    std::vector<double> runs;
    for (auto _ : state) {
        const double ms = startOnce(appPath(), arguments);
        if (ms < 0) {
            state.SkipWithError("the app did not paint its first window within 30 s");
            return;
        }
        runs.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
    }
    const double app = median(runs);
    state.counters["app_ms"] = app;
    state.counters["empty_window_ms"] = reference;
    state.counters["ratio_vs_empty"] = reference > 0 ? app / reference : 0;
    state.counters["goal_ratio"] = 1.5;
}

void BM_ColdStartSignIn(benchmark::State& state)
{
    measure(state, {});
}

void BM_ColdStartDemoWorkspace(benchmark::State& state)
{
    measure(state, { QStringLiteral("--demo-data") });
}

void BM_EmptyWidgetsWindow(benchmark::State& state)
{
    std::vector<double> runs;
    for (auto _ : state) {
        const double ms = startOnce(QStringLiteral(ZELMOR_EMPTY_WINDOW_PATH), {});
        if (ms < 0) {
            state.SkipWithError("the empty window did not paint within 30 s");
            return;
        }
        runs.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["empty_window_ms"] = median(runs);
}

} // namespace

BENCHMARK(BM_EmptyWidgetsWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(BM_ColdStartSignIn)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(BM_ColdStartDemoWorkspace)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
