// Frames painted by a shown terminal view while output floods its surface,
// against the display's refresh rate: the view must never paint more often
// than the display shows frames. The output arrives in 1 KiB and 16 KiB
// chunks, with the event loop turning after each as it would between socket
// reads, for two seconds of wall time.
#include "features/terminals/TerminalSurfaceStore.h"
#include "features/terminals/ui/TerminalView.h"
#include "terminals/MixedTerminalOutput.h"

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

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    for (const PaintFigures& measured : figures)
        std::printf(
            "%lld-byte chunks: %lld frames painted in %.0f display frames at %.0f Hz (%s), output at %.1f MB/s\n",
            static_cast<long long>(measured.chunk), static_cast<long long>(measured.paints), measured.displayFrames,
            measured.refreshRate, double(measured.paints) <= measured.displayFrames ? "goal met" : "goal missed",
            measured.megabytesPerSecond);
    benchmark::Shutdown();
    return 0;
}
