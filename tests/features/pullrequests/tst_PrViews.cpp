/*
 * Exercises the pull request panel, its status rows and the header's split button with real
 * widgets, feeding them canned server replies and fake application ports. Slots that need a pull
 * request build a fresh ViewWorld, serve a workspace on its PrWorld and call select(), which makes
 * the area announce a new context; the widgets then read their state from the editor for worktree
 * w1. Replies and redraws arrive on later event loop turns, so the checks wait with QTRY macros
 * wherever the result is not immediate. The appearance setting is shared by the whole process, so
 * slots that depend on a colour set it themselves first.
 */
#include "PullRequestsFixture.h"
#include "TaskOutcome.h"
#include "TestRegistry.h"
#include "core/Cancellation.h"
#include "design_system/ZelmorButtons.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorText.h"
#include "features/pullrequests/PrRefreshPacing.h"
#include "features/pullrequests/PullRequestEditorArea.h"
#include "features/pullrequests/ui/PrActionSplitButton.h"
#include "features/pullrequests/ui/PrStatusRowView.h"
#include "features/pullrequests/ui/PrWorkspaceView.h"
#include "platform/DesktopLauncher.h"
#include "rendering/MarkdownCommand.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace zelmor;
using namespace zelmor::test;

namespace {

// Answers the area's questions about the application from plain fields, so a test changes the
// selection or demo state by assignment. Calls that would reach a chat or the inspector are
// recorded instead, for the tests to check afterwards.
class FakePrPorts final : public PullRequestsPorts {
public:
    FakePrPorts(std::shared_ptr<const APIClient> client, MemoryDefaultsStore* store)
        : client(std::move(client))
        , store(store)
    { }
    std::shared_ptr<const APIClient> client;
    // Borrowed, not owned: ViewWorld passes the address of its PrWorld's defaults, which must
    // outlive these ports.
    MemoryDefaultsStore* store;
    // Assigning this tells no one. ViewWorld::select() pairs the assignment with contextChanged(),
    // which is what makes the widgets look again.
    std::optional<Worktree> selected;
    bool demo = false;
    bool chatSelected = true;
    // Texts in the order they were sent; fixSendsTheQuotedComment expects exactly one.
    QStringList sent;

    QString originString() const override { return QStringLiteral("https://zelmor.test"); }
    std::optional<QString> userId() const override { return QStringLiteral("u1"); }
    std::optional<QString> orgId() const override { return QStringLiteral("o1"); }
    std::shared_ptr<const APIClient> api() const override { return client; }
    DefaultsStore& defaults() const override { return *store; }
    bool isDemo() const override { return demo; }
    std::optional<Worktree> selectedWorktree() const override { return selected; }
    bool hasSelectedChat() const override { return chatSelected; }
    // Gives the same online worker for every worktree id, so no test is held up by a worker that
    // is offline.
    std::optional<WorkerInfo> workerForWorktree(const QString&) const override
    {
        WorkerInfo worker;
        worker.status = WorkerStatus::online;
        return worker;
    }
    bool canArchive(const Worktree&) const override { return true; }
    bool worktreeHasActiveRun(const QString&) const override { return false; }
    QCoro::Task<bool> askAgentToResolveConflicts(QString, GitWorkspaceState) override { co_return true; }
    // A QCoro task runs at once up to its first suspension, and this one has none, so the text is
    // already in the list when the call returns.
    QCoro::Task<bool> sendToSelectedChat(QString text) override
    {
        sent << text;
        co_return true;
    }
    QCoro::Task<> cancelActiveRun(QString) override { co_return; }
    QCoro::Task<bool> archiveWorktree(Worktree) override { co_return true; }
    void openSettings() override { }
    void showPrInspector() override { ++inspectorShown; }
    // Counts openings rather than keeping a flag, so a click that opened the inspector twice would
    // fail the comparisons with 1.
    int inspectorShown = 0;
};

// Keeps the URLs a test would otherwise open in a browser. It finds no program and refuses to
// start one, while openUrl() reports success so the caller takes its normal path.
class RecordingLauncher final : public DesktopLauncher {
public:
    QList<QUrl> opened;
    QString findProgram(const QString&) const override { return {}; }
    bool startProgram(const QString&, const QStringList&, const QString&) override { return false; }
    bool openUrl(const QUrl& url) override
    {
        opened << url;
        return true;
    }
    void revealInFileManager(const QString&) override { }
};

// What a screen reader names as focused: the focus widget, or the item in it.
QString focusedName()
{
    // With no focus widget the query gives null, the loop is skipped and the name comes back
    // empty, which keyboardAndNames treats as a failure.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(QApplication::focusWidget());
    while (face) {
        // A widget that holds the focus itself may return its own interface as its focus child.
        // Stopping on that case keeps the loop from running for ever; otherwise it goes down one
        // level at a time to the innermost focused item.
        QAccessibleInterface* inner = face->focusChild();
        if (!inner || inner == face)
            break;
        face = inner;
    }
    return face ? face->text(QAccessible::Name) : QString();
}

QJsonObject requestBody(const RecordedRequest& request)
{
    return request.json().toObject();
}

// Returns a copy of the first entry with this title. When there is none, the result is a
// default-constructed entry and no failure is raised here, so the caller's own checks have to
// notice it.
ZelmorMenuEntry entryTitled(const ZelmorSplitButton* button, const QString& title)
{
    for (const ZelmorMenuEntry& entry : button->menu())
        if (entry.title == title)
            return entry;
    return {};
}

// Builds an equal value on each call. The area finds its editor by what the worktree holds, not by
// the object's address, so separate calls lead to the same editor; erasingTheSessionWritesRecovery
// checks this.
Worktree worktreeW1()
{
    Worktree worktree;
    worktree.id = QStringLiteral("w1");
    worktree.repoId = QStringLiteral("r1");
    worktree.baseBranch = QStringLiteral("main");
    worktree.branch = QStringLiteral("feature");
    return worktree;
}

// Bundles the fake server, the ports and the area under test. Members are destroyed in reverse
// order, so the area and the ports it owns go before pr, whose API client and defaults they use.
// Keep area declared last.
struct ViewWorld {
    PrWorld pr;
    // A view of the object that area owns after the constructor; valid only as long as area is.
    FakePrPorts* ports = nullptr;
    std::unique_ptr<PullRequestEditorArea> area;

    ViewWorld()
    {
        // The raw pointer has to be taken before the move, because made is null afterwards.
        auto made = std::make_unique<FakePrPorts>(pr.api, &pr.defaults);
        ports = made.get();
        area = std::make_unique<PullRequestEditorArea>(std::move(made));
    }
    void select()
    {
        // The selection is set before the signal goes out, since listeners ask the ports for the
        // selected worktree while handling it.
        ports->selected = worktreeW1();
        Q_EMIT area->contextChanged();
    }
};

// An open pull request with something for each section of the panel: one local change, two commits
// to catch up, three checks in different states, an approval, an open comment and a deployment.
// Tests change single fields of it to reach other states, and many of them compare row titles made
// from these exact values, such as "PR #7 open".
PrWorkspace richWorkspace()
{
    PrWorkspace workspace = prWorkspace();
    workspace.draft = prDraft(2, QStringLiteral("Improve Git workflow"),
        QStringLiteral("## Summary\n\n- Simplify Git actions\n- Show checks beside the conversation"));
    // An empty change is enough, because the row shows only the count: "1 uncommitted change".
    workspace.git->changes.append(FileChange {});
    workspace.git->baseBehind = 2;
    workspace.github = openPullRequest();
    // Copies the draft's title and body into the published pull request, so the two do not differ
    // and the draft has no text waiting to be published.
    workspace.github->status.title = workspace.draft->title;
    workspace.github->status.body = workspace.draft->body;
    PrCheck passed;
    passed.id = QStringLiteral("c1");
    passed.name = QStringLiteral("build (linux)");
    passed.status = QStringLiteral("completed");
    passed.conclusion = QStringLiteral("success");
    passed.headSha = QStringLiteral("h1");
    passed.url = QStringLiteral("https://ci.example.com/1");
    // Copying the passed check keeps the head commit and URL the same, so the three checks differ
    // only in the fields set here. A check in progress has no conclusion yet, so the copied
    // "success" must be cleared.
    PrCheck running = passed;
    running.id = QStringLiteral("c2");
    running.name = QStringLiteral("integration tests");
    running.status = QStringLiteral("in_progress");
    running.conclusion.reset();
    PrCheck failed = passed;
    failed.id = QStringLiteral("c3");
    failed.name = QStringLiteral("lint");
    failed.conclusion = QStringLiteral("failure");
    // The failed check is optional. With it in place, splitButtonShowsChecksOnly still expects
    // "Checks running" and not a failure as the button's title.
    failed.required = false;
    workspace.github->checks = { passed, running, failed };
    workspace.github->reviewDecision = QStringLiteral("APPROVED");
    PrReviewThread thread;
    thread.id = QStringLiteral("t1");
    thread.path = QStringLiteral("src/git/Actions.cpp");
    // Path, line and author are joined into the row title "src/git/Actions.cpp:88 · mira", and the
    // body below is what the Fix action quotes.
    thread.line = 88;
    thread.author = QStringLiteral("mira");
    thread.body = QStringLiteral("Could this retry reuse the same operation id?");
    workspace.github->threads = { thread };
    workspace.github->deployments
        = { PrDeployment { "preview", "success", QStringLiteral("https://preview.example.com") } };
    return workspace;
}

} // namespace

// Qt Test runs each private slot as a test. A slot with a matching _data slot runs once for each
// row, and QFETCH reads the row's columns by name, so the names in both must agree. The QTRY
// macros keep the event loop turning until the condition holds or time runs out.
class PrViewsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The panel is made before anything is selected, so it has no pane and shows only a hint.
    // Selecting the worktree creates the pane within the signal, which is why it is checked
    // without waiting, while the rows have to wait for the served workspace.
    void panelFollowsSelection()
    {
        ViewWorld world;
        world.pr.serveWorkspace(richWorkspace());
        PrWorkspacePanel panel(world.area.get());
        QVERIFY(!panel.pane());
        auto* hint = panel.findChild<ZelmorText*>();
        QCOMPARE(hint->text(), QStringLiteral("Select a workspace to see its checks."));
        panel.show();
        world.select();
        QVERIFY(panel.pane());
        QTRY_VERIFY(panel.pane()->visibleRowTitles().contains(QStringLiteral("PR #7 open")));
        const QStringList titles = panel.pane()->visibleRowTitles();
        // These titles all come from richWorkspace(). The list is read as UTF-8 because of the
        // middle dot in the comment row, and each expected title doubles as the failure message.
        for (const char* expected : { "Git status", "1 uncommitted change", "2 commits behind main", "Checks",
                 "build (linux)", "integration tests", "Approved", "src/git/Actions.cpp:88 \u00B7 mira", "Deployments",
                 "preview: success" })
            QVERIFY2(titles.contains(QString::fromUtf8(expected)), expected);
        // Uncommitted work must be committed first: no merge row.
        QVERIFY(!titles.contains(QStringLiteral("Ready to merge")));
    }

    // Follows an edit from a key press in the field, through the editor's draft, to a save on the
    // server. The draft and the saving status change during the key event itself; only the request
    // is waited for.
    void typingEditsTheDraft()
    {
        ViewWorld world;
        world.pr.serveWorkspace(richWorkspace());
        world.pr.serveSaves(3);
        world.select();
        PrWorkspacePanel panel(world.area.get());
        panel.show();
        PrWorkspaceView* pane = panel.pane();
        QTRY_COMPARE(pane->titleField()->text(), QStringLiteral("Improve Git workflow"));
        pane->titleField()->setFocus();
        // Puts the caret after the last character without selecting, so the typed "!" is appended
        // and replaces nothing.
        pane->titleField()->end(false);
        QTest::keyClicks(pane->titleField(), QStringLiteral("!"));
        PrEditor& editor = world.area->pullRequestEditor(worktreeW1());
        QCOMPARE(editor.state().draft.title, QStringLiteral("Improve Git workflow!"));
        QCOMPARE(editor.state().saveStatus, prSaveStatus::saving);
        QTRY_COMPARE(world.pr.saves().size(), 1);

        // Bold with nothing selected, at the end of the description.
        QTextCursor cursor = pane->descriptionField()->textCursor();
        cursor.movePosition(QTextCursor::End);
        pane->descriptionField()->setTextCursor(cursor);
        // The command kind is passed as an int; kind 0 is the one that inserts the two pairs of
        // asterisks checked below.
        pane->applyMarkdown(int(0));
        QVERIFY(editor.state().draft.body.endsWith(QStringLiteral("****")));
        // The caret belongs between the two pairs, ready for typing. A body of n characters grows
        // to n + 4, and the caret stands at n + 2, which is the new size less 2.
        QCOMPARE(pane->descriptionField()->textCursor().position(), pane->descriptionField()->toPlainText().size() - 2);
    }

    void aDraftConflictOffersBothVersions_data()
    {
        QTest::addColumn<bool>("useOther");
        QTest::newRow("keep this device's text") << false;
        QTest::newRow("use the other version") << true;
    }

    // Sets up an unsaved local title against a newer draft on the server, then settles it each
    // way. Taking the other version replaces the local draft and sends nothing; saving keeps the
    // local text and sends it on top of the other revision.
    void aDraftConflictOffersBothVersions()
    {
        QFETCH(bool, useOther);
        ViewWorld world;
        PrWorkspace workspace = prWorkspace();
        workspace.draft = prDraft(2, QStringLiteral("Before"));
        world.pr.serveWorkspace(workspace);
        world.pr.serveSaves(10);
        world.select();
        PrWorkspacePanel panel(world.area.get());
        panel.resize(460, 900);
        panel.show();
        PrWorkspaceView* pane = panel.pane();
        PrEditor& editor = world.area->pullRequestEditor(worktreeW1());
        QTRY_COMPARE(pane->titleField()->text(), QStringLiteral("Before"));
        // Typed here while another device saved revision 9.
        editor.setTitle(QStringLiteral("Mine"));
        // The first workspace held revision 2. Serving revision 9 with another title makes the
        // next refresh find a draft that this editor has not seen while it still holds an unsaved
        // edit.
        workspace.draft = prDraft(9, QStringLiteral("Theirs"));
        world.pr.serveWorkspace(workspace);
        // The next line reads the state without waiting, so the refresh has to be finished by
        // then. The editor does not overwrite "Mine"; it sets the other draft aside in
        // remoteDraft, and that is what brings up the button.
        settle(editor.refresh(false));
        QVERIFY(editor.state().remoteDraft);
        QTRY_VERIFY(pane->useOtherVersionButton()->isVisible());
        QVERIFY(pane->saveButton()->isVisible());
        QCOMPARE(pane->useOtherVersionButton()->accessibleName(), QStringLiteral("Use other version"));

        QTest::mouseClick(useOther ? pane->useOtherVersionButton() : pane->saveButton(), Qt::LeftButton);
        if (useOther) {
            QCOMPARE(editor.state().draft, *workspace.draft);
            QVERIFY(!editor.state().dirty);
            QTRY_COMPARE(pane->titleField()->text(), QStringLiteral("Theirs"));
        } else {
            QTRY_COMPARE(world.pr.saves().size(), 1);
            const QJsonObject body = requestBody(world.pr.saves().first());
            // The save names revision 9, the one just seen, and not revision 2 on which the edit
            // was begun. That way the server can accept the local text as a knowing replacement of
            // "Theirs".
            QCOMPARE(body.value("expectedRevision").toInteger(), 9);
            QCOMPARE(body.value("title").toString(), QStringLiteral("Mine"));
        }
        QVERIFY(!editor.state().remoteDraft);
        QTRY_VERIFY(!pane->useOtherVersionButton()->isVisible());
        // Checked after the waits above, so a save started by taking the other version would have
        // had time to show up.
        if (useOther)
            QCOMPARE(world.pr.saves().size(), 0);
    }

    void formattingActsAtTheSelectionMade_data()
    {
        QTest::addColumn<bool>("caretPlacedAtStart");
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("caret");
        // Both rows start from "abc". At the end, the asterisks give "abc****" with the caret at 3
        // + 2 = 5; at the start they give "****abc" with the caret at 0 + 2 = 2.
        QTest::newRow("no selection made acts at the end") << false << "abc****" << 5;
        QTest::newRow("a caret placed at the start acts there") << true << "****abc" << 2;
    }

    void formattingActsAtTheSelectionMade()
    {
        QFETCH(bool, caretPlacedAtStart);
        QFETCH(QString, body);
        QFETCH(int, caret);
        ViewWorld world;
        PrWorkspace workspace = prWorkspace();
        workspace.draft = prDraft(2, QStringLiteral("Title"), QStringLiteral("abc"));
        world.pr.serveWorkspace(workspace);
        world.select();
        PrWorkspacePanel panel(world.area.get());
        panel.show();
        PrWorkspaceView* pane = panel.pane();
        QTRY_COMPARE(pane->descriptionField()->toPlainText(), QStringLiteral("abc"));
        // A fresh text field already has its caret at position 0, so moving it to the start would
        // change nothing. Going to the end first makes the return to the start a real caret
        // movement that the pane can notice. In the other row the caret is left alone, and the
        // command must act at the end.
        if (caretPlacedAtStart) {
            QTextCursor cursor = pane->descriptionField()->textCursor();
            cursor.movePosition(QTextCursor::End);
            pane->descriptionField()->setTextCursor(cursor);
            cursor.movePosition(QTextCursor::Start);
            pane->descriptionField()->setTextCursor(cursor);
        }
        pane->applyMarkdown(int(MarkdownCommand::Kind::bold));
        QCOMPARE(world.area->pullRequestEditor(worktreeW1()).state().draft.body, body);
        QCOMPARE(pane->descriptionField()->textCursor().position(), caret);
        QVERIFY(!pane->descriptionField()->textCursor().hasSelection());
    }

    // Walks the panel with Tab and then reads its accessibility tree, checking that each stop has
    // a name and that the rows appear as a well-formed list. It depends on the list's children,
    // visibleRowTitles() and rowAt() sharing one index, in which section headings count as well.
    void keyboardAndNames()
    {
        ViewWorld world;
        world.pr.serveWorkspace(richWorkspace());
        world.select();
        PrWorkspacePanel panel(world.area.get());
        panel.resize(460, 900);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        PrWorkspaceView* pane = panel.pane();
        QTRY_VERIFY(pane->visibleRowTitles().contains(QStringLiteral("PR #7 open")));
        QCOMPARE(pane->titleField()->accessibleName(), QStringLiteral("PR title"));
        QCOMPARE(pane->descriptionField()->accessibleName(), QStringLiteral("PR description"));
        // The rows' actions arrive with the status, after the first rows.
        PrStatusSections* sections = pane->sectionsWidget();
        QTRY_VERIFY(!sections->actionRect(QStringLiteral("Commit and push")).isEmpty()
            && !sections->actionRect(QStringLiteral("Fix")).isEmpty());
        pane->titleField()->setFocus();
        QSet<QString> reached;
        // Forty steps are a bound on the walk, not a count of stops; names met again on a second
        // round leave the set unchanged.
        for (int i = 0; i < 40; ++i) {
            // Asked anew on each turn because Tab may have moved the focus to another widget. The
            // name is taken from focusedName(), since the row actions are items inside one widget
            // and share its focus.
            QWidget* focused = QApplication::focusWidget();
            QVERIFY(focused);
            const QString name = focusedName();
            QVERIFY2(!name.isEmpty(), focused->metaObject()->className());
            reached.insert(name);
            QTest::keyClick(focused, Qt::Key_Tab);
        }
        for (const char* name : { "PR title", "PR description", "Resize description", "Commit and push", "Fix" })
            QVERIFY2(reached.contains(QString::fromLatin1(name)), qPrintable(QStringList(reached.values()).join('|')));
        // The rows are a list for a screen reader: each item names its state
        // and title, and a row's actions are its buttons.
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(sections);
        QCOMPARE(list->role(), QAccessible::List);
        const QStringList titles = pane->visibleRowTitles();
        QCOMPARE(list->childCount(), titles.size());
        bool sawFix = false;
        for (int i = 0; i < list->childCount(); ++i) {
            QAccessibleInterface* item = list->child(i);
            QVERIFY(item && item->isValid());
            // Parent, child and index must agree in both directions; a screen reader moves through
            // the list by these links and would lose its place if they differed.
            QCOMPARE(item->parent(), list);
            QCOMPARE(list->indexOfChild(item), i);
            QVERIFY2(item->text(QAccessible::Name).contains(titles.at(i)), qPrintable(titles.at(i)));
            // The headings named here must have the heading role, and any index with a row behind
            // it must be a list item. An index where rowAt() gives nothing and whose title is not
            // named here is left without a role check.
            if (titles.at(i) == QLatin1String("Git status") || titles.at(i) == QLatin1String("Checks"))
                QCOMPARE(item->role(), QAccessible::Heading);
            else if (sections->rowAt(i))
                QCOMPARE(item->role(), QAccessible::ListItem);
            // What a row's link does is read out as the item's description, so it must be the same
            // text as the link's help.
            if (const PrStatusRow* row = sections->rowAt(i); row && row->link)
                QCOMPARE(item->text(QAccessible::Description), row->link->help);
            for (int a = 0; a < item->childCount(); ++a) {
                QAccessibleInterface* action = item->child(a);
                QCOMPARE(action->role(), QAccessible::Button);
                QCOMPARE(action->parent(), item);
                sawFix = sawFix || action->text(QAccessible::Name) == QLatin1String("Fix");
            }
        }
        // Without this check the inner loop would also pass if no row had an action at all.
        QVERIFY(sawFix);
    }

    void fixSendsTheQuotedComment_data()
    {
        QTest::addColumn<QString>("way");
        for (const char* way : { "click", "keyboard", "screen reader" })
            QTest::newRow(way) << QString::fromLatin1(way);
    }
    // Sets off the same action by mouse, keyboard and accessibility interface, and expects the
    // same single message to the chat from each.
    void fixSendsTheQuotedComment()
    {
        QFETCH(QString, way);
        ViewWorld world;
        world.pr.serveWorkspace(richWorkspace());
        world.select();
        PrWorkspacePanel panel(world.area.get());
        panel.resize(460, 900);
        panel.show();
        QApplication::setActiveWindow(&panel);
        // The keyboard row needs the panel to be the active window, because a widget in an
        // inactive window does not get the keyboard focus.
        QVERIFY(QTest::qWaitForWindowActive(&panel));
        QTRY_VERIFY(panel.pane()->visibleRowTitles().contains(QStringLiteral("PR #7 open")));
        PrStatusSections* sections = panel.pane()->sectionsWidget();
        QTRY_VERIFY(!sections->actionRect(QStringLiteral("Fix")).isEmpty());
        if (way == QLatin1String("click")) {
            // The action is drawn inside the sections widget and is no child widget, so the click
            // is sent to the sections at the middle of the action's rectangle. That is also why
            // the test first waits for the rectangle to be non-empty.
            QTest::mouseClick(sections, Qt::LeftButton, {}, sections->actionRect(QStringLiteral("Fix")).center());
        } else if (way == QLatin1String("keyboard")) {
            sections->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(sections->hasFocus());
            // Down moves through rows and actions until "Fix" is the focused item. The limit of 20
            // ends the loop if it is never reached, and the comparison after it then reports where
            // the focus stopped.
            for (int i = 0; i < 20 && focusedName() != QLatin1String("Fix"); ++i)
                QTest::keyClick(sections, Qt::Key_Down);
            QCOMPARE(focusedName(), QStringLiteral("Fix"));
            QTest::keyClick(sections, Qt::Key_Return);
        } else {
            QAccessibleInterface* list = QAccessible::queryAccessibleInterface(sections);
            QAccessibleInterface* fix = nullptr;
            // Actions hang one level below the rows, so both levels are searched; the outer loop
            // ends with the first row that has a "Fix" action.
            for (int i = 0; i < list->childCount() && !fix; ++i) {
                for (int a = 0; a < list->child(i)->childCount(); ++a) {
                    if (list->child(i)->child(a)->text(QAccessible::Name) == QLatin1String("Fix"))
                        fix = list->child(i)->child(a);
                }
            }
            QVERIFY(fix && fix->actionInterface());
            QVERIFY(fix->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
            fix->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        }
        // The message must carry the reviewer's words inside a fenced block, with the fences on
        // lines of their own, so the quoted text stays apart from the instructions around it.
        QTRY_COMPARE(world.ports->sent.size(), 1);
        QVERIFY(
            world.ports->sent[0].contains(QStringLiteral("```\nCould this retry reuse the same operation id?\n```")));
    }

    void descriptionHeightIsClampedAndKept()
    {
        ViewWorld world;
        world.select();
        {
            // The pane lives only in this inner block. The second one, made after it is destroyed,
            // must still report 800, so the height has to be kept somewhere outside the pane.
            PrWorkspaceView pane(world.area.get(), &world.area->pullRequestEditor(worktreeW1()));
            QCOMPARE(pane.descriptionHeight(), 200);
            // Stands for a drag of 500 upwards from the default: 200 - 500 = -300, which is raised
            // to the minimum of 80. Likewise 2000 is cut to the maximum of 800.
            pane.setDescriptionHeight(200 - 500);
            QCOMPARE(pane.descriptionHeight(), 80);
            pane.setDescriptionHeight(2000);
            QCOMPARE(pane.descriptionHeight(), 800);
        }
        PrWorkspaceView again(world.area.get(), &world.area->pullRequestEditor(worktreeW1()));
        QCOMPARE(again.descriptionHeight(), 800);
    }

    // The handle is offered as a separator with a numeric value, so assistive tools can set the
    // height without dragging. The range matches the limits that setDescriptionHeight() applies.
    void theResizeHandleIsAdjustableByAScreenReader()
    {
        ViewWorld world;
        world.select();
        PrWorkspaceView pane(world.area.get(), &world.area->pullRequestEditor(worktreeW1()));
        QWidget* handle = nullptr;
        for (QWidget* widget : pane.findChildren<QWidget*>()) {
            if (widget->accessibleName() == QLatin1String("Resize description"))
                handle = widget;
        }
        QVERIFY(handle);
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(handle);
        QCOMPARE(face->role(), QAccessible::Separator);
        QAccessibleValueInterface* value = face->valueInterface();
        QVERIFY(value);
        QCOMPARE(value->currentValue().toInt(), 200);
        QCOMPARE(value->minimumValue().toInt(), 80);
        QCOMPARE(value->maximumValue().toInt(), 800);
        value->setCurrentValue(300);
        QCOMPARE(pane.descriptionHeight(), 300);
        // The value interface must go through the same limits as the pane: 5000 becomes 800, and
        // reading the value back gives the height in use and not the number asked for.
        value->setCurrentValue(5000);
        QCOMPARE(pane.descriptionHeight(), 800);
        QCOMPARE(value->currentValue().toInt(), 800);
    }

    void theTextFieldsFollowTheAppearance()
    {
        ZelmorAppearance::shared().setAppearanceSetting(Appearance::light);
        ViewWorld world;
        world.pr.serveWorkspace(richWorkspace());
        world.select();
        PrWorkspaceView pane(world.area.get(), &world.area->pullRequestEditor(worktreeW1()));
        const QColor light = ZelmorPalette::textPrimary().color();
        QCOMPARE(pane.titleField()->palette().color(QPalette::Text), light);
        // The appearance changes while the pane exists, so the field colours have to be updated in
        // place; a pane that read the palette only when built would keep the light colour.
        ZelmorAppearance::shared().setAppearanceSetting(Appearance::dark);
        const QColor dark = ZelmorPalette::textPrimary().color();
        // If both appearances had the same text colour, the next comparison would pass without any
        // update taking place.
        QVERIFY(dark != light);
        QCOMPARE(pane.titleField()->palette().color(QPalette::Text), dark);
        QCOMPARE(
            pane.descriptionField()->palette().color(QPalette::Text), ZelmorPalette::foregroundSecondary().color());
        // Puts the shared setting back to light, because later slots run in the same process.
        ZelmorAppearance::shared().setAppearanceSetting(Appearance::light);
    }

    void panePauses()
    {
        int errors = 0;
        QList<qint64> pauses;
        // The error count is kept by the caller and updated by prPanePause(), so the order of the
        // calls matters. Each error in a row doubles the pause from a base of 10 up to 80: 20, 40,
        // 80, 80. The success gives 10 and clears the count, so the next error starts at 20 again.
        for (bool error : { true, true, true, true, false, true })
            pauses << prPanePause(errors, error).count();
        QCOMPARE(pauses, QList<qint64>({ 20, 40, 80, 80, 10, 20 }));
    }

    void erasingTheSessionWritesRecovery()
    {
        ViewWorld world;
        world.select();
        PrEditor& editor = world.area->pullRequestEditor(worktreeW1());
        // Asking twice for the same worktree must give the same editor, or edits made through one
        // reference would not be seen by the views using the other.
        QCOMPARE(&world.area->pullRequestEditor(worktreeW1()), &editor);
        editor.setTitle(QStringLiteral("kept"));
        const QString key = editor.recoveryKey();
        QCOMPARE(key, QStringLiteral("ZelmorPrDraft|https://zelmor.test|u1|o1|r1|w1"));
        // Any copy written while typing is removed first, so finding the key afterwards proves
        // that ending the session wrote it.
        world.pr.defaults.remove(key);
        world.area->eraseLocalSession();
        QVERIFY(world.pr.defaults.contains(key));
        // The area no longer lists an editor for the worktree after the erase, so the editor
        // reference from above is not used past this point.
        QVERIFY(world.area->editorsOfWorktree(QStringLiteral("w1")).isEmpty());
        QTest::qWait(150); // no autosave follows the erase
        QVERIFY(world.pr.saves().isEmpty());
    }

    // A request out when the session ends runs to its answer: a success uses
    // up its record in the recovery copy, so no later session sends it again,
    // and a copy the sign-out erased meanwhile is not written back.
    void successAfterTheSessionEndedRemovesItsRecord_data()
    {
        QTest::addColumn<bool>("metadata");
        QTest::addColumn<bool>("copyErased");
        QTest::newRow("action") << false << false;
        QTest::newRow("metadata update") << true << false;
        QTest::newRow("action, copy erased by the sign-out") << false << true;
        QTest::newRow("metadata update, copy erased by the sign-out") << true << true;
    }

    void successAfterTheSessionEndedRemovesItsRecord()
    {
        QFETCH(bool, metadata);
        QFETCH(bool, copyErased);
        ViewWorld world;
        world.select();
        const QString key = QStringLiteral("ZelmorPrDraft|https://zelmor.test|u1|o1|r1|w1");
        // A recovery copy as an earlier session would leave it: a draft at revision 3 and one
        // request that was sent but never seen to succeed, either an action or a metadata update.
        PrEditor::Recovery recovery;
        recovery.draft = prDraft(3);
        recovery.metadataRevision = QStringLiteral("m1");
        if (metadata)
            recovery.metadata = UpdatePrMetadataRequest { QStringLiteral("OP-META"), 3, QStringLiteral("m1") };
        else
            recovery.action = RunPrActionRequest { QStringLiteral("OP-PUSH"), QStringLiteral("push"), std::nullopt, 3 };
        // Stored before the editor is asked for below, so the editor can find the pending request
        // and its operation id in the copy.
        world.pr.defaults.setValue(key, recovery.toJsonText());
        PrEditor& editor = world.area->pullRequestEditor(worktreeW1());
        QCOMPARE(editor.recoveryKey(), key);

        // The reply is held until the session has ended (and, in some rows,
        // the sign-out has erased the copy).
        const auto signOutThenAnswer = [&world, &key, copyErased](const FakeReply& reply) {
            return [&world, &key, copyErased, reply](const RecordedRequest&) {
                world.area->eraseLocalSession();
                if (copyErased)
                    world.pr.defaults.remove(key);
                // The captured reply is const, so a copy is made to carry the delay. The delay
                // keeps the request out for a moment after the session has ended, which is the
                // state under test.
                return FakeReply(reply).withDelay(20);
            };
        };
        if (metadata) {
            PrGitHub answer = openPullRequest();
            // A revision other than the stored "m1", so the last comparison can tell that the
            // answer was written to the copy.
            answer.metadataRevision = QStringLiteral("m2");
            world.pr.service.route("PATCH", world.pr.path("/pr"), signOutThenAnswer(FakeReply::json(answer.toJson())));
        } else {
            world.pr.service.route("POST", world.pr.path("/pr/action"),
                signOutThenAnswer(FakeReply::json(
                    prOperation(QStringLiteral("OP-PUSH"), QStringLiteral("push"), QStringLiteral("completed"))
                        .toJson())));
        }
        // Turns null by itself when the editor is deleted, so the test can wait for that without
        // touching a dead object.
        QPointer<PrEditor> watched(&editor);
        // The editor and the flag are passed as parameters and not captured. Parameters are kept
        // in the coroutine's own frame, while captures live in the lambda object, which need not
        // last as long as a suspended coroutine.
        const auto send = [](PrEditor* sending, bool update) -> QCoro::Task<> {
            if (update)
                co_await sending->publishMetadata();
            else
                co_await sending->runAction(QStringLiteral("push"), true);
        };
        runDetached(send(&editor, metadata), "held request");
        // By the time the request has been received, its handler has run and the session is over.
        // The area has therefore let go of the editor, although the coroutine is still waiting for
        // the answer.
        QVERIFY(world.pr.service.waitForRequests(1));
        QVERIFY(world.area->editorsOfWorktree(QStringLiteral("w1")).isEmpty());
        // The ended editor stays until its answer is in, then goes.
        QTRY_VERIFY(!watched);
        // Reached only once the editor is gone, so it can no longer write: a key that is still
        // absent here means the erased copy was not brought back.
        if (copyErased) {
            QVERIFY(!world.pr.defaults.contains(key));
            return;
        }
        const std::optional<QByteArray> stored = world.pr.defaults.dataValue(key);
        QVERIFY(stored);
        // The finished request must be gone from the copy, but the unsaved draft has to stay,
        // still at revision 3. For a metadata update the copy also takes over the revision from
        // the answer, "m2" in place of "m1".
        const PrEditor::Recovery after = PrEditor::Recovery::fromJson(QJsonDocument::fromJson(*stored).object());
        QVERIFY(!after.action);
        QVERIFY(!after.metadata);
        QCOMPARE(after.draft.revision, 3);
        if (metadata)
            QCOMPARE(after.metadataRevision, std::optional<QString>(QStringLiteral("m2")));
    }

    // Moves the description back and forth between its rendered preview and its Markdown editor.
    // Editing starts by screen reader press, click or Return, and ends when the focus moves to the
    // title field.
    void descriptionPreviewAndEditing()
    {
        ViewWorld world;
        world.pr.serveWorkspace(richWorkspace());
        world.select();
        QWidget window;
        window.resize(460, 900);
        auto* panel = new PrWorkspacePanel(world.area.get(), &window);
        panel->resize(window.size());
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        PrWorkspaceView* pane = panel->pane();
        // The preview shows its placeholder until the workspace arrives, so reading the rendered
        // text earlier would give the wrong text.
        QTRY_VERIFY(!pane->descriptionPreview()->showsPlaceholder());
        // Rendered, not the Markdown source.
        const QString rendered = pane->descriptionPreview()->renderedText();
        QVERIFY2(
            rendered.contains(QStringLiteral("Summary")) && rendered.contains(QStringLiteral("Simplify Git actions")),
            qPrintable(rendered));
        QVERIFY(!rendered.contains(QStringLiteral("## ")));
        QVERIFY(!pane->isEditingDescription());
        QCOMPARE(pane->descriptionPreview()->accessibleName(), QStringLiteral("PR description"));
        QCOMPARE(
            pane->descriptionPreview()->accessibleDescription(), QStringLiteral("Edits the description as Markdown"));
        QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(pane->descriptionPreview());
        QVERIFY(spoken);
        QCOMPARE(spoken->text(QAccessible::Value), rendered);
        // Pressing it for the screen reader edits, as a click does.
        spoken->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QVERIFY(pane->isEditingDescription());
        pane->titleField()->setFocus();
        QVERIFY(!pane->isEditingDescription());

        // A click edits, with the cursor at the end and the toolbar shown.
        QTest::mouseClick(pane->descriptionPreview()->findChild<QScrollArea*>()->viewport(), Qt::LeftButton);
        QVERIFY(pane->isEditingDescription());
        QTRY_VERIFY(pane->descriptionField()->hasFocus());
        QCOMPARE(pane->descriptionField()->textCursor().position(), pane->descriptionField()->toPlainText().size());
        PrLinkButton* bold = nullptr;
        // The button is looked up by accessible name or tooltip, whichever carries the word. The
        // lookup comes after editing has begun, as the button must then be visible.
        for (PrLinkButton* button : pane->findChildren<PrLinkButton*>())
            if (button->accessibleName() == QLatin1String("Bold") || button->toolTip() == QLatin1String("Bold"))
                bold = button;
        QVERIFY(bold && bold->isVisible());
        // The toolbar keeps the editor; leaving for the title shows the preview again.
        bold->setFocus();
        QVERIFY(pane->isEditingDescription());
        pane->titleField()->setFocus();
        QVERIFY(!pane->isEditingDescription());
        QVERIFY(!bold->isVisible());
        // The keyboard reaches the editor from the preview too.
        pane->descriptionPreview()->setFocus();
        QTest::keyClick(pane->descriptionPreview(), Qt::Key_Return);
        QVERIFY(pane->isEditingDescription());
    }

    void descriptionPreviewStates_data()
    {
        QTest::addColumn<bool>("canWrite");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("placeholder");
        // The body holds only spaces and a line break. It is not an empty string, yet it would
        // render as nothing visible, so it has to count as blank.
        QTest::newRow("blank body shows the placeholder") << true << QStringLiteral(" \n ") << true;
        QTest::newRow("read only stays a preview") << false << QStringLiteral("**Bold** text") << false;
    }
    // Checks that the preview looks and sounds right both when it can be edited and when it
    // cannot. Each expected value comes from the row's canWrite or placeholder flag.
    void descriptionPreviewStates()
    {
        QFETCH(bool, canWrite);
        QFETCH(QString, body);
        QFETCH(bool, placeholder);
        ViewWorld world;
        PrWorkspace workspace = richWorkspace();
        workspace.canWrite = canWrite;
        workspace.draft->body = body;
        world.pr.serveWorkspace(workspace);
        world.select();
        PrWorkspacePanel panel(world.area.get());
        panel.resize(460, 900);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        PrWorkspaceView* pane = panel.pane();
        QTRY_VERIFY(world.area->pullRequestEditor(worktreeW1()).state().workspace.has_value());
        // The pane shows a new state on the next turn of the event loop, and
        // the preview shows its placeholder from the start: wait for what the
        // pane shows, not for the editor's state alone.
        QTRY_COMPARE(pane->descriptionPreview()->isEditable(), canWrite);
        QTRY_COMPARE(pane->descriptionPreview()->showsPlaceholder(), placeholder);
        if (placeholder)
            QCOMPARE(pane->descriptionPreview()->renderedText(), QStringLiteral("PR description"));
        else
            QCOMPARE(pane->descriptionPreview()->renderedText().trimmed(), QStringLiteral("Bold text"));
        // A screen reader hears the rendered text as the value, never the placeholder or the Markdown.
        QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(pane->descriptionPreview());
        QVERIFY(spoken);
        QCOMPARE(spoken->text(QAccessible::Name), QStringLiteral("PR description"));
        QCOMPARE(spoken->text(QAccessible::Value).trimmed(), placeholder ? QString() : QStringLiteral("Bold text"));
        QCOMPARE(spoken->role(), canWrite ? QAccessible::Button : QAccessible::StaticText);
        // A read-only preview may have no action interface or one without actions; both count as
        // not pressable.
        QCOMPARE(spoken->actionInterface() && !spoken->actionInterface()->actionNames().isEmpty(), canWrite);
        pane->beginEditingDescription();
        // beginEditingDescription() has to respect canWrite itself, since it can be called without
        // going through the preview.
        QCOMPARE(pane->isEditingDescription(), canWrite);
        QCOMPARE(pane->descriptionPreview()->focusPolicy() != Qt::NoFocus, canWrite);
    }

    // The moment the editor holds a writable workspace with a blank body, the
    // pane has not shown it yet: the preview already shows its placeholder and
    // still reads as text. A test that waited for the editor's state and the
    // placeholder read the role from that moment under load; the pane itself
    // reads as a button once it shows the workspace.
    void thePreviewReadsAsTextUntilThePaneShowsTheWorkspace()
    {
        ViewWorld world;
        PrWorkspace workspace = richWorkspace();
        workspace.canWrite = true;
        workspace.draft->body = QStringLiteral(" \n ");
        world.pr.serveWorkspace(workspace);
        world.select();
        PrWorkspacePanel panel(world.area.get());
        panel.resize(460, 900);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        PrDescriptionPreview* preview = panel.pane()->descriptionPreview();
        PrEditor& editor = world.area->pullRequestEditor(worktreeW1());
        std::optional<QAccessible::Role> roleOnArrival;
        bool placeholderOnArrival = false;
        // The connection runs the lambda inside the editor's signal, before the event loop turns
        // again, so it sees the pane in the short time when it has not caught up. The guard keeps
        // the first moment with a workspace and ignores later changes.
        const QMetaObject::Connection watch = connect(&editor, &PrEditor::changed, this, [&] {
            if (roleOnArrival || !editor.state().workspace)
                return;
            roleOnArrival = QAccessible::queryAccessibleInterface(preview)->role();
            placeholderOnArrival = preview->showsPlaceholder();
        });
        QTRY_VERIFY(roleOnArrival.has_value());
        // The lambda refers to locals of this slot, while the editor belongs to world, which is
        // destroyed after them. Disconnecting here keeps a late signal from reaching locals that
        // are gone.
        disconnect(watch);
        QCOMPARE(*roleOnArrival, QAccessible::StaticText);
        QVERIFY(placeholderOnArrival);
        QTRY_COMPARE(QAccessible::queryAccessibleInterface(preview)->role(), QAccessible::Button);
        QVERIFY(preview->showsPlaceholder());
    }

    // An action that is off is drawn fainter than one that is on, and its
    // tooltip and screen-reader description say why after its own help.
    void anActionThatIsOffLooksOffAndSaysWhy_data()
    {
        QTest::addColumn<QString>("help");
        QTest::addColumn<QString>("said");
        QTest::newRow("without help") << QString() << QStringLiteral("Unavailable with demo data.");
        QTest::newRow("with help") << QStringLiteral("Rename the variable")
                                   << QStringLiteral("Rename the variable\nUnavailable with demo data.");
    }
    void anActionThatIsOffLooksOffAndSaysWhy()
    {
        QFETCH(QString, help);
        QFETCH(QString, said);
        ZelmorAppearance::shared().setAppearanceSetting(Appearance::light);
        // One row with the same action twice, off at index 0 and on at index 1. With equal titles,
        // any difference in the drawing comes from the state and not from the letters.
        PrStatusRow row;
        row.title = QStringLiteral("An agent is working");
        row.actions = { PrRowAction { QStringLiteral("Stop agent"), false,
                            help.isEmpty() ? std::nullopt : std::optional<QString>(help), {} },
            PrRowAction { QStringLiteral("Stop agent"), true, std::nullopt, {} } };
        prRows::Sections drawn;
        drawn.git = { row };
        PrStatusSections sections([](const PrRowCommand&) {});
        // The same reason applies to every action that is off. It is joined to the action's own
        // help with a line break, or stands alone when there is no help.
        sections.setUnavailableReason(QStringLiteral("Unavailable with demo data."));
        sections.resize(460, 200);
        QVERIFY(sections.display(drawn));
        const QColor ground = ZelmorPalette::windowBackground().color();
        QImage image(sections.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(ground);
        // Drawing only the children leaves out the window background, so the ground stays exactly
        // the colour filled in above and the measured distances are relative to it.
        sections.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        // How far the darkest ink of an action stands from the ground.
        const auto ink = [&](int action) {
            const QRect area = sections.placeRect({ 1, action }).intersected(image.rect());
            int strongest = 0;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    strongest = std::max(strongest, std::abs(qGray(image.pixel(x, y)) - qGray(ground.rgb())));
            return strongest;
        };
        QVERIFY(ink(1) > 0);
        // The off action is drawn in the tertiary ink itself, not faded further:
        // its fully inked pixels stand as far from the ground as that colour.
        const int tertiary = std::abs(qGray(ZelmorPalette::foregroundTertiary().color().rgb()) - qGray(ground.rgb()));
        // Allows 4 grey levels for rounding and text smoothing. If the tertiary colour is 90
        // levels from the ground, for instance, a strongest ink of 86 to 94 passes, while fading
        // it by half to about 45 would fail.
        QVERIFY2(
            std::abs(ink(0) - tertiary) <= 4, qPrintable(QStringLiteral("%1 against %2").arg(ink(0)).arg(tertiary)));
        QAccessibleInterface* off = sections.accessibleItem(1, 0);
        QVERIFY(off && off->state().disabled);
        QCOMPARE(off->text(QAccessible::Description), said);
        QCOMPARE(sections.actionHelp(1, 0), said);
        // An action that is on says nothing of it.
        QCOMPARE(sections.accessibleItem(1, 1)->text(QAccessible::Description), QString());
    }

    // A link button that is off reads in the tertiary ink, at full strength.
    void aLinkButtonThatIsOffIsDrawnInTertiaryInk_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    // Finds the strongest ink of a disabled button in both appearances. The absolute difference
    // from the ground works for dark text on light and for light text on dark.
    void aLinkButtonThatIsOffIsDrawnInTertiaryInk()
    {
        QFETCH(bool, dark);
        ZelmorAppearance::shared().setAppearanceSetting(dark ? Appearance::dark : Appearance::light);
        PrLinkButton button(QStringLiteral("Mark ready"));
        button.setEnabled(false);
        // The button is never shown or put in a layout, so it has to be given its natural size
        // before it can be drawn.
        button.resize(button.sizeHint());
        const QColor ground = ZelmorPalette::windowBackground().color();
        QImage image(button.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(ground);
        button.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        int strongest = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                strongest = std::max(strongest, std::abs(qGray(image.pixel(x, y)) - qGray(ground.rgb())));
        const int tertiary = std::abs(qGray(ZelmorPalette::foregroundTertiary().color().rgb()) - qGray(ground.rgb()));
        QVERIFY2(std::abs(strongest - tertiary) <= 4,
            qPrintable(QStringLiteral("%1 against %2").arg(strongest).arg(tertiary)));
        ZelmorAppearance::shared().setAppearanceSetting(Appearance::light);
    }

    // Follows the layout cache of the status rows through a change, an addition and a removal. The
    // places are 0 "Git status", 1 the change row, 2 "Checks", 3 "build" and 4 "lint"; headings
    // take a place but are not part of laidOutRowCount().
    void aChangedRowIsTheOnlyRowLaidOutAgain()
    {
        const auto row = [](const QString& title) {
            PrStatusRow made;
            made.title = title;
            made.link = PrRowLink { QUrl(QStringLiteral("https://ci.example.com/") + title), QStringLiteral("Open") };
            return made;
        };
        prRows::Sections before;
        before.git = { row(QStringLiteral("1 uncommitted change")) };
        before.showsChecks = true;
        before.checks = { row(QStringLiteral("build")), row(QStringLiteral("lint")) };
        PrStatusSections sections([](const PrRowCommand&) {});
        sections.resize(400, 300);
        // display() tells whether the content differs from what is shown: true the first time, and
        // false when the same sections are given again.
        QVERIFY(sections.display(before));
        QVERIFY(!sections.display(before));
        // Nothing is laid out before it is drawn.
        QCOMPARE(sections.laidOutRowCount(), 0);
        QImage image(sections.size(), QImage::Format_ARGB32_Premultiplied);
        sections.render(&image);
        QCOMPARE(sections.laidOutRowCount(), 3);
        // A place is a row index and an action index, where -1 means the row itself. Here that is
        // the "lint" row.
        sections.setCurrentPlace({ 4, -1 }, false);

        prRows::Sections after = before;
        // Only the icon of one row differs. Its layout is dropped, so the count goes from 3 to 2,
        // and the next drawing lays out that row alone to make it 3 again.
        after.checks[1].icon = PrRowIcon::failed;
        QVERIFY(sections.display(after));
        QCOMPARE(sections.laidOutRowCount(), 2);
        QVERIFY(sections.rowAt(4) && sections.rowAt(4)->icon == PrRowIcon::failed);
        sections.render(&image);
        QCOMPARE(sections.laidOutRowCount(), 3);
        QCOMPARE(sections.visibleRowTitles(),
            (QStringList { QStringLiteral("Git status"), QStringLiteral("1 uncommitted change"),
                QStringLiteral("Checks"), QStringLiteral("build"), QStringLiteral("lint") }));
        // The keyboard keeps its place on the changed row.
        QCOMPARE(sections.currentPlace(), std::optional(PrStatusSections::Place { 4, -1 }));

        // A row more: the rows in order, the ones before it kept.
        after.checks.append(row(QStringLiteral("tests")));
        QVERIFY(sections.display(after));
        // The new row has no layout until it is drawn, and the three existing ones keep theirs, so
        // the count stays at 3 although there are now four rows.
        QCOMPARE(sections.laidOutRowCount(), 3);
        QCOMPARE(sections.visibleRowTitles().last(), QStringLiteral("tests"));
        QCOMPARE(sections.visibleRowTitles().size(), 6);
        // A row gone with the keyboard on it: the place moves to the next one left.
        after.checks.removeAt(1);
        QVERIFY(sections.display(after));
        QCOMPARE(sections.currentPlace(), std::optional(PrStatusSections::Place { 4, -1 }));
        QCOMPARE(sections.rowAt(4)->title, QStringLiteral("tests"));
    }

    // Shows that a long list costs only what is visible, while its height, its accessibility tree
    // and its keyboard order still cover all rows. There are 200 checks and two headings, so check
    // i has place i + 2 and the last one, shard 199, has place 201.
    void onlyTheRowsOnScreenAreLaidOut()
    {
        prRows::Sections many;
        many.showsChecks = true;
        for (int i = 0; i < 200; ++i) {
            PrStatusRow check;
            check.title = QStringLiteral("build / shard %1").arg(i);
            check.detail = QStringLiteral("Required");
            check.link = PrRowLink { QUrl(QStringLiteral("https://ci.example.com/%1").arg(i)), QStringLiteral("Open") };
            many.checks.append(check);
        }
        QScrollArea area;
        area.setWidgetResizable(true);
        auto* sections = new PrStatusSections([](const PrRowCommand&) {});
        area.setWidget(sections);
        area.resize(400, 300);
        sections->display(many);
        area.show();
        QApplication::setActiveWindow(&area);
        QVERIFY(QTest::qWaitForWindowActive(&area));
        QTRY_VERIFY(sections->laidOutRowCount() > 0);
        // The viewport is 300 pixels high, so fewer than 30 of the 200 rows can be needed; a much
        // larger count would mean that rows out of sight were laid out as well.
        QVERIFY2(sections->laidOutRowCount() < 30, qPrintable(QString::number(sections->laidOutRowCount())));
        // The column is as tall as every row, guessed or laid out.
        QVERIFY(sections->height() > 200 * 30);
        // A screen reader still finds every row.
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(sections);
        QCOMPARE(list->childCount(), 202);
        // The spoken name joins state, title and detail. It must be right even for the last row,
        // which has not been drawn yet.
        QCOMPARE(list->child(201)->text(QAccessible::Name), QStringLiteral("To do: build / shard 199. Required"));

        // The keyboard's place is brought into view, and laid out there.
        sections->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(sections->hasFocus());
        // The two headings at places 0 and 1 are passed over, so the keyboard starts on the first
        // check. From there Shift+Tab has nowhere to go within the list and leaves it.
        QCOMPARE(sections->currentPlace(), std::optional(PrStatusSections::Place { 2, -1 }));
        QTest::keyClick(sections, Qt::Key_Tab, Qt::ShiftModifier);
        QVERIFY(!sections->hasFocus());
        sections->setCurrentPlace({ 201, -1 });
        QVERIFY(area.verticalScrollBar()->value() > 0);
        const QRect last = sections->placeRect({ 201, -1 });
        // The visible part of the list in the list's own coordinates: the viewport's corner is
        // mapped back through the scroll offset, so it can be compared directly with placeRect().
        // After scrolling down by 5000, for example, this rectangle starts at y = 5000.
        const QRect shown(sections->mapFrom(area.viewport(), QPoint(0, 0)), area.viewport()->size());
        QVERIFY2(shown.contains(last), qPrintable(QStringLiteral("%1 not in %2").arg(last.y()).arg(shown.y())));
        QCOMPARE(QAccessible::queryAccessibleInterface(sections)->focusChild()->text(QAccessible::Name),
            QStringLiteral("To do: build / shard 199. Required"));
        // Tab past the last row leaves the list.
        QTest::keyClick(sections, Qt::Key_Tab);
        QVERIFY(!sections->hasFocus());
    }

    // With nothing selected the control still shows a disabled button with default labels and an
    // empty menu, so the header does not change its shape when a worktree is selected.
    void splitButtonWithoutWorktree()
    {
        ViewWorld world;
        PrNavigationControl control(world.area.get(), 24, nullptr);
        control.show();
        PrActionSplitButton* button = control.button();
        QVERIFY(button);
        QVERIFY(!button->isEnabled());
        QCOMPARE(button->fields().title, QStringLiteral("Create PR"));
        QCOMPARE(button->fields().symbol, QStringLiteral("arrow.triangle.pull"));
        QVERIFY(button->menu().isEmpty());
        QVERIFY(button->showsMenuPart());
        QCOMPARE(button->fields().menuLabel, QStringLiteral("More PR actions"));
        QCOMPARE(button->fields().primaryIdentifier, QStringLiteral("openPrInspector"));
        // Each worktree gets a button of its own.
        world.select();
        // Accepts either a new button or the old one now tied to an editor. The button is fetched
        // from the control each time, because the old pointer may no longer be valid once the
        // selection has changed.
        QVERIFY(control.button() != button || control.button()->editor());
        QVERIFY(control.button()->isEnabled());
    }

    // Takes a pull request with a local change and a commit message through the button's main
    // part, and checks both what the button offers and what it sends.
    void splitButtonMainPartTakesTheNextStep()
    {
        ViewWorld world;
        PrWorkspace workspace = richWorkspace();
        workspace.draft->commitMessage = QStringLiteral("Fix it");
        world.pr.serveWorkspace(workspace);
        world.pr.servePreparation();
        world.pr.serveActions(QStringLiteral("completed"), QStringLiteral("abc"));
        world.pr.serveSaves(3);
        world.select();
        PrNavigationControl control(world.area.get(), 24, nullptr);
        control.show();
        QVERIFY(QTest::qWaitForWindowExposed(&control));
        PrActionSplitButton* button = control.button();
        // The loop fetches the workspace it has not seen yet.
        QTRY_COMPARE(button->fields().title, QStringLiteral("Push changes"));
        QCOMPARE(button->fields().symbol, QStringLiteral("arrow.up.circle"));
        QCOMPARE(button->toolTip(), QStringLiteral("Commit and push local changes to the PR"));
        QVERIFY(button->isRefreshing());
        // Local changes: pushing commits them (and pushes), never a bare push.
        button->primaryButton()->click();
        // The inspector opens during the click itself; the action request follows later, so only
        // that one is waited for.
        QCOMPARE(world.ports->inspectorShown, 1);
        QTRY_COMPARE(world.pr.actions().size(), 1);
        QCOMPARE(requestBody(world.pr.actions().first()).value("action").toString(), QStringLiteral("commit-push"));
        // Refreshing goes on only while the control can be seen. Hiding it must end the loop,
        // though not necessarily at once, hence the wait.
        control.hide();
        QTRY_VERIFY(!button->isRefreshing());
    }

    void splitButtonShowsChecksOnly()
    {
        ViewWorld world;
        PrWorkspace workspace = richWorkspace();
        // With no local changes and nothing to catch up on the base branch, the running check is
        // the only thing left for the button to report.
        workspace.git->changes.clear();
        workspace.git->baseBehind = 0;
        world.pr.serveWorkspace(workspace);
        world.pr.serveActions(QStringLiteral("completed"));
        world.select();
        PrNavigationControl control(world.area.get(), 24, nullptr);
        control.show();
        QVERIFY(QTest::qWaitForWindowExposed(&control));
        PrActionSplitButton* button = control.button();
        QTRY_COMPARE(button->fields().title, QStringLiteral("Checks running"));
        button->primaryButton()->click();
        QCOMPARE(world.ports->inspectorShown, 1);
        // Nothing is expected to happen, so there is no condition to wait for; the short pause
        // gives an unwanted action request time to arrive.
        QTest::qWait(30);
        QVERIFY(world.pr.actions().isEmpty());
    }

    void splitButtonMenu()
    {
        ViewWorld world;
        PrWorkspace workspace = richWorkspace();
        workspace.git->changes.clear();
        world.pr.serveWorkspace(workspace);
        world.pr.service.route("POST", world.pr.path(QStringLiteral("/pull-request/merge")),
            FakeReply::json(QJsonObject { { "merged", true } }));
        world.select();
        // Declared before window, so it is destroyed after it; the control inside the window keeps
        // using the launcher by pointer.
        RecordingLauncher launcher;
        QWidget window;
        auto* control = new PrNavigationControl(world.area.get(), 24, &launcher, &window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        PrActionSplitButton* button = control->button();
        // The menu is empty at first and is filled once the workspace has arrived, so the entry
        // has to be waited for before it is performed.
        QTRY_VERIFY(!button->menu().isEmpty() && button->menu().first().title == QLatin1String("Open on GitHub"));
        entryTitled(button, QStringLiteral("Open on GitHub")).perform();
        QCOMPARE(launcher.opened, QList<QUrl> { QUrl(QStringLiteral("https://github.com/acme/app/pull/7")) });
        // A blocked merge asks first; cancelling does nothing.
        ZelmorMenuEntry force = entryTitled(button, QStringLiteral("Merge anyway\u2026"));
        QVERIFY(force.enabled);
        // Opens the question without blocking, so the test goes on and can press the buttons
        // itself.
        force.perform();
        QMessageBox* box = button->forceMergeConfirmation();
        QVERIFY(box);
        QCOMPARE(box->text(), QStringLiteral("Merge anyway?"));
        // The text begins with what blocks the merge, which depends on the workspace; only the
        // fixed ending is compared.
        QVERIFY(box->informativeText().endsWith(
            QStringLiteral(". Merging now overrides it; GitHub's own branch protection still applies.")));
        // Buttons are found by their label. buttons() returns the list by value, so the loop runs
        // over its own copy even when a click closes the box.
        for (QAbstractButton* b : box->buttons())
            if (b->text() == QLatin1String("Cancel"))
                b->click();
        QTRY_VERIFY(!button->forceMergeConfirmation());
        QVERIFY(world.pr.actions().isEmpty());
        // Confirming merges with force.
        entryTitled(button, QStringLiteral("Merge anyway\u2026")).perform();
        for (QAbstractButton* b : button->forceMergeConfirmation()->buttons())
            if (b->text() == QLatin1String("Merge anyway"))
                b->click();
        const QString mergePath = world.pr.path(QStringLiteral("/pull-request/merge"));
        QTRY_COMPARE(world.pr.service.requests("POST", mergePath).size(), 1);
        // The request must say that the merge is forced, as a result of the confirmation; this is
        // what sets it apart from an ordinary merge.
        QVERIFY(requestBody(world.pr.service.requests("POST", mergePath).first()).value("force").toBool());
    }

    void screenshots_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<qreal>("scale");
        QTest::newRow("light-1x") << false << 1.0;
        QTest::newRow("dark-1x") << true << 1.0;
        QTest::newRow("light-2x") << false << 2.0;
        QTest::newRow("dark-2x") << true << 2.0;
    }
    // Writes a picture of the panel and one of the split button for each appearance and scale. It
    // compares no pixels: it fails only if a view does not reach the expected state or a picture
    // cannot be saved.
    void screenshots()
    {
        QFETCH(bool, dark);
        QFETCH(qreal, scale);
        ZelmorAppearance::shared().setAppearanceSetting(dark ? Appearance::dark : Appearance::light);
        ViewWorld world;
        world.pr.serveWorkspace(richWorkspace());
        world.select();
        QWidget window;
        window.resize(460, 1000);
        ZelmorAppearance::shared().applyTo(&window);
        auto* panel = new PrWorkspacePanel(world.area.get(), &window);
        panel->resize(window.size());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(panel->pane()->visibleRowTitles().contains(QStringLiteral("PR #7 open")));
        // A row with the keyboard on it.
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        PrStatusSections* sections = panel->pane()->sectionsWidget();
        // The index in the list of titles is also the place number, so the row can be found by its
        // name without counting headings.
        const int build = int(panel->pane()->visibleRowTitles().indexOf(QStringLiteral("build (linux)")));
        QVERIFY(build >= 0);
        sections->setCurrentPlace({ build, -1 });
        QTRY_VERIFY(sections->hasFocus());
        // Gives pending repaints a moment, so the picture includes the focus mark on the row.
        QTest::qWait(50);
        // Saving an image does not create missing folders, so the target directory has to exist
        // first.
        QDir().mkpath(QStringLiteral(ZELMOR_SCREENSHOT_DIR));
        const QString suffix = (dark ? QStringLiteral("-dark") : QStringLiteral("-light"))
            + (scale > 1 ? QStringLiteral("@2x") : QString());
        // The image has the size in device pixels: 460 by 1000 becomes 920 by 2000 at scale 2.
        // Setting the pixel ratio then lets the window draw in its usual coordinates with sharper
        // detail, instead of filling only a quarter of the image.
        QImage image(window.size() * scale, QImage::Format_ARGB32);
        image.setDevicePixelRatio(scale);
        window.render(&image);
        QVERIFY(image.save(QStringLiteral(ZELMOR_SCREENSHOT_DIR "/checks") + suffix + QStringLiteral(".png")));

        // The chat header's split button for the same pull request.
        QWidget strip;
        strip.resize(260, 44);
        ZelmorAppearance::shared().applyTo(&strip);
        auto* row = new QHBoxLayout(&strip);
        // Adding the control to the layout makes strip its parent, so it is deleted along with
        // strip.
        row->addWidget(new PrNavigationControl(world.area.get(), 24, nullptr));
        row->addStretch(1);
        strip.show();
        QVERIFY(QTest::qWaitForWindowExposed(&strip));
        QTest::qWait(50);
        QImage button(strip.size() * scale, QImage::Format_ARGB32);
        button.setDevicePixelRatio(scale);
        strip.render(&button);
        QVERIFY(button.save(QStringLiteral(ZELMOR_SCREENSHOT_DIR "/prbutton") + suffix + QStringLiteral(".png")));
    }
};

// Makes the class known to the test runner. The moc include after it is needed because a class
// with Q_OBJECT is defined in this source file and not in a header.
ZELMOR_REGISTER_TEST(PrViewsTest)
#include "tst_PrViews.moc"
