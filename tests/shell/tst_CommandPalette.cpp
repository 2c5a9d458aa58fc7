/*
 * Checks the command palette at three depths: the option lists and what choosing an id does, the
 * whole root view with its overlay driven by keys and mouse, and the presenter that hands focus
 * back on closing. Each test builds its own PaletteFixture, which fills a model with a small set
 * of repos, tasks, chats and organisations and either builds CommandPaletteItems on it directly or
 * lends its parts to an AppRootView. Options are identified by "kind:target" strings such as
 * "task:old", and tests pass these to handleSelection, then look at the model, the fake launcher
 * or the recorded calls. The expected lists depend on the seeded ids, times and order, so a change
 * to the fixture's data reaches many tests.
 */
#include "ModelTestDoubles.h"
#include "TestRegistry.h"
#include "app/AppModel.h"
#include "app/NavigationHistory.h"
#include "design_system/ZelmorMenuPanel.h"
#include "design_system/ZelmorMenuPanelList.h"
#include "features/chats/ChatsArea.h"
#include "features/organisation/OrganisationArea.h"
#include "features/shortcuts/ui/ZelmorAppCommand.h"
#include "features/shortcuts/ui/ZelmorKeyboardShortcutStore.h"
#include "features/workspace/WorkspaceArea.h"
#include "features/worktrees/WorktreesArea.h"
#include "platform/DesktopLauncher.h"
#include "platform/NotificationCenter.h"
#include "shell/AppRootView.h"
#include "shell/CommandPaletteItems.h"
#include "shell/CommandPaletteOverlay.h"
#include "shell/CommandPalettePresenter.h"
#include "shell/CommandShortcuts.h"

#include <QAccessible>
#include <QBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace zelmor;
using namespace zelmor::test;

namespace {

// The branch is derived from the id, so task("new", "", ...) gets the branch "feat/new". Tests
// rely on this when they expect the branch in a title or detail.
Worktree task(const char* id, const char* name, const char* repoId, qint64 createdAt,
    WorktreeStatus status = WorktreeStatus::ready)
{
    Worktree worktree;
    worktree.id = QString::fromLatin1(id);
    worktree.name = QString::fromLatin1(name);
    worktree.branch = QStringLiteral("feat/") + worktree.id;
    worktree.repoId = QString::fromLatin1(repoId);
    worktree.createdAt = createdAt;
    worktree.status = status;
    return worktree;
}

Chat chat(const char* id, const char* worktreeId, qint64 createdAt, std::optional<qint64> lastEventAt = {})
{
    Chat value;
    value.id = QString::fromLatin1(id);
    value.worktreeId = QString::fromLatin1(worktreeId);
    // The id "c0" is special: it gets an empty title, so the palette's fallback title can be
    // tested. Other ids give titles such as "Chat c1".
    value.title = value.id == QLatin1String("c0") ? QString() : QStringLiteral("Chat ") + value.id;
    value.createdAt = createdAt;
    value.lastEventAt = lastEventAt;
    value.provider.providerId.rawValue = QStringLiteral("claude");
    return value;
}

Org org(const char* id, const char* name)
{
    Org value;
    value.id = QString::fromLatin1(id);
    value.name = QString::fromLatin1(name);
    return value;
}

// A desktop without programs: lookups come back empty and starts fail, so no test launches a real
// process. URLs are recorded in order and reported as opened, which lets a test count what reached
// the desktop.
class NoPrograms : public DesktopLauncher {
public:
    QString findProgram(const QString&) const override { return {}; }
    bool startProgram(const QString&, const QStringList&, const QString&) override { return false; }
    bool openUrl(const QUrl& url) override
    {
        opened << url;
        return true;
    }
    void revealInFileManager(const QString&) override { }
    QList<QUrl> opened;
};

struct PaletteFixture {
    PaletteFixture()
        : model(fixture.makeModel())
    {
        model->setPhase(AppPhase::workspace);
        Repo repo;
        repo.id = QStringLiteral("r1");
        repo.name = QStringLiteral("zelmor");
        model->area<OrganisationArea>().setRepos({ repo });
        // The order matters, since tests pick tasks by index: 0 is "old" and 1 is "new". Each
        // entry covers a case: "new" has no name, "gone" has the highest creation time but is
        // archived, and "norepo" points at repo "r9", which is not among the repos set above.
        model->area<WorktreesArea>().replaceWorktrees({ task("old", "Old task", "r1", 100), task("new", "", "r1", 50),
            task("gone", "Archived task", "r1", 900, WorktreeStatus::archived), task("norepo", "Loose", "r9", 10) });
        // "c1" was created at 10 but has an event at 500, while "c0" was created at 300 and has no
        // event. Sorting by creation alone would put "c0" first; sorting by activity puts "c1"
        // first.
        model->area<ChatsArea>().setChatsByWorktree(
            { { QStringLiteral("new"), { chat("c1", "new", 10, 500), chat("c0", "new", 300) } } });
        model->area<OrganisationArea>().setOrgs({ org("o1", "Acme"), org("o2", "Beta") });
        model->area<OrganisationArea>().setSelectedOrg(org("o1", "Acme"));
        history.setNavigator(nullptr);
    }

    // The context holds raw pointers into this fixture and a lambda that captures it, so the
    // fixture must outlive the returned items. Only the create-task hook is optional here; archive
    // and local-folder hooks are not set and are tested through AppRootView instead.
    CommandPaletteItems items(bool withHooks = false)
    {
        CommandPaletteContext context;
        context.model = model.get();
        context.history = &history;
        context.shortcuts = &shortcuts;
        context.defaults = fixture.defaults.get();
        context.launcher = &launcher;
        context.openUrl = [this](const QUrl& url) { launcher.openUrl(url); };
        // Each request is stored as "repoId:kind", so a request without a repo reads ":task".
        if (withHooks)
            context.presentCreateTask = [this](QString repoId, QString kind) { created << repoId + ":" + kind; };
        return CommandPaletteItems(context);
    }

    // Keeps the order of the options, so comparing the result with a list checks order and
    // completeness as well as membership.
    static QStringList ids(const QList<ZelmorMenuOption>& options)
    {
        QStringList result;
        for (const auto& option : options)
            result << option.id;
        return result;
    }

    // Must stay declared before the model: members are initialised in declaration order, and the
    // constructor calls makeModel() on this one.
    ModelFixture fixture;
    std::unique_ptr<AppModel> model;
    NavigationHistory history;
    CommandShortcutSource shortcuts;
    NoPrograms launcher;
    QStringList created;
};

} // namespace

class tst_CommandPalette : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // No task is selected in a fresh fixture, so the exact lists also prove that task actions such
    // as rename are absent.
    void withoutASelectedTaskOnlyGeneralChoicesAreOffered()
    {
        PaletteFixture f;
        const auto items = f.items(true);
        QCOMPARE(PaletteFixture::ids(items.actionOptions()),
            (QStringList { "action:new-task", "action:connect-repo", "action:go-back", "action:go-forward",
                "action:toggle-sidebar" }));
        QCOMPARE(PaletteFixture::ids(items.destinationOptions()),
            (QStringList { "go:home", "go:settings", "go:shortcuts" }));
        QVERIFY(items.chatOptions().isEmpty());
        // Index 2 is "action:go-back" in the list checked above. The option stays listed but
        // disabled when there is no history to return to.
        QVERIFY(!items.actionOptions().at(2).isEnabled); // no way back yet
    }

    // Activity is the latest chat event where there is one, otherwise the creation time: "new"
    // counts as 500 though created at 50, "old" as 100 and "norepo" as 10. The archived task, at
    // 900, would come first if it were not filtered out.
    void tasksAreOrderedByNewestActivity()
    {
        PaletteFixture f;
        const auto items = f.items();
        const auto tasks = items.taskOptions();
        // "new" has a chat event at 500; archived tasks are left out.
        QCOMPARE(PaletteFixture::ids(tasks), (QStringList { "task:new", "task:old", "task:norepo" }));
        QCOMPARE(tasks.at(0).title, QStringLiteral("feat/new")); // no name: the branch
        QCOMPARE(tasks.at(0).detail, std::optional<QString>(QStringLiteral("zelmor \u00b7 feat/new")));
        // Repo "r9" cannot be resolved to a name, so the detail is the branch alone, without the
        // separator dot.
        QCOMPARE(tasks.at(2).detail, std::optional<QString>(QStringLiteral("feat/norepo")));
        // The comparison is exact, so the space at each end of the alias text is part of what is
        // expected.
        QCOMPARE(tasks.at(2).searchAliases, std::optional<QString>(QStringLiteral(" feat/norepo ")));
    }

    void chatsAndOrganizationsOfTheSelection()
    {
        PaletteFixture f;
        // Index 1 is the task "new", the only one with chats in the fixture.
        f.model->area<WorktreesArea>().setSelectedWorktree(f.model->area<WorktreesArea>().worktrees().at(1));
        const auto items = f.items();
        const auto chats = items.chatOptions();
        QCOMPARE(PaletteFixture::ids(chats), (QStringList { "chat:c1", "chat:c0" }));
        QCOMPARE(chats.at(1).title, QStringLiteral("Untitled chat"));
        QCOMPARE(chats.at(0).detail, std::optional<QString>(QStringLiteral("Idle")));
        // "o1" is the selected organisation, so it is not offered as a place to switch to.
        QCOMPARE(PaletteFixture::ids(items.organizationOptions()), QStringList { "org:o2" });
        const QStringList actions = PaletteFixture::ids(items.actionOptions());
        QVERIFY(actions.contains(QStringLiteral("action:rename")));
        QVERIFY(actions.contains(QStringLiteral("action:toggle-inspector")));
        QVERIFY(actions.contains(QStringLiteral("go:pr")));
        QVERIFY(!actions.contains(QStringLiteral("action:find"))); // no chat selected
    }

    void pendingTaskWithholdsTheTaskGroup()
    {
        PaletteFixture f;
        f.model->area<WorktreesArea>().setSelectedWorktree(f.model->area<WorktreesArea>().worktrees().at(0));
        // Index 0 above is "old", so this marks the selected task itself as pending. Actions on
        // the task disappear, while the inspector toggle, which concerns the window, stays.
        f.model->area<WorktreesArea>().setPendingTaskWorktreeIDs({ QStringLiteral("old") });
        const QStringList actions = PaletteFixture::ids(f.items().actionOptions());
        QVERIFY(!actions.contains(QStringLiteral("action:rename")));
        QVERIFY(!actions.contains(QStringLiteral("action:new-chat")));
        QVERIFY(actions.contains(QStringLiteral("action:toggle-inspector")));
    }

    void shortcutsShowTheCurrentBinding()
    {
        PaletteFixture f;
        // The first and last entries are "action:new-task" and "action:toggle-sidebar", the order
        // fixed by the first test. Inserting an action at either end breaks the checks below.
        const auto actions = f.items(true).actionOptions();
        QCOMPARE(actions.first().shortcut, std::optional<QString>(QStringLiteral("Ctrl+N")));
        const auto sidebar = actions.last();
        QCOMPARE(sidebar.shortcut, std::optional<QString>(QStringLiteral("Ctrl+Alt+S")));
    }

    void shortcutsFollowTheUsersRebinding()
    {
        PaletteFixture f;
        ZelmorKeyboardShortcutStore store(f.fixture.defaults);
        store.setUser(QStringLiteral("u1"), {}, 0);
        CommandShortcutSource source(&store);
        // The spy is attached after setUser and before setBinding, so a signal caused by choosing
        // the user cannot satisfy the check that the rebinding was announced.
        QSignalSpy changed(&source, &CommandShortcutSource::bindingsChanged);
        store.setBinding({ QStringLiteral("m"), { ZelmorShortcutBinding::Modifier::control } },
            ZelmorAppCommand(ZelmorAppCommand::Kind::newTask));
        QVERIFY(!changed.isEmpty());
        QCOMPARE(source.binding(QStringLiteral("newTask")).key, QStringLiteral("m"));
        // Rebinding one command must leave the others alone: this one still answers with its
        // default.
        QCOMPARE(source.binding(QStringLiteral("commandPalette")),
            ZelmorAppCommand(ZelmorAppCommand::Kind::commandPalette).defaultBinding());
        // An unknown command name gives a binding with an empty key rather than an error.
        QVERIFY(source.binding(QStringLiteral("noSuchCommand")).key.isEmpty());
    }

    void choosingCarriesOutTheOption()
    {
        PaletteFixture f;
        const auto items = f.items(true);
        // Starting from settings makes the next check meaningful: choosing a task must also switch
        // the section back to worktrees, not just set the selection.
        f.model->area<WorkspaceArea>().setSelectedSection(PrimarySection::settings);
        items.handleSelection(QStringLiteral("task:old"));
        QCOMPARE(f.model->area<WorkspaceArea>().selectedSection(), PrimarySection::worktrees);
        QCOMPARE(f.model->area<WorktreesArea>().selectedWorktree()->id, QStringLiteral("old"));

        items.handleSelection(QStringLiteral("go:home"));
        QVERIFY(!f.model->area<WorktreesArea>().selectedWorktree());

        items.handleSelection(QStringLiteral("action:new-task"));
        // The palette asks for a new task without naming a repo, hence the empty part before the
        // colon.
        QCOMPARE(f.created, QStringList { QStringLiteral(":task") });

        // Unknown kinds, missing targets and malformed ids do nothing.
        items.handleSelection(QStringLiteral("task:missing"));
        // The three ids fail in different ways: a known kind with an unknown target, a string
        // without a colon, and a well-formed id of an unknown kind. Home cleared the selection
        // earlier, so any of them selecting a task would show up below.
        items.handleSelection(QStringLiteral("nonsense"));
        items.handleSelection(QStringLiteral("weird:thing"));
        QVERIFY(!f.model->area<WorktreesArea>().selectedWorktree());
        // The palette's places are the listed ones: no others answer.
        for (const char* place : { "go:repos", "go:workers", "go:automations" }) {
            items.handleSelection(QString::fromLatin1(place));
            QCOMPARE(f.model->area<WorkspaceArea>().selectedSection(), PrimarySection::worktrees);
        }

        items.handleSelection(QStringLiteral("org:o2"));
        // The check is repeated while events are processed, so the switch may reach the neighbour
        // after handleSelection has returned.
        QTRY_VERIFY(f.fixture.neighbours->calls.contains(QStringLiteral("select:o2")));
    }

    void choosingAChatRunsTheModelsSelection()
    {
        PaletteFixture f;
        f.model->area<WorktreesArea>().setSelectedWorktree(f.model->area<WorktreesArea>().worktrees().at(1));
        f.model->area<WorktreesArea>().setUnreadChatIds({ QStringLiteral("c1") });
        // The items object is a temporary that is destroyed at the end of this statement, before
        // the wait below. Whatever the selection still has to do must therefore not depend on it.
        f.items().handleSelection(QStringLiteral("chat:c1"));
        // Opening it the model's way marks it read, as a click on its tab would.
        QTRY_VERIFY(!f.model->area<WorktreesArea>().unreadChatIds().contains(QStringLiteral("c1")));
    }

    void theWindowsPaletteOffersTheTaskHooks()
    {
        PaletteFixture f;
        f.model->area<WorktreesArea>().setSelectedWorktree(f.model->area<WorktreesArea>().worktrees().at(0));
        QWidget window;
        // The view takes the window as its parent although both are on the stack. Declared second,
        // it is destroyed first and detaches itself; in the reverse order the window would try to
        // delete a stack object.
        AppRootView root({ f.model.get(), f.fixture.defaults.get(), &f.shortcuts, &f.launcher }, &window);
        const CommandPaletteContext& context = root.paletteItems().context();
        // These hooks are supplied by the root view, not by the fixture's items(), so the test
        // fails if the view stops wiring them.
        QVERIFY(context.localFolder);
        QVERIFY(context.canArchive);
        QVERIFY(context.archiveWorktree);
        QVERIFY(PaletteFixture::ids(root.paletteItems().actionOptions()).contains(QStringLiteral("action:archive")));
    }

    void theWindowsPaletteTogglesTheAssistant()
    {
        PaletteFixture f;
        QWidget window;
        AppRootView root({ f.model.get(), f.fixture.defaults.get(), &f.shortcuts, &f.launcher }, &window);
        // Kept in a local so that both iterators, and the one found, belong to the same list.
        const QList<ZelmorMenuOption> options = root.paletteItems().actionOptions();
        const auto assistant = std::find_if(options.begin(), options.end(),
            [](const ZelmorMenuOption& option) { return option.id == QStringLiteral("action:assistant"); });
        QVERIFY(assistant != options.end());
        QCOMPARE(assistant->title, QStringLiteral("Show Zelmor assistant"));
        int toggles = 0;
        QObject observer;
        NotificationCenter::defaultCenter().addObserver(
            QStringLiteral("zelmorapp.command.toggleAssistant"), &observer, [&](const QVariant&) { ++toggles; });
        root.paletteItems().handleSelection(QStringLiteral("action:assistant"));
        // Read at once, without waiting: the notification has to arrive during handleSelection,
        // and exactly once.
        QCOMPARE(toggles, 1);
    }

    void goToTabShowsACollapsedInspector()
    {
        PaletteFixture f;
        // Start collapsed, so that the false expected at the end can only come from the selection
        // having written it.
        f.fixture.defaults->setValue(QStringLiteral("ZelmorInspectorCollapsed"), true);
        // No task is selected, so "go:pr" is not among the offered actions here, yet
        // handleSelection still carries it out. Listing an option and acting on its id are
        // separate steps.
        f.items().handleSelection(QStringLiteral("go:pr"));
        QCOMPARE(f.model->area<WorkspaceArea>().inspectorTab(), InspectorTab::pr);
        QCOMPARE(f.fixture.defaults->boolValue(QStringLiteral("ZelmorInspectorCollapsed")), std::optional<bool>(false));
    }

    // Qt Test pairs this slot with the test of the same name without "_data" and runs that test
    // once for each row. Only the https row expects the launcher to be called.
    void sourceLinksReachTheDesktopOnlyWhenSafe_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("opened");
        QTest::newRow("https") << "https://linear.app/acme/issue/A-1" << true;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("script") << "javascript:alert(1)" << false;
        QTest::newRow("not a url") << "::::" << false;
    }

    void sourceLinksReachTheDesktopOnlyWhenSafe()
    {
        QFETCH(QString, url);
        QFETCH(bool, opened);
        PaletteFixture f;
        // This is a copy, so the source added to it reaches the model only through
        // setSelectedWorktree.
        Worktree selected = f.model->area<WorktreesArea>().worktrees().at(0);
        selected.source = TaskSource { QStringLiteral("linear"), QStringLiteral("A-1"), url };
        f.model->area<WorktreesArea>().setSelectedWorktree(selected);
        QWidget window;
        AppRootView root({ f.model.get(), f.fixture.defaults.get(), &f.shortcuts, &f.launcher }, &window);
        root.paletteItems().handleSelection(QStringLiteral("action:open-source"));
        // Every row builds a new fixture, so the count starts at zero and one entry means this
        // selection opened one URL.
        QCOMPARE(f.launcher.opened.size(), opened ? 1 : 0);
    }

    void overlayFiltersAndChoosesOnce()
    {
        PaletteFixture f;
        QWidget window;
        window.resize(1200, 800);
        AppRootView root({ f.model.get(), f.fixture.defaults.get(), &f.shortcuts, &f.launcher }, &window);
        // The view is not in a layout, so it has to be given the window's size by hand. The
        // overlay tests need that area for the palette and the space around it.
        root.resize(window.size());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        root.commandPalette()->presentCommandPalette();
        ZelmorMenuPanel* panel = root.commandPaletteOverlay()->panel();
        QVERIFY(panel);
        QCOMPARE(root.commandPaletteOverlay()->card()->objectName(), QStringLiteral("commandPalette"));
        // Focus may arrive after the palette is presented, so wait for it before typing.
        QTRY_VERIFY(panel->searchField()->hasFocus());

        // The section text is searched, in any case.
        QTest::keyClicks(panel->searchField(), QStringLiteral("GO TO"));
        QStringList shown = PaletteFixture::ids(panel->visibleOptions());
        QCOMPARE(shown, (QStringList { "go:home", "go:settings", "go:shortcuts" }));

        // Without clearing, the next text would be appended to "GO TO" and match nothing useful.
        panel->searchField()->clear();
        QTest::keyClicks(panel->searchField(), QStringLiteral("Old task"));
        QCOMPARE(PaletteFixture::ids(panel->visibleOptions()), QStringList { "task:old" });
        QTest::keyClick(panel->searchField(), Qt::Key_Return);
        // A second Return, as from a quick double press, must neither reopen the palette nor
        // change the choice. It is sent through the same panel pointer, so the panel has to
        // survive the first Return even though that one closes the palette.
        QTest::keyClick(panel->searchField(), Qt::Key_Return);
        QVERIFY(!root.commandPalette()->isPresented());
        QCOMPARE(f.model->area<WorktreesArea>().selectedWorktree()->id, QStringLiteral("old"));
    }

    void aScreenReaderNamesTheFieldAndEveryRow()
    {
        PaletteFixture f;
        QWidget window;
        window.resize(1200, 800);
        AppRootView root({ f.model.get(), f.fixture.defaults.get(), &f.shortcuts, &f.launcher }, &window);
        root.resize(window.size());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        root.commandPalette()->presentCommandPalette();
        ZelmorMenuPanel* panel = root.commandPaletteOverlay()->panel();
        QTRY_VERIFY(panel->searchField()->hasFocus());
        QTest::keyClicks(panel->searchField(), QStringLiteral("GO TO"));

        // Qt owns the returned interfaces, so they are not deleted here. The call gives null for
        // an object without an accessible interface, which is why the pointer is checked before
        // its text is read.
        QAccessibleInterface* field = QAccessible::queryAccessibleInterface(panel->searchField());
        QVERIFY(field && !field->text(QAccessible::Name).isEmpty());
        auto* list = panel->findChild<ZelmorMenuPanelList*>();
        QVERIFY(list);
        QAccessibleInterface* rows = QAccessible::queryAccessibleInterface(list);
        QVERIFY(rows);
        QStringList names;
        for (int i = 0; i < rows->childCount(); ++i)
            names << rows->child(i)->text(QAccessible::Name);
        // Every row has a name, and each option shown is named by its title
        // (section headings are rows of their own).
        for (const QString& name : names)
            QVERIFY2(!name.isEmpty(), qPrintable(names.join(", ")));
        // Only the start of the name is compared, so a row may add further text after the title.
        // On failure the message shows the missing title along with the names that were found.
        for (const auto& option : panel->visibleOptions())
            QVERIFY2(std::any_of(names.cbegin(), names.cend(),
                         [&](const QString& name) { return name.startsWith(option.title); }),
                qPrintable(option.title + QStringLiteral(" in ") + names.join(", ")));
    }

    void escapeAndScrimCloseWithoutChoosing()
    {
        PaletteFixture f;
        QWidget window;
        window.resize(1200, 800);
        AppRootView root({ f.model.get(), f.fixture.defaults.get(), &f.shortcuts, &f.launcher }, &window);
        root.resize(window.size());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        root.commandPalette()->presentCommandPalette();
        QTRY_VERIFY(root.commandPaletteOverlay()->panel()->searchField()->hasFocus());
        QTest::keyClick(root.commandPaletteOverlay()->panel()->searchField(), Qt::Key_Escape);
        QVERIFY(!root.commandPalette()->isPresented());
        root.commandPalette()->presentCommandPalette();
        // The point is in the overlay's own coordinates and must fall outside the card: near the
        // left edge and low down in a 1200 by 800 view. Changing the window size or the card's
        // placement can move the card under it.
        QTest::mouseClick(root.commandPaletteOverlay(), Qt::LeftButton, {}, QPoint(10, 700));
        QVERIFY(!root.commandPalette()->isPresented());
        // The fixture starts with no selected task, so any selection here would mean that closing
        // had also chosen a row.
        QVERIFY(!f.model->area<WorktreesArea>().selectedWorktree());
    }

    void focusComesBackAfterClosing()
    {
        PaletteFixture f;
        QWidget window;
        // The layout belongs to the window, and widgets added to it become the window's children,
        // so the window frees all of them.
        auto* layout = new QVBoxLayout(&window);
        auto* field = new QLineEdit;
        auto* other = new QPushButton(QStringLiteral("x"));
        layout->addWidget(other);
        layout->addWidget(field);
        window.show();
        // Being exposed is not enough here: a widget only gets real keyboard focus once its window
        // is active.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        other->setFocus();
        CommandPalettePresenter presenter;
        // A short delay keeps the test quick; it must stay well below the 50 ms waited later.
        presenter.setRestoreDelay(10);
        presenter.presentCommandPalette();
        QCOMPARE(presenter.focusRestoration()->responder.data(), other);
        const auto first = presenter.focusRestoration()->responder;
        // Presenting an open palette again must not replace the remembered widget, or focus could
        // later return to the wrong place.
        presenter.presentCommandPalette(); // captured once
        QCOMPARE(presenter.focusRestoration()->responder, first);
        field->setFocus();
        presenter.dismissCommandPalette();
        // A text field that took focus meanwhile keeps it.
        QTest::qWait(50);
        QVERIFY(field->hasFocus());

        other->setFocus();
        presenter.presentCommandPalette();
        // Now nothing has focus when the palette closes, so no text field blocks the restore and
        // the button gets it back.
        other->clearFocus();
        presenter.dismissCommandPalette();
        QTRY_VERIFY(other->hasFocus());
    }
};

// The .moc include that follows is needed because a class with Q_OBJECT is defined in this source
// file rather than in a header; it brings in the generated code that lets Qt Test find the slots.
ZELMOR_REGISTER_TEST(tst_CommandPalette)
#include "tst_CommandPalette.moc"
