// Scrolling a diff of 50,000 rows: the time to draw one frame after moving by
// a page, in both layouts.

#include "RenderingFixtures.h"
#include "core/DefaultsStore.h"
#include "rendering/ui/DiffView.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollBar>

#include <benchmark/benchmark.h>

namespace {

// Times how long a DiffView takes to scroll by a page and draw itself, once for each layout. Both
// benchmarks go through scrollFrame, which gives the view a store that answers only the layout key
// and a highlighter that returns no colours, so the rows are drawn plain. The view receives both
// by pointer, and they are declared before it so that they are destroyed after it. main sets the
// offscreen platform before creating the QApplication, which must exist before any widget.
class FixedLayout final : public zelmor::DefaultsStore {
public:
    explicit FixedLayout(QString layout)
        : m_layout(std::move(layout))
    { }
    QVariant value(const QString& key) const override
    {
        return key == zelmor::DiffLayoutSetting::key ? QVariant(m_layout) : QVariant();
    }
    void setValue(const QString&, const QVariant&) override { }
    void remove(const QString&) override { }
    QStringList keys() const override { return { zelmor::DiffLayoutSetting::key }; }

private:
    QString m_layout;
};

// A highlighter that never colours: the frame cost of the plain rows.
class NoHighlighter final : public zelmor::DiffHighlighter {
public:
    QCoro::Task<std::optional<zelmor::HighlightedText>> highlight(QString, QString, zelmor::HighlightTheme) override
    {
        co_return std::nullopt;
    }
};

void scrollFrame(benchmark::State& state, const char* layout)
{
    static const QString diff = zelmor::bench::largeDiff(50000);
    FixedLayout store { QString::fromLatin1(layout) };
    NoHighlighter highlighter;
    zelmor::DiffView view;
    view.setHighlighter(&highlighter);
    view.setDefaultsStore(&store);
    view.resize(1200, 800);
    view.setDiff(diff, QStringLiteral("src/big.ts"));
    view.show();
    // Events are pumped until the view has rows, so loading stays out of the timed loop. A diff
    // that yields no rows would never leave this wait.
    while (view.document().rows.isEmpty())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    QImage frame(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    QScrollBar* bar = view.verticalScrollBar();
    for (auto _ : state) {
        int next = bar->value() + bar->pageStep();
        // Starts again from the top near the end, or later iterations would redraw the same last
        // page. With a maximum of 2000 and a page step of 800 the bar goes 0, 800, 1600, 0.
        if (next >= bar->maximum())
            next = 0;
        bar->setValue(next);
        view.viewport()->render(&frame);
    }
    state.counters["rows"] = double(view.document().rows.size());
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void scrollUnified(benchmark::State& state)
{
    scrollFrame(state, "unified");
}

void scrollSplit(benchmark::State& state)
{
    scrollFrame(state, "split");
}

} // namespace

BENCHMARK(scrollUnified)->Unit(benchmark::kMillisecond);
BENCHMARK(scrollSplit)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
