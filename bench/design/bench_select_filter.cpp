// Filtering a select of 5,000 options as the user types: the time of one
// keystroke in the open popover's search field, with and without drawing the
// list it leaves behind.

#include "BenchGoals.h"
#include "design_system/ZelmorMenu.h"
#include "design_system/ZelmorMenuPanel.h"

#include <QApplication>
#include <QLineEdit>

#include <benchmark/benchmark.h>

using namespace zelmor;

namespace {

constexpr int kOptions = 5000;

QList<ZelmorMenuOption> manyOptions()
{
    static const QStringList providers { "Claude", "Codex", "Gemini", "Local" };
    QList<ZelmorMenuOption> options;
    options.reserve(kOptions);
    for (int i = 0; i < kOptions; ++i) {
        ZelmorMenuOption option(
            QStringLiteral("option-%1").arg(i), QStringLiteral("Model %1 preview").arg(i, 4, 10, QLatin1Char('0')));
        option.detail = QStringLiteral("build %1").arg(i * 7);
        option.searchAliases = QStringLiteral("alias-%1 %2").arg(i).arg(providers.at(i % providers.size()));
        option.symbol = QStringLiteral("cpu");
        options.append(std::move(option));
    }
    return options;
}

// One step of a typing session: type "model 42" a character at a time, then
// erase it again a character at a time.
void keystroke(QLineEdit* field, int step)
{
    static const QString typed = QStringLiteral("model 42");
    const int cycle = int(typed.size()) * 2;
    const int at = step % cycle;
    if (at < typed.size())
        field->insert(typed.mid(at, 1));
    else
        field->backspace();
}

} // namespace

// The open select: filter, lay out the list and draw what is visible.
static void BM_SelectKeystrokeWithDrawing(benchmark::State& state)
{
    ZelmorSelect select;
    select.setOptions(manyOptions());
    select.setSearchPlaceholder(QStringLiteral("Search"));
    select.setPlaceholder(QStringLiteral("Model"));
    select.show();
    select.setPresented(true);
    QLineEdit* field = select.panel()->searchField();
    QApplication::processEvents();
    int step = 0;
    for (auto _ : state) {
        keystroke(field, step++);
        select.panel()->repaint();
        QApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["options"] = kOptions;
    select.setPresented(false);
}
BENCHMARK(BM_SelectKeystrokeWithDrawing)->Unit(benchmark::kMicrosecond);

// The panel alone, not on screen: filtering and laying out the list.
static void BM_PanelKeystrokeFilterOnly(benchmark::State& state)
{
    ZelmorMenuPanel::Inputs inputs;
    inputs.options = manyOptions();
    inputs.searchPlaceholder = QStringLiteral("Search");
    inputs.emptyMessage = QStringLiteral("No matches");
    inputs.maxListHeight = 288;
    ZelmorMenuPanel panel(std::move(inputs));
    panel.setFixedWidth(280);
    QLineEdit* field = panel.searchField();
    int step = 0;
    for (auto _ : state) {
        keystroke(field, step++);
        benchmark::DoNotOptimize(panel.highlightedId());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PanelKeystrokeFilterOnly)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    bench::GoalReporter reporter({ { "BM_SelectKeystrokeWithDrawing", "one keystroke, drawn", 2 } });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printGoals();
    benchmark::Shutdown();
    return 0;
}
