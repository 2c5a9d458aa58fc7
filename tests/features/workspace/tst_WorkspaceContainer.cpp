// The workspace container: pane widths and collapse flags, the dividers,
// main pane routing, the chat list, and screenshots in light and dark
// (workspace-light.png, workspace-dark.png beside the test executable).

#include "Gate.h"
#include "TestRegistry.h"
#include "WorkspaceFixture.h"
#include "app/NavigationHistory.h"
#include "design_system/EmptyStateView.h"
#include "design_system/ZelmorButtons.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorPinnedTabStrip.h"
#include "design_system/ZelmorText.h"
#include "features/chats/ChatReviewArea.h"
#include "features/chats/ChatsArea.h"
#include "features/sidebar/ui/SidebarControls.h"
#include "features/sidebar/ui/WorkspaceSidebar.h"
#include "features/workspace/WorkspaceArea.h"
#include "features/workspace/ui/ChatListView.h"
#include "features/workspace/ui/ChatTabRow.h"
#include "features/workspace/ui/PaneResizeHandle.h"
#include "features/workspace/ui/WorkspaceContainerView.h"
#include "features/workspace/ui/WorkspaceNewTabMenu.h"
#include "features/worktrees/WorktreesArea.h"
#include "platform/NotificationCenter.h"
#include "wiring/AppModelChatReviewPorts.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QTest>

using namespace zelmor;
using namespace zelmor::test;

namespace {

// The model's own review ports, whose upload waits at a gate and then fails.
class HeldUploadPorts final : public AppModelChatReviewPorts {
public:
    using AppModelChatReviewPorts::AppModelChatReviewPorts;
    // Overrides the model's upload so that it parks the caller at the gate and, once the gate
    // opens, throws HTTP error 503 without ever returning an attachment. A test can therefore look
    // at the state while an upload is under way and then see what a failed one leaves behind.
    QCoro::Task<AttachmentRef> uploadAttachment(
        QByteArray, QString, std::optional<QString>, std::optional<qint64>, std::optional<qint64>) override
    {
        // The arguments stay unnamed because nothing is uploaded; reaching this call is all that
        // matters.
        QCoro::Task<> waiting = gate.wait();
        co_await std::move(waiting);
        throw APIError::http(503, QStringLiteral("Held"));
    }
    // Public, so that the test holding the ports can open it while the coroutine is suspended in
    // uploadAttachment().
    Gate gate;
};

} // namespace

// Drives a real container over a fresh WorkspaceWorld in each test that needs one, changing the
// model, the stored settings or the widgets and then reading back pages, widths and flags. Qt Test
// calls a slot once per row of the slot with the same name plus "_data". The world is declared
// before the container, which gets a plain pointer to its model, so the model outlives the views.
// The notification center and the appearance are reached through shared instances and are not made
// anew for each test.
class WorkspaceContainerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Without stored widths the sidebar is 320 and the inspector 400. Stored widths outside a
    // pane's range are clamped on use only: 500 shows as the sidebar's upper bound 360, and 100 as
    // the inspector's lower bound 320.
    void widthsDefaultAndClampWithoutRewriting()
    {
        WorkspaceWorld world;
        world.load({ workspaceChat("c1", 1) });
        WorkspaceContainerView container(world.model.get(), standInContent());
        QCOMPARE(container.sidebar()->width(), 320);
        QCOMPARE(container.inspector()->minimumWidth(), 400);
        // These writes go straight to the defaults and not through the container, so refresh() is
        // called before the widths are read again.
        world.fixture.defaults->setValue(WorkspacePaneSettings::sidebarWidthKey, 500.0);
        world.fixture.defaults->setValue(WorkspacePaneSettings::inspectorWidthKey, 100.0);
        container.refresh();
        QCOMPARE(container.sidebar()->minimumWidth(), 360);
        QCOMPARE(container.inspector()->minimumWidth(), 320);
        // The stored numbers must survive as they were; clamping is for display and must not write
        // back.
        QCOMPARE(world.fixture.defaults->value(WorkspacePaneSettings::sidebarWidthKey).toDouble(), 500.0);
        QCOMPARE(world.fixture.defaults->value(WorkspacePaneSettings::inspectorWidthKey).toDouble(), 100.0);
    }

    // Each row gives a starting width, a pointer offset, which pane is dragged and the width after
    // clamping. The sidebar adds the offset: 320 + 100 = 420, cut to 360, and 320 - 100 = 220,
    // raised to 240.
    void dragWidth_data()
    {
        QTest::addColumn<double>("base");
        QTest::addColumn<double>("dx");
        QTest::addColumn<bool>("sidebar");
        QTest::addColumn<double>("expected");
        QTest::newRow("sidebar widens to its bound") << 320.0 << 100.0 << true << 360.0;
        QTest::newRow("sidebar narrows to its bound") << 320.0 << -100.0 << true << 240.0;
        QTest::newRow("sidebar within range") << 320.0 << -30.0 << true << 290.0;
        // The inspector grows from its leading edge, so the offset counts the other way round: 400
        // - (-50) = 450, and 400 - (-500) = 900 is cut to 540.
        QTest::newRow("inspector widens leftwards") << 400.0 << -50.0 << false << 450.0;
        QTest::newRow("inspector narrows rightwards") << 400.0 << 50.0 << false << 350.0;
        QTest::newRow("inspector upper bound") << 400.0 << -500.0 << false << 540.0;
    }
    void dragWidth()
    {
        QFETCH(double, base);
        QFETCH(double, dx);
        QFETCH(bool, sidebar);
        QFETCH(double, expected);
        // The ranges are written out here as numbers, so the rows do not move along with the
        // container's own limits.
        const PaneResizeHandle::Range range
            = sidebar ? PaneResizeHandle::Range { 240, 360 } : PaneResizeHandle::Range { 320, 540 };
        // dragWidth() is called without any handle object, so the arithmetic is checked apart from
        // mouse handling and storage.
        QCOMPARE(
            PaneResizeHandle::dragWidth(base, dx, sidebar ? GrowsFrom::trailing : GrowsFrom::leading, range), expected);
    }

    // Works the handles through dragTo(), endDrag() and resetToIdeal() without mouse events, and
    // reads the stored width after the calls to see what was persisted.
    void aDragMeasuresFromItsBaseAndPersistsEveryStep()
    {
        WorkspaceWorld world;
        world.load({ workspaceChat("c1", 1) });
        WorkspaceContainerView container(world.model.get(), standInContent());
        PaneResizeHandle* handle = container.sidebarHandle();
        // The offset is the whole distance from where the drag began, not a step since the last
        // call. From the base 320 this gives 420, stored as 360; the next call gives 320 - 200 =
        // 120, stored as 240.
        handle->dragTo(100);
        QCOMPARE(world.fixture.defaults->value(WorkspacePaneSettings::sidebarWidthKey).toDouble(), 360.0);
        handle->dragTo(-200);
        QCOMPARE(world.fixture.defaults->value(WorkspacePaneSettings::sidebarWidthKey).toDouble(), 240.0);
        // The pane follows the stored width while the drag is still going on, as endDrag() has not
        // been called yet.
        QCOMPARE(container.sidebar()->minimumWidth(), 240);
        handle->endDrag();
        // Ending the drag drops the base, so a later drag has to take a new one and does not
        // measure from the old width.
        QVERIFY(!handle->dragBase());
        // Dragging the inspector's divider 60 to the left widens it: 400 + 60 = 460, inside its
        // range and so stored unclamped.
        container.inspectorHandle()->dragTo(-60);
        container.inspectorHandle()->endDrag();
        QCOMPARE(world.fixture.defaults->value(WorkspacePaneSettings::inspectorWidthKey).toDouble(), 460.0);
        container.inspectorHandle()->resetToIdeal();
        handle->resetToIdeal();
        QCOMPARE(world.fixture.defaults->value(WorkspacePaneSettings::inspectorWidthKey).toDouble(), 400.0);
        QCOMPARE(world.fixture.defaults->value(WorkspacePaneSettings::sidebarWidthKey).toDouble(), 320.0);
    }

    // Posts the toggle commands as notifications, first with the panes on screen and then from the
    // settings section, where the flags must still flip and take effect on returning to the
    // worktrees.
    void toggleCommandsFlipTheFlagsAlsoInSettings()
    {
        WorkspaceWorld world;
        world.load({ workspaceChat("c1", 1) });
        WorkspaceContainerView container(world.model.get(), standInContent());
        // isVisible() is false for any child of a window that is not shown, so the visibility
        // checks below need the container on screen.
        container.show();
        NotificationCenter& center = NotificationCenter::defaultCenter();
        // The flag is read on the very next line with no event loop in between, so the command has
        // to be handled before post() returns.
        center.post(QStringLiteral("zelmorapp.command.toggleSidebar"));
        QVERIFY(container.settings().sidebarCollapsed());
        QVERIFY(container.sidebar()->isHidden());
        world.model->area<WorkspaceArea>().setSelectedSection(PrimarySection::settings);
        // A page added to a shown container shows on the next turn.
        QTRY_VERIFY(container.settingsPlace() && container.settingsPlace()->isVisible());
        center.post(QStringLiteral("zelmorapp.command.toggleSidebar"));
        // The sidebar is expanded again and the inspector collapsed while neither can be judged by
        // eye; the settings hold the result until the section changes.
        center.post(QStringLiteral("zelmorapp.command.toggleInspector"));
        QVERIFY(!container.settings().sidebarCollapsed());
        QVERIFY(container.settings().inspectorCollapsed());
        world.model->area<WorkspaceArea>().setSelectedSection(PrimarySection::worktrees);
        QVERIFY(container.sidebar()->isVisible());
        QVERIFY(!container.inspector()->isVisible());
        // Collapsing and expanding must not touch the width: the key was never written, so it
        // still reads as an invalid QVariant.
        QCOMPARE(world.fixture.defaults->value(WorkspacePaneSettings::sidebarWidthKey), QVariant());
    }

    // The inspector needs three things at once: the worktrees section, a selected task, and that
    // task not being pending. Each is taken away in turn and showsInspector() must turn false; the
    // main pane shows the preparing page for a pending task and the home page when none is
    // selected.
    void inspectorShowsOnlyForAReadySelectedTask()
    {
        WorkspaceWorld world;
        world.load({ workspaceChat("c1", 1) });
        WorkspaceContainerView container(world.model.get(), standInContent());
        QVERIFY(container.showsInspector());
        // Marks the task the world has selected as still being set up, which swaps the main pane
        // to the preparing page as well as hiding the inspector.
        world.model->area<WorktreesArea>().setPendingTaskWorktreeIDs({ "w1" });
        QVERIFY(!container.showsInspector());
        // The container is never shown in this test, so isVisible() would be false in any case;
        // isHidden() tells whether the divider itself was hidden.
        QVERIFY(container.inspectorHandle()->isHidden());
        QCOMPARE(container.mainView()->page(), MainWorkspaceView::Page::preparing);
        QCOMPARE(container.mainView()->preparing()->detailText(), QStringLiteral("Setting up Task w1\u2026"));
        world.model->area<WorktreesArea>().setPendingTaskWorktreeIDs({});
        QVERIFY(container.showsInspector());
        world.model->area<WorkspaceArea>().setSelectedSection(PrimarySection::automations);
        QVERIFY(!container.showsInspector());
        world.model->area<WorkspaceArea>().setSelectedSection(PrimarySection::worktrees);
        // Back in the worktrees section first, so that the missing selection is the only reason
        // left for the inspector to stay away.
        world.model->area<WorktreesArea>().setSelectedWorktree(std::nullopt);
        QVERIFY(!container.showsInspector());
        QCOMPARE(container.mainView()->page(), MainWorkspaceView::Page::home);
    }

    // Rows give the window width and the pane widths expected from the defaults 320 and 400. At
    // 1240 the inspector gives way first: 1240 - 320 - 398 = 522 is left for the main pane and the
    // dividers. At 1120 the inspector is at its lower bound 320 and the sidebar shrinks to 278,
    // again leaving 522.
    void panesNeverOverlap_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("sidebarCollapsed");
        QTest::addColumn<bool>("inspectorShown");
        QTest::addColumn<int>("sidebarWidth");
        QTest::addColumn<int>("inspectorWidth");
        QTest::newRow("wide: stored widths") << 1440 << false << true << 320 << 400;
        QTest::newRow("inspector narrows first") << 1240 << false << true << 320 << 398;
        QTest::newRow("then the sidebar") << 1120 << false << true << 278 << 320;
        // Even with both panes at their lower bounds, 240 + 320 + 522 = 1082 does not fit into
        // 1040, so the inspector goes and the sidebar gets its 320 back. With the sidebar
        // collapsed, the next row has room for the full 400.
        QTest::newRow("minimum window hides the inspector") << 1040 << false << false << 320 << 0;
        QTest::newRow("minimum window without the sidebar") << 1040 << true << true << 0 << 400;
        QTest::newRow("below the minimum the sidebar narrows too") << 800 << false << false << 247 << 0;
    }
    // Lays the container out at a fixed width, checks which panes are there, how wide they are and
    // that they stand in order without overlap, then widens the window to see that nothing was
    // lost by the squeeze.
    void panesNeverOverlap()
    {
        QFETCH(int, width);
        QFETCH(bool, sidebarCollapsed);
        QFETCH(bool, inspectorShown);
        WorkspaceWorld world;
        world.load({ workspaceChat("c1", 1) });
        // Stored before the container is built, so that it starts in this state and no toggle is
        // involved.
        world.fixture.defaults->setValue(WorkspacePaneSettings::sidebarCollapsedKey, sidebarCollapsed);
        // In a window of that size, as the root view holds it.
        QWidget window;
        // The window has no layout, so resizing it does not resize the container; its geometry is
        // set by hand here and again after the widening. The window is declared before its child
        // because locals are destroyed in reverse order: the container is gone before its parent
        // could try to delete it.
        window.resize(width, 680);
        WorkspaceContainerView container(world.model.get(), standInContent(), &window);
        container.setGeometry(0, 0, width, 680);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Lets pending layout events run before any geometry is read.
        QCoreApplication::processEvents();
        // The task is ready and the inspector is not collapsed, so lack of room is the only thing
        // that can hide it. The crowded-out flag and the notice must therefore be the exact
        // opposite of its visibility.
        QCOMPARE(container.inspector()->isVisible(), inspectorShown);
        QCOMPARE(container.inspectorCrowdedOut(), !inspectorShown);
        QCOMPARE(container.inspectorCrowdedNotice()->isVisible(), !inspectorShown);
        if (!inspectorShown) {
            QCOMPARE(container.inspectorCrowdedNotice()->accessibleName(),
                QStringLiteral("Inspector hidden: the window is too narrow"));
        }
        // The zeros in the rows stand for a pane that is not there, so a width is compared only
        // when its pane shows.
        if (!sidebarCollapsed)
            QTEST(container.sidebar()->width(), "sidebarWidth");
        if (inspectorShown)
            QTEST(container.inspector()->width(), "inspectorWidth");
        // Side by side, left to right, each inside the window, the main pane
        // at least its minimum.
        QWidget* main = container.mainView();
        // The side panes give way so that the main pane does not fall below its minimum, even at
        // 800.
        QVERIFY(main->width() >= WorkspacePaneSettings::mainMinimum);
        // QRect::right() is the last pixel inside the rectangle, left + width - 1. In a window
        // 1040 wide that is 1039 at most, hence the strict comparison.
        QVERIFY(main->geometry().right() < width);
        if (!sidebarCollapsed)
            QVERIFY(container.sidebar()->geometry().right() < main->geometry().left());
        if (inspectorShown) {
            QVERIFY(main->geometry().right() < container.inspector()->geometry().left());
            QVERIFY(container.inspector()->geometry().right() < width);
        } else {
            // With the inspector gone the notice takes the place to the right of the main pane and
            // must not be covered by it either.
            QVERIFY(main->geometry().right() < container.inspectorCrowdedNotice()->geometry().left());
        }
        // Widening again brings the inspector back at its stored width.
        window.resize(1600, 680);
        // The squeezed widths, such as 398 or 320, must not have been stored: with room again the
        // inspector is back at 400, also in the rows where it was hidden.
        container.setGeometry(0, 0, 1600, 680);
        QCoreApplication::processEvents();
        QVERIFY(container.inspector()->isVisible());
        QCOMPARE(container.inspector()->width(), 400);
        QVERIFY(!container.inspectorCrowdedOut());
    }

    // With the sidebar collapsed its controls move into the chat list's header. Clicking the
    // expand button there must clear the stored flag, bring the sidebar back and take the control
    // away again.
    void theCollapsedSidebarIsExpandedFromTheMainPane()
    {
        WorkspaceWorld world;
        world.load({ workspaceChat("c1", 1) });
        world.fixture.defaults->setValue(WorkspacePaneSettings::sidebarCollapsedKey, true);
        NavigationHistory history;
        WorkspaceContent content = standInContent();
        // The content carries only the address of the history, so the history is declared before
        // the container and outlives it.
        content.history = &history;
        WorkspaceContainerView container(world.model.get(), content);
        container.resize(1440, 820);
        container.show();
        QVERIFY(QTest::qWaitForWindowExposed(&container));
        QCOMPARE(container.mainView()->page(), MainWorkspaceView::Page::chatList);
        // The cast gives null when the list has no such control or one of another type, so it is
        // checked before use.
        auto* control = qobject_cast<SidebarExpandControl*>(container.mainView()->chatList()->expandControl());
        QVERIFY(control);
        QVERIFY(control->isVisible());
        QCOMPARE(control->expandButton()->accessibleName(), QStringLiteral("Expand navigation"));
        QCOMPARE(control->expandButton()->toolTip(), QStringLiteral("Expand navigation (Ctrl+Alt+S)"));
        // Back and Forward follow the history; none yet.
        QVERIFY(!control->backButton()->isEnabled());
        QVERIFY(!control->forwardButton()->isEnabled());
        QVERIFY(!container.sidebar()->backButton()->isEnabled());
        // A real click on the button, so the whole way from the widget through the settings to the
        // layout is covered.
        QTest::mouseClick(control->expandButton(), Qt::LeftButton);
        QVERIFY(!container.settings().sidebarCollapsed());
        QVERIFY(container.sidebar()->isVisible());
        QVERIFY(!control->isVisible());
    }

    // Follows the main pane from the chat list to an opened chat and back. The chat page comes
    // from a counting factory, which shows whether the pane builds the page again when the model
    // changes under it.
    void mainPaneShowsTheChatListUntilSomethingIsOpen()
    {
        WorkspaceWorld world;
        world.load({ workspaceChat("c1", 1), workspaceChat("c2", 2) });
        int built = 0;
        WorkspaceContent content = standInContent();
        // The widget is made with the given parent and is named after the chat's id, so the test
        // can tell whose page is in the centre.
        content.chat = [&built](AppModel*, const Chat& chat, QWidget* parent) {
            ++built;
            auto* widget = new QWidget(parent);
            widget->setAccessibleName(chat.id);
            return widget;
        };
        WorkspaceContainerView container(world.model.get(), content);
        MainWorkspaceView* main = container.mainView();
        QCOMPARE(main->page(), MainWorkspaceView::Page::chatList);
        QCOMPARE(main->chatList()->rows().size(), 2);
        // Clicking a row selects the chat in the model, and the main pane answers by switching
        // pages. Both chats have a tab afterwards, not just the clicked one.
        main->chatList()->rows().at(1)->click();
        QCOMPARE(main->page(), MainWorkspaceView::Page::conversation);
        QCOMPARE(main->centre()->accessibleName(), QStringLiteral("c2"));
        QCOMPARE(main->tabRow()->tabIDs(), QStringList({ "chat:c1", "chat:c2" }));
        // Renaming the shown chat keeps the plugged-in centre.
        finish(world.model->area<ChatsArea>().renameChat(
            world.model->area<WorktreesArea>().selectedChat().value(), QStringLiteral("Renamed")));
        // The factory ran once, for the opening. A second run would mean that a new title replaces
        // the page, and with it whatever state the page holds.
        QCOMPARE(built, 1);
        world.model->area<WorktreesArea>().setSelectedChat(std::nullopt);
        QCOMPARE(main->page(), MainWorkspaceView::Page::chatList);
    }

    void everyPageIsTheContentsOwn_data()
    {
        QTest::addColumn<PrimarySection>("section");
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("page");
        QTest::newRow("chat") << PrimarySection::worktrees << QString() << "chat c1";
        QTest::newRow("document") << PrimarySection::worktrees << "src/a.cpp"
                                  << "document file:src/a.cpp";
        QTest::newRow("automations") << PrimarySection::automations << QString() << "automations";
        QTest::newRow("repositories") << PrimarySection::repos << QString() << "repos";
        QTest::newRow("workers") << PrimarySection::workers << QString() << "workers";
        QTest::newRow("settings") << PrimarySection::settings << QString() << "settings";
    }
    // Opens each section or tab and checks that the page on screen is the one handed in through
    // the content, exactly once, and that the container adds no text of its own in its place.
    void everyPageIsTheContentsOwn()
    {
        QFETCH(PrimarySection, section);
        QFETCH(QString, document);
        QFETCH(QString, page);
        WorkspaceWorld world;
        world.load({ workspaceChat("c1", 1) });
        // A chat is selected in every row; a document opened after it comes to the front in the
        // document row.
        world.select(workspaceChat("c1", 1));
        if (!document.isEmpty())
            world.openDocument(document, true);
        WorkspaceContainerView container(world.model.get(), standInContent());
        container.resize(1440, 820);
        container.show();
        QVERIFY(QTest::qWaitForWindowExposed(&container));
        world.model->area<WorkspaceArea>().setSelectedSection(section);
        // The other pages are expected at once; only the settings page is waited for.
        if (section == PrimarySection::settings)
            QTRY_VERIFY(container.settingsPlace() && container.settingsPlace()->isVisible());
        QStringList shown;
        // findChildren() walks all descendants, hidden ones too, so visibility is checked as well.
        // Collecting the matches in a list makes a page that shows twice fail just like one that
        // does not show.
        for (const QWidget* widget : container.findChildren<QWidget*>())
            if (widget->isVisible() && widget->accessibleName() == page)
                shown << widget->accessibleName();
        QCOMPARE(shown, QStringList({ page }));
        if (section == PrimarySection::worktrees)
            QCOMPARE(container.mainView()->centre()->accessibleName(), page);
        if (section == PrimarySection::settings)
            QCOMPARE(container.settingsPlace()->accessibleName(), page);
        // Nothing the container makes itself, shown or hidden, says that a
        // feature is missing.
        for (const QWidget* widget : container.findChildren<QWidget*>()) {
            // Looks at what a user could see, hover over or have read aloud; hidden widgets count
            // too, since they might be shown later.
            QStringList texts { widget->accessibleName(), widget->accessibleDescription(), widget->toolTip() };
            if (const auto* label = qobject_cast<const ZelmorText*>(widget))
                texts << label->text();
            for (const QString& text : texts)
                QVERIFY2(!text.contains(QStringLiteral("this build")), qPrintable(text));
        }
    }

    // A page nobody gave is told by name when the workspace is made, in
    // every build, not when the page would first show.
    void aMissingPageIsToldWhenTheWorkspaceIsMade_data()
    {
        // One row per page the content has to supply, eleven in all. The row's name is also the
        // key that picks which page gets dropped.
        QTest::addColumn<QString>("missing");
        for (const char* page : { "home", "inspector", "chat", "draft", "document", "browser", "terminal",
                 "automations", "repos", "workers", "settings" })
            QTest::newRow(page) << QString::fromLatin1(page);
    }
    // Takes one page out of an otherwise complete content and expects the container's constructor
    // to throw std::invalid_argument with the name of that page.
    void aMissingPageIsToldWhenTheWorkspaceIsMade()
    {
        QFETCH(QString, missing);
        WorkspaceWorld world;
        world.load({ workspaceChat("c1", 1) });
        WorkspaceContent content = standInContent();
        // The actions capture the content by reference and only the chosen one runs. Sections are
        // erased from their map, except "repos", which stays as an entry with an empty function:
        // both forms must count as missing.
        const std::map<QString, std::function<void()>> drop {
            { QStringLiteral("home"), [&] { content.home = nullptr; } },
            { QStringLiteral("inspector"), [&] { content.inspector = nullptr; } },
            { QStringLiteral("chat"), [&] { content.chat = nullptr; } },
            { QStringLiteral("draft"), [&] { content.draft = nullptr; } },
            { QStringLiteral("document"), [&] { content.document = nullptr; } },
            { QStringLiteral("browser"), [&] { content.browser = nullptr; } },
            { QStringLiteral("terminal"), [&] { content.terminal = nullptr; } },
            { QStringLiteral("automations"), [&] { content.sections.erase(PrimarySection::automations); } },
            { QStringLiteral("repos"), [&] { content.sections[PrimarySection::repos] = nullptr; } },
            { QStringLiteral("workers"), [&] { content.sections.erase(PrimarySection::workers); } },
            { QStringLiteral("settings"), [&] { content.sections.erase(PrimarySection::settings); } },
        };
        // at() throws for an unknown key, so a row added without an action here fails and does not
        // pass unnoticed.
        drop.at(missing)();
        // Pages whose name in the message differs from their key; the others are told by the key
        // itself.
        const std::map<QString, QString> names { { QStringLiteral("draft"), QStringLiteral("new chat draft") },
            { QStringLiteral("document"), QStringLiteral("document tab") },
            { QStringLiteral("browser"), QStringLiteral("browser tab") },
            { QStringLiteral("terminal"), QStringLiteral("terminal tab") },
            { QStringLiteral("repos"), QStringLiteral("repositories") } };
        const QString name = names.count(missing) ? names.at(missing) : missing;
        // Stays empty when the constructor does not throw, and the comparison at the end then
        // fails.
        QString told;
        try {
            WorkspaceContainerView container(world.model.get(), content);
        } catch (const std::invalid_argument& error) {
            told = QString::fromStdString(error.what());
        }
        QCOMPARE(told, QStringLiteral("The workspace was given no page for: ") + name);
    }

    // A task without chats shows an empty state whose button starts a draft. The draft gets the
    // conversation page and a tab of its own, although no chat exists yet.
    void chatListEmptyStateStartsAChat()
    {
        WorkspaceWorld world;
        world.load({});
        WorkspaceContainerView container(world.model.get(), standInContent());
        ChatListView* list = container.mainView()->chatList();
        QCOMPARE(list->headerTitle(), QStringLiteral("Task w1"));
        QCOMPARE(list->headerBranch(), QStringLiteral("zelmor/w1"));
        auto* empty = qobject_cast<EmptyStateView*>(list->emptyState());
        // Checked before the click, as the cast may give null and the state may have no button.
        QVERIFY(empty && empty->mainButton());
        empty->mainButton()->click();
        QVERIFY(world.model->area<WorktreesArea>().isDraftChatSelected());
        QCOMPARE(container.mainView()->page(), MainWorkspaceView::Page::conversation);
        QCOMPARE(container.mainView()->tabRow()->tabIDs(), QStringList({ "draft" }));
    }

    // Tests the list on its own, with the clock, the title prompt and the feedback time handed in,
    // so that ages are exact, no dialog opens and the wait is short.
    void chatListActions()
    {
        WorkspaceWorld world;
        Chat untitled = workspaceChat("c2", 2);
        untitled.title.clear();
        // Ten minutes after zero. With the clock at three hours the age is 2 h 50 min, shown as
        // "2h": ages are rounded down.
        untitled.lastEventAt = 10 * 60 * 1000;
        world.load({ workspaceChat("c1", 0), untitled });
        ChatListView::Options options;
        options.copyFeedbackMs = 120;
        options.now = [] { return qint64(3 * 3600 * 1000); };
        // The prompt captures this by reference, so changing it later changes what the next rename
        // is answered. It is declared before the list, which keeps the prompt.
        std::optional<QString> answer = QStringLiteral("Fresh title");
        options.askTitle = [&answer](const Chat&, QWidget*) { return answer; };
        ChatListView list(world.model.get(), options);
        QCOMPARE(list.rows().at(0)->ageText(), QStringLiteral("3h"));
        QCOMPARE(list.rows().at(1)->ageText(), QStringLiteral("2h"));
        QCOMPARE(list.rows().at(1)->toolTip(), QStringLiteral("Untitled chat"));

        QMenu* menu = list.contextMenu(workspaceChat("c1", 0), &list);
        // Separators are written as "-", so the comparison covers the grouping as well as the
        // order; the first action is triggered by its position below.
        QStringList titles;
        for (QAction* action : menu->actions())
            titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
        QCOMPARE(titles,
            QStringList({ "Mark as unread", "Rename chat", "-", "Copy concise transcript", "Copy full transcript" }));

        menu->actions().at(0)->trigger();
        // The model is marked first-hand by the action, and the row's accessible name must follow
        // it.
        QVERIFY(world.model->area<WorktreesArea>().unreadChatIds().contains("c1"));
        QCOMPARE(list.rows().at(0)->accessibleName(), QStringLiteral("Chat c1, unread"));

        list.beginRename(workspaceChat("c1", 0));
        // The new title arrives asynchronously, so the check is repeated until it holds or times
        // out.
        QTRY_COMPARE(
            world.model->area<WorktreesArea>().selectedWorktreeChats().at(0).title, QStringLiteral("Fresh title"));
        // An empty answer stands for a cancelled prompt: the title stays what the first rename
        // made it.
        answer.reset();
        list.beginRename(world.model->area<WorktreesArea>().selectedWorktreeChats().at(0));
        QCOMPARE(world.model->area<WorktreesArea>().selectedWorktreeChats().at(0).title, QStringLiteral("Fresh title"));

        list.copyTranscript(workspaceChat("c1", 0), false);
        // The id is in the set as soon as the call returns and leaves it by a timer, here after
        // 120 ms.
        QCOMPARE(list.copiedChatIDs(), QSet<QString>({ "c1" }));
        QTRY_VERIFY(list.copiedChatIDs().isEmpty());
    }

    // Ages use the largest full unit: two days and five seconds is "2d", and 15 days is "2w" since
    // 15 / 7 is a little over two. Less than a minute, or a time in the future, is "now".
    void compactAge_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("now") << qint64(30) << "now";
        QTest::newRow("minutes") << qint64(5 * 60) << "5m";
        QTest::newRow("days") << qint64(2 * 86400 + 5) << "2d";
        QTest::newRow("weeks") << qint64(15 * 86400) << "2w";
        QTest::newRow("future counts as now") << qint64(-100) << "now";
    }
    void compactAge()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        // Both arguments are in milliseconds, the chat's time first and the current time second,
        // so the seconds are multiplied by 1000. For -100 the current time lies before the chat's.
        QCOMPARE(ChatListView::compactAge(1'000'000, 1'000'000 + seconds * 1000), text);
    }

    // Checks which entries of the new tab menu are enabled in each state and that choosing one
    // reaches the right callback. The held upload keeps a review in preparation for as long as the
    // test needs to look at the menu.
    void newTabMenuEntries()
    {
        WorkspaceWorld world;
        // The plain pointer is kept so that the gate can be opened later, after the ports have
        // been handed to the review area.
        auto* reviewPorts = new HeldUploadPorts(world.model.get());
        ChatReviewArea& review = world.model->areaRegistry().add(std::make_unique<ChatReviewArea>(reviewPorts));
        world.load({});
        int chats = 0;
        QStringList browsers;
        WorkspaceNewTabMenu::Utilities utilities;
        // Only the browser opener is set; the last entry is therefore expected to be disabled.
        utilities.openBrowser = [&browsers](const QString& worktreeId) { browsers << worktreeId; };
        int utilitiesOpened = 0;
        WorkspaceNewTabMenu menu(
            world.model.get(), [&chats] { ++chats; }, [&utilitiesOpened] { ++utilitiesOpened; }, utilities);
        const QList<WorkspaceNewTabMenu::Entry> entries = menu.entries();
        QCOMPARE(entries.size(), 4);
        QCOMPARE(entries.at(0), (WorkspaceNewTabMenu::Entry { "Chat", "bubble.left", true }));
        QVERIFY(entries.at(1).enabled); // the model prepares the review
        QVERIFY(entries.at(2).enabled);
        QVERIFY(!entries.at(3).enabled);
        menu.choose("Chat");
        menu.choose("Browser");
        menu.choose("Terminal");
        QCOMPARE(chats, 1);
        QCOMPARE(browsers, QStringList({ "w1" }));
        QCOMPARE(utilitiesOpened, 1);
        // Not while a review is being prepared.
        QCoro::Task<bool> preparing = review.prepareReview();
        QVERIFY(!menu.entries().at(1).enabled);
        // The gate has to open before waitFor(): otherwise the wait would have nothing to finish
        // it. The upload then fails, the preparation gives false, and the entry must become
        // available again.
        reviewPorts->gate.open();
        QVERIFY(!QCoro::waitFor(std::move(preparing)));
        QVERIFY(menu.entries().at(1).enabled);
        // Without a selected task there is nothing to review and nowhere to open a browser, so
        // both entries go off.
        world.model->area<WorktreesArea>().setSelectedWorktree(std::nullopt);
        QVERIFY(!menu.entries().at(1).enabled);
        QVERIFY(!menu.entries().at(2).enabled);
        QCOMPARE(menu.button()->accessibleName(), QStringLiteral("New tab"));
    }

    void screenshots_data()
    {
        QTest::addColumn<Appearance>("appearance");
        QTest::newRow("light") << Appearance::light;
        QTest::newRow("dark") << Appearance::dark;
    }
    // Renders one busy workspace in each appearance and saves it for people to look at. The
    // picture is not compared with a stored one; the test fails only when the window does not show
    // or the image cannot be made or written.
    void screenshots()
    {
        QFETCH(Appearance, appearance);
        // Set before the world and the container are made, so that they are built in this
        // appearance from the start.
        ZelmorAppearance::shared().setAppearanceSetting(appearance);
        WorkspaceWorld world;
        // The three chats differ on purpose: one running, one from another provider, and one
        // unread, so that a single picture covers these states.
        Chat running = workspaceChat("c1", 1);
        running.title = QStringLiteral("Fix the login redirect");
        running.status = ChatStatus::running;
        Chat codex = workspaceChat("c2", 2);
        codex.title = QStringLiteral("Write migration tests");
        codex.provider.providerId.rawValue = QStringLiteral("codex");
        world.load({ running, codex, workspaceChat("c3", 3) });
        world.model->area<WorktreesArea>().setUnreadChatIds({ "c3" });
        world.select(running);
        world.openDocument("src/auth/session.cpp", false);
        WorkspaceContainerView container(world.model.get(), standInContent());
        container.resize(1440, 820);
        container.show();
        QVERIFY(QTest::qWaitForWindowExposed(&container));
        // Lets outstanding layout and paint events run before the picture is taken.
        QCoreApplication::processEvents();
        const QString name = appearance == Appearance::light ? QStringLiteral("light") : QStringLiteral("dark");
        const QImage image = container.grab().toImage();
        QVERIFY(!image.isNull());
        // The name depends only on the appearance, so each run overwrites the picture of the one
        // before. save() gives false when the directory cannot be written to.
        QVERIFY(image.save(
            QCoreApplication::applicationDirPath() + QStringLiteral("/workspace-") + name + QStringLiteral(".png")));
    }
};

// A class with Q_OBJECT in a .cpp file needs its moc file included after the class, which is why
// an include follows the registration.
ZELMOR_REGISTER_TEST(WorkspaceContainerTest)
#include "tst_WorkspaceContainer.moc"
