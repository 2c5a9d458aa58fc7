// Screenshots of the sidebar in light and dark, written beside the test
// executable (sidebar-light@Nx.png, sidebar-dark@Nx.png); run with
// QT_SCALE_FACTOR=2 for the 2x pictures.

#include "SidebarFixture.h"
#include "TestRegistry.h"
#include "design_system/ZelmorPalette.h"
#include "features/chats/ChatsArea.h"
#include "features/organisation/RealtimeArea.h"
#include "features/sidebar/ui/SidebarProjectList.h"
#include "features/sidebar/ui/WorkspaceSidebar.h"
#include "features/worktrees/WorktreesArea.h"

#include <QCoreApplication>
#include <QImage>
#include <QTest>

using namespace zelmor;
using namespace zelmor::test;

// One run for each appearance fills the sidebar with tasks in different states and saves a picture
// of it. The only thing compared is the fill colour of the selected row; the rest of the picture
// is left to the eye.
class SidebarScreensTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void screenshots_data()
    {
        QTest::addColumn<Appearance>("appearance");
        QTest::newRow("light") << Appearance::light;
        QTest::newRow("dark") << Appearance::dark;
    }
    void screenshots()
    {
        QFETCH(Appearance, appearance);
        // Set before the widgets are built. The setting is shared, so it stays in force after this
        // test, and a later test that depends on colours has to set its own.
        ZelmorAppearance::shared().setAppearanceSetting(appearance);
        SidebarWorld world;
        QList<Worktree> tasks;
        Worktree running = sidebarTask("w1", "web");
        running.name = "Fix <b>login</b> redirect loop";
        running.diffStat.additions = 1250;
        running.diffStat.deletions = 37;
        Worktree failed = sidebarTask("w2", "web", WorktreeStatus::error);
        failed.name = "Upgrade the bundler";
        failed.source = TaskSource { "linear", "ENG-42", QStringLiteral("https://linear.app/acme/issue/ENG-42") };
        // This task has an empty name and only a branch, so its row must be drawn without a title
        // of its own. It becomes unread further down through chat c2, which belongs to it.
        Worktree unread = sidebarTask("a1", "api");
        unread.name = QString();
        unread.branch = "zelmor/rate-limits";
        unread.diffStat.additions = 12;
        Worktree provisioning = sidebarTask("a2", "api", WorktreeStatus::provisioning);
        provisioning.name = "Add pagination to the audit log endpoint with a very long title";
        tasks << running << failed << unread << provisioning << sidebarTask("d1", "docs");
        world.load(
            { sidebarRepo("web", "web-app"), sidebarRepo("api", "api-server"), sidebarRepo("docs", "docs") }, tasks);
        Chat chat;
        chat.id = "c1";
        chat.worktreeId = "w1";
        chat.status = ChatStatus::running;
        Chat quiet;
        quiet.id = "c2";
        quiet.worktreeId = "a1";
        world.model->area<ChatsArea>().setChatsByWorktree({ { "w1", { chat } }, { "a1", { quiet } } });
        // Unread state is kept by chat id, not by task id. c2 leads to task a1 through the chat's
        // worktreeId, so the chats have to name their tasks for the mark to find its row.
        world.model->area<WorktreesArea>().setUnreadChatIds({ "c2" });
        world.model->area<RealtimeArea>().setConnection(ConnectionState::connected);
        world.model->area<WorktreesArea>().setSelectedWorktree(failed);

        WorkspaceSidebar sidebar(world.model.get());
        // With docs collapsed its task d1 has no row, which leaves web, w1, w2, api, a1, a2, docs
        // as rows 0 to 6.
        sidebar.projectList()->setExpanded("docs", false);
        sidebar.setAssistantState(false, true);
        sidebar.setAssistantShortcut(QStringLiteral("Ctrl+J"));
        sidebar.resize(280, 640);
        ZelmorAppearance::shared().applyTo(&sidebar);
        sidebar.show();
        // The picture is taken only once the window is on screen, with its layout settled.
        QVERIFY(QTest::qWaitForWindowExposed(&sidebar));
        const QImage image = sidebar.grab().toImage();
        const QString name = QStringLiteral("%1/sidebar-%2@%3x.png")
                                 .arg(QCoreApplication::applicationDirPath(),
                                     appearance == Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light"))
                                 .arg(image.devicePixelRatio());
        QVERIFY(image.save(name));

        // The selected task's row carries the active fill.
        SidebarProjectList* list = sidebar.projectList();
        // Row 2 is w2, the selected task. rowRect counts from the list's viewport while the
        // picture covers the whole sidebar, so the rectangle is moved into the sidebar's
        // coordinates first.
        const QRect row = list->rowRect(2).translated(list->viewport()->mapTo(&sidebar, QPoint(0, 0)));
        const qreal ratio = image.devicePixelRatio();
        // The picture is measured in device pixels, the rectangle in logical ones: at ratio 2 a
        // logical x of 12 is pixel 24. The point lies 4 in from the row's left edge, to keep clear
        // of the glyph and the text.
        const QColor fill = image.pixelColor(QPoint(int((row.left() + 4) * ratio), int(row.center().y() * ratio)));
        QCOMPARE(fill.rgb(), ZelmorPalette::selectedFill().color().rgb());
    }
};

// The appearance is a test data column, and QTest stores columns through Qt's meta type system.
// The macro has to stand at global scope, outside the namespaces.
Q_DECLARE_METATYPE(zelmor::Appearance)

ZELMOR_REGISTER_TEST(SidebarScreensTest)
#include "tst_SidebarScreens.moc"
