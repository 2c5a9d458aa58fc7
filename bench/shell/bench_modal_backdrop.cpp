// What opening a modal card costs the window behind it: the screen drawn into
// a still at the blur's half pixel per point and blurred, made once per card
// (and again when the window is resized under it), for the usual window at 1x
// and a large one at 2x; and the memory the backdrop holds once its blur is
// whole. The still is drawn at half a pixel per point whatever the display's
// ratio, so the ratio changes only what a frame of the backdrop paints. The
// blur alone runs on each of its paths (SSE2, where the compiler targets it,
// and the plain one) and, to measure them against, with Qt's own blur
// routine where it links.

#include "BenchGoals.h"
#include "shell/BackdropBlur.h"
#include "shell/ModalBackdrop.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>

#include <benchmark/benchmark.h>

#if defined(ZELMOR_HAVE_QT_BLUR_IMAGE)
// Qt's blur: the routine its blur effect (`QGraphicsBlurEffect`) runs, which
// Qt Widgets exports without declaring it in a public header. The build
// checks that it links.
QT_BEGIN_NAMESPACE
Q_DECL_IMPORT void qt_blurImage(
    QPainter* painter, QImage& blurImage, qreal radius, bool quality, bool alphaOnly, int transposed);
QT_END_NAMESPACE
#endif

namespace {

using zelmor::BackdropBlur;

// The blurs the benchmark measures: the backdrop's two paths and Qt's routine.
enum class Blur {
    sse2,
    plain,
    qt,
};

// Whether `blur` is in this build; the run is skipped when it is not.
bool blurAtHand(benchmark::State& state, Blur blur)
{
    switch (blur) {
    case Blur::sse2:
        if (BackdropBlur::built(BackdropBlur::Path::sse2))
            return true;
        state.SkipWithError("the blur's SSE2 path is not built for this machine");
        return false;
    case Blur::plain:
        return true;
    case Blur::qt:
#if defined(ZELMOR_HAVE_QT_BLUR_IMAGE)
        return true;
#else
        state.SkipWithError("Qt's blur routine does not link in this build");
        return false;
#endif
    }
    return false;
}

// `picture` with Qt's blur of `radius` pixels laid over it as the backdrop
// lays its own: spread over a clear margin, with the performance hint.
void layQtBlurOver(QImage& picture, qreal radius)
{
#if defined(ZELMOR_HAVE_QT_BLUR_IMAGE)
    const int margin = int(radius) + 1;
    QImage padded(picture.size() + QSize(2 * margin, 2 * margin), QImage::Format_ARGB32_Premultiplied);
    padded.fill(Qt::transparent);
    QPainter pad(&padded);
    pad.setCompositionMode(QPainter::CompositionMode_Source);
    pad.drawImage(margin, margin, picture);
    pad.end();
    QPainter painter(&picture);
    painter.translate(-margin, -margin);
    qt_blurImage(&painter, padded, radius, false, false, 0);
#else
    Q_UNUSED(picture);
    Q_UNUSED(radius);
#endif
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
void BM_OpenBackdrop(benchmark::State& state, QSize size, int ratio)
{
    QWidget host;
    host.resize(size);
    auto* screen = new TextScreen(&host);
    screen->resize(size);
    qint64 held = 0;
    for (auto _ : state) {
        zelmor::ModalBackdrop backdrop(screen, 4, &host);
        backdrop.takeStill(zelmor::ModalBackdrop::grabbed(screen));
        backdrop.setBlurRadius(4);
        held = backdrop.heldBytes();
        benchmark::DoNotOptimize(held);
    }
    state.counters["ratio"] = double(ratio);
    state.counters["held_MB"] = double(held) / 1e6;
}
BENCHMARK_CAPTURE(BM_OpenBackdrop, 1440x900_1x, QSize(1440, 900), 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenBackdrop, 2560x1600_2x, QSize(2560, 1600), 2)->Unit(benchmark::kMillisecond);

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

// The blur alone, of a still already drawn: the backdrop's blur of 4 points,
// which it spreads over 2.5 times that (as far as Qt's blur effect spreads
// it) at half a pixel per point.
void BM_BlurWindowStill(benchmark::State& state, QSize size, int ratio, Blur blur)
{
    if (!blurAtHand(state, blur))
        return;
    constexpr qreal radiusPixels = 2.5 * 4 * 0.5;
    TextScreen screen;
    screen.resize(size);
    const QImage still = zelmor::ModalBackdrop::grabbed(&screen).toImage();
    qint64 bytes = 0;
    for (auto _ : state) {
        QImage blurred = still;
        if (blur == Blur::qt)
            layQtBlurOver(blurred, radiusPixels);
        else
            BackdropBlur::layOver(
                blurred, radiusPixels, blur == Blur::sse2 ? BackdropBlur::Path::sse2 : BackdropBlur::Path::plain);
        bytes = blurred.sizeInBytes();
        benchmark::DoNotOptimize(blurred.constBits());
    }
    state.counters["ratio"] = double(ratio);
    state.counters["blurred_MB"] = double(bytes) / 1e6;
}
BENCHMARK_CAPTURE(BM_BlurWindowStill, 1440x900_1x_sse2, QSize(1440, 900), 1, Blur::sse2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BlurWindowStill, 1440x900_1x_plain, QSize(1440, 900), 1, Blur::plain)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BlurWindowStill, 1440x900_1x_qt, QSize(1440, 900), 1, Blur::qt)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BlurWindowStill, 2560x1600_2x_sse2, QSize(2560, 1600), 2, Blur::sse2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BlurWindowStill, 2560x1600_2x_plain, QSize(2560, 1600), 2, Blur::plain)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BlurWindowStill, 2560x1600_2x_qt, QSize(2560, 1600), 2, Blur::qt)->Unit(benchmark::kMillisecond);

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
        { "BM_OpenBackdrop/1440x900_1x", "a card opening at 1440x900 1x", 16 },
        { "BM_OpenBackdrop/2560x1600_2x", "a card opening at 2560x1600 2x", 50 },
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printGoals();
    benchmark::Shutdown();
    return 0;
}
