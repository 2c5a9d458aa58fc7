// The Checks tab of a busy pull request: building its rows for 200 checks,
// 50 review threads and 20 deployments and drawing the pane's visible part,
// as a share of a 16 ms frame (goal: at most 25 %).

#include "features/pullrequests/PrStatusRows.h"
#include "features/pullrequests/ui/PrStatusRowView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <string>

using namespace zelmor;

namespace {

constexpr int kChecks = 200;
constexpr int kThreads = 50;
constexpr int kDeployments = 20;

// Only check 0 takes its status from the argument, so two calls with different statuses give
// states that differ in that one check.
PrEditorState busyPullRequest(const QString& firstCheckStatus)
{
    PrWorkspace workspace;
    workspace.repoAuth = QStringLiteral("github-app");
    workspace.canWrite = true;
    workspace.mergeMethod = QStringLiteral("squash");
    GitWorkspaceState git;
    git.branch = QStringLiteral("feature");
    git.baseBranch = QStringLiteral("main");
    git.headSha = QStringLiteral("h1");
    git.remoteHeadSha = QStringLiteral("h1");
    workspace.git = git;
    PrGitHub github;
    github.status.number = 7;
    github.status.url = QStringLiteral("https://github.com/acme/app/pull/7");
    github.status.title = QStringLiteral("Improve Git workflow");
    github.status.state = QStringLiteral("open");
    github.status.headSha = QStringLiteral("h1");
    github.status.mergeState = PullRequestMergeState::blocked;
    github.status.checksAvailable = true;
    github.baseBranch = QStringLiteral("main");
    github.headBranch = QStringLiteral("feature");
    github.checksComplete = false;
    github.reviewsAvailable = true;
    github.reviewDecision = QStringLiteral("CHANGES_REQUESTED");
    github.metadataRevision = QStringLiteral("m1");
    static const char* const conclusions[] = { "success", "failure", "neutral", "skipped" };
    for (int i = 0; i < kChecks; ++i) {
        PrCheck check;
        check.id = QStringLiteral("c%1").arg(i);
        check.name = QStringLiteral("build / matrix (linux, shard %1 of %2)").arg(i).arg(kChecks);
        // Apart from check 0, every ninth check is still running: 9, 18 and so on to 198, which is
        // 22 checks, leaving 177 completed.
        check.status
            = i == 0 ? firstCheckStatus : (i % 9 == 0 ? QStringLiteral("in_progress") : QStringLiteral("completed"));
        // Only a completed check has a conclusion. The four values rotate by index, so check 5
        // gets conclusions[1], "failure"; check 0 gets "success" when completed and none when
        // queued.
        if (check.status == QLatin1String("completed"))
            check.conclusion = QString::fromLatin1(conclusions[i % 4]);
        check.url = QStringLiteral("https://ci.example.com/runs/%1").arg(i);
        check.headSha = QStringLiteral("h1");
        // Indexes divisible by 5 are optional, which makes 40 of the 200 checks not required.
        check.required = i % 5 != 0;
        github.checks.append(check);
    }
    for (int i = 0; i < kThreads; ++i) {
        PrReviewThread thread;
        thread.id = QStringLiteral("t%1").arg(i);
        thread.path = QStringLiteral("src/git/module-%1/Actions.cpp").arg(i);
        thread.line = 10 + i;
        thread.author = QStringLiteral("reviewer-%1").arg(i % 7);
        thread.body = QStringLiteral("Could this retry reuse the same operation id? It would keep the service from "
                                     "running the push twice when the first reply is lost.");
        thread.url = QStringLiteral("https://github.com/acme/app/pull/7#discussion_r%1").arg(i);
        github.threads.append(thread);
    }
    // Deployments 0, 3, 6 and so on to 18 are in progress, 7 of the 20; the other 13 succeeded.
    for (int i = 0; i < kDeployments; ++i)
        github.deployments.append(PrDeployment { QStringLiteral("preview-%1").arg(i),
            i % 3 == 0 ? QStringLiteral("in_progress") : QStringLiteral("success"),
            QStringLiteral("https://preview-%1.example.com").arg(i) });
    workspace.github = github;
    PrEditorState state;
    state.workspace = workspace;
    state.loaded = true;
    state.worktreeId = QStringLiteral("w1");
    return state;
}

PrEnvironment benchEnvironment()
{
    PrEnvironment env;
    env.workerOnline = true;
    env.hasSelectedWorktree = true;
    env.hasSelectedChat = true;
    return env;
}

// The tab's scrolled column as the pane lays it out, 460 by 900 points.
struct ChecksTab {
    ChecksTab()
    {
        pane.setWidgetResizable(true);
        auto* column = new QWidget;
        layout = new QVBoxLayout(column);
        layout->setContentsMargins(20, 20, 20, 24);
        // The stretch takes the spare height, so sections inserted at index 0 stay at the top of
        // the column above it.
        layout->addStretch(1);
        pane.setWidget(column);
        pane.resize(460, 900);
        // Showing the pane and handling its first events here keeps that one-time work out of the
        // timed loop.
        pane.show();
        QApplication::processEvents();
    }
    // The replaced rows go, the layout settles, and the visible part is drawn.
    void draw()
    {
        QElapsedTimer clock;
        clock.start();
        // Deferred deletions are asked for by type because the general call below does not carry
        // them out when no event loop is running. Old rows must go first, or the layout would
        // settle with them still in place.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // New rows are shown, and the layout settles, from posted events.
        QCoreApplication::sendPostedEvents();
        settleNs += clock.nsecsElapsed();
        clock.restart();
        // The image has the pane's own size, so this draws what the scroll area shows and not the
        // full height of the column.
        pane.render(&target);
        renderNs += clock.nsecsElapsed();
        benchmark::DoNotOptimize(target.bits());
    }
    // Wall time spent in each step, per pass.
    void report(benchmark::State& state) const
    {
        // At least one pass is assumed, which avoids dividing by zero. For example, 30,000,000 ns
        // over 10 passes is reported as 3 ms.
        const double passes = std::max<double>(1, double(state.iterations()));
        state.counters["settle_ms"] = double(settleNs) / 1e6 / passes;
        state.counters["render_ms"] = double(renderNs) / 1e6 / passes;
        state.counters["rows_ms"] = double(rowsNs) / 1e6 / passes;
    }

    qint64 settleNs = 0;
    qint64 renderNs = 0;
    // The benchmarks add to this one around display(); draw() adds to the other two.
    qint64 rowsNs = 0;

    QScrollArea pane;
    QVBoxLayout* layout = nullptr;
    QImage target { QSize(460, 900), QImage::Format_ARGB32_Premultiplied };
};

qsizetype rowCount(const prRows::Sections& sections)
{
    // Sums the rows of all four sections, so the "rows" counter shows how much work a pass stood
    // for.
    return sections.git.size() + sections.checks.size() + sections.deployments.size() + sections.bottom.size();
}

// The tab opened on the pull request: every row built and the visible ones drawn.
void BM_ChecksTabFirstBuild(benchmark::State& state)
{
    const PrEditorState pullRequest = busyPullRequest(QStringLiteral("completed"));
    const PrEnvironment env = benchEnvironment();
    ChecksTab tab;
    qsizetype rows = 0;
    for (auto _ : state) {
        // Building the row data counts towards the iteration's time but not towards rows_ms, whose
        // clock covers only display().
        const prRows::Sections built = prRows::build(pullRequest, env);
        rows = rowCount(built);
        // The command callback does nothing, since no row is ever clicked here. The sections
        // become a child of the scrolled column, but the loop deletes them itself so that each
        // pass starts from an empty tab.
        auto* sections = new PrStatusSections([](const PrRowCommand&) {}, tab.pane.widget());
        tab.layout->insertWidget(0, sections);
        QElapsedTimer clock;
        clock.start();
        sections->display(built);
        tab.rowsNs += clock.nsecsElapsed();
        tab.draw();
        // Tearing the tab down is no part of opening it, so the timer stops. Pending deferred
        // deletions are also carried out here, so they do not fall into the next pass's settle
        // time.
        state.PauseTiming();
        delete sections;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    tab.report(state);
    state.counters["rows"] = double(rows);
}
BENCHMARK(BM_ChecksTabFirstBuild)->Unit(benchmark::kMillisecond);

// A refresh in which one check changed state.
void BM_ChecksTabRefresh(benchmark::State& state)
{
    const PrEditorState first = busyPullRequest(QStringLiteral("completed"));
    const PrEditorState second = busyPullRequest(QStringLiteral("queued"));
    const PrEnvironment env = benchEnvironment();
    ChecksTab tab;
    auto* sections = new PrStatusSections([](const PrRowCommand&) {}, tab.pane.widget());
    tab.layout->insertWidget(0, sections);
    // The tab is filled once before the loop, so each timed pass updates a tab that already shows
    // rows.
    sections->display(prRows::build(first, env));
    tab.draw();
    qsizetype rows = 0;
    bool flip = false;
    for (auto _ : state) {
        // The tab starts on `first`, so the first pass shows `second`, the next `first`, and so
        // on. Every pass therefore changes check 0; showing the same state twice would leave no
        // change to measure.
        flip = !flip;
        const prRows::Sections built = prRows::build(flip ? second : first, env);
        rows = rowCount(built);
        QElapsedTimer clock;
        clock.start();
        sections->display(built);
        tab.rowsNs += clock.nsecsElapsed();
        tab.draw();
    }
    tab.report(state);
    state.counters["rows"] = double(rows);
}
BENCHMARK(BM_ChecksTabRefresh)->Unit(benchmark::kMillisecond);

// Keeps the CPU time per iteration for each benchmark function and passes all runs on to the
// console output. Aggregates are left out, and a later repetition of the same function replaces
// the earlier figure.
class GoalReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                m_ms[run.run_name.function_name] = run.cpu_accumulated_time / double(run.iterations) * 1e3;
        ConsoleReporter::ReportRuns(runs);
    }
    // The goal of 25 % of a 16 ms frame is 4 ms; a result of 3.2 ms prints as 20.0 %. The goal is
    // only printed: missing it does not change the exit code.
    void printGoals() const
    {
        for (const auto& [name, ms] : m_ms)
            std::printf("%s: %.2f ms, %.1f %% of a 16 ms frame (goal <= 25 %%)\n", name.c_str(), ms, ms / 16.0 * 100.0);
    }

private:
    std::map<std::string, double> m_ms;
};

} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin while QApplication is constructed, so this must come first. It
    // replaces any value already set, and the benchmark then needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    GoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printGoals();
    benchmark::Shutdown();
    return 0;
}
