/*
 * Checks HomeArea, which holds the filters, pages and collapsed sections of a home task list,
 * against a FakeHomePorts that supplies repositories, tasks, settings and the current time. A test
 * fills the fields of the fake, builds an area on a pointer to it, calls the area, and compares
 * what it returns or what the fake recorded in calls. The area reads its ports when asked, so a
 * test may change a field between two calls without announcing it. The ports are declared before
 * the area so that they outlive the pointer it holds.
 */
#include "HomeFixture.h"
#include "TestRegistry.h"

#include <QSignalSpy>
#include <QTest>

using namespace zelmor;
using namespace zelmor::test;

class TestHomeArea : public QObject {
    Q_OBJECT

private slots:
    // The first step has a repository and still expects loading, so the loaded flag is looked at
    // before the lists. In the last step a single archived task is enough to turn noTasks into
    // list.
    void contentFollowsTheModel()
    {
        FakeHomePorts ports;
        HomeArea area(&ports);
        ports.loaded = false;
        ports.repoList = { homeRepo("r1", "app") };
        QCOMPARE(area.content(), HomeArea::Content::loading);
        ports.loaded = true;
        ports.repoList.clear();
        QCOMPARE(area.content(), HomeArea::Content::noRepositories);
        ports.repoList = { homeRepo("r1", "app") };
        QCOMPARE(area.content(), HomeArea::Content::noTasks);
        ports.worktreeList = { homeTask("a", "r1", 0, WorktreeStatus::archived) };
        QCOMPARE(area.content(), HomeArea::Content::list);
    }

    // Archived tasks are shown until the setting says otherwise. The second area shares the same
    // ports, so the false it starts with must have come from the stored value.
    void archivedSettingIsKeptUnderItsKey()
    {
        FakeHomePorts ports;
        HomeArea area(&ports);
        QVERIFY(area.showArchived());
        area.setShowArchived(false);
        QCOMPARE(ports.settings.value("home.showArchived"), QVariant(false));
        HomeArea again(&ports);
        QVERIFY(!again.showArchived());
        QVERIFY(!again.currentFilter().showArchived);
    }

    // The id is kept as it was set, but the filter in force resolves it against the repositories:
    // "gone" matches none and becomes nullopt, which restricts nothing.
    void projectNamingNoRepositoryMeansAll()
    {
        FakeHomePorts ports;
        ports.repoList = { homeRepo("r1", "app") };
        HomeArea area(&ports);
        area.setProjectFilter("gone");
        QCOMPARE(area.currentFilter().repoId, std::nullopt);
        QCOMPARE(area.projectFilter(), QStringLiteral("gone"));
        area.setProjectFilter("r1");
        QCOMPARE(area.currentFilter().repoId, std::optional<QString>("r1"));
    }

    void pagesReturnToOneWhenTheFilterChanges()
    {
        FakeHomePorts ports;
        ports.repoList = { homeRepo("r1", "app"), homeRepo("r2", "web") };
        ports.worktreeList = homeTasks(100, ports.now);
        HomeArea area(&ports);
        // The counter starts at 1, so two calls give 3.
        area.showMorePages();
        area.showMorePages();
        QCOMPARE(area.pages(), 3);
        // Collapsing and new tasks keep the page counter.
        area.setSectionExpanded("Today", false);
        ports.worktreeList << homeTask("new", "r1", ports.now);
        ports.changed();
        QCOMPARE(area.pages(), 3);
        // A project naming no repository is the same filter as none.
        area.setProjectFilter("gone");
        QCOMPARE(area.pages(), 3);
        area.setSearchText("task");
        QCOMPARE(area.pages(), 1);
        area.showMorePages();
        area.setShowArchived(false);
        QCOMPARE(area.pages(), 1);
        area.showMorePages();
        // The project in force moves from none ("gone" resolved to nullopt) to r2. That is a real
        // change of filter, unlike the earlier step, so the counter goes from 2 back to 1.
        area.setProjectFilter("r2");
        QCOMPARE(area.pages(), 1);
    }

    void listingCutsToTheBudget()
    {
        FakeHomePorts ports;
        ports.repoList = { homeRepo("r1", "app") };
        ports.worktreeList = homeTasks(100, ports.now);
        HomeArea area(&ports);
        // A height of 440 makes a page of 20 rows, so the first listing draws 20 of the 100 tasks
        // and the second page raises that to 40.
        HomeArea::Listing listing = area.listing(440);
        int rows = 0;
        // The rows are summed from worktrees because a section's count keeps its full size when
        // its rows are cut.
        for (const HomeListSection& section : listing.visible)
            rows += section.worktrees.size();
        QCOMPARE(rows, 20);
        QVERIFY(listing.truncated);
        area.showMorePages();
        listing = area.listing(440);
        rows = 0;
        for (const HomeListSection& section : listing.visible)
            rows += section.worktrees.size();
        QCOMPARE(rows, 40);
    }

    void notices_data()
    {
        QTest::addColumn<bool>("allArchived");
        QTest::addColumn<bool>("showArchived");
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("noActive");
        QTest::addColumn<bool>("filteredEmpty");

        // With both tasks archived and no query, noActiveTasks is set whether or not they are
        // shown. A query turns it off, and finding no match is then reported by filteredEmpty
        // alone. Hiding the archived tasks sets both flags.
        QTest::newRow("all archived, shown") << true << true << QString() << true << false;
        QTest::newRow("all archived, hidden") << true << false << QString() << true << true;
        QTest::newRow("all archived, with a query") << true << true << QStringLiteral("zzz") << false << true;
        QTest::newRow("active tasks, no match") << false << true << QStringLiteral("zzz") << false << true;
        QTest::newRow("active tasks") << false << true << QString() << false << false;
    }

    void notices()
    {
        QFETCH(bool, allArchived);
        QFETCH(bool, showArchived);
        QFETCH(QString, query);
        QFETCH(bool, noActive);
        QFETCH(bool, filteredEmpty);
        FakeHomePorts ports;
        ports.repoList = { homeRepo("r1", "app") };
        // Task a is archived in each row of the table, so b alone decides whether an active task
        // exists.
        ports.worktreeList = { homeTask("a", "r1", ports.now, WorktreeStatus::archived),
            homeTask("b", "r1", ports.now, allArchived ? WorktreeStatus::archived : WorktreeStatus::ready) };
        HomeArea area(&ports);
        area.setShowArchived(showArchived);
        area.setSearchText(query);
        const HomeArea::Listing listing = area.listing(600);
        QCOMPARE(listing.noActiveTasks, noActive);
        QCOMPARE(listing.filteredEmpty, filteredEmpty);
    }

    // Each setting is first moved away from its default, otherwise a clearFilters() that skipped
    // one would still pass.
    void clearFiltersShowsEverythingFromTheFirstPage()
    {
        FakeHomePorts ports;
        ports.repoList = { homeRepo("r1", "app") };
        HomeArea area(&ports);
        area.setSearchText("x");
        area.setProjectFilter("r1");
        area.setShowArchived(false);
        area.showMorePages();
        area.clearFilters();
        QCOMPARE(area.searchText(), QString());
        QCOMPARE(area.projectFilter(), QString());
        QVERIFY(area.showArchived());
        QCOMPARE(area.pages(), 1);
    }

    void operationsGoThroughThePorts()
    {
        FakeHomePorts ports;
        ports.repoList = { homeRepo("r1", "app"), homeRepo("r2", "web") };
        const Worktree busy = homeTask("busy", "r1", 0);
        ports.notArchivable = { "busy" };
        HomeArea area(&ports);
        area.newTask();
        area.connectRepository();
        area.newTaskInRepo("r2");
        area.openTask(busy);
        area.archiveTask(busy);
        area.archiveTask(homeTask("free", "r1", 0));
        area.restoreTask(homeTask("old", "r1", 0, WorktreeStatus::archived));
        // newTask() takes the first repository, r1. A double space marks an empty repository id.
        // Archiving "busy" leaves no entry, because the ports list it as not archivable.
        QCOMPARE(ports.calls,
            (QStringList { "present r1 task", "present  repository", "present r2 task", "select busy", "archive free",
                "restore old" }));
        ports.repoList.clear();
        ports.calls.clear();
        area.newTask();
        QCOMPARE(ports.calls, QStringList { "present  task" });
    }

    void aNewSessionStartsAfresh()
    {
        FakeHomePorts ports;
        ports.repoList = { homeRepo("r1", "app") };
        ports.worktreeList = homeTasks(3, ports.now);
        HomeArea area(&ports);
        area.setSearchText("task");
        area.setSectionExpanded("Today", false);
        area.showMorePages();
        area.listing(400);
        QCOMPARE(area.memo().sectionComputations(), 1);
        // The checks follow directly, so the reset has to happen while the signal is being
        // delivered. The memo's counter also returns to 0, which shows that cached sections do not
        // survive the session.
        emit ports.sessionEnded();
        QCOMPARE(area.searchText(), QString());
        QVERIFY(area.collapsedGroups().isEmpty());
        QCOMPARE(area.pages(), 1);
        QCOMPARE(area.memo().sectionComputations(), 0);
    }

    void redrawingReusesTheSections()
    {
        FakeHomePorts ports;
        ports.repoList = { homeRepo("r1", "app") };
        ports.worktreeList = homeTasks(50, ports.now);
        HomeArea area(&ports);
        area.listing(400);
        area.listing(400);
        // Collapsing and height affect which rows are drawn, not how tasks are grouped, so three
        // listings cost one computation.
        area.setSectionExpanded("Today", false);
        area.listing(800);
        QCOMPARE(area.memo().sectionComputations(), 1);
        // After midnight the titles move on.
        ports.now += 24 * 3600 * 1000;
        const HomeArea::Listing listing = area.listing(400);
        QCOMPARE(area.memo().sectionComputations(), 2);
        QCOMPARE(listing.visible.first().title, QStringLiteral("Yesterday"));
    }
};

// The moc include that follows is needed because the Q_OBJECT class is defined in a .cpp file.
ZELMOR_REGISTER_TEST(TestHomeArea)
#include "tst_HomeArea.moc"
