// The home list of a large organisation (10,000 and 50,000 tasks over 40
// repositories). Measures the first computation of the list, one search
// keystroke drawn (filter, rows and paint; the whole screen, and what the
// window repaints) with its share of a 16 ms frame, the keystroke's filtering
// alone (typing a letter and deleting it, and a query that must search every
// task), a redraw with nothing changed, which the memo answers without
// filtering again, and the drawing of an unchanged screen.

#include "features/home/HomeArea.h"
#include "features/home/HomePorts.h"
#include "features/home/ui/HomeTaskRow.h"
#include "features/home/ui/WorktreeOverviewView.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QPixmap>

#include <benchmark/benchmark.h>

using namespace zelmor;

namespace {

constexpr int kRepos = 40;
constexpr double kFrameMs = 16.0;

class BenchHomePorts final : public HomePorts {
public:
    explicit BenchHomePorts(int tasks)
    {
        for (int r = 0; r < kRepos; ++r) {
            Repo repo;
            repo.id = QStringLiteral("repo-%1").arg(r);
            repo.name = QStringLiteral("service-%1").arg(r);
            m_repos.append(repo);
        }
        m_now = QDateTime(QDate(2025, 3, 13), QTime(15, 0), QTimeZone::utc()).toMSecsSinceEpoch();
        for (int t = 0; t < tasks; ++t) {
            Worktree worktree;
            worktree.id = QStringLiteral("task-%1").arg(t);
            worktree.repoId = m_repos[t % kRepos].id;
            worktree.name = QStringLiteral("Fix the flaky test number %1").arg(t);
            worktree.branch = QStringLiteral("zelmor/fix-%1").arg(t);
            worktree.status = t % 17 == 0 ? WorktreeStatus::archived : WorktreeStatus::ready;
            worktree.archivedAt = worktree.status == WorktreeStatus::archived
                ? std::optional<qint64>(m_now - qint64(t) * 600'000)
                : std::nullopt;
            worktree.diffStat.additions = t % 300;
            worktree.diffStat.deletions = t % 40;
            // One task every ten minutes, newest first.
            worktree.createdAt = m_now - qint64(t) * 600'000;
            if (t % 5 == 0) {
                Chat chat;
                chat.id = QStringLiteral("chat-%1").arg(t);
                chat.worktreeId = worktree.id;
                chat.status = t % 10 == 0 ? ChatStatus::running : ChatStatus::idle;
                chat.createdAt = worktree.createdAt;
                chat.lastEventAt = worktree.createdAt + 60'000;
                m_chats.insert(worktree.id, { chat });
            }
            m_worktrees.append(worktree);
        }
    }

    bool isLoaded() const override { return true; }
    const QList<Repo>& repos() const override { return m_repos; }
    const QList<Worktree>& worktrees() const override { return m_worktrees; }
    const QMap<QString, QList<Chat>>& chatsByWorktree() const override { return m_chats; }
    std::optional<QString> renamingWorktreeId() const override { return std::nullopt; }
    bool canArchive(const Worktree& worktree) const override { return worktree.status != WorktreeStatus::archived; }
    void selectWorktree(const Worktree&) override { }
    void archiveWorktree(const Worktree&) override { }
    void restoreWorktree(const Worktree&) override { }
    void enrichWorktree(const Worktree&) override { }
    void presentCreateTask(const QString&, const QString&) override { }
    QVariant setting(const QString& key) const override { return m_settings.value(key); }
    void setSetting(const QString& key, const QVariant& value) override { m_settings.insert(key, value); }
    qint64 nowMilliseconds() const override { return m_now; }
    QTimeZone timeZone() const override { return QTimeZone::utc(); }

private:
    QList<Repo> m_repos;
    QList<Worktree> m_worktrees;
    QMap<QString, QList<Chat>> m_chats;
    QMap<QString, QVariant> m_settings;
    qint64 m_now = 0;
};

// The two texts a keystroke moves between: typing "2" after "number 1", and
// deleting it again.
const QString queries[] = { QStringLiteral("number 1"), QStringLiteral("number 12") };

void BM_FirstComputation(benchmark::State& state)
{
    BenchHomePorts ports(int(state.range(0)));
    for (auto _ : state) {
        HomeArea area(&ports);
        benchmark::DoNotOptimize(area.listing(800).visible.size());
    }
    state.counters["tasks"] = double(state.range(0));
}
BENCHMARK(BM_FirstComputation)->Arg(10'000)->Arg(50'000)->Unit(benchmark::kMillisecond);

void BM_KeystrokeFilterOnly(benchmark::State& state)
{
    BenchHomePorts ports(int(state.range(0)));
    HomeArea area(&ports);
    area.listing(800);
    int step = 0;
    for (auto _ : state) {
        area.setSearchText(queries[++step % 2]);
        benchmark::DoNotOptimize(area.listing(800).visible.size());
    }
    state.counters["tasks"] = double(state.range(0));
}
BENCHMARK(BM_KeystrokeFilterOnly)->Arg(10'000)->Arg(50'000)->Unit(benchmark::kMillisecond);

// A search that can start from nothing kept: nine queries none of which holds
// another, more than the memo keeps, so each searches every task.
void BM_KeystrokeFilterEveryTask(benchmark::State& state)
{
    BenchHomePorts ports(int(state.range(0)));
    HomeArea area(&ports);
    area.listing(800);
    int step = 0;
    for (auto _ : state) {
        area.setSearchText(QStringLiteral("number %1").arg(++step % 9 + 1));
        benchmark::DoNotOptimize(area.listing(800).visible.size());
    }
    state.counters["tasks"] = double(state.range(0));
}
BENCHMARK(BM_KeystrokeFilterEveryTask)->Arg(10'000)->Arg(50'000)->Unit(benchmark::kMillisecond);

// Times search keystrokes in a shown window, each followed by what the event
// loop does next: the screen's refresh, the layout it asks for, the drawing and
// the removal of rows that went away. Drawn whole, the screen is rendered
// again from top to bottom; on screen, the window repaints only what the
// keystroke marked, as its next frame would.
// Counts the frames a screen paints.
class FrameCount final : public QObject {
public:
    int frames = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++frames;
        return false;
    }
};

void timeKeystrokes(benchmark::State& state, bool whole)
{
    BenchHomePorts ports(int(state.range(0)));
    HomeArea area(&ports);
    WorktreeOverviewView view(&area);
    view.resize(1100, 852);
    view.show();
    // The window's exposure comes through the event loop.
    QCoreApplication::processEvents();
    QPixmap target(view.size());
    view.render(&target);
    QEvent flush(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(view.window(), &flush);
    FrameCount count;
    view.installEventFilter(&count);
    int step = 0;
    QElapsedTimer clock;
    qint64 nanoseconds = 0;
    qint64 drawing = 0;
    for (auto _ : state) {
        clock.start();
        area.setSearchText(queries[++step % 2]);
        QCoreApplication::sendPostedEvents();
        const qint64 refreshed = clock.nsecsElapsed();
        if (whole)
            view.render(&target);
        else
            QCoreApplication::sendEvent(view.window(), &flush);
        const qint64 drawn = clock.nsecsElapsed();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        nanoseconds += clock.nsecsElapsed();
        drawing += drawn - refreshed;
    }
    const QList<HomeTaskRow*> rows = view.rows();
    if (rows.isEmpty() || !rows.first()->data().worktree.name.contains(queries[step % 2]))
        state.SkipWithError("the screen did not follow the keystroke");
    const double perKeystrokeMs = double(nanoseconds) / 1e6 / double(state.iterations());
    state.counters["tasks"] = double(state.range(0));
    state.counters["rows_drawn"] = double(rows.size());
    // Times the screen painted per keystroke: 1 on screen when it was laid out
    // before its frame; a whole redraw adds one.
    state.counters["frames"] = double(count.frames) / double(state.iterations());
    state.counters["frame_pct"] = perKeystrokeMs / kFrameMs * 100.0;
    // The drawing left for the frame sent after the event loop's turn; a
    // screen that lays itself out at once has painted within that turn.
    state.counters["draw_ms"] = double(drawing) / 1e6 / double(state.iterations());
}

// The whole screen drawn after each keystroke.
void BM_KeystrokeDrawn(benchmark::State& state)
{
    timeKeystrokes(state, true);
}
BENCHMARK(BM_KeystrokeDrawn)->Arg(10'000)->Arg(50'000)->Unit(benchmark::kMillisecond);

// The window repainting what the keystroke changed.
void BM_KeystrokeOnScreen(benchmark::State& state)
{
    timeKeystrokes(state, false);
}
BENCHMARK(BM_KeystrokeOnScreen)->Arg(10'000)->Arg(50'000)->Unit(benchmark::kMillisecond);

// The drawing alone: the same screen drawn again with nothing changed, the
// floor under a drawn keystroke.
void BM_DrawOnly(benchmark::State& state)
{
    BenchHomePorts ports(int(state.range(0)));
    HomeArea area(&ports);
    area.setSearchText(queries[0]);
    WorktreeOverviewView view(&area);
    view.resize(1100, 852);
    view.show();
    QCoreApplication::sendPostedEvents();
    QPixmap target(view.size());
    for (auto _ : state)
        view.render(&target);
    state.counters["tasks"] = double(state.range(0));
}
BENCHMARK(BM_DrawOnly)->Arg(10'000)->Arg(50'000)->Unit(benchmark::kMillisecond);

void BM_RedrawNothingChanged(benchmark::State& state)
{
    BenchHomePorts ports(int(state.range(0)));
    HomeArea area(&ports);
    area.setSearchText(queries[0]);
    area.listing(800);
    const int before = area.memo().sectionComputations();
    for (auto _ : state)
        benchmark::DoNotOptimize(area.listing(800).visible.size());
    state.counters["tasks"] = double(state.range(0));
    // 0 when every redraw reused the stored sections.
    state.counters["recomputed"] = double(area.memo().sectionComputations() - before);
}
BENCHMARK(BM_RedrawNothingChanged)->Arg(10'000)->Arg(50'000)->Unit(benchmark::kMillisecond);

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
