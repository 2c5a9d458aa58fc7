// Typing a search into the task-start picker of a repository with 2,000
// branches and 500 pull requests. Measures one keystroke drawn on screen
// (filter, rows built, layout, paint, rows let go) on each tab with its share
// of a 16 ms frame, the whole panel drawn and as a shown window redraws it,
// and the filtering alone.

#include "features/tasks/TaskStartPanelModel.h"
#include "features/tasks/TaskStartSelection.h"
#include "features/tasks/ui/TaskStartPanelView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPixmap>

#include <benchmark/benchmark.h>

using namespace zelmor;

namespace {

constexpr int kBranches = 2'000;
constexpr int kPullRequests = 500;
constexpr double kFrameMs = 16.0;

QList<QString> branchNames()
{
    QList<QString> names { QStringLiteral("main") };
    for (int i = 0; i < kBranches; ++i)
        names << QStringLiteral("feature/%1-improve-the-login-flow").arg(i);
    return names;
}

QList<RepoPullRequestOption> pullRequests()
{
    QList<RepoPullRequestOption> options;
    for (int i = 0; i < kPullRequests; ++i) {
        RepoPullRequestOption option;
        option.number = 1000 + i;
        option.title = QStringLiteral("Improve the login flow, part %1").arg(i);
        option.url = QStringLiteral("https://example.invalid/pr/%1").arg(option.number);
        option.headBranch = QStringLiteral("feature/%1-improve-the-login-flow").arg(i);
        option.baseBranch = QStringLiteral("main");
        option.author = QStringLiteral("dev%1").arg(i % 30);
        options << option;
    }
    return options;
}

QCoro::Task<QList<QString>> loadBranches(QString)
{
    co_return branchNames();
}

QCoro::Task<QList<RepoPullRequestOption>> loadPullRequests(QString)
{
    co_return pullRequests();
}

QCoro::Task<LinearIssuesResponse> loadIssues(QString)
{
    co_return LinearIssuesResponse {};
}

Repo benchRepo()
{
    Repo repo;
    repo.id = QStringLiteral("r1");
    repo.orgId = QStringLiteral("o1");
    repo.name = QStringLiteral("web");
    repo.defaultBranch = QStringLiteral("main");
    repo.auth = QStringLiteral("github-app");
    repo.githubFullName = QStringLiteral("acme/web");
    return repo;
}

std::unique_ptr<TaskStartPanelModel> openPanel(TaskStartTab tab)
{
    TaskStartOptionsCache::shared().clear();
    RepoBranchCache::shared().clear();
    TaskStartLoaders loaders;
    loaders.branches = loadBranches;
    loaders.pullRequests = loadPullRequests;
    loaders.issues = loadIssues;
    loaders.selectedOrgId = [] { return std::optional<QString>(QStringLiteral("o1")); };
    auto panel = std::make_unique<TaskStartPanelModel>(benchRepo(), std::nullopt, tab, loaders);
    panel->prime();
    QCoreApplication::processEvents();
    return panel;
}

// The texts a keystroke moves between: typing "2" after "feature/1", and back.
const QString queries[] = { QStringLiteral("feature/1"), QStringLiteral("feature/12") };

// Times keystrokes into the panel, each with one turn of the event loop as on
// screen: the layout requests the keystroke posted, the drawing, then the rows
// it let go.
void timeKeystrokes(benchmark::State& state, bool shown)
{
    const TaskStartTab tab = state.range(0) == 0 ? TaskStartTab::branches : TaskStartTab::pullRequests;
    const std::unique_ptr<TaskStartPanelModel> panel = openPanel(tab);
    TaskStartPanelView view(panel.get());
    view.adjustSize();
    QPixmap target(view.size());
    if (shown)
        view.show();
    else
        view.render(&target);
    QCoreApplication::processEvents();
    int step = 0;
    QElapsedTimer clock;
    qint64 nanoseconds = 0;
    for (auto _ : state) {
        clock.start();
        view.searchField()->setText(queries[++step % 2]);
        QCoreApplication::sendPostedEvents();
        if (shown) {
            QEvent flush(QEvent::UpdateRequest);
            QCoreApplication::sendEvent(view.window(), &flush);
        } else {
            view.render(&target);
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        nanoseconds += clock.nsecsElapsed();
    }
    const double perKeystrokeMs = double(nanoseconds) / 1e6 / double(state.iterations());
    state.counters["rows_listed"] = double(view.rowCount());
    state.counters["rows_built"] = double(view.rowButtons().size());
    state.counters["frame_pct"] = perKeystrokeMs / kFrameMs * 100.0;
}

// The whole panel drawn after each keystroke.
void BM_KeystrokeDrawn(benchmark::State& state)
{
    timeKeystrokes(state, false);
}
BENCHMARK(BM_KeystrokeDrawn)->ArgName("pullRequests")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same keystroke in a shown window, which then repaints only what the
// keystroke marked (as its next frame would draw it).
void BM_KeystrokeOnScreen(benchmark::State& state)
{
    timeKeystrokes(state, true);
}
BENCHMARK(BM_KeystrokeOnScreen)->ArgName("pullRequests")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_KeystrokeFilterOnly(benchmark::State& state)
{
    const TaskStartTab tab = state.range(0) == 0 ? TaskStartTab::branches : TaskStartTab::pullRequests;
    const std::unique_ptr<TaskStartPanelModel> panel = openPanel(tab);
    int step = 0;
    for (auto _ : state) {
        panel->setSearch(queries[++step % 2]);
        benchmark::DoNotOptimize(panel->rows().size());
    }
}
BENCHMARK(BM_KeystrokeFilterOnly)->ArgName("pullRequests")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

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
