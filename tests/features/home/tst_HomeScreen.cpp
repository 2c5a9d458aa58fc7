/*
 * Drives the home screen's widgets over fake ports and checks what they show and what they ask the
 * ports to do. The screen tests fill the ports' lists, show the view, act through clicks, keys or
 * the area's setters, settle, and then read back rows, headers and the recorded calls. Smaller
 * widgets, such as a single row, the filter bar, the source badge and the chip layout, are also
 * built on their own and given values directly. The appearance settings are one shared object, so
 * a test that changes them puts them back through a scope guard. Fades and collapses take real
 * time, so their end is awaited with the QTRY macros rather than by settling.
 */
#include "HomeFixture.h"
#include "TestRegistry.h"
#include "design_system/ChipFlowLayout.h"
#include "design_system/EmptyStateView.h"
#include "design_system/ManagementHeader.h"
#include "design_system/ZelmorButtons.h"
#include "design_system/ZelmorMenu.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorRowCollapse.h"
#include "design_system/ZelmorRuntimeControls.h"
#include "design_system/ZelmorSkeletonRows.h"
#include "design_system/ZelmorText.h"
#include "features/home/ui/HomeAccessibility.h"
#include "features/home/ui/HomeFilterBar.h"
#include "features/home/ui/HomeTaskRow.h"
#include "features/home/ui/TaskSourceBadge.h"
#include "features/home/ui/WorktreeOverviewView.h"
#include "features/sidebar/ui/SidebarControls.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QTextDocument>
#include <QVBoxLayout>

using namespace zelmor;
using namespace zelmor::test;

namespace {

// The real area and view wired to fake ports. Tests fill `ports` before calling show(); a later
// change to the ports is announced with ports.changed() and followed by settle().
struct Screen {
    // The default height of 492 leaves the scroll area a viewport of 440, the figure the paging
    // test builds on. Changing it changes how many rows make up a page.
    explicit Screen(QSize size = { 900, 52 + 440 })
    {
        area = std::make_unique<HomeArea>(&ports);
        view = std::make_unique<WorktreeOverviewView>(area.get());
        view->resize(size);
    }

    // A failed QVERIFY returns from this helper alone: the failure is recorded, settle() is
    // skipped and the calling test still runs on.
    void show()
    {
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        settle();
    }

    // Brings the view up to date with the ports and the area without waiting for time to pass.
    // Animations may therefore still be under way afterwards, and tests that need them finished
    // have to wait for that separately.
    void settle()
    {
        // Handling one event can post another, so several rounds run before the explicit refresh.
        // The last round below delivers what the refresh itself posted.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        view->refresh();
        QCoreApplication::processEvents();
    }

    // The order of these three members matters. The view holds a pointer to the area and the area
    // one to the ports, and members are destroyed in reverse order, so each user goes before what
    // it points to.
    FakeHomePorts ports;
    std::unique_ptr<HomeArea> area;
    std::unique_ptr<WorktreeOverviewView> view;
};

// Counts the rows the view lists, as an int so that it compares directly with int literals and
// with sums over pages(). Rows that are still collapsing away are not among them.
int rowCount(const WorktreeOverviewView& view)
{
    return int(view.rows().size());
}

// What a tooltip shows once Qt has decided whether it is rich text.
QString shownToolTip(const QString& tip)
{
    // Qt makes this same guess for tooltips. A tip holding a raw "Open <b>x</b>" would count as
    // rich text and come back as "Open x", so comparing the result with the literal title shows
    // whether the markup was escaped.
    if (!Qt::mightBeRichText(tip))
        return tip;
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

} // namespace

// Each test builds its own screen or widgets, so the shared appearance settings are what could
// carry over between them. A slot ending in _data supplies the rows for the slot of the same name,
// which then runs once per row.
class TestHomeScreen : public QObject {
    Q_OBJECT

private slots:
    // A repository is already listed here, yet the unloaded state wins: the skeleton shows instead
    // of the empty state for a screen without tasks.
    void loadingShowsSixSkeletonRows()
    {
        Screen screen;
        screen.ports.loaded = false;
        screen.ports.repoList = { homeRepo("r1", "app") };
        screen.show();
        QCOMPARE(screen.view->shownContent(), HomeArea::Content::loading);
        QVERIFY(screen.view->skeleton()->isVisible());
        QCOMPARE(screen.view->skeleton()->barCount(), 6);
    }

    // With no repository there is nothing to put a task in, so the new task button is disabled.
    // The empty state's own button and the separate connect button must lead to the same request.
    void noRepositoriesOffersToConnectOne()
    {
        Screen screen;
        screen.show();
        QCOMPARE(screen.view->shownContent(), HomeArea::Content::noRepositories);
        QVERIFY(screen.view->noRepositories()->isVisible());
        QVERIFY(!screen.view->newTaskButton()->isEnabled());
        QTest::mouseClick(screen.view->noRepositories()->mainButton(), Qt::LeftButton);
        QTest::mouseClick(screen.view->connectButton(), Qt::LeftButton);
        // The two spaces are intended. The place where "present r1 task" has its repository id is
        // empty here.
        QCOMPARE(screen.ports.calls, (QStringList { "present  repository", "present  repository" }));
    }

    // Two repositories are listed so that the expected call proves which one is used: r1, the
    // first in the ports' order.
    void noTasksOffersANewTaskInTheFirstRepository()
    {
        Screen screen;
        screen.ports.repoList = { homeRepo("r1", "app"), homeRepo("r2", "web") };
        screen.show();
        QCOMPARE(screen.view->shownContent(), HomeArea::Content::noTasks);
        QVERIFY(screen.view->noTasks()->isVisible());
        QVERIFY(screen.view->newTaskButton()->isEnabled());
        QTest::mouseClick(screen.view->noTasks()->mainButton(), Qt::LeftButton);
        QCOMPARE(screen.ports.calls, QStringList { "present r1 task" });
    }

    void sectionsAndRows()
    {
        Screen screen;
        screen.ports.repoList = { homeRepo("r1", "app") };
        const qint64 hour = 3600 * 1000;
        // Ages of 1 and 2 hours share the Today section, 30 hours falls on an earlier day, and 30
        // days gets a dated title. That makes three sections for four rows.
        screen.ports.worktreeList = { homeTask("a", "r1", screen.ports.now - hour),
            homeTask("b", "r1", screen.ports.now - 2 * hour), homeTask("c", "r1", screen.ports.now - 30 * hour),
            homeTask("d", "r1", screen.ports.now - 30 * 24 * hour) };
        screen.show();
        const QList<HomeSectionHeader*> headers = screen.view->headers();
        QCOMPARE(headers.size(), 3);
        QCOMPARE(headers[0]->title(), QStringLiteral("Today"));
        QCOMPARE(headers[0]->accessibleName(), QStringLiteral("Today, 2"));
        QCOMPARE(homeAccessibleValue(headers[0]), QStringLiteral("Expanded"));
        // The first header sits closer to the top, with 16 above it, while the next one has 32 to
        // set it apart from the rows before it.
        QCOMPARE(headers[0]->topPadding(), 16);
        QCOMPARE(headers[1]->topPadding(), 32);
        // This fixed date holds because the ages are counted back from the fixture's `now`. Moving
        // that clock changes the title.
        QCOMPARE(headers[2]->title(), QStringLiteral("Tue 11 Feb"));
        QCOMPARE(rowCount(*screen.view), 4);
        QVERIFY(!screen.view->noActiveNotice()->isVisible());
        QVERIFY(!screen.view->noMatchNotice()->isVisible());
        // Non-archived rows ask the model to refresh them, once.
        QCOMPARE(screen.ports.callsStartingWith("enrich").size(), 4);
        // Settling refreshes the view again. The count must stay at four, or each redraw would ask
        // for the details of the same tasks once more.
        screen.settle();
        QCOMPARE(screen.ports.callsStartingWith("enrich").size(), 4);

        // Collapsing keeps the header with its count and drops the rows.
        QTest::mouseClick(headers[0], Qt::LeftButton);
        // Collapsing changes which rows are listed, so rows and headers are read from the view
        // again after this instead of from the list taken earlier.
        screen.settle();
        QVERIFY(screen.area->collapsedGroups().contains("Today"));
        // Today held a and b, so of the four rows c and d remain, and the first row below is c.
        QCOMPARE(rowCount(*screen.view), 2);
        QCOMPARE(screen.view->headers()[0]->accessibleName(), QStringLiteral("Today, 2"));
        QCOMPARE(homeAccessibleValue(screen.view->headers()[0]), QStringLiteral("Collapsed"));

        // A click on a row opens its task.
        HomeTaskRow* row = screen.view->rows().first();
        // The click aims at the middle of the title so that it lands on the row's body and not on
        // one of its action buttons.
        QTest::mouseClick(row, Qt::LeftButton, {}, row->titleRect().center());
        QCOMPARE(screen.ports.callsStartingWith("select"), QStringList { "select c" });
    }

    // A new listing asks again for the details of every task listed, once;
    // the list drawn again under the same listing asks for nothing.
    void aNewListingLoadsEachListedTaskAgain()
    {
        Screen screen;
        screen.ports.repoList = { homeRepo("r1", "app") };
        const qint64 hour = 3600 * 1000;
        // Task c is archived. It is listed and gets a row, but it must not appear among the enrich
        // calls in either round.
        screen.ports.worktreeList
            = { homeTask("a", "r1", screen.ports.now - hour), homeTask("b", "r1", screen.ports.now - 2 * hour),
                  homeTask("c", "r1", screen.ports.now - 3 * hour, WorktreeStatus::archived) };
        // The generation tells one listing from the next. What matters below is that it changes
        // from 3 to 4, not the numbers themselves.
        screen.ports.generation = 3;
        screen.show();
        QCOMPARE(screen.ports.callsStartingWith("enrich"), (QStringList { "enrich a", "enrich b" }));

        // The task changes while the generation stays at 3. The row has to show the new name,
        // which proves the redraw took place, and still no further enrich call may follow.
        screen.ports.worktreeList[1].name = QStringLiteral("Renamed");
        screen.ports.changed();
        screen.settle();
        QCOMPARE(screen.view->rows().at(1)->data().worktree.name, QStringLiteral("Renamed"));
        QCOMPARE(screen.ports.callsStartingWith("enrich").size(), 2);

        // Now only the generation changes. Both active tasks are asked for a second time, in row
        // order, and the extra settle further down shows that this too happens once per listing.
        screen.ports.generation = 4;
        screen.ports.changed();
        screen.settle();
        QCOMPARE(
            screen.ports.callsStartingWith("enrich"), (QStringList { "enrich a", "enrich b", "enrich a", "enrich b" }));
        screen.settle();
        QCOMPARE(screen.ports.callsStartingWith("enrich").size(), 4);
    }

    void searchingAndClearingFilters()
    {
        Screen screen;
        screen.ports.repoList = { homeRepo("r1", "app") };
        screen.ports.worktreeList = homeTasks(5, screen.ports.now);
        screen.show();
        QLineEdit* search = screen.view->filterBar()->searchField()->lineEdit();
        search->setFocus();
        // The keys go to the real line edit, so the whole path is covered, from typing through the
        // field and the area's filter to the rows.
        QTest::keyClicks(search, "nothing like it");
        screen.settle();
        QCOMPARE(rowCount(*screen.view), 0);
        QVERIFY(screen.view->noMatchNotice()->isVisible());
        QVERIFY(screen.view->filterBar()->searchField()->clearButton()->isVisible());
        QTest::mouseClick(screen.view->clearFiltersButton(), Qt::LeftButton);
        screen.settle();
        // Clearing the filters must empty the visible field as well as the area's search.
        // Otherwise the field would show a search that no longer applies.
        QCOMPARE(search->text(), QString());
        QCOMPARE(rowCount(*screen.view), 5);
        QVERIFY(!screen.view->noMatchNotice()->isVisible());

        // Escape empties the field; a lone space already counts as text.
        search->setFocus();
        // The clear button depends on the raw text, not the trimmed text, so one space is enough
        // to bring it up.
        QTest::keyClicks(search, " ");
        QVERIFY(screen.view->filterBar()->searchField()->clearButton()->isVisible());
        QTest::keyClick(search, Qt::Key_Escape);
        QCOMPARE(search->text(), QString());
        // Escape has to clear both the field and the search text held by the area, and it leaves
        // the focus in the field so that typing can go on.
        QCOMPARE(screen.area->searchText(), QString());
        QVERIFY(search->hasFocus());
    }

    // Checks that swapping one set of tasks for another leaves no trace of the old ones in the
    // rows, whether or not the view reuses its row widgets, and that the row holding the focus is
    // not handed to a different task.
    void tasksComingInShowInTheRowsOfTasksLeaving()
    {
        Screen screen;
        screen.ports.repoList = { homeRepo("r1", "app") };
        QList<Worktree> tasks = homeTasks(3, screen.ports.now, QStringLiteral("a"));
        // The second group is half an hour older, so it sorts after the first. The names given
        // below let a search for "alpha" or "beta" pick exactly one group of three.
        tasks += homeTasks(3, screen.ports.now - 1800 * 1000, QStringLiteral("b"));
        for (Worktree& task : tasks)
            task.name
                = (task.id.startsWith(QLatin1Char('a')) ? QStringLiteral("Alpha ") : QStringLiteral("Beta ")) + task.id;
        screen.ports.worktreeList = tasks;
        screen.show();
        screen.area->setSearchText(QStringLiteral("alpha"));
        screen.settle();
        QCOMPARE(rowCount(*screen.view), 3);
        // The keyboard rests on the first row; its task leaves with the next search.
        HomeTaskRow* focused = screen.view->rows().first();
        // Were this row reused for another task, the keyboard focus would silently move to that
        // task, and the next Return would open something the user had not chosen.
        focused->setFocus();
        QVERIFY(focused->hasFocus());
        screen.area->setSearchText(QStringLiteral("beta"));
        screen.settle();

        const QList<HomeTaskRow*> rows = screen.view->rows();
        QStringList shown;
        for (HomeTaskRow* row : rows) {
            // Every row shows its own task, in its texts and its actions' names too.
            QVERIFY(row->isVisible());
            shown << row->data().worktree.id;
            // The accessible names are set apart from the painted title, so a row that takes over
            // a new task could show the right text and still announce the old one.
            QCOMPARE(row->accessibleName(), row->data().worktree.name);
            QCOMPARE(row->openButton()->accessibleName(), QStringLiteral("Open ") + row->data().worktree.name);
            QVERIFY(row->data().worktree.name.startsWith(QStringLiteral("Beta")));
        }
        QCOMPARE(shown, (QStringList { "b000", "b001", "b002" }));
        // The row that held the focus went with its task rather than showing another.
        QVERIFY(!rows.contains(focused));
        QVERIFY(!focused->isVisible());

        // Back again: the same tasks, each in one row.
        screen.area->setSearchText(QStringLiteral("alpha"));
        // The first group comes back through rows that may have shown the other group in between.
        // The exact list of ids rules out duplicates, leftovers and a changed order.
        screen.settle();
        shown.clear();
        for (HomeTaskRow* row : screen.view->rows())
            shown << row->data().worktree.id;
        QCOMPARE(shown, (QStringList { "a000", "a001", "a002" }));
    }

    void searchPlaceholderFollowsTheAppearance()
    {
        // A window still carrying the light palette: the field's inks come
        // from the appearance all the same.
        QWidget window;
        window.setPalette(ZelmorPalette::widgetPalette(Appearance::light));
        auto* field = new HomeSearchField(&window);
        // The loop ends on dark and the setting is shared, so the guard puts light back even when
        // a comparison fails and returns early.
        const auto restore = qScopeGuard([] { ZelmorAppearance::shared().setAppearanceSetting(Appearance::light); });
        // Starting with dark sets the appearance against the window's light palette at once, so a
        // field that merely inherited its parent's colours would fail on the first pass. The later
        // steps cover a switch in each direction.
        for (const Appearance appearance : { Appearance::dark, Appearance::light, Appearance::dark }) {
            ZelmorAppearance::shared().setAppearanceSetting(appearance);
            const QPalette inks = field->lineEdit()->palette();
            QCOMPARE(inks.color(QPalette::PlaceholderText), ZelmorPalette::textTertiary().resolve(appearance));
            QCOMPARE(inks.color(QPalette::Text), ZelmorPalette::textPrimary().resolve(appearance));
        }
    }

    // With nothing but archived tasks the notice about no active tasks appears together with the
    // archived row, and it stays when that row is hidden.
    void everyTaskArchived()
    {
        Screen screen;
        screen.ports.repoList = { homeRepo("r1", "app") };
        screen.ports.worktreeList = { homeTask("a", "r1", screen.ports.now, WorktreeStatus::archived) };
        screen.show();
        QVERIFY(screen.view->noActiveNotice()->isVisible());
        QCOMPARE(rowCount(*screen.view), 1);
        HomeTaskRow* row = screen.view->rows().first();
        QVERIFY(row->isArchived());
        QVERIFY(row->restoreButton()->isVisible());
        QVERIFY(!row->openButton()->isVisible());
        // The body of an archived row does not open it; Restore does its work.
        QTest::mouseClick(row, Qt::LeftButton, {}, row->titleRect().center());
        QTest::mouseClick(row->restoreButton(), Qt::LeftButton);
        // The whole call list is compared, so this proves more than the restore: the click on the
        // title selected nothing, and the archived row asked for no details.
        QCOMPARE(screen.ports.calls, QStringList { "restore a" });

        // Hiding archived tasks leaves no section and no "no match" notice.
        QTest::mouseClick(screen.view->filterBar()->archivedToggle(), Qt::LeftButton);
        screen.settle();
        // The toggle's state is written to the ports' settings, so the choice is stored outside
        // the view.
        QCOMPARE(screen.ports.settings.value("home.showArchived"), QVariant(false));
        QCOMPARE(screen.view->filterBar()->archivedLabel()->fields().title, QStringLiteral("Hiding archived"));
        QCOMPARE(homeAccessibleValue(screen.view->filterBar()->archivedToggle()), QStringLiteral("Off"));
        QVERIFY(screen.view->noActiveNotice()->isVisible());
        // An empty list caused by hiding archived tasks is not a failed search, so just the notice
        // about no active tasks may show.
        QVERIFY(!screen.view->noMatchNotice()->isVisible());
        QCOMPARE(rowCount(*screen.view), 0);
    }

    // The list grows by a page when the sentinel at its end comes into view, and the sentinel
    // disappears once the last task is listed.
    void pagesGrowWhileTheSentinelShows()
    {
        Screen screen;
        screen.ports.repoList = { homeRepo("r1", "app") };
        screen.ports.worktreeList = homeTasks(70, screen.ports.now);
        screen.show();
        QCOMPARE(screen.view->scrollArea()->viewport()->height(), 440);
        // Settling may let the sentinel add pages while it is in view; the first page holds 20.
        QCOMPARE(HomeList::rowBudget(440, 1), 20);
        // How many pages were added while settling is left open, so the row count is checked
        // against pages() instead of a fixed number.
        QCOMPARE(rowCount(*screen.view), 20 * screen.area->pages());
        QVERIFY(screen.view->sentinel());
        // The sentinel's name carries the current page count, so it changes with each page added.
        QCOMPARE(screen.view->sentinel()->objectName(),
            QStringLiteral("home-more-") + QString::number(screen.area->pages()));
        const int before = screen.area->pages();
        QScrollBar* bar = screen.view->scrollArea()->verticalScrollBar();
        bar->setValue(bar->maximum());
        screen.settle();
        QCOMPARE(screen.area->pages(), before + 1);
        // This needs `before` to be 1 or 2. A third page ends at 60 rows, but a fourth would stop
        // at the 70 tasks there are and not reach 80.
        QCOMPARE(rowCount(*screen.view), 20 * (before + 1));
        // Pages end at 20, 40, 60 and 70 rows, so a few turns are enough. The limit of 10 keeps
        // the test from looping for ever if the sentinel does not go away.
        for (int i = 0; i < 10 && screen.view->sentinel(); ++i) {
            bar->setValue(bar->maximum());
            screen.settle();
        }
        QCOMPARE(rowCount(*screen.view), 70);
        QVERIFY(!screen.view->sentinel());
    }

    // Names come from outside and may contain markup. Titles, accessible names and tooltips must
    // show the characters themselves; the button tooltips are read through shownToolTip because Qt
    // may treat them as rich text.
    void hostileTitleIsPlainText()
    {
        Screen screen;
        screen.ports.repoList = { homeRepo("r1", "<i>repo</i>") };
        Worktree task = homeTask("a", "r1", screen.ports.now);
        task.name = QStringLiteral("<b>x</b>");
        screen.ports.worktreeList = { task };
        screen.show();
        HomeTaskRow* row = screen.view->rows().first();
        QCOMPARE(row->titleText(), QStringLiteral("<b>x</b>"));
        QCOMPARE(row->accessibleName(), QStringLiteral("<b>x</b>"));
        QCOMPARE(shownToolTip(row->openButton()->toolTip()), QStringLiteral("Open <b>x</b>"));
        QCOMPARE(shownToolTip(row->archiveButton()->toolTip()), QStringLiteral("Archive <b>x</b>"));
        QCOMPARE(row->openButton()->accessibleName(), QStringLiteral("Open <b>x</b>"));
        QCOMPARE(row->tileToolTip(), QStringLiteral("<i>repo</i>"));
    }

    // Feeds one row bare data and then fuller data, and checks the text of each column along with
    // what it tells assistive technology.
    void rowColumns()
    {
        HomeTaskRow row;
        row.resize(800, 44);
        HomeTaskRow::Data data;
        data.worktree = homeTask("a", "r1", 0);
        // Without a name the title falls back to "zelmor/a". The open button's accessible name has
        // no such fallback and ends after "Open ".
        data.worktree.name.clear();
        // A time one minute ahead, as when two clocks disagree, must read as "now" and not as a
        // negative age.
        data.timestamp = QDateTime::currentMSecsSinceEpoch() + 60'000;
        row.setData(data);
        QCOMPARE(row.titleText(), QStringLiteral("zelmor/a"));
        QCOMPARE(row.openButton()->accessibleName(), QStringLiteral("Open "));
        // With no chat count set the column shows a dash, while the accessible label still gives a
        // number, because a dash says little when read aloud.
        QCOMPARE(row.chatCountText(), QStringLiteral("\u2014"));
        QCOMPARE(row.chatCountAccessibleLabel(), QStringLiteral("0 chats"));
        QCOMPARE(row.lastActivityText(), QStringLiteral("now"));
        QCOMPARE(row.lastActivityAccessibleLabel(), QStringLiteral("Last activity just now"));
        QCOMPARE(row.stateStatus(), QStringLiteral("idle"));
        // An idle row has a status but no label. A label appears for a state worth naming, such as
        // the provisioning state set below.
        QCOMPARE(row.stateLabel(), std::nullopt);
        QCOMPARE(row.tileAccessibleLabel(), QStringLiteral("Repository"));
        QCOMPARE(row.tileToolTip(), QString());
        data.chatCount = 1;
        data.state = HomeTaskState::provisioning;
        data.repo = homeRepo("r1", "app");
        row.setData(data);
        QCOMPARE(row.chatCountAccessibleLabel(), QStringLiteral("1 chat"));
        QCOMPARE(row.stateLabel(), std::optional<QString>("Provisioning"));
        QCOMPARE(row.tileAccessibleLabel(), QStringLiteral("Repository app"));
        // The actions column keeps its width: the title does not move on hover.
        const QRect title = row.titleRect();
        row.setHovered(true);
        QCOMPARE(row.titleRect(), title);
        // The data leaves canArchive at its default, so the archive button stays disabled even
        // while the row is hovered.
        QVERIFY(!row.archiveButton()->isEnabled());
    }

    // The row's hover fill and actions fade together, and a section's chevron
    // turns with its toggle; with reduce motion both change at once.
    void hoverAndToggleMotion_data()
    {
        QTest::addColumn<bool>("reduceMotion");
        QTest::newRow("animated") << false;
        QTest::newRow("reduce motion") << true;
    }
    void hoverAndToggleMotion()
    {
        QFETCH(bool, reduceMotion);
        // Set before the widgets exist, so that they run with this setting from the start.
        ZelmorAppearance::shared().setReduceMotion(reduceMotion);
        const auto restore = qScopeGuard([] { ZelmorAppearance::shared().setReduceMotion(false); });
        // The focus rests elsewhere: a focused row shows its actions anyway.
        QWidget host;
        // The row takes the top 44 pixels and the line edit starts at 50, so the two do not
        // overlap and the edit can hold the focus.
        host.resize(800, 80);
        auto* elsewhere = new QLineEdit(&host);
        elsewhere->setGeometry(0, 50, 100, 24);
        HomeTaskRow& row = *new HomeTaskRow(&host);
        row.setGeometry(0, 0, 800, 44);
        HomeTaskRow::Data data;
        data.worktree = homeTask("a", "r1", 0);
        data.canArchive = true;
        row.setData(data);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        elsewhere->setFocus();
        QCOMPARE(row.hoverProgress(), 0.0);
        QVERIFY(!row.openButton()->isVisible());

        row.setHovered(true);
        // The button must be visible as soon as the hover begins, even at progress 0, or there
        // would be nothing to see fading in.
        QVERIFY(row.openButton()->isVisible());
        if (reduceMotion) {
            QCOMPARE(row.hoverProgress(), 1.0);
        } else {
            // No events are processed between the hover and this line, so the animation cannot
            // have finished yet. Waiting here first would make the check fail.
            QVERIFY(row.hoverProgress() < 1.0);
            QTRY_COMPARE(row.hoverProgress(), 1.0);
        }
        QCOMPARE(row.openButton()->opacity(), 1.0);

        row.setHovered(false);
        if (reduceMotion) {
            QCOMPARE(row.hoverProgress(), 0.0);
        } else {
            // The actions fade out before they go.
            QVERIFY(row.openButton()->isVisible());
            QTRY_COMPARE(row.hoverProgress(), 0.0);
        }
        QVERIFY(!row.openButton()->isVisible());

        HomeSectionHeader header(QStringLiteral("Today"), 3, true, 8);
        QCOMPARE(header.chevronTurn(), 1.0);
        // This header has no list behind it, so the click shows that it flips its own expanded
        // state and starts turning the chevron by itself.
        header.click();
        QVERIFY(!header.isExpanded());
        if (reduceMotion) {
            QCOMPARE(header.chevronTurn(), 0.0);
        } else {
            QVERIFY(header.chevronTurn() > 0.0);
            QTRY_COMPARE(header.chevronTurn(), 0.0);
        }
        // The expanded state can also be set from outside, and the chevron must follow. Waiting
        // for the value suits both modes, since with reduce motion it is already reached.
        header.setValues(3, true, 8);
        QTRY_COMPARE(header.chevronTurn(), 1.0);
    }

    // A toggled section's rows come in and go out with the collapse
    // transition, from nothing to their full height and back; with reduce
    // motion they come and go at once. Either way the list ends the same.
    void toggledSectionsRowsComeAndGo_data()
    {
        QTest::addColumn<bool>("reduceMotion");
        QTest::newRow("animated") << false;
        QTest::newRow("reduce motion") << true;
    }
    void toggledSectionsRowsComeAndGo()
    {
        QFETCH(bool, reduceMotion);
        ZelmorAppearance::shared().setReduceMotion(reduceMotion);
        const auto restore = qScopeGuard([] { ZelmorAppearance::shared().setReduceMotion(false); });
        Screen screen;
        screen.ports.repoList = { homeRepo("r1", "app") };
        const qint64 hour = 3600 * 1000;
        // Tasks a, b and c are at most 3 hours old and make up Today, while d and e are more than
        // a day old and stay put. That is why three transitions are expected below.
        screen.ports.worktreeList = { homeTask("a", "r1", screen.ports.now - hour),
            homeTask("b", "r1", screen.ports.now - 2 * hour), homeTask("c", "r1", screen.ports.now - 3 * hour),
            homeTask("d", "r1", screen.ports.now - 30 * hour), homeTask("e", "r1", screen.ports.now - 31 * hour) };
        screen.show();
        HomeSectionHeader* today = screen.view->headers().first();
        const auto ids = [&screen] {
            QStringList result;
            for (HomeTaskRow* row : screen.view->rows())
                result << row->data().worktree.id;
            return result;
        };
        const auto fractions = [&screen] {
            QList<qreal> result;
            for (ZelmorRowCollapse* transition : screen.view->rowTransitions())
                result << transition->fraction();
            return result;
        };
        // Waits for the transitions to finish and then checks the resting state. A failed check in
        // here returns from the lambda alone, so later steps still run, but the test is marked as
        // failed.
        const auto settled = [&screen, &ids](const QStringList& expected) {
            QTRY_VERIFY(screen.view->rowTransitions().isEmpty());
            screen.settle();
            QCOMPARE(ids(), expected);
            // findChildren also finds row widgets that the view no longer lists, so a row left
            // visible after its section collapsed is caught here.
            for (HomeTaskRow* row : screen.view->findChildren<HomeTaskRow*>()) {
                // Both conditions are needed: a row widget that is no longer listed may still
                // carry the data of a task that is expected.
                const bool listed = expected.contains(row->data().worktree.id) && screen.view->rows().contains(row);
                QCOMPARE(row->isVisible(), listed);
                if (listed) {
                    QCOMPARE(row->geometry().height(), int(HomeTaskRow::height));
                    // An effect left over from the transition would go on being applied to a row
                    // that has come to rest.
                    QVERIFY(!row->graphicsEffect());
                }
            }
        };

        // Collapsing: the section's three rows leave from their full height.
        today->click();
        // A direct refresh and not settle(): without event processing the animation cannot
        // advance, so the fractions below are exactly the starting values.
        screen.view->refresh();
        // The leaving rows drop out of rows() at once, although their transitions are still on
        // screen.
        QCOMPARE(ids(), (QStringList { "d", "e" }));
        QCOMPARE(fractions(), reduceMotion ? QList<qreal> {} : (QList<qreal> { 1.0, 1.0, 1.0 }));
        settled({ "d", "e" });

        // Expanding: they come back from nothing.
        today->click();
        screen.view->refresh();
        QCOMPARE(ids(), (QStringList { "a", "b", "c", "d", "e" }));
        QCOMPARE(fractions(), reduceMotion ? QList<qreal> {} : (QList<qreal> { 0.0, 0.0, 0.0 }));
        settled({ "a", "b", "c", "d", "e" });

        // Toggled twice before the rows have gone: they come back from where
        // they were, and nothing is left behind.
        today->click();
        screen.view->refresh();
        for (ZelmorRowCollapse* transition : screen.view->rowTransitions())
            transition->setFraction(0.25);
        today->click();
        screen.view->refresh();
        QCOMPARE(ids(), (QStringList { "a", "b", "c", "d", "e" }));
        // Turning back keeps the 0.25 reached so far. Starting again from 0.0 or 1.0 would make
        // the rows jump.
        QCOMPARE(fractions(), reduceMotion ? QList<qreal> {} : (QList<qreal> { 0.25, 0.25, 0.25 }));
        settled({ "a", "b", "c", "d", "e" });

        // And the other way round: rows still coming in leave from where they were.
        today->click();
        screen.view->refresh();
        // The first click starts a collapse and this one turns it round, so the rows are coming in
        // when their fraction is set to 0.5. The third click then sends them out again, which
        // leaves the section collapsed.
        today->click();
        screen.view->refresh();
        for (ZelmorRowCollapse* transition : screen.view->rowTransitions())
            transition->setFraction(0.5);
        today->click();
        screen.view->refresh();
        QCOMPARE(ids(), (QStringList { "d", "e" }));
        QCOMPARE(fractions(), reduceMotion ? QList<qreal> {} : (QList<qreal> { 0.5, 0.5, 0.5 }));
        settled({ "d", "e" });
    }

    // Walks the focus by Tab from the search field through the project menu, the archived toggle,
    // the section header and the first row with its two actions to the second row.
    void keyboardWalk()
    {
        Screen screen;
        screen.ports.repoList = { homeRepo("r1", "app") };
        screen.ports.worktreeList = homeTasks(2, screen.ports.now);
        screen.show();
        HomeFilterBar* bar = screen.view->filterBar();
        bar->searchField()->lineEdit()->setFocus(Qt::TabFocusReason);
        QVERIFY(bar->searchField()->lineEdit()->hasFocus());
        // The key goes to whichever widget has the focus at that moment, so each step depends on
        // the one before it having landed.
        const auto tab = [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab); };
        tab();
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(bar->projectMenu()));
        QCOMPARE(bar->projectMenu()->accessibleName(), QStringLiteral("Project"));
        QCOMPARE(homeAccessibleValue(bar->projectMenu()), QStringLiteral("All projects"));
        // What assistive technology is told: each control's name, role and value.
        const auto announces = [](QWidget* widget, const QString& name, QAccessible::Role role, const QString& value) {
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
            QVERIFY(face);
            QCOMPARE(face->text(QAccessible::Name), name);
            QCOMPARE(face->role(), role);
            QCOMPARE(face->text(QAccessible::Value), value);
        };
        announces(bar->projectMenu(), QStringLiteral("Project"), QAccessible::Button, QStringLiteral("All projects"));
        // The macros inside the lambda return from the lambda alone, so the test has to look for a
        // failure itself and stop here.
        if (QTest::currentTestFailed())
            return;
        tab();
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(bar->archivedToggle()));
        announces(bar->archivedToggle(), QStringLiteral("Archived tasks"), QAccessible::Button, QStringLiteral("On"));
        if (QTest::currentTestFailed())
            return;
        tab();
        HomeSectionHeader* header = screen.view->headers().first();
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(header));
        announces(header, QStringLiteral("Today, 2"), QAccessible::Heading, QStringLiteral("Expanded"));
        if (QTest::currentTestFailed())
            return;
        tab();
        HomeTaskRow* first = screen.view->rows().first();
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(first));
        // Focusing the row shows its actions just as hovering does. Hidden buttons cannot take the
        // focus, so without this the next Tab would skip them.
        QVERIFY(first->openButton()->isVisible());
        tab();
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(first->openButton()));
        tab();
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(first->archiveButton()));
        tab();
        HomeTaskRow* second = screen.view->rows().at(1);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(second));
        // Once the focus has left the first row and its buttons, its actions hide again.
        QVERIFY(!first->openButton()->isVisible());
        QTest::keyClick(second, Qt::Key_Return);
        QCOMPARE(screen.ports.callsStartingWith("select"), QStringList { "select " + second->data().worktree.id });
        // Space on a header collapses it.
        header->setFocus(Qt::TabFocusReason);
        QTest::keyClick(header, Qt::Key_Space);
        QVERIFY(screen.area->collapsedGroups().contains(header->title()));
    }

    // A management page's header: the expand control first, shown only while
    // the sidebar is collapsed and once the workspace attached it, then the row.
    void managementHeaderShowsTheExpandControlWhileCollapsed()
    {
        QWidget page;
        auto* layout = new QVBoxLayout(&page);
        auto* add = new QPushButton(QStringLiteral("Add worker"));
        const ManagementHeader header
            = managementHeader(QStringLiteral("Workers"), QStringLiteral("<b>Machines</b> that run agents"), add);
        layout->addWidget(header.expand);
        layout->addWidget(header.row);
        page.resize(900, 200);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QCOMPARE(layout->indexOf(header.expand), 0);
        // The button was created without a parent, so this also shows that the header row has
        // taken it over.
        QCOMPARE(add->parentWidget(), header.row);
        QStringList texts;
        for (ZelmorText* text : header.row->findChildren<ZelmorText*>())
            texts << text->text();
        // The subtitle's tags come back as typed, so the text is held unchanged.
        QCOMPARE(texts, (QStringList { "Workers", "<b>Machines</b> that run agents" }));
        QCOMPARE(header.row->height(), 52);
        // The trailing content sits at the trailing edge, 20 points in.
        QCOMPARE(add->geometry().right(), header.row->width() - 20 - 1);

        // Collapsing alone is not enough: until a control is attached there is nothing to show, so
        // the slot stays hidden.
        header.expand->setSidebarCollapsed(true);
        QVERIFY(!header.expand->isVisible());
        int expanded = 0;
        // As the workspace does: the slot builds the sidebar's expand control.
        header.expand->attach([&](QWidget* parent) -> QWidget* {
            return new SidebarExpandControl(
                0, [&] { ++expanded; }, nullptr, parent);
        });
        QVERIFY(header.expand->isVisible());
        auto* control = qobject_cast<SidebarExpandControl*>(header.expand->control());
        QVERIFY(control);
        QVERIFY(control->expandButton()->isVisible());
        control->expandButton()->click();
        // Counting the calls shows that the click reaches the handler given to the control, and
        // that it does so once.
        QCOMPARE(expanded, 1);
        header.expand->setSidebarCollapsed(false);
        QVERIFY(!header.expand->isVisible());
    }

    void projectMenuOptions()
    {
        HomeFilterBar bar;
        QList<Repo> repos;
        for (int i = 0; i < 8; ++i)
            repos << homeRepo(QStringLiteral("r%1").arg(i), QStringLiteral("repo %1").arg(i));
        // The chosen id is not among the repositories, as after one has been removed. The menu and
        // its label fall back to all projects.
        bar.setValues({}, QStringLiteral("gone"), true, repos, false);
        QCOMPARE(bar.projectMenu()->searchPlaceholder(), std::nullopt);
        QCOMPARE(bar.projectLabel()->fields().title, QStringLiteral("In all projects"));
        QCOMPARE(bar.projectMenu()->selectedId(), HomeFilterBar::allProjectsId);
        const QList<ZelmorMenuOption> options = bar.projectOptions();
        // Eight repositories plus the entry for all projects, which comes first.
        QCOMPARE(options.size(), 9);
        QCOMPARE(options.first().title, QStringLiteral("All projects"));
        // The ninth repository brings in the search field: with eight there was no placeholder,
        // with nine there is one.
        repos << homeRepo("r8", "repo 8");
        bar.setValues({}, QStringLiteral("r3"), true, repos, true);
        QCOMPARE(bar.projectMenu()->searchPlaceholder(), std::optional<QString>("Search projects"));
        QCOMPARE(bar.projectLabel()->fields().title, QStringLiteral("repo 3"));
        QCOMPARE(homeAccessibleValue(bar.projectMenu()), QStringLiteral("repo 3"));
        QSignalSpy chosen(&bar, &HomeFilterBar::projectChosen);
        bar.selectProject(options.first());
        // Index 0 is the entry for all projects and index 1 is r0, so index 2 is r1.
        bar.selectProject(options.at(2));
        QCOMPARE(chosen.size(), 2);
        // Choosing all projects is sent as an empty id, not as the menu's own id for that entry.
        QCOMPARE(chosen.at(0).at(0).toString(), QString());
        QCOMPARE(chosen.at(1).at(0).toString(), QStringLiteral("r1"));
    }

    void compactBelow560()
    {
        Screen screen({ 559 + 24, 500 });
        screen.ports.repoList = { homeRepo("r1", "app") };
        screen.ports.worktreeList = homeTasks(2, screen.ports.now);
        screen.show();
        // The breakpoint applies to the viewport's width, not the window's, so the expected result
        // is worked out from the width the layout really gave. At 1000 wide the bar has to leave
        // its compact form.
        QCOMPARE(screen.view->filterBar()->isCompact(), screen.view->scrollArea()->viewport()->width() < 560);
        screen.view->resize(1000, 500);
        screen.settle();
        QVERIFY(!screen.view->filterBar()->isCompact());
    }

    void sourceBadge_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("full");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("linked");
        QTest::addColumn<bool>("linearMark");
        // The rows differ in one respect or another: a full badge shows the reference "ENG-1"
        // instead of the kind, "github-issue" becomes "Github Issue", and the mark depends on the
        // exact lower-case "linear".
        QTest::newRow("linear, linked") << "linear"
                                        << "https://linear.app/a/issue/ENG-1" << false << "Linear" << true << true;
        QTest::newRow("full label") << "github-issue"
                                    << "https://github.com/a/b/issues/1" << true << "ENG-1" << true << false;
        QTest::newRow("kind title") << "github-issue"
                                    << "" << false << "Github Issue" << false << false;
        QTest::newRow("capital Linear has no mark") << "Linear"
                                                    << "" << false << "Linear" << false << false;
        QTest::newRow("an address that does not parse") << "linear"
                                                        << "http://[::1" << false << "Linear" << false << true;
        QTest::newRow("a scheme the desktop may not open")
            << "linear"
            << "file:///etc/passwd" << false << "Linear" << false << true;
    }

    void sourceBadge()
    {
        QFETCH(QString, kind);
        QFETCH(QString, url);
        QFETCH(bool, full);
        QFETCH(QString, title);
        QFETCH(bool, linked);
        QFETCH(bool, linearMark);
        // An empty address in the table stands for a source with no address at all, not for one
        // whose address is an empty string.
        TaskSource source { kind, QStringLiteral("ENG-1"), url.isEmpty() ? std::nullopt : std::optional<QString>(url) };
        TaskSourceBadge badge(source, full, true);
        QCOMPARE(badge.title(), title);
        QCOMPARE(badge.linkUrl().has_value(), linked);
        QCOMPARE(badge.showsLinearMark(), linearMark);
        QCOMPARE(badge.accessibleName(), QStringLiteral("Source: ENG-1"));
        // The tooltip is there exactly when the badge has a link, so a badge that does nothing on
        // a click does not hint at one.
        QCOMPARE(badge.toolTip().isEmpty(), !linked);
        QList<QUrl> opened;
        // Replacing the opener records the address instead of starting a browser. A badge without
        // a usable link must not call it at all.
        badge.setUrlOpener([&opened](const QUrl& u) { opened << u; });
        badge.click();
        QCOMPARE(opened.size(), linked ? 1 : 0);
    }

    void chipFlow_data()
    {
        QTest::addColumn<QList<QSizeF>>("sizes");
        QTest::addColumn<qreal>("limit");
        QTest::addColumn<QList<QPointF>>("origins");
        QTest::addColumn<QSizeF>("size");
        const qreal inf = std::numeric_limits<qreal>::infinity();
        QTest::newRow("none") << QList<QSizeF> {} << 100.0 << QList<QPointF> {} << QSizeF(0, 0);
        // With a gap of 4 the chips start at 0, 10 + 4 = 14 and 14 + 20 + 4 = 38. The row ends at
        // 38 + 30 = 68 and is as high as its tallest chip, 8.
        QTest::newRow("open width: one row") << QList<QSizeF> { { 10, 5 }, { 20, 8 }, { 30, 6 } } << inf
                                             << QList<QPointF> { { 0, 0 }, { 14, 0 }, { 38, 0 } } << QSizeF(68, 8);
        // 10 + 4 + 20 = 34 equals the limit and still fits. No gap is counted after the last chip.
        QTest::newRow("exact fit stays") << QList<QSizeF> { { 10, 5 }, { 20, 5 } } << 34.0
                                         << QList<QPointF> { { 0, 0 }, { 14, 0 } } << QSizeF(34, 5);
        // 10 + 4 + 21 = 35 is one over the limit, so the second chip starts a new row at 5 + 4 =
        // 9. The total height is 9 + 5 = 14.
        QTest::newRow("one more wraps") << QList<QSizeF> { { 10, 5 }, { 21, 5 } } << 34.0
                                        << QList<QPointF> { { 0, 0 }, { 0, 9 } } << QSizeF(21, 14);
        // The 50 wide chip exceeds the limit of 30 but is placed all the same, with no empty row
        // before it. The reported width is 50, more than the limit.
        QTest::newRow("too wide stays alone") << QList<QSizeF> { { 50, 6 }, { 10, 5 } } << 30.0
                                              << QList<QPointF> { { 0, 0 }, { 0, 10 } } << QSizeF(50, 15);
        // The first two chips take 24 of the 30, and the third wraps below the taller of them, at
        // 12 + 4 = 16. The width is the wider row, 25 against 24, and the height is 16 + 3 = 19.
        QTest::newRow("tallest sets the row") << QList<QSizeF> { { 10, 5 }, { 10, 12 }, { 25, 3 } } << 30.0
                                              << QList<QPointF> { { 0, 0 }, { 14, 0 }, { 0, 16 } } << QSizeF(25, 19);
    }

    void chipFlow()
    {
        QFETCH(QList<QSizeF>, sizes);
        QFETCH(qreal, limit);
        QFETCH(QList<QPointF>, origins);
        QFETCH(QSizeF, size);
        const ChipFlowLayout::Arrangement arrangement = ChipFlowLayout::arrange(sizes, limit, 4);
        QCOMPARE(arrangement.origins, origins);
        QCOMPARE(arrangement.size, size);
    }

    // The arrangement is worked out from the origin 0, 0; this checks that placing real widgets
    // adds the position of the layout's own rectangle.
    void chipFlowPlacesInItsBounds()
    {
        QWidget host;
        auto* flow = new ChipFlowLayout(4);
        for (int i = 0; i < 3; ++i) {
            auto* chip = new QWidget;
            chip->setFixedSize(30, 10);
            flow->addWidget(chip);
        }
        host.setLayout(flow);
        // Two chips need 30 + 4 + 30 = 64 of the 70, and a third would need 98, so it wraps. The
        // second starts at 5 + 34 = 39, the third at 7 + 10 + 4 = 21 down.
        flow->setGeometry(QRect(5, 7, 70, 100));
        QCOMPARE(flow->itemAt(0)->geometry().topLeft(), QPoint(5, 7));
        QCOMPARE(flow->itemAt(1)->geometry().topLeft(), QPoint(39, 7));
        QCOMPARE(flow->itemAt(2)->geometry().topLeft(), QPoint(5, 21));
    }
};

ZELMOR_REGISTER_TEST(TestHomeScreen)
#include "tst_HomeScreen.moc"
