// The selected task's files on screen.
// - Applying a snapshot summary of 5,000 changed files in which one path
//   changed, with the changed-files list shown: the cost of one apply as a
//   share of a 16 ms frame (goal: at most 5 %).
// - The first paint of a highlighted 200,000-byte TypeScript file, against a
//   plain text edit showing the same text uncoloured in the same run (goal:
//   at most 2 times): the window thread's share, with its colours applied.

#include "RenderingFixtures.h"
#include "app/AppModel.h"
#include "app/SessionScope.h"
#include "core/DefaultsStore.h"
#include "features/chats/ChatHistoryArea.h"
#include "features/chats/ChatsArea.h"
#include "features/composer/ComposerDraftsArea.h"
#include "features/files/FileViewsArea.h"
#include "features/files/FilesArea.h"
#include "features/files/ui/ChangesPane.h"
#include "features/files/ui/HighlightedFileView.h"
#include "features/localworker/LocalFeedArea.h"
#include "features/organisation/OrganisationArea.h"
#include "features/organisation/RealtimeArea.h"
#include "features/workspace/SavedShellArea.h"
#include "features/workspace/WorkspaceArea.h"
#include "features/worktrees/WorktreesArea.h"
#include "rendering/SyntaxHighlighter.h"
#include "wiring/AppModelFilesPort.h"
#include "wiring/AppModelWorkspacePorts.h"
#include "wiring/SessionAreas.h"

#include <QApplication>
#include <QImage>
#include <QMap>
#include <QPlainTextEdit>

#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

using namespace zelmor;

namespace {

// Times two kinds of work: applying snapshot summaries to an AppModel while a ChangesPane shows
// them, and drawing one generated source text in a HighlightedFileView or a QPlainTextEdit. The
// drawing benchmarks share the text size and the 900 by 700 target, which makes their figures
// comparable. GoalReporter collects the CPU time per iteration as the runs are reported, and main
// has it print the goals once all have finished. It finds each figure by the benchmark's function
// name, so a renamed function drops out of the goal lines without an error.
constexpr int kFiles = 5000;
constexpr qsizetype kSourceBytes = 200'000;

// Keeps settings in a map that lives as long as the object, so a run neither reads nor changes
// stored ones. An unknown key gives an invalid QVariant.
class BenchDefaults final : public DefaultsStore {
public:
    QVariant value(const QString& key) const override { return m_values.value(key); }
    void setValue(const QString& key, const QVariant& value) override { m_values.insert(key, value); }
    void remove(const QString& key) override { m_values.remove(key); }
    QStringList keys() const override { return m_values.keys(); }

private:
    QMap<QString, QVariant> m_values;
};

// Builds the summary from the index alone, so every run applies the same data. The totals are
// summed along with the files and agree with the list.
SnapshotSummary largeSummary(const QString& worktreeId)
{
    SnapshotSummary summary;
    summary.id = QStringLiteral("snap-1");
    summary.worktreeId = worktreeId;
    summary.branch = QStringLiteral("zelmor/large");
    for (int i = 0; i < kFiles; ++i) {
        SnapshotFileSummary file;
        // Fifty files to a module: index 2,500 becomes packages/module-50/src/file-2500.ts, and
        // the 5,000 files fill 100 modules.
        file.path = QStringLiteral("packages/module-%1/src/file-%2.ts").arg(i / 50).arg(i);
        file.status = i % 7 == 0 ? FileChangeStatus::added : FileChangeStatus::modified;
        file.additions = i % 90;
        file.deletions = i % 13;
        file.diffBytes = 400 + i;
        file.diffHash = QStringLiteral("h%1").arg(i);
        summary.changes.append(file);
        summary.totals.additions += file.additions;
        summary.totals.deletions += file.deletions;
    }
    summary.totals.files = kFiles;
    summary.pathsCount = kFiles;
    return summary;
}

// Everything up to the loop is untimed: the model and its areas, the selected worktree, the first
// summary and the pane's first drawing. The worktree is put in place and selected before any
// summary is applied, and the summaries carry its id.
void BM_ApplySnapshotSummary(benchmark::State& state)
{
    AppModel::Inputs inputs;
    inputs.defaults = std::make_shared<BenchDefaults>();
    inputs.isDemo = true;
    inputs.arguments = QStringList { QStringLiteral("bench") };
    // An empty environment, so variables set on the machine do not reach the model.
    inputs.environment = QProcessEnvironment();
    AppModel model(std::move(inputs));
    installSessionAreas(model);
    FilesArea& files = model.areaRegistry().add(makeFilesArea(model));
    Worktree worktree;
    worktree.id = QStringLiteral("task-1");
    worktree.repoId = QStringLiteral("repo-1");
    worktree.name = QStringLiteral("Large change");
    worktree.status = WorktreeStatus::ready;
    model.area<WorktreesArea>().replaceWorktrees({ worktree });
    model.area<WorktreesArea>().setSelectedWorktree(worktree);
    const SnapshotSummary first = largeSummary(worktree.id);
    // The second differs from the first in one path's counts and digest.
    SnapshotSummary second = first;
    second.id = QStringLiteral("snap-2");
    // Entry 2,500 goes from 70 additions (2,500 % 90) to 71. The total below rises by one as well,
    // so the second summary still adds up.
    second.changes[kFiles / 2].additions += 1;
    second.changes[kFiles / 2].diffHash = QStringLiteral("changed");
    second.totals.additions += 1;
    model.area<WorktreesArea>().applySnapshotSummary(first, worktree.id);
    // Takes pointers to the model and the files area. Declared after both, the pane is destroyed
    // before them.
    ChangesPane pane(&model, &files);
    pane.resize(360, 800);
    pane.show();
    QApplication::processEvents();
    bool flip = false;
    for (auto _ : state) {
        // The first summary is already applied, so the loop starts with the second and then
        // alternates. Each apply thus differs from the one before in a single path; applying the
        // same summary twice running would measure the case with no change.
        flip = !flip;
        benchmark::DoNotOptimize(model.area<WorktreesArea>().applySnapshotSummary(flip ? second : first, worktree.id));
        // Delivers only the queued update requests, for all receivers, so the repaint counts in
        // the time while other kinds of posted events wait.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    }
    state.counters["files"] = kFiles;
}
BENCHMARK(BM_ApplySnapshotSummary)->Iterations(1000)->Unit(benchmark::kMicrosecond);

// What the window's thread does for a highlighted file: the text drawn at
// once, then, when the highlighter's thread has made the colours, the lines
// on screen drawn again with them. Making the colours is left out of the time
// (it runs on the highlighter's thread; see BM_ColoursOffThread).
void BM_FirstPaintHighlighted(benchmark::State& state)
{
    const QString source = bench::typeScriptSource(kSourceBytes);
    QImage target(900, 700, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // A new view each time keeps this a first paint, with nothing laid out by an earlier
        // iteration. Building and destroying it are timed, as they are in BM_FirstPaintPlainText.
        HighlightedFileView view;
        view.resize(target.size());
        view.setFile(QStringLiteral("src/pages.ts"), source);
        view.render(&target);
        // highlightNow does its work on the calling thread here, so the clock has to stand still
        // around it.
        state.PauseTiming();
        const std::optional<HighlightedText> colours
            = SyntaxHighlighter::highlightNow(source, QStringLiteral("typescript"), HighlightTheme::githubLight);
        state.ResumeTiming();
        // With no colours the text stays plain, but the second render still runs and is timed.
        if (colours)
            view.applyHighlight(*colours);
        view.render(&target);
        benchmark::DoNotOptimize(target.bits());
    }
    state.SetBytesProcessed(state.iterations() * kSourceBytes);
}
BENCHMARK(BM_FirstPaintHighlighted)->Unit(benchmark::kMillisecond);

// The paint once the colours arrive, alone: the text already drawn plain.
void BM_ColoursArrivingPaint(benchmark::State& state)
{
    const QString source = bench::typeScriptSource(kSourceBytes);
    // Made once, since every iteration shows the same text.
    const std::optional<HighlightedText> colours
        = SyntaxHighlighter::highlightNow(source, QStringLiteral("typescript"), HighlightTheme::githubLight);
    QImage target(900, 700, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        state.PauseTiming();
        // Held by pointer so that it can be destroyed while the clock is paused. A local view
        // would be destroyed at the end of the loop body, after timing has resumed.
        auto view = std::make_unique<HighlightedFileView>();
        view->resize(target.size());
        view->setFile(QStringLiteral("src/pages.ts"), source);
        // Draws the plain text untimed, so that only applying the colours and the second render
        // are measured.
        view->render(&target);
        state.ResumeTiming();
        if (colours)
            view->applyHighlight(*colours);
        view->render(&target);
        benchmark::DoNotOptimize(target.bits());
        state.PauseTiming();
        view.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ColoursArrivingPaint)->Unit(benchmark::kMillisecond);

// The highlighter's own work for the same text, off the window's thread: how
// long the text shows uncoloured.
void BM_ColoursOffThread(benchmark::State& state)
{
    const QString source = bench::typeScriptSource(kSourceBytes);
    for (auto _ : state) {
        const std::optional<HighlightedText> colours
            = SyntaxHighlighter::highlightNow(source, QStringLiteral("typescript"), HighlightTheme::githubLight);
        benchmark::DoNotOptimize(colours);
    }
    state.SetBytesProcessed(state.iterations() * kSourceBytes);
}
BENCHMARK(BM_ColoursOffThread)->Unit(benchmark::kMillisecond);

// The yardstick for BM_FirstPaintHighlighted: same text, widget size and image, with one render
// here against two there.
void BM_FirstPaintPlainText(benchmark::State& state)
{
    const QString source = bench::typeScriptSource(kSourceBytes);
    QImage target(900, 700, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPlainTextEdit view;
        view.resize(target.size());
        view.setPlainText(source);
        view.render(&target);
        benchmark::DoNotOptimize(target.bits());
    }
    state.SetBytesProcessed(state.iterations() * kSourceBytes);
}
BENCHMARK(BM_FirstPaintPlainText)->Unit(benchmark::kMillisecond);

// Prints each figure beside its goal.
class GoalReporter : public benchmark::ConsoleReporter {
public:
    // Called by the library as results come in. It notes the figures, then hands the runs to the
    // base class, which prints the usual table.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            // Leaves out aggregates such as mean and median, which are not single runs. The
            // accumulated time is in seconds over all iterations, so 0.5 s over 1,000 iterations
            // is stored as 0.5 ms. The function name lacks suffixes such as the fixed iteration
            // count. With repetitions, the last run replaces the earlier ones.
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                m_cpuMs[run.run_name.function_name] = run.cpu_accumulated_time / double(run.iterations) * 1e3;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void printGoals() const
    {
        // Gives -1 for a benchmark that did not run, for example one left out by a filter; its
        // line is then skipped.
        const auto found = [this](const char* name) {
            const auto it = m_cpuMs.find(name);
            return it == m_cpuMs.end() ? -1.0 : it->second;
        };
        // An apply of 0.4 ms prints as 2.5 % of the frame; the 5 % goal corresponds to 0.8 ms.
        if (const double apply = found("BM_ApplySnapshotSummary"); apply >= 0)
            std::printf(
                "one snapshot apply: %.3f ms, %.1f %% of a 16 ms frame (goal <= 5 %%)\n", apply, apply / 16.0 * 100.0);
        const double highlighted = found("BM_FirstPaintHighlighted");
        const double plain = found("BM_FirstPaintPlainText");
        // Both figures are needed, and the plain one must be above zero because it is the divisor:
        // 30 ms against 20 ms prints a ratio of 1.50.
        if (highlighted >= 0 && plain > 0)
            std::printf("first paint, highlighted %.1f ms against plain %.1f ms: ratio %.2f (goal <= 2)\n", highlighted,
                plain, highlighted / plain);
        if (const double arriving = found("BM_ColoursArrivingPaint"); arriving >= 0)
            std::printf("the paint once colours arrive: %.2f ms\n", arriving);
        if (const double colours = found("BM_ColoursOffThread"); colours >= 0)
            std::printf("colours made off the window's thread in %.1f ms\n", colours);
    }

private:
    // CPU milliseconds per iteration, keyed by function name.
    std::map<std::string, double> m_cpuMs;
};

} // namespace

int main(int argc, char** argv)
{
    // Read while the QApplication is constructed, so it must be set first; offscreen lets the
    // widgets draw without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    GoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Has figures to print only after the run above has filled the reporter.
    reporter.printGoals();
    benchmark::Shutdown();
    // A missed goal shows in the printed lines only; the exit code stays 0.
    return 0;
}
