// Pictures of the home screen in light and dark, written beside the test
// program (home-<state>-<appearance>@<N>x.png); the 2x run sets QT_SCALE_FACTOR=2.

#include "HomeFixture.h"
#include "TestRegistry.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorRowCollapse.h"
#include "features/home/ui/HomeFilterBar.h"
#include "features/home/ui/HomeTaskRow.h"
#include "features/home/ui/WorktreeOverviewView.h"

#include <QCoreApplication>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace zelmor;
using namespace zelmor::test;

// Each data row fills fake ports with tasks and chats, bends them to the row's state, and builds a
// HomeArea and a WorktreeOverviewView on top. The view is shown, refreshed, moved into the
// collapsing or scrolled position if the row asks for it, then grabbed and saved. The checks look
// at the grabbed image itself, so a row fails when the background colour is wrong or nothing is
// painted over it. The appearance is set on a shared object and outlives a row, so it has to be
// set before the view is built.
class TestHomeScreenshots : public QObject {
    Q_OBJECT

private slots:
    void screenshots_data()
    {
        QTest::addColumn<Appearance>("appearance");
        QTest::addColumn<QString>("state");
        for (const Appearance appearance : { Appearance::light, Appearance::dark }) {
            // Two appearances times six states give twelve rows. The strings are compared
            // literally in screenshots(), where a misspelt state matches no branch and yields the
            // same picture as "list" without the hover.
            for (const char* state : { "list", "loading", "empty", "nomatch", "collapsing", "scrolled" }) {
                const QString name = QStringLiteral("%1-%2").arg(QString::fromLatin1(state),
                    appearance == Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light"));
                QTest::newRow(qPrintable(name)) << appearance << QString::fromLatin1(state);
            }
        }
    }

    void screenshots()
    {
        QFETCH(Appearance, appearance);
        QFETCH(QString, state);
        ZelmorAppearance::shared().setAppearanceSetting(appearance);
        FakeHomePorts ports;
        const qint64 now = ports.now;
        // The qint64 type matters: 400 * 24 * hour below is 34,560,000,000 ms, beyond a 32-bit
        // int.
        const qint64 hour = 3600 * 1000;
        ports.repoList = { homeRepo("web", "web-app"), homeRepo("api", "api-server") };
        Worktree running = homeTask("w1", "web", now - 2 * hour);
        // Markup in a name lets the picture show how the row draws tags that a user typed.
        running.name = QStringLiteral("Fix <b>login</b> redirect loop");
        running.diffStat = { 4, 1250, 37 };
        Worktree failed = homeTask("w2", "web", now - 5 * hour, WorktreeStatus::error);
        failed.name = QStringLiteral("Upgrade the bundler");
        Worktree queued = homeTask("a1", "api", now - 28 * hour);
        // With no name, this task leaves the row only a branch to show.
        queued.name.clear();
        queued.branch = QStringLiteral("zelmor/rate-limits");
        queued.diffStat = { 1, 12, 0 };
        Worktree provisioning = homeTask("a2", "api", now - 50 * hour, WorktreeStatus::provisioning);
        provisioning.name
            = QStringLiteral("Add pagination to the audit log endpoint with a very long title that does not fit");
        Worktree archived = homeTask("a3", "api", now - 20 * 24 * hour, WorktreeStatus::archived);
        archived.name = QStringLiteral("Retire the old webhooks");
        // The repository "gone" is not in repoList, so this row is drawn for a task whose
        // repository cannot be looked up.
        Worktree unknownRepo = homeTask("x1", "gone", now - 400 * 24 * hour);
        unknownRepo.name = QStringLiteral("Tidy the release notes");
        ports.worktreeList = { running, failed, queued, provisioning, archived, unknownRepo };
        Chat chat;
        chat.id = "c1";
        chat.worktreeId = "w1";
        chat.status = ChatStatus::running;
        chat.createdAt = now - 2 * hour;
        // A copy of the running chat, so the id, worktree, status and time all have to be
        // replaced.
        Chat waiting = chat;
        waiting.id = "c2";
        waiting.worktreeId = "a1";
        waiting.status = ChatStatus::queued;
        waiting.createdAt = now - 28 * hour;
        // Task w1 gets two chats and a1 gets one; the other tasks have no entry at all.
        ports.chats = { { "w1", { chat, chat } }, { "a1", { waiting } } };
        if (state == QLatin1String("scrolled")) {
            // Enough rows to overflow the list, which is then scrolled part way.
            for (int i = 0; i < 24; ++i) {
                // The ages run from 3 to 26 hours, and with the six tasks above the list holds 30.
                Worktree more = homeTask(QStringLiteral("m%1").arg(i), "web", now - (3 + i) * hour);
                more.name = QStringLiteral("Follow-up task %1").arg(i + 1);
                ports.worktreeList.append(more);
            }
        }
        // Only the flag changes. The tasks stay in the ports, so the picture shows that loading
        // wins over data already there.
        if (state == QLatin1String("loading"))
            ports.loaded = false;
        if (state == QLatin1String("empty"))
            ports.worktreeList.clear();

        // The area keeps to the ports and the view to the area by pointer, so the declaration
        // order ports, area, view makes them go in the reverse order.
        HomeArea area(&ports);
        if (state == QLatin1String("nomatch"))
            area.setSearchText(QStringLiteral("nothing like it"));
        WorktreeOverviewView view(&area);
        view.resize(1040, 680);
        ZelmorAppearance::shared().applyTo(&view);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTest::qWait(20);
        view.refresh();
        // Hovering needs a real row id; the guard keeps first() from being called on an empty
        // list.
        if (state == QLatin1String("list") && !view.rows().isEmpty())
            view.setHoveredWorktreeId(view.rows().first()->data().worktree.id);
        QTest::qWait(120);
        if (state == QLatin1String("collapsing")) {
            // Halfway through the collapse of today's rows.
            view.headers().first()->click();
            view.refresh();
            // The two rows are w1 and w2, 2 and 5 hours old; the next task is 28 hours old and
            // belongs to an earlier group.
            QCOMPARE(view.rowTransitions().size(), 2);
            for (ZelmorRowCollapse* transition : view.rowTransitions())
                transition->setFraction(0.5);
            // Delivers the pending layout requests now, since no event loop runs between setting
            // the fraction and the grab.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        }
        if (state == QLatin1String("scrolled")) {
            auto* list = view.findChild<QScrollArea*>(QStringLiteral("homeList"));
            QVERIFY(list);
            // Half of the maximum leaves hidden rows above and below. It depends on the 24 extra
            // tasks: with a maximum of 0 the value would stay at the top.
            list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum() / 2);
            // Rows lie beyond both ends: both ends fade.
            for (const char* end : { "scrollFadeLeading", "scrollFadeTrailing" }) {
                auto* band = list->findChild<QWidget*>(QString::fromLatin1(end));
                QVERIFY(band);
                // Retries while events are processed, because a band may appear only after the
                // scroll has been handled.
                QTRY_VERIFY(band->isVisible());
            }
        }
        const QImage image = view.grab().toImage();
        const QString name = QStringLiteral("%1/home-%2-%3@%4x.png")
                                 .arg(QCoreApplication::applicationDirPath(), state,
                                     appearance == Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light"))
                                 .arg(image.devicePixelRatio());
        QVERIFY(image.save(name));
        // More than a blank canvas: the background and some other colour.
        const QColor background = image.pixelColor(image.width() / 3, int(4 * image.devicePixelRatio()));
        QCOMPARE(background.rgb(), ZelmorPalette::paneBackground().color().rgb());
        bool drawn = false;
        // Starts 60 logical pixels down, so that something below the top strip must be drawn.
        // Every third pixel is enough, and both loops stop at the first different colour.
        for (int y = int(60 * image.devicePixelRatio()); y < image.height() && !drawn; y += 3) {
            for (int x = 0; x < image.width() && !drawn; x += 3)
                drawn = image.pixelColor(x, y).rgb() != background.rgb();
        }
        QVERIFY(drawn);
    }
};

// QTest carries the column's values as meta-types. The macro belongs at global scope, hence the
// qualified name.
Q_DECLARE_METATYPE(zelmor::Appearance)

ZELMOR_REGISTER_TEST(TestHomeScreenshots)
#include "tst_HomeScreenshots.moc"
