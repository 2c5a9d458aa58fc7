// What opening a modal card costs the window behind it: the screen drawn into
// a still at the blur's half pixel per point and blurred, made once per card
// (and again when the window is resized under it), for the usual window at 1x
// and a large one at 2x; and the memory the backdrop holds once its blur is
// whole. The still is drawn at half a pixel per point whatever the display's
// ratio, so the ratio changes only what a frame of the backdrop paints. The
// opening and the blur alone run with each blur routine: Qt's (where it links)
// and ours.

#include "BenchGoals.h"
#include "shell/ModalBackdrop.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>

#include <benchmark/benchmark.h>

namespace {

using zelmor::BackdropBlur;

// Whether `routine` is in this build; the run is skipped when it is not.
bool routineAtHand(benchmark::State& state, BackdropBlur::Routine routine)
{
    if (BackdropBlur::available(routine))
        return true;
    state.SkipWithError("Qt's blur routine does not link in this build");
    return false;
}

// A window-sized screen with lines of text, like a transcript behind a card.
class TextScreen : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        for (int y = 16; y < height(); y += 18)
            painter.drawText(QPointF(12, y),
                QStringLiteral("The shared native foundation is in place: one core for models, "
                               "networking and the transcript, with thin shells. The shared native "
                               "foundation is in place: one core for models, networking and the transcript."));
    }
};

// A screen of `size` points shown at `ratio` pixels per point.
void BM_OpenBackdrop(benchmark::State& state, QSize size, int ratio, BackdropBlur::Routine routine)
{
    if (!routineAtHand(state, routine))
        return;
    QWidget host;
    host.resize(size);
    auto* screen = new TextScreen(&host);
    screen->resize(size);
    qint64 held = 0;
    for (auto _ : state) {
        zelmor::ModalBackdrop backdrop(screen, 4, &host);
        backdrop.takeStill(zelmor::ModalBackdrop::grabbed(screen), routine);
        backdrop.setBlurRadius(4);
        held = backdrop.heldBytes();
        benchmark::DoNotOptimize(held);
    }
    state.counters["ratio"] = double(ratio);
    state.counters["held_MB"] = double(held) / 1e6;
}
BENCHMARK_CAPTURE(BM_OpenBackdrop, 1440x900_1x_qt, QSize(1440, 900), 1, BackdropBlur::Routine::qt)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenBackdrop, 1440x900_1x_own, QSize(1440, 900), 1, BackdropBlur::Routine::own)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenBackdrop, 2560x1600_2x_qt, QSize(2560, 1600), 2, BackdropBlur::Routine::qt)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenBackdrop, 2560x1600_2x_own, QSize(2560, 1600), 2, BackdropBlur::Routine::own)
    ->Unit(benchmark::kMillisecond);

// One frame of the backdrop with its blur whole, the whole window painted.
void BM_PaintBackdrop(benchmark::State& state)
{
    const QSize size(int(state.range(0)), int(state.range(1)));
    const int ratio = int(state.range(2));
    QWidget host;
    host.resize(size);
    auto* screen = new TextScreen(&host);
    screen->resize(size);
    zelmor::ModalBackdrop backdrop(screen, 4, &host);
    backdrop.resize(size);
    backdrop.takeStill(zelmor::ModalBackdrop::grabbed(screen));
    backdrop.setBlurRadius(4);
    QPixmap frame(size * ratio);
    frame.setDevicePixelRatio(ratio);
    for (auto _ : state) {
        backdrop.render(&frame);
        benchmark::DoNotOptimize(frame.cacheKey());
    }
    state.counters["ratio"] = double(ratio);
}
BENCHMARK(BM_PaintBackdrop)->Args({ 1440, 900, 1 })->Args({ 2560, 1600, 2 })->Unit(benchmark::kMillisecond);

// The blur alone, of a still already drawn.
void BM_BlurWindowStill(benchmark::State& state, QSize size, int ratio, BackdropBlur::Routine routine)
{
    if (!routineAtHand(state, routine))
        return;
    TextScreen screen;
    screen.resize(size);
    const QPixmap still = zelmor::ModalBackdrop::grabbed(&screen);
    qint64 bytes = 0;
    for (auto _ : state) {
        const QPixmap blurred = zelmor::ModalBackdrop::blurred(still, 4, routine);
        bytes = qint64(blurred.width()) * blurred.height() * blurred.depth() / 8;
        benchmark::DoNotOptimize(blurred.cacheKey());
    }
    state.counters["ratio"] = double(ratio);
    state.counters["blurred_MB"] = double(bytes) / 1e6;
}
BENCHMARK_CAPTURE(BM_BlurWindowStill, 1440x900_1x_qt, QSize(1440, 900), 1, BackdropBlur::Routine::qt)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BlurWindowStill, 1440x900_1x_own, QSize(1440, 900), 1, BackdropBlur::Routine::own)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BlurWindowStill, 2560x1600_2x_qt, QSize(2560, 1600), 2, BackdropBlur::Routine::qt)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BlurWindowStill, 2560x1600_2x_own, QSize(2560, 1600), 2, BackdropBlur::Routine::own)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // A card opens within one frame of the usual window, and within three of
    // a large one at 2x.
    zelmor::bench::GoalReporter reporter({
        { "BM_OpenBackdrop/1440x900_1x_qt", "a card opening at 1440x900 1x, Qt's blur", 16 },
        { "BM_OpenBackdrop/1440x900_1x_own", "a card opening at 1440x900 1x, our blur", 16 },
        { "BM_OpenBackdrop/2560x1600_2x_qt", "a card opening at 2560x1600 2x, Qt's blur", 50 },
        { "BM_OpenBackdrop/2560x1600_2x_own", "a card opening at 2560x1600 2x, our blur", 50 },
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printGoals();
    benchmark::Shutdown();
    return 0;
}
