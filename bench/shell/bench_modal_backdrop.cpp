// What opening a modal card costs the window behind it: the blurred still
// of a full window, made once per card (and again when the window is
// resized under it), at 1x and 2x.

#include "shell/ModalBackdrop.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>

#include <benchmark/benchmark.h>

namespace {

// A window-sized picture with lines of text, like a transcript behind a card.
QPixmap windowStill(int ratio)
{
    QPixmap still(QSize(1440, 900) * ratio);
    still.setDevicePixelRatio(ratio);
    still.fill(Qt::white);
    QPainter painter(&still);
    for (int y = 16; y < 900; y += 18)
        painter.drawText(QPointF(12, y),
            QStringLiteral("The shared native foundation is in place: one core for models, "
                           "networking and the transcript, with thin shells."));
    return still;
}

void BM_BlurWindowStill(benchmark::State& state)
{
    const QPixmap still = windowStill(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(zelmor::ModalBackdrop::blurred(still, 4).cacheKey());
    state.counters["ratio"] = double(state.range(0));
}
BENCHMARK(BM_BlurWindowStill)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
