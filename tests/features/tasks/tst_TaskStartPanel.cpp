/*
 * Drives a panel that offers branches, pull requests or issues as starting points for a task,
 * through its model and through its view. A test opens the model from a small world object whose
 * loaders suspend until the test answers or fails them by index, so the states before, during and
 * after a load can each be checked. Checks stand directly after an answer, with no event loop
 * between, so opening a gate has to resume the waiting load at once. The branch and option caches
 * are shared by the whole process: the world clears them when it is made, so a test seeds them
 * after that and before opening the panel.
 */
#include "Gate.h"
#include "TasksFixture.h"
#include "TestRegistry.h"
#include "features/tasks/TaskStartPanelModel.h"
#include "features/tasks/ui/TaskStartPanelView.h"

#include <QAccessible>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <deque>
#include <memory>
#include <stdexcept>

using namespace zelmor;
using namespace zelmor::test;

namespace {

// A loader the test answers by hand, call by call.
template <typename T> struct ScriptedCalls {
    // One request, shared between the test that scripts it and the suspended load that reads it.
    // The outcome must be set before the gate opens, as the load reads it on resuming.
    struct Call {
        QString argument;
        Gate gate;
        T reply {};
        bool fail = false;
    };
    // Kept in the order the requests were made, which gives the index for answer() and fail().
    // Calls are not removed, so the numbering runs on when a world opens a second panel.
    std::deque<std::shared_ptr<Call>> calls;

    // Records the request, then suspends until the test opens its gate. The argument is taken by
    // value because a coroutine keeps its own copy of such a parameter, while a reference could
    // dangle once the caller returns.
    QCoro::Task<T> load(QString argument)
    {
        auto call = std::make_shared<Call>();
        call->argument = argument;
        // Recorded before the wait, so a test can count requests that are still unanswered.
        calls.push_back(call);
        co_await call->gate.wait();
        // Read only after the gate has opened, since the test decides the outcome while the load
        // is suspended.
        if (call->fail)
            throw std::runtime_error("refused");
        co_return call->reply;
    }
    // Stores the reply first and opens the gate second: opening resumes load(), which would
    // otherwise return the default value. An index with no request throws from at() instead of
    // passing unnoticed.
    void answer(qsizetype index, T reply)
    {
        calls.at(index)->reply = std::move(reply);
        calls.at(index)->gate.open();
    }
    // Makes the load throw instead of returning. The flag has to be set before the gate opens, for
    // the same reason as in answer().
    void fail(qsizetype index)
    {
        calls.at(index)->fail = true;
        calls.at(index)->gate.open();
    }
};

// Holds one panel, the scripts behind its loaders and the clearing of the shared caches. Two
// worlds may be alive at once, but making or destroying either one empties the caches for both.
struct PanelWorld {
    PanelWorld()
    {
        TaskStartOptionsCache::shared().clear();
        RepoBranchCache::shared().clear();
    }
    // The order matters: the panel goes first, then the loads are released, and the caches are
    // cleared last.
    ~PanelWorld()
    {
        panel.reset();
        // Let every suspended load finish before its script goes.
        for (auto& call : branches.calls)
            call->gate.open();
        // A request the test left unanswered ends here with its default reply, an empty list for
        // pull requests.
        for (auto& call : pulls.calls)
            call->gate.open();
        for (auto& call : issues.calls)
            call->gate.open();
        // Cleared after the gates are opened, because a pull request load that ends once its panel
        // is gone still writes its list to the cache, and the next test would find it there.
        TaskStartOptionsCache::shared().clear();
        RepoBranchCache::shared().clear();
    }

    // Builds and primes a panel, using the model's own choice of tab when none is given. Seed the
    // caches before this call. The returned reference lasts until the next open() or until the
    // panel is reset.
    TaskStartPanelModel& open(const Repo& repo, std::optional<TaskStartSelection> selection = std::nullopt,
        std::optional<TaskStartTab> tab = std::nullopt)
    {
        TaskStartLoaders loaders;
        // The loaders capture this world, so the panel must not outlive it.
        loaders.branches = [this](QString id) { return branches.load(id); };
        loaders.pullRequests = [this](QString id) { return pulls.load(id); };
        loaders.issues = [this](QString query) { return issues.load(query); };
        // Remembered issues are looked up under this id, so tests that read the cache ask for
        // "o1".
        loaders.selectedOrgId = [] { return std::optional<QString>(QStringLiteral("o1")); };
        // Short enough to keep the test quick; the issue search test waits 80 ms, twice this, to
        // show that no further request follows.
        loaders.issueDebounce = std::chrono::milliseconds(40);
        panel = std::make_unique<TaskStartPanelModel>(
            repo, selection, tab.value_or(TaskStartPanelModel::firstTab(repo, selection)), loaders);
        panel->prime();
        return *panel;
    }

    // Lists the rows in shown order by id, which carries its kind as a prefix, as in "branch:dev",
    // "pr:12" or "issue:crash".
    QStringList rowIds() const
    {
        QStringList ids;
        for (const auto& row : panel->rows())
            ids << row.id();
        return ids;
    }

    ScriptedCalls<QList<QString>> branches;
    ScriptedCalls<QList<RepoPullRequestOption>> pulls;
    ScriptedCalls<LinearIssuesResponse> issues;
    // Declared after the scripts, so that it would also be destroyed before them without the
    // explicit reset.
    std::unique_ptr<TaskStartPanelModel> panel;
};

// Builds a reply from bare ids: "a" becomes an issue with id "a", identifier "A" and title "Issue
// a".
LinearIssuesResponse issuesReply(const QStringList& ids, bool connected = true)
{
    LinearIssuesResponse reply;
    reply.connected = connected;
    for (const QString& id : ids)
        reply.issues.append(issue(id, id.toUpper(), QStringLiteral("Issue ") + id));
    return reply;
}

} // namespace

// Qt Test runs each private slot as a test of its own, and a slot ending in _data supplies the
// rows for the slot it is named after.
class TaskStartPanelTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theFirstTabFollowsTheSelectionAndTheRepository()
    {
        const Repo app = taskRepo(QStringLiteral("r1"));
        // With "token" the repository cannot list pull requests; a later test gets "Pull requests
        // need the GitHub App." for one made this way. That is why it starts on branches.
        const Repo plain = taskRepo(QStringLiteral("r2"), QStringLiteral("token"));
        QCOMPARE(TaskStartPanelModel::firstTab(app, std::nullopt), TaskStartTab::pullRequests);
        QCOMPARE(TaskStartPanelModel::firstTab(plain, std::nullopt), TaskStartTab::branches);
        QCOMPARE(TaskStartPanelModel::firstTab(
                     app, TaskStartSelection::linearIssue(issue(QStringLiteral("i"), QStringLiteral("I"), QString()))),
            TaskStartTab::issues);
        // The selection outranks the repository here: without one, the same repository opens on
        // pull requests.
        QCOMPARE(TaskStartPanelModel::firstTab(app, TaskStartSelection::branch(QStringLiteral("dev"))),
            TaskStartTab::branches);
    }

    void cachedBranchesShowAtOnceThenTheFreshList()
    {
        PanelWorld world;
        // Seeded once the world exists, since its constructor would wipe an earlier entry.
        RepoBranchCache::shared().byRepo.insert(
            QStringLiteral("r2"), { QStringLiteral("main"), QStringLiteral("old") });
        TaskStartPanelModel& panel = world.open(taskRepo(QStringLiteral("r2"), QStringLiteral("token")));
        QCOMPARE(world.rowIds(), QStringList { QStringLiteral("branch:old") });
        QCOMPARE(panel.highlightedId(), std::optional<QString>(QStringLiteral("branch:old")));
        QVERIFY(panel.isRefreshing());
        // A cached list does not spare the request; it only fills the panel while the fresh list
        // is on its way.
        QCOMPARE(world.branches.calls.size(), 1);

        world.branches.answer(0, { QStringLiteral("main"), QStringLiteral("dev"), QStringLiteral("fix/login") });
        QVERIFY(!panel.isRefreshing());
        // The default branch is never offered.
        QCOMPARE(world.rowIds(), (QStringList { QStringLiteral("branch:dev"), QStringLiteral("branch:fix/login") }));
        // "old" is missing from the fresh list, so the highlight falls back to the first row.
        QCOMPARE(panel.highlightedId(), std::optional<QString>(QStringLiteral("branch:dev")));
        // All three names are cached, "main" included: the default branch is dropped when rows are
        // made, not when the list is stored.
        QCOMPARE(RepoBranchCache::shared().entry(QStringLiteral("r2"))->size(), 3);
    }

    // A long list builds its rows a page at a time: scrolling to its end and
    // moving the highlight past the built rows both build more, and a search
    // starts again from the first page.
    void aLongListBuildsItsRowsAsTheyAreReached()
    {
        PanelWorld world;
        TaskStartPanelModel& panel = world.open(taskRepo(QStringLiteral("r2"), QStringLiteral("token")));
        QList<QString> names { QStringLiteral("main") };
        // Gives feature/000 to feature/099. With "main" left out, exactly 100 rows remain, and the
        // fixed width makes a row's number equal to its index.
        for (int i = 0; i < 100; ++i)
            names << QStringLiteral("feature/%1").arg(i, 3, 10, QLatin1Char('0'));
        world.branches.answer(0, names);
        TaskStartPanelView view(&panel);
        view.show();
        // The scroll bar has a useful range only once the view is laid out, so wait for the window
        // before scrolling.
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(view.rowCount(), 100);
        QCOMPARE(view.rowButtons().size(), TaskStartPanelView::rowPage);

        auto* list = view.findChild<QScrollArea*>();
        QVERIFY(list);
        // Reaching the end adds one page, not the whole remainder.
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
        QCOMPARE(view.rowButtons().size(), 2 * TaskStartPanelView::rowPage);

        // The highlight starts at index 0, so n presses end on row n. Were a page 20 rows, 43
        // presses would reach feature/043, past the 40 built so far. The target must lie within
        // the 100 rows, so this holds for pages of up to 48.
        for (int i = 0; i < 2 * TaskStartPanelView::rowPage + 3; ++i)
            QTest::keyClick(view.searchField(), Qt::Key_Down);
        const QString highlighted
            = QStringLiteral("branch:feature/%1").arg(2 * TaskStartPanelView::rowPage + 3, 3, 10, QLatin1Char('0'));
        QCOMPARE(panel.highlightedId(), std::optional<QString>(highlighted));
        // Strictly greater, because the row at index n exists only when at least n + 1 rows are
        // built.
        QVERIFY(view.rowButtons().size() > 2 * TaskStartPanelView::rowPage + 3);
        const QList<TaskStartRowButton*> built = view.rowButtons();
        // Checks that the highlight reached a real widget and that it shows the same row the model
        // names.
        const auto shown = std::find_if(
            built.cbegin(), built.cend(), [](TaskStartRowButton* button) { return button->isHighlighted(); });
        QVERIFY(shown != built.cend());
        QCOMPARE((*shown)->row().id(), highlighted);

        // Matches feature/090 to feature/099, so the count must fall to ten, with no buttons left
        // over from the pages built before.
        QTest::keyClicks(view.searchField(), QStringLiteral("feature/09"));
        QCOMPARE(view.rowCount(), 10);
        QCOMPARE(view.rowButtons().size(), 10);
    }

    void aFailedLoadWithoutAValueSaysSoAndLoadsAgainOnReturn()
    {
        PanelWorld world;
        TaskStartPanelModel& panel = world.open(taskRepo(QStringLiteral("r2"), QStringLiteral("token")));
        QCOMPARE(panel.emptyMessage(), std::optional<QString>(QStringLiteral("Loading\u2026")));
        world.branches.fail(0);
        QCOMPARE(panel.emptyMessage(), std::optional<QString>(QStringLiteral("Could not load branches.")));
        // A failure leaves no entry behind; an empty one would pass for a loaded list.
        QVERIFY(!RepoBranchCache::shared().entry(QStringLiteral("r2")));
        QCOMPARE(panel.emptyMessage(), std::optional<QString>(QStringLiteral("Could not load branches.")));
        panel.setTab(TaskStartTab::pullRequests);
        QCOMPARE(panel.emptyMessage(), std::optional<QString>(QStringLiteral("Pull requests need the GitHub App.")));
        // The tab explains itself without sending a request that this repository could not use.
        QVERIFY(world.pulls.calls.empty());
        // Coming back to a tab whose load failed starts a second request, which is why the next
        // answer has index 1.
        panel.setTab(TaskStartTab::branches);
        QCOMPARE(world.branches.calls.size(), 2);
        // The list loads but holds just the default branch, so nothing can be offered. That
        // message differs from the one for a search without matches, checked next.
        world.branches.answer(1, { QStringLiteral("main") });
        QCOMPARE(panel.emptyMessage(), std::optional<QString>(QStringLiteral("No other branches.")));
        panel.setSearch(QStringLiteral("x"));
        QCOMPARE(panel.emptyMessage(), std::optional<QString>(QStringLiteral("No matching branches.")));
    }

    void pullRequestSearch_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("ids");
        // With a hash the text must begin the number: 12 and 120 match, 312 does not.
        QTest::newRow("hash and number") << QStringLiteral("#12")
                                         << QStringList { QStringLiteral("pr:12"), QStringLiteral("pr:120") };
        // Without a hash the digits may stand anywhere in the number, so 312 matches too.
        QTest::newRow("bare number") << QStringLiteral(
            "12") << QStringList { QStringLiteral("pr:12"), QStringLiteral("pr:120"), QStringLiteral("pr:312") };
        // The spaces are trimmed; 12 matches by its title "Fix Login" and 312 by its head branch
        // "feat/login".
        QTest::newRow("title or head branch, any case")
            << QStringLiteral("  login ") << QStringList { QStringLiteral("pr:12"), QStringLiteral("pr:312") };
        QTest::newRow("author") << QStringLiteral("ADA") << QStringList { QStringLiteral("pr:120") };
    }
    void pullRequestSearch()
    {
        QFETCH(QString, search);
        QFETCH(QStringList, ids);
        PanelWorld world;
        TaskStartPanelModel& panel = world.open(taskRepo(QStringLiteral("r1")));
        // The arguments are number, title, head branch, whether it comes from a fork, and author.
        world.pulls.answer(0,
            { pullRequest(12, QStringLiteral("Fix Login")),
                pullRequest(120, QStringLiteral("Docs"), QStringLiteral("docs"), false, QStringLiteral("ada")),
                pullRequest(312, QStringLiteral("Other"), QStringLiteral("feat/login")) });
        panel.setSearch(search);
        QCOMPARE(world.rowIds(), ids);
    }

    // Typing on searches only the last matches, so each step is checked
    // against a panel that searched the same text afresh.
    void typingOnOrBackListsWhatAFreshSearchLists_data()
    {
        QTest::addColumn<bool>("pullRequests");
        QTest::addColumn<QStringList>("typed");
        // Holds the rows expected after the last typed text; the steps before it are checked only
        // against the fresh panel.
        QTest::addColumn<QStringList>("ids");
        // "feature/12" narrows three matches to one. Going back to "feature/1" must bring all
        // three back, which a search within that single match could not do.
        QTest::newRow("branches, on then back")
            << false
            << QStringList { QStringLiteral("f"), QStringLiteral("fe"), QStringLiteral("feature/1"),
                   QStringLiteral("feature/12"), QStringLiteral("feature/1") }
            << QStringList { QStringLiteral("branch:feature/1"), QStringLiteral("branch:Feature/12"),
                   QStringLiteral("branch:feature/13") };
        // "logi" is shorter than "login", "ogin" drops the first letter and "fix/L" shares no
        // start with "ogin", so none of these steps may search only the previous matches.
        QTest::newRow("branches, a text that does not extend the last")
            << false
            << QStringList { QStringLiteral("login"), QStringLiteral("logi"), QStringLiteral("ogin"),
                   QStringLiteral("fix/L") }
            << QStringList { QStringLiteral("branch:fix/login") };
        // An empty text lists everything again; the last step also needs trimming and case folding
        // beyond ASCII to find "ärger".
        QTest::newRow("branches, cleared and typed again")
            << false << QStringList { QStringLiteral("fix"), QString(), QStringLiteral("  ÄR ") }
            << QStringList { QStringLiteral("branch:ärger") };
        // "#1" finds 12 and 120, while "1" also finds 312. Dropping the hash therefore widens the
        // result, though the digits stay the same.
        QTest::newRow("pull requests, number then title")
            << true
            << QStringList { QStringLiteral("#1"), QStringLiteral("#12"), QStringLiteral("#1"), QStringLiteral("1"),
                   QStringLiteral("lo"), QStringLiteral("LOGIN") }
            << QStringList { QStringLiteral("pr:12"), QStringLiteral("pr:312") };
    }
    void typingOnOrBackListsWhatAFreshSearchLists()
    {
        QFETCH(bool, pullRequests);
        QFETCH(QStringList, typed);
        QFETCH(QStringList, ids);
        const TaskStartTab tab = pullRequests ? TaskStartTab::pullRequests : TaskStartTab::branches;
        // Each world empties the caches it opens with, so each is seeded after it is made.
        const auto openSeeded = [tab](PanelWorld& world) -> TaskStartPanelModel& {
            RepoBranchCache::shared().byRepo.insert(QStringLiteral("r1"),
                { QStringLiteral("main"), QStringLiteral("dev"), QStringLiteral("fix/login"),
                    QStringLiteral("feature/1"), QStringLiteral("Feature/12"), QStringLiteral("feature/13"),
                    QStringLiteral("\u00e4rger") });
            // Both caches are filled whichever tab is asked for, so one helper serves branches and
            // pull requests.
            TaskStartOptionsCache::shared().pullRequestsByRepo.insert(QStringLiteral("r1"),
                { pullRequest(12, QStringLiteral("Fix Login")),
                    pullRequest(120, QStringLiteral("Docs"), QStringLiteral("docs"), false, QStringLiteral("ada")),
                    pullRequest(312, QStringLiteral("Other"), QStringLiteral("feat/login")) });
            // The loads started here are not answered, so the rows come from the seeded lists
            // alone.
            return world.open(taskRepo(QStringLiteral("r1")), std::nullopt, tab);
        };
        PanelWorld typing;
        TaskStartPanelModel& panel = openSeeded(typing);
        for (const QString& text : typed) {
            panel.setSearch(text);
            QStringList afresh;
            {
                // This world clears the shared caches when it is made and again when it goes. The
                // typing panel lives through both, so it has to work from the lists it took when
                // it opened.
                PanelWorld fresh;
                openSeeded(fresh).setSearch(text);
                afresh = fresh.rowIds();
            }
            // Compared after every step, so a wrong narrowing midway fails even if the last text
            // would hide it.
            QCOMPARE(typing.rowIds(), afresh);
        }
        QCOMPARE(typing.rowIds(), ids);
    }

    // The list loaded while a search stands is searched whole, then and on
    // the next keystroke.
    void aFreshListIsSearchedWhole()
    {
        PanelWorld world;
        RepoBranchCache::shared().byRepo.insert(
            QStringLiteral("r2"), { QStringLiteral("main"), QStringLiteral("fix/old") });
        TaskStartPanelModel& panel = world.open(taskRepo(QStringLiteral("r2"), QStringLiteral("token")));
        panel.setSearch(QStringLiteral("fix"));
        QCOMPARE(world.rowIds(), QStringList { QStringLiteral("branch:fix/old") });
        // Arrives while "fix" is set, so the earlier match, fix/old alone, is out of date and
        // fix/new must join it.
        world.branches.answer(0, { QStringLiteral("main"), QStringLiteral("fix/old"), QStringLiteral("fix/new") });
        QCOMPARE(world.rowIds(), (QStringList { QStringLiteral("branch:fix/old"), QStringLiteral("branch:fix/new") }));
        // "fix/" extends "fix". If the matches from before the reply were still searched, fix/new
        // would vanish here.
        panel.setSearch(QStringLiteral("fix/"));
        QCOMPARE(world.rowIds(), (QStringList { QStringLiteral("branch:fix/old"), QStringLiteral("branch:fix/new") }));
        panel.setSearch(QStringLiteral("fix/n"));
        QCOMPARE(world.rowIds(), QStringList { QStringLiteral("branch:fix/new") });
    }

    // The list keeps its row widgets from one search to the next: a row
    // clicked after a keystroke picks what it shows now.
    void aRowKeptAcrossASearchPicksWhatItShowsNow()
    {
        PanelWorld world;
        TaskStartPanelModel& panel = world.open(taskRepo(QStringLiteral("r2"), QStringLiteral("token")));
        world.branches.answer(0, { QStringLiteral("main"), QStringLiteral("dev"), QStringLiteral("fix/login") });
        QStringList picked;
        // Collects the id of each pick, so the test sees both what was picked and how often.
        QObject::connect(&panel, &TaskStartPanelModel::picked, &panel,
            [&picked](const TaskStartSelection& value) { picked << value.id(); });
        TaskStartPanelView view(&panel);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(view.rowButtons().size(), 2);
        QTest::keyClicks(view.searchField(), QStringLiteral("fix"));
        QCOMPARE(view.rowButtons().size(), 1);
        // Before typing, the first row showed "dev"; now it must carry the id, name and highlight
        // of "fix/login".
        TaskStartRowButton* row = view.rowButtons().first();
        QCOMPARE(row->row().id(), QStringLiteral("branch:fix/login"));
        QCOMPARE(row->accessibleName(), QStringLiteral("fix/login"));
        QVERIFY(row->isHighlighted());
        QTest::mouseClick(row, Qt::LeftButton);
        QCOMPARE(picked, QStringList { QStringLiteral("branch:fix/login") });
    }

    // A reader hears everything a row shows: the draft badge with the title,
    // the second line (branch, author, fork mark) or an issue's state as the
    // description, and why a fork cannot be picked.
    void rowsTellAReaderWhatTheyShow_data()
    {
        // A key, not a row: rowOf in the test turns it into the row to show.
        QTest::addColumn<QString>("sample");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        QTest::newRow("draft with author") << "draft"
                                           << "#42 Fix login, Draft"
                                           << "feat/login, ada";
        QTest::newRow("no author") << "plain"
                                   << "#7 Tidy"
                                   << "chore/tidy";
        // The description joins the second line and the reason with commas: branch, author, fork
        // mark, then why it is refused.
        QTest::newRow("fork") << "fork"
                              << "#9 Theirs"
                              << "x/y, bob, Fork, Forks can't be checked out";
        QTest::newRow("issue with state") << "started issue"
                                          << "ENG-12 Crash"
                                          << "In Progress";
        QTest::newRow("issue without state") << "issue"
                                             << "ENG-3 Typo"
                                             << "";
        QTest::newRow("branch") << "branch"
                                << "fix/login"
                                << "";
    }
    void rowsTellAReaderWhatTheyShow()
    {
        QFETCH(QString, sample);
        QFETCH(QString, name);
        QFETCH(QString, description);
        // Builds the sample for a key. The closing bool is false for the fork alone, the one
        // sample that cannot be picked.
        const auto rowOf = [](const QString& sample) -> TaskStartPanelModel::Row {
            if (sample == QLatin1String("draft")) {
                RepoPullRequestOption draft = pullRequest(
                    42, QStringLiteral("Fix login"), QStringLiteral("feat/login"), false, QStringLiteral("ada"));
                draft.draft = true;
                return { TaskStartSelection::pullRequest(draft), true };
            }
            if (sample == QLatin1String("plain"))
                return { TaskStartSelection::pullRequest(
                             pullRequest(7, QStringLiteral("Tidy"), QStringLiteral("chore/tidy"))),
                    true };
            if (sample == QLatin1String("fork"))
                return { TaskStartSelection::pullRequest(pullRequest(
                             9, QStringLiteral("Theirs"), QStringLiteral("x/y"), true, QStringLiteral("bob"))),
                    false };
            if (sample == QLatin1String("started issue")) {
                LinearIssueOption started
                    = issue(QStringLiteral("i1"), QStringLiteral("ENG-12"), QStringLiteral("Crash"));
                // The first text is the state's name, which the row reads out; the second is its
                // type, the kind of value issueStateSymbol() takes.
                started.state
                    = LinearIssueOption::State { QStringLiteral("In Progress"), QStringLiteral("started"), {} };
                return { TaskStartSelection::linearIssue(started), true };
            }
            if (sample == QLatin1String("issue"))
                return { TaskStartSelection::linearIssue(
                             issue(QStringLiteral("i2"), QStringLiteral("ENG-3"), QStringLiteral("Typo"))),
                    true };
            // Serves the "branch" key, but any unknown key ends here too, so a misspelt sample
            // would be tested as a branch.
            return { TaskStartSelection::branch(QStringLiteral("fix/login")), true };
        };
        TaskStartRowButton row(rowOf(sample), false, false);
        // Qt owns this interface, so it is not deleted here. It is kept across the setRow() below,
        // and the texts it gives must follow the change.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&row);
        QVERIFY(accessible);
        QCOMPARE(accessible->text(QAccessible::Name), name);
        QCOMPARE(accessible->text(QAccessible::Description), description);
        // A row that changes to another start point says the new one.
        row.setRow(TaskStartPanelModel::Row { TaskStartSelection::branch(QStringLiteral("dev")), true }, false, false);
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("dev"));
        QCOMPARE(accessible->text(QAccessible::Description), QString());
    }

    void forksAreListedButNeverHighlightedOrPicked()
    {
        PanelWorld world;
        TaskStartPanelModel& panel = world.open(taskRepo(QStringLiteral("r1")));
        QStringList picked;
        QObject::connect(&panel, &TaskStartPanelModel::picked, &panel,
            [&picked](const TaskStartSelection& value) { picked << value.id(); });
        // Forks stand first and third, so both the starting highlight and a move between rows have
        // to pass over one.
        world.pulls.answer(0,
            { pullRequest(1, QStringLiteral("fork"), QStringLiteral("f"), true), pullRequest(2, QStringLiteral("two")),
                pullRequest(3, QStringLiteral("fork two"), QStringLiteral("g"), true),
                pullRequest(4, QStringLiteral("four")) });
        QCOMPARE(panel.highlightedId(), std::optional<QString>(QStringLiteral("pr:2")));
        // Only a fork lies above, so the highlight stays where it is.
        panel.moveHighlight(-1);
        QCOMPARE(panel.highlightedId(), std::optional<QString>(QStringLiteral("pr:2")));
        // Steps from 2 over the fork 3 to 4.
        panel.moveHighlight(1);
        QCOMPARE(panel.highlightedId(), std::optional<QString>(QStringLiteral("pr:4")));
        // The last row is the end; the highlight does not wrap round to the top.
        panel.moveHighlight(1);
        QCOMPARE(panel.highlightedId(), std::optional<QString>(QStringLiteral("pr:4")));
        // pick() refuses a fork itself, so a caller that bypasses the highlight cannot select one
        // either.
        panel.pick(TaskStartSelection::pullRequest(pullRequest(1, QStringLiteral("fork"), QStringLiteral("f"), true)));
        QCOMPARE(picked.size(), 0);
        panel.pickHighlighted();
        QCOMPARE(picked.size(), 1);
        QCOMPARE(picked.first(), QStringLiteral("pr:4"));
        // Forks are cached with the others; being unpickable does not remove them from the list.
        QCOMPARE(TaskStartOptionsCache::shared().pullRequestsByRepo.value(QStringLiteral("r1")).size(), 4);
    }

    void aPullRequestListThatArrivesAfterThePanelClosedIsStillRemembered()
    {
        PanelWorld world;
        world.open(taskRepo(QStringLiteral("r1")));
        QCOMPARE(world.pulls.calls.size(), size_t(1));
        // Closes the panel while its request is still suspended, so the reply arrives with no
        // panel to show it.
        world.panel.reset();
        world.pulls.answer(0, { pullRequest(7, QStringLiteral("seven")) });
        const QList<RepoPullRequestOption> remembered
            = TaskStartOptionsCache::shared().pullRequestsByRepo.value(QStringLiteral("r1"));
        QCOMPARE(remembered.size(), 1);
        QCOMPARE(remembered.first().number, 7);

        // A failed load after closing remembers nothing.
        world.open(taskRepo(QStringLiteral("r2")));
        world.panel.reset();
        // Index 1, because the world's script goes on counting from the first panel's request.
        world.pulls.fail(1);
        QVERIFY(!TaskStartOptionsCache::shared().pullRequestsByRepo.contains(QStringLiteral("r2")));
    }

    void withNoEnabledRowTheKeysDoNothing()
    {
        PanelWorld world;
        TaskStartPanelModel& panel = world.open(taskRepo(QStringLiteral("r1")));
        QStringList picked;
        QObject::connect(&panel, &TaskStartPanelModel::picked, &panel,
            [&picked](const TaskStartSelection& value) { picked << value.id(); });
        world.pulls.answer(0, { pullRequest(1, QStringLiteral("fork"), QStringLiteral("f"), true) });
        // The single row is a fork, so there is nothing to move to and nothing to pick; neither
        // call may settle on it.
        panel.moveHighlight(1);
        panel.pickHighlighted();
        QVERIFY(!panel.highlightedId());
        QCOMPARE(picked.size(), 0);
    }

    void issueSearchesWaitForTypingToPauseAndDropStaleReplies()
    {
        PanelWorld world;
        TaskStartPanelModel& panel = world.open(taskRepo(QStringLiteral("r1")), std::nullopt, TaskStartTab::issues);
        // The empty search goes at once and its reply is remembered.
        QCOMPARE(world.issues.calls.size(), 1);
        QCOMPARE(world.issues.calls.at(0)->argument, QString());
        world.issues.answer(0, issuesReply({ QStringLiteral("a"), QStringLiteral("b") }));
        QCOMPARE(TaskStartOptionsCache::shared().unfilteredIssues(QStringLiteral("o1"))->issues.size(), 2);

        // Both texts are set before the event loop runs again, so only the later one may be sent.
        panel.setSearch(QStringLiteral("c"));
        panel.setSearch(QStringLiteral("cr"));
        QTRY_COMPARE(world.issues.calls.size(), 2);
        // The second request has already gone out; waiting twice the pause gives a stray one for
        // "c" time to show itself.
        QTest::qWait(80);
        QCOMPARE(world.issues.calls.size(), 2);
        QCOMPARE(world.issues.calls.at(1)->argument, QStringLiteral("cr"));

        // The search moves on before the answer: the answer is dropped.
        panel.setSearch(QStringLiteral("cra"));
        world.issues.answer(1, issuesReply({ QStringLiteral("stale") }));
        // The two issues of the first reply stay in place, neither replaced by the stale answer
        // nor cleared while "cra" waits.
        QCOMPARE(panel.issues().value->issues.size(), 2);
        QTRY_COMPARE(world.issues.calls.size(), 3);
        world.issues.answer(2, issuesReply({ QStringLiteral("crash") }));
        QCOMPARE(world.rowIds(), QStringList { QStringLiteral("issue:crash") });
        // Replies to a search are shown, never remembered.
        QCOMPARE(TaskStartOptionsCache::shared().unfilteredIssues(QStringLiteral("o1"))->issues.size(), 2);
    }

    void aDisconnectedLinearAsksToConnectIt()
    {
        PanelWorld world;
        TaskStartPanelModel& panel = world.open(taskRepo(QStringLiteral("r1")), std::nullopt, TaskStartTab::issues);
        // The reply holds an issue on purpose: being disconnected must win over whatever the list
        // contains.
        world.issues.answer(0, issuesReply({ QStringLiteral("a") }, false));
        QCOMPARE(panel.emptyMessage(),
            std::optional<QString>(QStringLiteral("Connect Linear in Settings \u2192 Integrations to pick issues.")));
    }

    void theSelectionIsHighlightedWhenListed()
    {
        PanelWorld world;
        TaskStartOptionsCache::shared().pullRequestsByRepo.insert(
            QStringLiteral("r1"), { pullRequest(5, QStringLiteral("five")), pullRequest(6, QStringLiteral("six")) });
        // The selection carries another title than the cached entry, so it has to be matched by
        // id. Without a match the highlight would fall on the first row, pr:5.
        TaskStartPanelModel& panel = world.open(taskRepo(QStringLiteral("r1")),
            TaskStartSelection::pullRequest(pullRequest(6, QStringLiteral("older title"))));
        QCOMPARE(panel.highlightedId(), std::optional<QString>(QStringLiteral("pr:6")));
    }

    void issueStateColours_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("hex");
        QTest::newRow("hash") << QStringLiteral("#12AB34") << QStringLiteral("#12AB34");
        QTest::newRow("no hash, lower case") << QStringLiteral("12ab34") << QStringLiteral("#12AB34");
        QTest::newRow("spaces around") << QStringLiteral(" #12AB34 ") << QStringLiteral("#12AB34");
        // Three digits are not expanded; like a non-hexadecimal digit, they give no colour,
        // written here as an empty text.
        QTest::newRow("short") << QStringLiteral("#ABC") << QString();
        QTest::newRow("not hexadecimal") << QStringLiteral("#12AB3G") << QString();
    }
    void issueStateColours()
    {
        QFETCH(QString, input);
        QFETCH(QString, hex);
        QCOMPARE(issueStateHexColor(input).value_or(QString()), hex);
        // The symbol checks do not depend on the data row and simply repeat for each one; an issue
        // without a state gets the dashed circle.
        QCOMPARE(issueStateSymbol(QStringLiteral("started")), QStringLiteral("circle.lefthalf.filled"));
        QCOMPARE(issueStateSymbol(std::nullopt), QStringLiteral("circle.dashed"));
    }
};

// The .moc include after this is needed because a class with Q_OBJECT is defined in a source file
// and not in a header.
ZELMOR_REGISTER_TEST(TaskStartPanelTest)
#include "tst_TaskStartPanel.moc"
