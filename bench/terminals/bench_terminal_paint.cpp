// Frames painted by a shown terminal view while output floods its surface,
// against the display's refresh rate: the view must never paint more often
// than the display shows frames. The output arrives in 1 KiB and 16 KiB
// chunks, with the event loop turning after each as it would between socket
// reads, for two seconds of wall time.
//
// And what a screen reader costs on large screens: one announcement of a
// changed screen (the screen read as a reader reads it, compared with what
// was told before; goal for 480x135: at most 2 ms), and a reader's queries
// while the screen stands.
#include "BenchGoals.h"
#include "features/terminals/TerminalSurfaceStore.h"
#include "features/terminals/TerminalTextChanges.h"
#include "features/terminals/ui/TerminalView.h"
#include "terminals/MixedTerminalOutput.h"

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QTest>

#include <benchmark/benchmark.h>
#include <cstdio>

using namespace zelmor;

namespace {

constexpr qint64 floodMilliseconds = 2000;

struct PaintFigures {
    qint64 chunk = 0;
    qint64 paints = 0;
    double displayFrames = 0;
    double refreshRate = 0;
    double megabytesPerSecond = 0;
};
std::vector<PaintFigures> figures;

void BM_PaintWhileOutputFloods(benchmark::State& state)
{
    const QByteArray& bytes = bench::mixedTerminalOutput();
    const qsizetype chunk = state.range(0);
    for (auto _ : state) {
        TerminalSurfaceStore store(TerminalSurfaceLevel::canvas);
        TerminalView view(&store);
        view.resize(800, 480);
        view.show();
        if (!QTest::qWaitForWindowExposed(&view)) {
            state.SkipWithError("the view was never shown");
            return;
        }
        while (!store.isAttached())
            QCoreApplication::processEvents();
        QTest::qWait(50);
        const int before = view.paintCount();
        QElapsedTimer elapsed;
        elapsed.start();
        qsizetype offset = 0;
        qint64 written = 0;
        while (elapsed.elapsed() < floodMilliseconds) {
            const QByteArray piece = bytes.mid(offset, std::min(chunk, bytes.size() - offset));
            store.writeOrQueue(piece, {});
            written += piece.size();
            offset = (offset + chunk) % bytes.size();
            QCoreApplication::processEvents();
        }
        const qint64 spent = elapsed.elapsed();
        QCoreApplication::processEvents();
        const double rate = view.screen() ? view.screen()->refreshRate() : 60.0;
        PaintFigures measured;
        measured.chunk = chunk;
        measured.paints = view.paintCount() - before;
        measured.refreshRate = rate;
        measured.displayFrames = double(spent) * rate / 1000.0;
        measured.megabytesPerSecond = double(written) / double(spent) / 1000.0;
        figures.push_back(measured);
        state.counters["paints"] = double(measured.paints);
        state.counters["display_frames"] = measured.displayFrames;
        state.counters["MB_per_s"] = measured.megabytesPerSecond;
    }
}
BENCHMARK(BM_PaintWhileOutputFloods)
    ->Arg(1024)
    ->Arg(16384)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3);

// A screen of `columns` x `rows` cells full of lines of varied length, for
// a view that is never shown (nothing repaints while it is read).
struct LargeScreen {
    LargeScreen(int columns, int rows)
        : view(&store)
    {
        emulator = store.session();
        emulator->measure(TerminalViewport { quint16(columns), quint16(rows), 0, 0, 0, 0 });
        for (int line = 0; line < rows; ++line)
            writeLine();
    }

    // One more line at the bottom: the screen scrolls up by one.
    void writeLine()
    {
        const int columns = emulator->columns();
        const int length = columns / 4 + (written * 37) % (columns - columns / 4);
        QByteArray line = "line " + QByteArray::number(written++) + " caf\xc3\xa9 \xe4\xb8\xad";
        while (line.size() < length)
            line += " word";
        line.truncate(length);
        emulator->write(line + "\r\n");
    }

    TerminalSurfaceStore store { TerminalSurfaceLevel::canvas };
    TerminalView view;
    TerminalEmulator* emulator = nullptr;
    int written = 0;
};

void BM_AnnounceChangedScreen(benchmark::State& state, int columns, int rows)
{
    LargeScreen screen(columns, rows);
    QString told = screen.view.readableScreen().text;
    qint64 changes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        screen.writeLine();
        state.ResumeTiming();
        const TerminalView::ReadableScreen now = screen.view.readableScreen();
        changes += terminalTextChanges(told, now.text).size();
        told = now.text;
    }
    if (changes < state.iterations()) {
        state.SkipWithError("the screen did not change between announcements");
        return;
    }
    state.counters["characters"] = double(told.size());
}
BENCHMARK_CAPTURE(BM_AnnounceChangedScreen, 480x135, 480, 135)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AnnounceChangedScreen, 4000x50, 4000, 50)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AnnounceChangedScreen, 500x500, 500, 500)->Unit(benchmark::kMillisecond);

// What a reader asks of a screen that stands: its length, its text, the
// cursor and the screen's value.
void BM_ReaderQueriesStandingScreen(benchmark::State& state, int columns, int rows)
{
    LargeScreen screen(columns, rows);
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&screen.view);
    QAccessibleTextInterface* text = face ? face->textInterface() : nullptr;
    if (!text) {
        state.SkipWithError("the view has no text interface");
        return;
    }
    for (auto _ : state) {
        const int count = text->characterCount();
        benchmark::DoNotOptimize(text->text(0, count));
        benchmark::DoNotOptimize(text->cursorPosition());
        benchmark::DoNotOptimize(face->text(QAccessible::Value));
    }
}
BENCHMARK_CAPTURE(BM_ReaderQueriesStandingScreen, 480x135, 480, 135)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ReaderQueriesStandingScreen, 500x500, 500, 500)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    bench::GoalReporter reporter(
        { { "BM_AnnounceChangedScreen/480x135", "one announcement of a changed 480x135 screen", 2 } });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printGoals();
    for (const PaintFigures& measured : figures)
        std::printf(
            "%lld-byte chunks: %lld frames painted in %.0f display frames at %.0f Hz (%s), output at %.1f MB/s\n",
            static_cast<long long>(measured.chunk), static_cast<long long>(measured.paints), measured.displayFrames,
            measured.refreshRate, double(measured.paints) <= measured.displayFrames ? "goal met" : "goal missed",
            measured.megabytesPerSecond);
    benchmark::Shutdown();
    return 0;
}
