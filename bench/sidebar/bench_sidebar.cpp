// The sidebar of a large organisation: 50 repositories with 2,000 tasks.
// Measures building the sidebar and painting it once (goal: at most 8 ms),
// and one realtime update of a single task on the sidebar on screen: the
// model's new list taken, and the window repainted as Qt asks (goal: at
// most 1 ms, only the changed row repainted).

#include "BenchGoals.h"
#include "app/AppModel.h"
#include "app/SessionScope.h"
#include "core/DefaultsStore.h"
#include "features/chats/ChatHistoryArea.h"
#include "features/chats/ChatsArea.h"
#include "features/composer/ComposerDraftsArea.h"
#include "features/localworker/LocalFeedArea.h"
#include "features/organisation/OrganisationArea.h"
#include "features/organisation/RealtimeArea.h"
#include "features/sidebar/ui/SidebarProjectList.h"
#include "features/sidebar/ui/WorkspaceSidebar.h"
#include "features/workspace/SavedShellArea.h"
#include "features/workspace/WorkspaceArea.h"
#include "features/worktrees/WorktreesArea.h"
#include "wiring/AppModelWorkspacePorts.h"
#include "wiring/SessionAreas.h"

#include <QApplication>
#include <QMap>
#include <QPaintEvent>
#include <QPixmap>

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>

using namespace zelmor;

namespace {

// Fills an in-memory AppModel with generated repositories and tasks, then times a WorkspaceSidebar
// over it in two ways. The build benchmark creates, renders and destroys a new sidebar in each
// iteration, while the update benchmark keeps one shown sidebar and swaps the task list under it.
// Model setup stays outside both timed loops. main creates the QApplication first, since the
// widgets and pixmaps need it, and prints the goals once the runs have ended.
constexpr int kRepos = 50;
constexpr int kTasks = 2000;

// Keeps settings in memory, so a run neither reads nor changes stored ones through this object. A
// key that was never set reads as an invalid QVariant.
class BenchDefaults final : public DefaultsStore {
public:
    QVariant value(const QString& key) const override { return m_values.value(key); }
    void setValue(const QString& key, const QVariant& value) override { m_values.insert(key, value); }
    void remove(const QString& key) override { m_values.remove(key); }
    QStringList keys() const override { return m_values.keys(); }

private:
    QMap<QString, QVariant> m_values;
};

std::unique_ptr<AppModel> largeModel()
{
    AppModel::Inputs inputs;
    inputs.defaults = std::make_shared<BenchDefaults>();
    inputs.isDemo = true;
    inputs.arguments = QStringList { QStringLiteral("bench") };
    // An empty environment, so the variables of the shell that starts the run are not passed to
    // the model here.
    inputs.environment = QProcessEnvironment();
    auto model = std::make_unique<AppModel>(std::move(inputs));
    // Comes before the area lookups below; keep this order.
    installSessionAreas(*model);
    QList<Repo> repos;
    for (int r = 0; r < kRepos; ++r) {
        Repo repo;
        repo.id = QStringLiteral("repo-%1").arg(r);
        repo.name = QStringLiteral("service-%1").arg(r);
        repos.append(repo);
    }
    QList<Worktree> worktrees;
    for (int t = 0; t < kTasks; ++t) {
        Worktree worktree;
        worktree.id = QStringLiteral("task-%1").arg(t);
        // Deals tasks out in turn, 40 to each repository: repo-0 gets tasks 0, 50, 100 and so on.
        worktree.repoId = repos[t % kRepos].id;
        worktree.name = QStringLiteral("Fix the flaky test number %1").arg(t);
        worktree.branch = QStringLiteral("zelmor/fix-%1").arg(t);
        // Archives tasks 0, 17, 34 and so on, 118 of the 2,000.
        worktree.status = t % 17 == 0 ? WorktreeStatus::archived : WorktreeStatus::ready;
        worktree.diffStat.additions = t % 300;
        worktree.diffStat.deletions = t % 40;
        // Falls by one per task, so no two tasks share a creation time and a higher index is
        // older.
        worktree.createdAt = 1'700'000'000'000 - t;
        worktrees.append(worktree);
    }
    auto& organisation = model->area<OrganisationArea>();
    organisation.setOrgDetail(OrgDetailResponse {});
    organisation.setRepos(repos);
    model->area<WorktreesArea>().replaceWorktrees(worktrees);
    model->area<WorktreesArea>().setWorktreesLoaded(true);
    return model;
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int count() const { return m_count; }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++m_count;
            // Setting this variable prints each repainted rectangle to stderr, which shows what an
            // update touched but adds its printing to the timed loop.
            if (qEnvironmentVariableIsSet("BENCH_PAINT_TRACE")) {
                const QRect r = static_cast<QPaintEvent*>(event)->rect();
                std::fprintf(stderr, "paint %d,%d %dx%d\n", r.x(), r.y(), r.width(), r.height());
            }
        }
        // Lets the event through, so the widget still paints.
        return false;
    }

private:
    int m_count = 0;
};

void BM_BuildAndPaint(benchmark::State& state)
{
    auto model = largeModel();
    QPixmap target(300, 900);
    for (auto _ : state) {
        // Lives for one iteration, so its destruction is timed along with building and painting.
        WorkspaceSidebar sidebar(model.get());
        sidebar.resize(300, 900);
        sidebar.render(&target);
        benchmark::DoNotOptimize(sidebar.projectList()->paintedRows());
    }
    // The size of the model, 2,050 with archived tasks included, not the number of rows painted.
    state.counters["rows"] = double(kRepos + kTasks);
}
BENCHMARK(BM_BuildAndPaint)->Unit(benchmark::kMillisecond);

void BM_RealtimeUpdate(benchmark::State& state)
{
    auto model = largeModel();
    WorkspaceSidebar sidebar(model.get());
    sidebar.resize(300, 900);
    sidebar.show();
    QApplication::processEvents();
    // Installed after the first events are processed, so paints handled there are not counted.
    PaintCounter paints(sidebar.projectList()->viewport());
    int step = 0;
    int painted = 0;
    for (auto _ : state) {
        // The first listed task of the first repository (task 0 is
        // archived): a row in view.
        QList<Worktree> list = model->area<WorktreesArea>().worktrees();
        // Index 50 is task-50: 50 % 50 gives repository 0, and 50 % 17 is 16, so it is not
        // archived. The growing step gives the row a different value each time, so every update is
        // a real change.
        list[kRepos].diffStat.additions = ++step;
        model->area<WorktreesArea>().replaceWorktrees(std::move(list));
        // The repaint the update asked for, now, without the demo model's timers.
        QEvent flush(QEvent::UpdateRequest);
        // The sidebar has no parent, so it is the top-level window that handles the repaint
        // request.
        QApplication::sendEvent(&sidebar, &flush);
        painted = sidebar.projectList()->paintedRows();
    }
    // Holds the last iteration's value, whereas the next counter averages over all iterations.
    state.counters["painted_rows"] = painted;
    state.counters["paints_per_update"] = double(paints.count()) / double(std::max<qint64>(1, state.iterations()));
}
BENCHMARK(BM_RealtimeUpdate)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // Must precede the QApplication, which picks its platform plugin when constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // The first string of each goal is a benchmark function's name; rename the two together.
    bench::GoalReporter reporter(
        { { "BM_BuildAndPaint", "build and paint", 8 }, { "BM_RealtimeUpdate", "one realtime update", 1 } });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printGoals();
    benchmark::Shutdown();
    return 0;
}
