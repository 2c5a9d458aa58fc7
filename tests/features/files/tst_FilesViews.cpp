/*
 * Tests the inspector, the changes pane, the file tree and the document previews as real widgets
 * over a model whose state the tests set directly. Most tests build a ViewWorld, put a snapshot,
 * directory listings, file states or diffs into its areas, and check how a widget built on it
 * follows; clicks are then checked in the opposite direction, by what they leave in the model. The
 * widgets hold pointers into that world, so it is declared before them and outlives them. Checks
 * with QTRY wait for work that ends in the event loop, while plain checks demand that the widget
 * has followed at once. The appearance is shared by the whole process and is set back to light
 * before each test. The last test saves pictures of the main views in both appearances.
 */
#include "ModelTestWorld.h"
#include "TestRegistry.h"
#include "app/AppModel.h"
#include "app/CodeEditor.h"
#include "app/DemoFixtures.h"
#include "design_system/EmptyStateView.h"
#include "design_system/ZelmorButtons.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorSegmentedControl.h"
#include "design_system/ZelmorText.h"
#include "features/files/FileViewsArea.h"
#include "features/files/FilesArea.h"
#include "features/files/ui/ChangesPane.h"
#include "features/files/ui/HighlightedFileView.h"
#include "features/files/ui/WorkspaceDocumentView.h"
#include "features/files/ui/WorkspaceFileBrowser.h"
#include "features/workspace/WorkspaceArea.h"
#include "features/workspace/ui/InspectorTabButton.h"
#include "features/workspace/ui/InspectorView.h"
#include "features/worktrees/WorktreesArea.h"
#include "networking/APIError.h"
#include "platform/DesktopLauncher.h"
#include "rendering/ui/DiffView.h"
#include "wiring/AppModelFilesPort.h"

#include <QAccessible>
#include <QAction>
#include <QBuffer>
#include <QDir>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

using namespace zelmor;
using namespace zelmor::test;

namespace {

// A demo-mode model (nothing is sent) with the files area and worktree "wa".
struct ViewWorld {
    // The model is built first, then the files area is added to its registry, and only then is the
    // worktree listed and selected, so the files area is already there when the selection changes.
    // Both calls make a worktree with the same id, "wa".
    ViewWorld()
    {
        ModelWorldOptions options;
        options.demo = true;
        world = std::make_unique<ModelWorld>(options);
        files = &world->model->areaRegistry().add(makeFilesArea(*world->model));
        area().replaceWorktrees({ makeWorktree(QStringLiteral("wa")) });
        area().setSelectedWorktree(makeWorktree(QStringLiteral("wa")));
    }
    WorktreesArea& area() { return world->area(); }
    FileViewsArea& fileViews() { return world->fileViews(); }
    AppModel* model() { return world->model.get(); }

    // The factories capture this and read files when a page is built, which can be long after this
    // call, as when a tab is first shown. The ViewWorld must therefore stay where it is and
    // outlive every inspector given these pages.
    InspectorPages pages()
    {
        InspectorPages made;
        made.insert(InspectorTab::files,
            [this](AppModel* m, QWidget* p) -> QWidget* { return new WorkspaceFileBrowser(m, files, p); });
        made.insert(InspectorTab::changes,
            [this](AppModel* m, QWidget* p) -> QWidget* { return new ChangesPane(m, files, p); });
        return made;
    }

    std::unique_ptr<ModelWorld> world;
    // Not owned: it points to the area that the model's registry holds, so it is valid only as
    // long as world is.
    FilesArea* files = nullptr;
};

// The default counts are the ones the accessible names are checked against: 3 and 1 read as "3
// additions, 1 deletion", which also covers the plural and the singular. The hash is the same for
// each entry, so entries differ by path, status and counts only.
SnapshotFileSummary entry(const QString& path, FileChangeStatus status, qint64 additions = 3, qint64 deletions = 1)
{
    SnapshotFileSummary value = makeFile(path, QStringLiteral("h"), status);
    value.additions = additions;
    value.deletions = deletions;
    return value;
}

// The hunk header has to agree with the body: three context lines and one removed line make 4 old
// lines, three context lines and two added ones make 5 new lines. Change both together when
// editing this text.
const QString sampleDiff
    = QStringLiteral("@@ -1,4 +1,5 @@\n import { start } from './server';\n-const port = 3000;\n+const port = "
                     "Number(process.env.PORT ?? 3000);\n+const host = '127.0.0.1';\n start(port);\n export {};\n");

// Ten lines with a newline after the last one, which a text document holds as 11 blocks, the last
// of them empty. The tests for block counts and revealed lines rely on that 11.
const QString sampleSource
    = QStringLiteral("import { createServer } from 'node:http';\n\n// Answers every request with a greeting.\nexport "
                     "function start(port: number): void {\n"
                     "    const server = createServer((request, response) => {\n        response.writeHead(200, { "
                     "'content-type': 'text/plain' });\n"
                     "        response.end(`hello from ${request.url}`);\n    });\n    server.listen(port);\n}\n");

// The short wait runs the event loop, so layout and painting queued by show() are done before the
// picture is taken. The picture is in device pixels, which matters to callers that look up a point
// in it.
QImage grabOf(QWidget& widget)
{
    widget.show();
    QTest::qWait(30);
    return widget.grab().toImage();
}

// A failed save is recorded as a test failure, but QVERIFY returns only from this helper: the
// calling test goes on and still takes its other pictures.
void saveShot(const QImage& image, const QString& name)
{
    QDir().mkpath(QStringLiteral(ZELMOR_SCREENSHOT_DIR));
    QVERIFY(image.save(QStringLiteral(ZELMOR_SCREENSHOT_DIR "/") + name + QStringLiteral(".png")));
}

// A segment matches by its text or by its accessible name, so one that shows no text can be found
// too. A title that matches nothing clicks nothing and reports nothing; the caller has to check
// the effect.
void clickSegment(ZelmorSegmentedControl* control, const QString& title)
{
    for (ZelmorSegmentTab* tab : control->tabs())
        if (tab->text() == title || tab->accessibleName() == title)
            tab->click();
}

QByteArray pngBytes(QSize size, QColor colour)
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(colour);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return png;
}

// Stands in for the desktop so that no program is started by a test. Each name is reported as
// installed under /opt/bin, which makes every editor look available, and what would have been
// started or shown is kept as text for comparison.
class RecordingLauncher final : public DesktopLauncher {
public:
    QStringList started;
    QStringList revealed;
    QString findProgram(const QString& name) const override { return QStringLiteral("/opt/bin/") + name; }
    bool startProgram(const QString& program, const QStringList& arguments, const QString&) override
    {
        // Program and arguments are joined with single spaces, so a start is compared as one
        // string such as "/opt/bin/editor /home/x/main.ts". The third parameter is not recorded.
        started << program + QLatin1Char(' ') + arguments.join(QLatin1Char(' '));
        return true;
    }
    bool openUrl(const QUrl&) override { return false; }
    void revealInFileManager(const QString& path) override { revealed << path; }
};

// The demo's first task stands for a worktree on this computer, in the home
// folder; the home folder is a temporary one here.
struct LocalHome {
    QTemporaryDir dir;
    // Member initialisers run before the constructor's body, so this holds the real HOME from
    // before it is replaced below.
    QByteArray saved = qgetenv("HOME");
    LocalHome()
    {
        // Code that resolves the home folder from HOME lands in the temporary folder from here on.
        // A test therefore creates its LocalHome before the ViewWorld and the worktree that depend
        // on it.
        qputenv("HOME", dir.path().toUtf8());
        QDir(dir.path()).mkpath(QStringLiteral("src"));
    }
    // HOME is put back before dir is destroyed, since members go after the destructor's body; the
    // variable never names a temporary folder that has already been removed.
    ~LocalHome() { qputenv("HOME", saved); }
    // Gives the path with symbolic links resolved, as the temporary folder may itself lie behind
    // one. For an entry that does not exist the result is an empty string, so this is only of use
    // after write() or for the folder src.
    QString path(const QString& relative) const { return QFileInfo(dir.filePath(relative)).canonicalFilePath(); }
    void write(const QString& relative, const QByteArray& bytes) const
    {
        QFile file(dir.filePath(relative));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
};

// Plays a cache that has nothing for the attachment: the task ends normally with a null image
// instead of an exception.
QCoro::Task<QImage> noImage(QString, QString)
{
    co_return QImage();
}

QCoro::Task<QImage> blueImage(QString, QString)
{
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::blue);
    co_return image;
}

// The text begins with an XML declaration and contains "<svg", which is what the test looks for
// when the platform cannot decode the picture and the preview shows the source instead.
QCoro::Task<QByteArray> svgBytes(QString, QString)
{
    co_return QByteArrayLiteral("<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" "
                                "height=\"8\"><rect width=\"8\" height=\"8\" fill=\"red\"/></svg>\n");
}

QCoro::Task<QByteArray> failingDownload(QString, QString)
{
    throw APIError::http(404, QStringLiteral("This attachment is gone."));
    // Never reached, but a co_return is what makes this function a coroutine. The exception is
    // thereby kept in the task and thrown where the task is awaited, as with a real download, and
    // not out of the call itself.
    co_return QByteArray();
}

} // namespace

// Lets the sources travel as a column of test data, which QTest stores in a QVariant. The macro
// has to stand outside the unnamed namespace and before the first use of the type.
Q_DECLARE_METATYPE(AttachmentPreviewSources)

class FilesViewsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QTest calls this before each test function and before each of its data rows. The setting is
    // one for the process, so without it the dark screenshots, or a test that stops halfway, would
    // change what the next test sees.
    void init() { ZelmorAppearance::shared().setAppearanceSetting(Appearance::light); }

    // ---- the inspector's frame ----

    // The pane's background follows a switch of appearance made after it was built.
    void theBackgroundFollowsTheAppearance()
    {
        ViewWorld world;
        WorkspaceInspector inspector(world.model(), world.pages());
        QCOMPARE(
            inspector.palette().color(QPalette::Window), ZelmorPalette::windowBackground().resolve(Appearance::light));
        ZelmorAppearance::shared().setAppearanceSetting(Appearance::dark);
        QCOMPARE(
            inspector.palette().color(QPalette::Window), ZelmorPalette::windowBackground().resolve(Appearance::dark));
        ZelmorAppearance::shared().setAppearanceSetting(Appearance::light);
    }

    void theTerminalAndPreviewTabsShowTheChangesWithNoButtonActive()
    {
        ViewWorld world;
        WorkspaceInspector inspector(world.model(), world.pages());
        // The inspector has no page of its own for this value, so it falls back to the changes
        // while the model keeps the tab it was given. That is why none of the three buttons may
        // look active.
        world.model()->area<WorkspaceArea>().setInspectorTab(InspectorTab::terminal);
        QCOMPARE(inspector.displayedTab(), InspectorTab::changes);
        QVERIFY(qobject_cast<ChangesPane*>(inspector.displayedPage()));
        for (InspectorTab tab : { InspectorTab::files, InspectorTab::changes, InspectorTab::pr })
            QVERIFY(!inspector.tabButton(tab)->isActive());
        inspector.tabButton(InspectorTab::files)->click();
        // The click goes through the model: the button sets the area's tab and the inspector
        // follows it, so both ends are checked.
        QCOMPARE(world.model()->area<WorkspaceArea>().inspectorTab(), InspectorTab::files);
        QVERIFY(inspector.tabButton(InspectorTab::files)->isActive());
        QVERIFY(qobject_cast<WorkspaceFileBrowser*>(inspector.displayedPage()));
    }

    void theChangesBadgeCountsTheListedEntries()
    {
        ViewWorld world;
        WorkspaceInspector inspector(world.model(), world.pages());
        InspectorTabButton* changes = inspector.tabButton(InspectorTab::changes);
        // Without a snapshot there is nothing to count, and the badge is absent. A snapshot with
        // no changes gives the same below: the badge never shows a 0.
        QCOMPARE(changes->count(), std::nullopt);
        SnapshotSummary summary = makeSummary(QStringLiteral("s1"), QStringLiteral("wa"));
        world.area().setSnapshot(summary);
        QCOMPARE(changes->count(), std::nullopt);
        summary.changes = { entry(QStringLiteral("a"), FileChangeStatus::added),
            entry(QStringLiteral("b"), FileChangeStatus::added) };
        // Once a snapshot has branch changes, they are what the pane lists. With two uncommitted
        // entries and one branch entry the badge has to read 1, so neither 2 nor the sum 3 would
        // pass.
        summary.branchChanges = QList<SnapshotFileSummary> { entry(QStringLiteral("c"), FileChangeStatus::added) };
        world.area().setSnapshot(summary);
        QCOMPARE(changes->count(), std::optional<qint64>(1));
        QCOMPARE(changes->accessibleName(), QStringLiteral("Changes, 1"));
    }

    void theFilesTabWaitsForACheckedOutWorktree()
    {
        ViewWorld world;
        Worktree provisioning = makeWorktree(QStringLiteral("wa"));
        provisioning.status = WorktreeStatus::provisioning;
        // The provisioning worktree has the same id as the ready one set later, so the page must
        // change on the status alone, with the id and the tab unchanged.
        world.area().setSelectedWorktree(provisioning);
        world.model()->area<WorkspaceArea>().setInspectorTab(InspectorTab::files);
        WorkspaceInspector inspector(world.model(), world.pages());
        auto* empty = qobject_cast<EmptyStateView*>(inspector.displayedPage());
        QVERIFY(empty);
        QCOMPARE(empty->symbol(), QStringLiteral("doc"));
        world.area().setSelectedWorktree(makeWorktree(QStringLiteral("wa")));
        QVERIFY(qobject_cast<WorkspaceFileBrowser*>(inspector.displayedPage()));
        // Another worktree gets a browser of its own.
        QWidget* first = inspector.displayedPage();
        world.area().setSelectedWorktree(makeWorktree(QStringLiteral("wb")));
        QVERIFY(inspector.displayedPage() != first);
        world.area().setSelectedWorktree(std::nullopt);
        QVERIFY(qobject_cast<EmptyStateView*>(inspector.displayedPage()));
    }

    // Pages for tabs are looked up in the map, and a tab missing from it, here the pull request
    // tab, gets an empty state instead of a blank pane. The terminal entry is used differently: it
    // fills the section of its own below the tabs.
    void aTabWithoutAPageSaysSoAndTheTerminalSectionIsPluggedIn()
    {
        ViewWorld world;
        InspectorPages pages = world.pages();
        pages.insert(InspectorTab::terminal, [](AppModel*, QWidget* parent) -> QWidget* {
            auto* section = new QLabel(QStringLiteral("terminal section"), parent);
            return section;
        });
        WorkspaceInspector inspector(world.model(), pages);
        inspector.resize(400, 900);
        world.model()->area<WorkspaceArea>().setInspectorTab(InspectorTab::pr);
        auto* missing = qobject_cast<EmptyStateView*>(inspector.displayedPage());
        QVERIFY(missing);
        QCOMPARE(missing->symbol(), QStringLiteral("checklist"));
        QVERIFY(qobject_cast<QLabel*>(inspector.terminalSection()));
        inspector.show();
        // The height is set by the layout once the window is shown, hence the wait. The inspector
        // was made 900 high so that the section has room for its full 320.
        QTRY_COMPARE(inspector.terminalSection()->height(), 320);
    }

    void aNarrowInspectorScrollsItsTabsWithoutBars()
    {
        ViewWorld world;
        WorkspaceInspector inspector(world.model(), world.pages());
        inspector.resize(120, 600);
        inspector.show();
        QCOMPARE(inspector.tabStrip()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        // The buttons keep their ideal widths however narrow the pane: the strip scrolls instead.
        int needed = 0;
        // The sum counts only the buttons, not the spacing or margins between them, so it is a
        // lower bound and the strip is compared with "at least".
        for (InspectorTab tab : { InspectorTab::files, InspectorTab::changes, InspectorTab::pr })
            needed += inspector.tabButton(tab)->sizeHint().width();
        // The minimum width is checked apart from the actual one: it is what keeps the layout from
        // squeezing the buttons into 120 pixels, and it holds before the window has been laid out.
        QVERIFY(inspector.tabStrip()->widget()->minimumWidth() >= needed);
        QTRY_VERIFY(inspector.tabStrip()->widget()->width() >= needed);
    }

    // ---- the changes pane ----

    void theChangesPaneStates()
    {
        ViewWorld world;
        ChangesPane pane(world.model(), world.files);
        // Three states follow each other: no snapshot yet gives the empty state, a snapshot
        // without changes gives the "no changes" view with a count of 0, and a snapshot with one
        // entry gives a list of one row. The first two must not be confused, as only the second
        // means that the worktree is unchanged.
        QVERIFY(pane.showsEmptyState());
        world.area().setSnapshot(makeSummary(QStringLiteral("s1"), QStringLiteral("wa")));
        QVERIFY(!pane.showsEmptyState());
        QVERIFY(pane.showsNoChanges());
        QCOMPARE(pane.countLabel()->text(), QStringLiteral("0"));
        world.area().setSnapshot(makeSummary(QStringLiteral("s2"), QStringLiteral("wa"),
            { entry(QStringLiteral("src/a.ts"), FileChangeStatus::modified) }));
        QVERIFY(!pane.showsNoChanges());
        QCOMPARE(pane.list()->model()->rowCount(), 1);
        QCOMPARE(pane.countLabel()->text(), QStringLiteral("1"));
    }

    // A screen reader hears the change's state in words, not its letter.
    void aChangedFileReadsItsStateInWords_data()
    {
        // The status travels as an int, which QTest can store without registering the enum, and is
        // cast back in the test.
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("conflicted");
        QTest::addColumn<QString>("name");
        QTest::newRow("added") << int(FileChangeStatus::added) << false
                               << "Added apps/web/a.ts, 3 additions, 1 deletion";
        QTest::newRow("modified") << int(FileChangeStatus::modified) << false
                                  << "Modified apps/web/a.ts, 3 additions, 1 deletion";
        QTest::newRow("deleted") << int(FileChangeStatus::deleted) << false
                                 << "Deleted apps/web/a.ts, 3 additions, 1 deletion";
        QTest::newRow("renamed") << int(FileChangeStatus::renamed) << false
                                 << "Renamed apps/web/a.ts, 3 additions, 1 deletion";
        QTest::newRow("untracked") << int(FileChangeStatus::untracked) << false
                                   << "Untracked apps/web/a.ts, 3 additions, 1 deletion";
        // The entry is a modified one with the conflict flag set: the conflict takes the place of
        // the status in the spoken name.
        QTest::newRow("conflicted") << int(FileChangeStatus::modified) << true
                                    << "Conflicted apps/web/a.ts, 3 additions, 1 deletion";
    }
    void aChangedFileReadsItsStateInWords()
    {
        QFETCH(int, status);
        QFETCH(bool, conflicted);
        QFETCH(QString, name);
        ViewWorld world;
        ChangesPane pane(world.model(), world.files);
        SnapshotFileSummary file = entry(QStringLiteral("apps/web/a.ts"), FileChangeStatus(status));
        if (conflicted)
            file.conflicted = true;
        world.area().setSnapshot(makeSummary(QStringLiteral("s1"), QStringLiteral("wa"), { file }));
        QCOMPARE(pane.list()->model()->rowCount(), 1);
        QCOMPARE(pane.list()->model()->index(0, 0).data(Qt::AccessibleTextRole).toString(), name);
        // The role's text alone does not prove that it is spoken. This asks for the interface an
        // assistive tool would use on the list and looks for the same name there.
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(pane.list());
        QVERIFY(list);
        bool heard = false;
        // All children are searched, so the test does not depend on where the accessible tree puts
        // a row among them.
        for (int i = 0; i < list->childCount(); ++i)
            heard = heard || list->child(i)->text(QAccessible::Name) == name;
        QVERIFY(heard);
    }

    void aClickOpensTheDiffInPlaceAndSelectsTheRow()
    {
        ViewWorld world;
        const SnapshotFileSummary a = entry(QStringLiteral("src/a.ts"), FileChangeStatus::modified);
        SnapshotSummary summary = makeSummary(QStringLiteral("s1"), QStringLiteral("wa"), { a });
        // The same file is an uncommitted change and a branch change. The branch list is the one
        // shown, so the click has to open the diff with the branch scope.
        summary.branchChanges = QList<SnapshotFileSummary> { a };
        world.area().setSnapshot(summary);
        // README.md is open beforehand so that there is a document for the diff to replace: after
        // a single click there is still one document, and it is the diff.
        world.files->openDocumentPreview(WorkspaceDocumentPreview::file(QStringLiteral("README.md")), true);
        ChangesPane pane(world.model(), world.files);
        pane.resize(400, 300);
        pane.show();
        // The list has to be laid out on screen first: before that, visualRect may give no usable
        // place to click.
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        const QRect row = pane.list()->visualRect(pane.list()->model()->index(0, 0));
        // visualRect is in the coordinates of the viewport, not of the list, so the click is sent
        // to the viewport.
        QTest::mouseClick(pane.list()->viewport(), Qt::LeftButton, {}, row.center());
        const std::optional<WorkspaceDocumentPreview> shown
            = world.model()->area<FileViewsArea>().selectedDocumentPreview();
        QVERIFY(shown && shown->kind == WorkspaceDocumentPreview::Kind::diff);
        QCOMPARE(shown->scope, SnapshotDiffScope::branch);
        QCOMPARE(world.model()->area<FileViewsArea>().documentPreviews().size(), 1);
        // The double-click's second open brings back what the first replaced.
        pane.openDiff(0, true);
        QCOMPARE(world.model()->area<FileViewsArea>().documentPreviews().size(), 2);
        QCOMPARE(
            world.model()->area<FileViewsArea>().documentPreviews().first().id(), QStringLiteral("file:README.md"));
    }

    void theContextMenuOffersDiscardOnlyForUncommittedChanges()
    {
        ViewWorld world;
        SnapshotSummary summary = makeSummary(
            QStringLiteral("s1"), QStringLiteral("wa"), { entry(QStringLiteral("a.c"), FileChangeStatus::modified) });
        // The rows follow this list: row 0 is a.c, which is also among the uncommitted changes,
        // and row 1 exists on the branch only. Discarding works on uncommitted edits, so row 1
        // gets two actions and row 0 also a separator and the discard.
        summary.branchChanges = QList<SnapshotFileSummary> { entry(QStringLiteral("a.c"), FileChangeStatus::added),
            entry(QStringLiteral("only-branch.c"), FileChangeStatus::added) };
        world.area().setSnapshot(summary);
        ChangesPane pane(world.model(), world.files);
        // The menu is made without a parent, so the test owns it and has to delete it.
        std::unique_ptr<QMenu> branchOnly(pane.makeContextMenu(1, nullptr));
        QCOMPARE(branchOnly->actions().size(), 2);
        std::unique_ptr<QMenu> both(pane.makeContextMenu(0, nullptr));
        QCOMPARE(both->actions().size(), 4);
        QVERIFY(both->actions().at(2)->isSeparator());
        QAction* discard = both->actions().at(3);
        QCOMPARE(discard->text(), QStringLiteral("Discard changes\u2026"));
        QVERIFY(discard->isEnabled());

        // While a git operation runs in this worktree the entry stays in the menu but cannot be
        // chosen, so the menu keeps its shape and index 3 is still the discard.
        world.files->beginGitOperation(QStringLiteral("wa"));
        std::unique_ptr<QMenu> busy(pane.makeContextMenu(0, nullptr));
        QVERIFY(!busy->actions().at(3)->isEnabled());
        // Ends the operation begun above. Otherwise the menu below would be disabled for that
        // reason already, and the check of the archived worktree would prove nothing.
        world.files->resetSession();
        Worktree archived = makeWorktree(QStringLiteral("wa"));
        archived.status = WorktreeStatus::archived;
        world.area().setSelectedWorktree(archived);
        std::unique_ptr<QMenu> closed(pane.makeContextMenu(0, nullptr));
        QVERIFY(!closed->actions().at(3)->isEnabled());
    }

    void theConfirmationAsksThenDiscardsOnce()
    {
        ViewWorld world;
        const SnapshotFileSummary a = entry(QStringLiteral("src/app/main.c"), FileChangeStatus::modified);
        world.area().setSnapshot(makeSummary(
            QStringLiteral("s1"), QStringLiteral("wa"), { a, entry(QStringLiteral("k.c"), FileChangeStatus::added) }));
        ChangesPane pane(world.model(), world.files);
        pane.askToDiscard(a);
        // Asking only opens the message box and remembers the change; nothing is discarded until
        // its button is clicked.
        QVERIFY(pane.confirmation());
        QCOMPARE(pane.confirmation()->text(), QStringLiteral("Discard changes to main.c?"));
        // The title holds a file name, which can contain characters that read as markup. Plain
        // text shows them as they are.
        QCOMPARE(pane.confirmation()->textFormat(), Qt::PlainText);
        QAbstractButton* destructive = nullptr;
        // The button is looked up by its text, as the order in which a message box lists its
        // buttons depends on the platform.
        for (QAbstractButton* button : pane.confirmation()->buttons()) {
            if (button->text() == QStringLiteral("Discard changes"))
                destructive = button;
        }
        QVERIFY(destructive);
        destructive->click();
        // The discard runs as a task, so its end is waited for. The snapshot then has one entry
        // left, k.c, which shows that only the confirmed file was removed.
        QTRY_VERIFY(!pane.pendingDiscard());
        QTRY_COMPARE(world.model()->area<WorktreesArea>().snapshot()->changes.size(), 1);
        QCOMPARE(world.model()->area<WorktreesArea>().snapshot()->changes.first().path, QStringLiteral("k.c"));
    }

    void anotherWorktreeClosesTheConfirmationWithoutDiscarding()
    {
        ViewWorld world;
        const SnapshotFileSummary a = entry(QStringLiteral("a.c"), FileChangeStatus::modified);
        world.area().setSnapshot(makeSummary(QStringLiteral("s1"), QStringLiteral("wa"), { a }));
        ChangesPane pane(world.model(), world.files);
        pane.askToDiscard(a);
        QVERIFY(pane.pendingDiscard());
        world.area().setSelectedWorktree(makeWorktree(QStringLiteral("wb")));
        // The remembered change is gone as soon as the selection moves, so a late click can no
        // longer discard it in the wrong worktree. The box itself may close a little later, hence
        // the wait below.
        QVERIFY(!pane.pendingDiscard());
        QTRY_VERIFY(!pane.confirmation());
        // The snapshot still has its one entry: closing the question did not count as a yes.
        QCOMPARE(world.model()->area<WorktreesArea>().snapshot()->changes.size(), 1);
    }

    // ---- the file tree ----

    void theTreeOpensFoldersInPlaceAndFilesAsDocuments()
    {
        ViewWorld world;
        // Listings are keyed by the folder's path, and the empty path is the root. The bool of
        // each entry tells whether it is a folder, and the last argument whether the listing was
        // cut short.
        world.fileViews().setDirectoryListings({ { QString(),
            DirectoryListingState::listing(
                { { QStringLiteral("src"), true }, { QStringLiteral("README.md"), false } }, false) } });
        WorkspaceFileBrowser browser(world.model(), world.files);
        QCOMPARE(browser.rows().size(), 2);
        browser.activate(0, false);
        QVERIFY(browser.expandedPaths().contains(QStringLiteral("src")));
        // The opened folder is asked for and shows that it loads meanwhile.
        QVERIFY(world.model()->area<FileViewsArea>().directoryListings().contains(QStringLiteral("src")));
        QCOMPARE(browser.rows().at(1).text, QStringLiteral("Loading\u2026"));
        // Opening src put a row for its loading below it, so README.md has moved from row 1 to row
        // 2.
        browser.activate(2, false);
        QCOMPARE(world.model()->area<FileViewsArea>().selectedDocumentPreviewID(),
            std::optional<QString>(QStringLiteral("file:README.md")));
        std::unique_ptr<QMenu> menu(browser.makeContextMenu(2, nullptr));
        // A file offers a new tab and copying its path; a folder cannot be opened as a document
        // and has the copy only. Nothing for this computer is offered, as this worktree is not on
        // it.
        QCOMPARE(menu->actions().size(), 2);
        std::unique_ptr<QMenu> folderMenu(browser.makeContextMenu(0, nullptr));
        QCOMPARE(folderMenu->actions().size(), 1);
    }

    // Selecting a worktree drops every listing and the reads under way
    // without a new reload key: the folders on screen are asked for again,
    // after the reset, instead of staying "Loading…".
    void aDroppedListingIsAskedForAgain()
    {
        ViewWorld world;
        world.fileViews().setDirectoryListings(
            { { QString(), DirectoryListingState::listing({ { QStringLiteral("src"), true } }, false) } });
        WorkspaceFileBrowser browser(world.model(), world.files);
        // Read before the reset and compared after it: the reset leaves the generation as it is,
        // so the browser cannot notice the loss by that number and has to react to the missing
        // listing.
        const qint64 generation = world.model()->area<FileViewsArea>().directoryGeneration(QString());

        world.model()->area<FileViewsArea>().resetFileViews();
        QCOMPARE(world.model()->area<FileViewsArea>().directoryGeneration(QString()), generation);
        QVERIFY(world.model()->area<FileViewsArea>().directoryListings().isEmpty());
        // The new request is made later from the event loop, not inside the reset, which is why
        // the check above still finds no listing at all.
        QTRY_VERIFY(world.model()->area<FileViewsArea>().directoryListings().contains(QString()));
    }

    // Collapsing a folder stops its load and forgets it: expanding it again
    // always asks for a fresh listing, whether or not the first one came.
    void expandingAFolderAgainAsksForItAfresh_data()
    {
        QTest::addColumn<bool>("answeredBeforeCollapsing");
        QTest::newRow("collapsed while it loads") << false;
        QTest::newRow("collapsed after its listing came") << true;
    }
    void expandingAFolderAgainAsksForItAfresh()
    {
        QFETCH(bool, answeredBeforeCollapsing);
        // A ModelWorld without the demo option, unlike ViewWorld: the requests go to the fixture's
        // service, where they can be delayed and counted.
        ModelWorld world;
        FilesArea* files = &world.model->areaRegistry().add(makeFilesArea(*world.model));
        world.area().replaceWorktrees({ makeWorktree(QStringLiteral("wa")) });
        world.area().setSelectedWorktree(makeWorktree(QStringLiteral("wa")));
        world.fileViews().setDirectoryListings(
            { { QString(), DirectoryListingState::listing({ { QStringLiteral("src"), true } }, false) } });
        // The root lists the folder; the folder's first listing is slow.
        int asked = 0;
        world.fixture.service.route(
            "GET", QStringLiteral("/api/worktrees/wa/dir"), [&asked](const RecordedRequest& request) {
                // A request for the root has an empty path. It is answered but not counted, so
                // asked numbers the requests for src only.
                if (request.query.queryItemValue(QStringLiteral("path")).isEmpty()) {
                    const QJsonArray root { QJsonObject { { "name", "src" }, { "directory", true } } };
                    return FakeReply::json(QJsonObject { { "path", "" }, { "entries", root }, { "truncated", false } });
                }
                // The number goes into the file's name, so the listing on screen tells which
                // answer it came from: "answer1.txt" from the first request, "answer2.txt" from
                // the second.
                ++asked;
                const QJsonArray entries { QJsonObject {
                    { "name", QStringLiteral("answer%1.txt").arg(asked) }, { "directory", false } } };
                // Only the first answer is held back, by 300 ms. In the row that collapses while
                // loading it would thus arrive after the folder was closed, perhaps even after the
                // second answer, and must not take its place.
                return FakeReply::json(
                    QJsonObject { { "path", "src" }, { "entries", entries }, { "truncated", false } })
                    .withDelay(asked == 1 ? 300 : 0);
            });
        const auto folderRequests = [&world] {
            int count = 0;
            for (const RecordedRequest& request :
                world.fixture.service.requests("GET", QStringLiteral("/api/worktrees/wa/dir")))
                if (request.query.queryItemValue(QStringLiteral("path")) == QLatin1String("src"))
                    ++count;
            return count;
        };
        // Gives an empty string while the folder has no listing, is loading, failed or is empty,
        // so a QTRY check on it keeps waiting until a real entry is there.
        const auto listing = [&world] {
            const DirectoryListingState state = world.fileViews().directoryListings().value(QStringLiteral("src"));
            return state.kind == DirectoryListingState::Kind::entries && !state.entries.isEmpty()
                ? state.entries.first().name
                : QString();
        };
        WorkspaceFileBrowser browser(world.model.get(), files);
        QCOMPARE(browser.rows().first().path, QStringLiteral("src"));
        browser.activate(0, false);
        // The request must have reached the service before the folder is collapsed. Otherwise the
        // collapse could come before anything was sent, and the count of 2 below would not be
        // reached.
        QTRY_COMPARE(folderRequests(), 1);
        if (answeredBeforeCollapsing)
            QTRY_COMPARE(listing(), QStringLiteral("answer1.txt"));
        browser.activate(0, false);
        QVERIFY(!browser.expandedPaths().contains(QStringLiteral("src")));

        browser.activate(0, false);
        // Two requests, not one: neither the listing that had come nor the load that was stopped
        // is used again.
        QTRY_COMPARE(folderRequests(), 2);
        QTRY_COMPARE(listing(), QStringLiteral("answer2.txt"));
        // A load stopped by collapsing is no failure, so the user is told nothing.
        QVERIFY(!world.model->notice());
    }

    // Only a file row is drawn selected: a folder whose path is the one of
    // the file shown in the document tab is not.
    void onlyTheShownFilesRowIsDrawnSelected_data()
    {
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("selected");
        // Row 0 is the folder docs and row 1 the file README.md. The second case opens a document
        // with the folder's own path, the third checks that the file's row stays plain when
        // another path is shown.
        QTest::newRow("the file's row") << QStringLiteral("README.md") << 1 << true;
        QTest::newRow("a folder of the same path") << QStringLiteral("docs") << 0 << false;
        QTest::newRow("another file's row") << QStringLiteral("docs") << 1 << false;
    }
    void onlyTheShownFilesRowIsDrawnSelected()
    {
        QFETCH(QString, shown);
        QFETCH(int, row);
        QFETCH(bool, selected);
        ViewWorld world;
        world.fileViews().setDirectoryListings({ { QString(),
            DirectoryListingState::listing(
                { { QStringLiteral("docs"), true }, { QStringLiteral("README.md"), false } }, false) } });
        world.files->openDocumentPreview(WorkspaceDocumentPreview::file(shown), false);
        QVERIFY(world.model()->area<FileViewsArea>().isDocumentPreviewSelected());
        WorkspaceFileBrowser browser(world.model(), world.files);
        browser.resize(320, 200);
        const QImage image = grabOf(browser);
        QListView* list = browser.list();
        // A row's place is only right after the layout, so it is read after grabOf has shown the
        // browser.
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        // Inside the row's rounded fill, right of its short name.
        const QPoint probe = list->viewport()->mapTo(&browser, QPoint(rect.right() - 24, rect.top() + 4));
        // The picture has device pixels while the probe is in widget coordinates: at a ratio of 2
        // the point (100, 30) lies at (200, 60) in the picture.
        const QColor fill = image.pixelColor(probe * image.devicePixelRatio());
        QCOMPARE(fill == ZelmorPalette::selectedFill().color(), selected);
    }

    // ---- documents ----

    void theFilePreviewFollowsTheFilesState()
    {
        ViewWorld world;
        WorkspaceFilePreview preview(world.model(), world.files, QStringLiteral("src/server.ts"));
        // A preview whose file has no state yet shows nothing, which differs from loading: here no
        // read has been started.
        QCOMPARE(preview.shown(), WorkspaceFilePreview::Shown::nothing);
        // Replaces the whole map with the one state, so each step starts from exactly that state
        // and the preview has to follow the change without being built again.
        auto setState = [&](const FileViewState& state) {
            world.fileViews().setFileStatesByPath({ { QStringLiteral("src/server.ts"), state } });
        };
        setState(FileViewState::of(FileViewState::Kind::loading));
        QCOMPARE(preview.shown(), WorkspaceFilePreview::Shown::loading);
        setState(FileViewState::of(FileViewState::Kind::binary));
        QCOMPARE(preview.shown(), WorkspaceFilePreview::Shown::binary);
        setState(FileViewState::failed(QStringLiteral("No such file")));
        QCOMPARE(preview.shown(), WorkspaceFilePreview::Shown::failed);
        // "Try again" reads the file again (the demo answers at once).
        preview.failure()->mainButton()->click();
        QTRY_COMPARE(preview.shown(), WorkspaceFilePreview::Shown::text);
        setState(FileViewState::content(sampleSource));
        QCOMPARE(preview.textView()->toPlainText(), sampleSource);
        // Ten lines of source and the empty block after the final newline.
        QCOMPARE(preview.textView()->blockCount(), 11);
    }

    void aRevealMarksTheLinesOncePerRequest()
    {
        ViewWorld world;
        world.fileViews().setFileStatesByPath({ { QStringLiteral("a.ts"), FileViewState::content(sampleSource) } });
        WorkspaceFilePreview preview(world.model(), world.files, QStringLiteral("a.ts"));
        HighlightedFileView* text = preview.textView();
        const QUuid id = QUuid::createUuid();
        // Lines count from 1, and a range outside the text is cut to it: 0 to 99 becomes 1 to 11
        // in a text of 11 blocks.
        text->reveal(id, 0, 99);
        QCOMPARE(text->revealedLines(), std::make_optional(std::make_pair(1, 11)));
        // The same id is the same request, so it is ignored even with other lines. This keeps a
        // refresh of the view from jumping back to a place the reader has left.
        text->reveal(id, 4, 4);
        QCOMPARE(text->revealedLines(), std::make_optional(std::make_pair(1, 11)));
        // A new id is obeyed. Its end lies before its start, so the range shrinks to the start
        // line: 4 to 2 becomes 4 to 4.
        text->reveal(QUuid::createUuid(), 4, 2);
        QCOMPARE(text->revealedLines(), std::make_optional(std::make_pair(4, 4)));
    }

    void colouringIsDroppedForATextNoLongerShown()
    {
        HighlightedFileView view;
        view.setFile(QStringLiteral("a.ts"), sampleSource);
        // The colours are computed right here and not on another thread, so the test decides when
        // they arrive.
        const std::optional<HighlightedText> colours
            = SyntaxHighlighter::highlightNow(sampleSource, QStringLiteral("typescript"), HighlightTheme::githubLight);
        QVERIFY(colours);
        // A text of no language the highlighter knows: no colours of its own
        // can arrive meanwhile (a short text's may come back at once).
        view.setFile(QStringLiteral("a.txt"), QStringLiteral("let x = 1;\n"));
        view.applyHighlight(*colours);
        QVERIFY(!view.isHighlighted());
        // The very same colours are accepted once their own text is shown again: what counts is
        // the text they were made for, not when they come.
        view.setFile(QStringLiteral("a.ts"), sampleSource);
        view.applyHighlight(*colours);
        QVERIFY(view.isHighlighted());
    }

    // Colours that arrive after the text was first drawn reach the screen:
    // the lines already drawn plain are drawn again in colour.
    void coloursArrivingLaterAreDrawn()
    {
        HighlightedFileView view;
        view.resize(600, 300);
        // Under a name of no known language the view colours nothing itself:
        // its own colours, made on another thread, may otherwise be there at
        // once when the machine is busy, and the first drawing is not plain.
        view.setFile(QStringLiteral("server.txt"), sampleSource);
        QVERIFY(!view.isHighlighted());
        const std::optional<HighlightedText> colours
            = SyntaxHighlighter::highlightNow(sampleSource, QStringLiteral("typescript"), HighlightTheme::githubLight);
        QVERIFY(colours && !colours->spans.isEmpty());
        // Draws the viewport anew and counts the pixels that are clearly coloured: saturation
        // above 80 of 255, and not nearly as bright as the background. Plain text in grey on a
        // light ground stays below that saturation.
        const auto colouredPixels = [&view] {
            const QImage image = view.viewport()->grab().toImage();
            const QColor text = view.palette().color(QPalette::Text);
            int count = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    const QColor pixel = image.pixelColor(x, y);
                    // Hue far from the plain text's grey.
                    if (pixel.hsvSaturation() > 80 && pixel.value() < 235 && pixel != text)
                        ++count;
                }
            }
            return count;
        };
        // This grab must come before applyHighlight: it is what draws the lines plain. Without it
        // the first drawing would already be in colour and the test could not tell whether lines
        // are drawn again.
        const int plain = colouredPixels();
        view.applyHighlight(*colours);
        QVERIFY(view.isHighlighted());
        const int coloured = colouredPixels();
        // The first count serves as a base, so pixels that are coloured for another reason do not
        // matter. With a base of 0 at least 21 coloured pixels are needed; on failure both counts
        // are printed.
        QVERIFY2(coloured > plain + 20, qPrintable(QStringLiteral("%1 -> %2").arg(plain).arg(coloured)));
    }

    void theDiffPreviewStates()
    {
        ViewWorld world;
        const SnapshotFileSummary a = entry(QStringLiteral("src/server.ts"), FileChangeStatus::modified);
        world.area().setSnapshot(makeSummary(QStringLiteral("s1"), QStringLiteral("wa"), { a }));
        // A diff is found by snapshot, path and scope together. All three have to match the
        // preview made below, or it would never see what is stored.
        const SnapshotDiffStore::Key key { QStringLiteral("s1"), a.path, SnapshotDiffScope::changes };
        auto store = [&](const SnapshotDiffStore::Load& load) { world.fileViews().storeDiff(key, load); };
        // Stored before the preview exists, so the first check covers what it reads when it is
        // built, and the later ones cover how it follows changes in the store.
        store(SnapshotDiffStore::Load::loading());
        WorkspaceDiffPreview preview(
            world.model(), world.files, WorkspaceDocumentPreview::diff(a, SnapshotDiffScope::changes));
        QCOMPARE(preview.shown(), WorkspaceDiffPreview::Shown::loading);
        store(SnapshotDiffStore::Load::failed(QStringLiteral("offline")));
        QCOMPARE(preview.shown(), WorkspaceDiffPreview::Shown::failed);
        store(SnapshotDiffStore::Load::loaded(sampleDiff, false));
        QCOMPARE(preview.shown(), WorkspaceDiffPreview::Shown::diff);
        QVERIFY(preview.diffView()->isVisibleTo(&preview));
        // Both loads have come without a text, and the flag tells them apart: true means the diff
        // was too large, false that there is none to show.
        store(SnapshotDiffStore::Load::loaded(std::nullopt, true));
        QCOMPARE(preview.shown(), WorkspaceDiffPreview::Shown::tooLarge);
        store(SnapshotDiffStore::Load::loaded(std::nullopt, false));
        QCOMPARE(preview.shown(), WorkspaceDiffPreview::Shown::unavailable);
        // The preview is never shown in this test, so isVisible would be false for every child.
        // isHidden asks only whether the button itself was hidden, as isVisibleTo does above for
        // the diff.
        QVERIFY(!preview.discardButton()->isHidden());
        QCOMPARE(preview.discardButton()->accessibleName(), QStringLiteral("Discard changes"));
        QCOMPARE(WorkspaceDiffPreview::confirmationTitle(a), QStringLiteral("Discard changes \u2014 server.ts?"));
    }

    // The discard button tells, as its help, what the discard does to the
    // change as the current snapshot has it.
    void theDiscardButtonSaysWhatItDoes_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("oldPath");
        QTest::addColumn<QString>("help");
        // Each status has its own wording, because the discard does something different: a rename
        // is undone, edits are lost, a deleted file returns and an untracked one is removed. Only
        // the two cases that lose contents for good say that this can't be undone.
        QTest::newRow("renamed") << int(FileChangeStatus::renamed) << QStringLiteral("a.c")
                                 << QStringLiteral("The file goes back to a.c with its committed contents.");
        QTest::newRow("modified") << int(FileChangeStatus::modified) << QString()
                                  << QStringLiteral("Uncommitted edits to this file are lost and it returns to the "
                                                    "last commit. This can't be undone.");
        QTest::newRow("deleted") << int(FileChangeStatus::deleted) << QString()
                                 << QStringLiteral("The file comes back exactly as it is in the last commit.");
        QTest::newRow("untracked") << int(FileChangeStatus::untracked) << QString()
                                   << QStringLiteral("The file is not in any commit, so this removes it from the "
                                                     "worktree. This can't be undone.");
        QTest::newRow("a path that reads as markup") << int(FileChangeStatus::renamed) << QStringLiteral("<b>x</b>.c")
                                                     << QStringLiteral("The file goes back to <b>x</b>.c with its "
                                                                       "committed contents.");
    }
    void theDiscardButtonSaysWhatItDoes()
    {
        QFETCH(int, status);
        QFETCH(QString, oldPath);
        QFETCH(QString, help);
        ViewWorld world;
        SnapshotFileSummary change = entry(QStringLiteral("src/b.c"), FileChangeStatus(status));
        // Left unset when the row has no old path, so those rows have a missing value and not an
        // empty one.
        if (!oldPath.isEmpty())
            change.oldPath = oldPath;
        world.area().setSnapshot(makeSummary(QStringLiteral("s1"), QStringLiteral("wa"), { change }));
        WorkspaceDiffPreview preview(
            world.model(), world.files, WorkspaceDocumentPreview::diff(change, SnapshotDiffScope::changes));
        QVERIFY(!preview.discardButton()->isHidden());
        // Shown literally, whatever the path holds.
        QTextDocument shown;
        // Qt takes a tool tip as rich text when it looks like markup. The test reads it by the
        // same rule and compares what the user would see, so an escaped "<b>x</b>.c" passes, while
        // an unescaped one would lose its tags and read "x.c".
        const QString tip = preview.discardButton()->toolTip();
        if (Qt::mightBeRichText(tip))
            shown.setHtml(tip);
        else
            shown.setPlainText(tip);
        QCOMPARE(shown.toPlainText(), help);
    }

    void theTreeMenuOpensItemsOnThisComputer()
    {
        LocalHome home;
        // Of the three entries listed below, src is made by LocalHome and main.ts here, while
        // gone.txt is only in the listing and never on the disk.
        home.write(QStringLiteral("main.ts"), QByteArrayLiteral("export {};\n"));
        ViewWorld world;
        const Worktree local = demoWorktrees().first();
        world.area().replaceWorktrees({ local });
        world.area().setSelectedWorktree(local);
        world.fileViews().setDirectoryListings({ { QString(),
            DirectoryListingState::listing({ { QStringLiteral("src"), true }, { QStringLiteral("main.ts"), false },
                                               { QStringLiteral("gone.txt"), false } },
                false) } });
        RecordingLauncher launcher;
        WorkspaceFileBrowser browser(world.model(), world.files);
        browser.setLauncher(&launcher);
        // Makes sure of the order before the menus are opened by row number: 0 is src, 1 is
        // main.ts and 2 is gone.txt.
        QCOMPARE(browser.rows().at(1).path, QStringLiteral("main.ts"));
        const auto titles = [](QMenu* menu) {
            QStringList texts;
            for (QAction* action : menu->actions())
                texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
            return texts;
        };
        std::unique_ptr<QMenu> file(browser.makeContextMenu(1, nullptr));
        // The launcher claims to find every program, so the menu offers the first editor of the
        // catalogue. The name is taken from there, so a change in the catalogue does not break the
        // test.
        const QString editor = CodeEditor::catalogue().first().name;
        QCOMPARE(titles(file.get()),
            QStringList({ "Open in new tab", "Copy path", "-", "Open in " + editor, "Show in Files" }));
        file->actions().at(3)->trigger();
        // The editor gets the full path on the disk with links resolved, not the path relative to
        // the worktree that the tree shows.
        QCOMPARE(launcher.started,
            QStringList { "/opt/bin/" + CodeEditor::catalogue().first().programs.first() + " "
                + home.path(QStringLiteral("main.ts")) });
        file->actions().at(4)->trigger();
        QCOMPARE(launcher.revealed, QStringList { home.path(QStringLiteral("main.ts")) });
        // A folder is shown in the file manager too.
        std::unique_ptr<QMenu> folder(browser.makeContextMenu(0, nullptr));
        QCOMPARE(titles(folder.get()), QStringList({ "Copy path", "-", "Open in " + editor, "Show in Files" }));
        // An entry that is not in the folder (any more) offers nothing to open.
        std::unique_ptr<QMenu> gone(browser.makeContextMenu(2, nullptr));
        QCOMPARE(titles(gone.get()), QStringList({ "Open in new tab", "Copy path" }));
        // A worktree on another machine: only the tab and the path.
        world.area().setSelectedWorktree(makeWorktree(QStringLiteral("wa")));
        std::unique_ptr<QMenu> remote(browser.makeContextMenu(1, nullptr));
        QCOMPARE(titles(remote.get()), QStringList({ "Open in new tab", "Copy path" }));
    }

    void theDiffLayoutIsOneSettingForEveryDiff()
    {
        ViewWorld world;
        const SnapshotFileSummary a = entry(QStringLiteral("src/server.ts"), FileChangeStatus::modified);
        world.area().setSnapshot(makeSummary(QStringLiteral("s1"), QStringLiteral("wa"), { a }));
        // A value no layout has, written before the previews are built, so that they have to cope
        // with it when they first read the setting.
        world.model()->defaults().setValue(DiffLayoutSetting::key, QStringLiteral("sideways"));
        WorkspaceDiffPreview first(
            world.model(), world.files, WorkspaceDocumentPreview::diff(a, SnapshotDiffScope::changes));
        // The same file in the other scope, so the two previews are different documents and share
        // nothing but the setting.
        WorkspaceDiffPreview second(
            world.model(), world.files, WorkspaceDocumentPreview::diff(a, SnapshotDiffScope::branch));
        // Anything but "split" reads as unified.
        QCOMPARE(first.layoutControl()->selection().toString(), QStringLiteral("unified"));
        QCOMPARE(first.layoutControl()->accessibleName(), QStringLiteral("Diff layout"));
        clickSegment(first.layoutControl(), QStringLiteral("Split"));
        // The click writes the setting, and the second preview follows it although nobody touched
        // it. The way back is then made from the second one, so both are shown to write as well as
        // to follow.
        QCOMPARE(world.model()->defaults().stringValue(DiffLayoutSetting::key), std::optional<QString>("split"));
        QCOMPARE(second.layoutControl()->selection().toString(), QStringLiteral("split"));
        QCOMPARE(second.diffView()->layout(), DiffLayout::split);
        clickSegment(second.layoutControl(), QStringLiteral("Unified"));
        QCOMPARE(first.layoutControl()->selection().toString(), QStringLiteral("unified"));
        QCOMPARE(first.diffView()->layout(), DiffLayout::unified);
    }

    void aChangedImageShowsTheWorktreesFile_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("onDisk");
        QTest::addColumn<int>("shown");
        QTest::addColumn<int>("content");
        using S = WorkspaceDiffPreview::Shown;
        using C = ChangedImagePreview::Content;
        // The last two columns are the state of the document and, inside it, of the picture. The
        // picture's state is -1 where no picture is expected, and is then not checked.
        QTest::newRow("added, extension in any case")
            << "logo.PNG" << int(FileChangeStatus::added) << true << int(S::image) << int(C::image);
        // The picture is on the disk in this row and would load. The status alone has to keep it
        // from being shown as the changed file.
        QTest::newRow("deleted image") << "logo.png" << int(FileChangeStatus::deleted) << true << int(S::unavailable)
                                       << -1;
        // The file holds a real PNG, but its name has no image extension: the name decides, not
        // the contents.
        QTest::newRow("not an image name")
            << "logo.bin" << int(FileChangeStatus::modified) << true << int(S::unavailable) << -1;
        // The name promises an image, so the document is an image one; that the file is missing
        // shows only within it.
        QTest::newRow("image that cannot be read")
            << "missing.gif" << int(FileChangeStatus::modified) << false << int(S::image) << int(C::unavailable);
    }
    void aChangedImageShowsTheWorktreesFile()
    {
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(bool, onDisk);
        QFETCH(int, shown);
        QFETCH(int, content);
        LocalHome home;
        if (onDisk)
            home.write(path, pngBytes(QSize(6, 4), Qt::green));
        ViewWorld world;
        const Worktree local = demoWorktrees().first();
        world.area().setSelectedWorktree(local);
        const SnapshotFileSummary change = entry(path, FileChangeStatus(status));
        world.area().setSnapshot(makeSummary(QStringLiteral("s1"), local.id, { change }));
        // The diff has loaded without a text and is not too large, which is the state a binary
        // file is in. On its own it shows as unavailable, and for an image name the picture takes
        // its place.
        world.fileViews().storeDiff({ QStringLiteral("s1"), path, SnapshotDiffScope::changes },
            SnapshotDiffStore::Load::loaded(std::nullopt, false));
        WorkspaceDiffPreview preview(
            world.model(), world.files, WorkspaceDocumentPreview::diff(change, SnapshotDiffScope::changes));
        QCOMPARE(int(preview.shown()), shown);
        // Which view is shown is settled at once from the name and the status, whereas the picture
        // is read later, so only this check waits.
        if (content >= 0)
            QTRY_COMPARE(int(preview.changedImage()->content()), content);
    }

    void anAttachmentLoadsFromItsSource_data()
    {
        QTest::addColumn<bool>("uploaded");
        QTest::addColumn<QString>("mediaType");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<AttachmentPreviewSources>("sources");
        QTest::addColumn<int>("shown");
        QTest::addColumn<QString>("message");
        using S = WorkspaceAttachmentPreview::Shown;
        // Local documents carry their bytes, so they need no source at all.
        AttachmentPreviewSources none;
        AttachmentPreviewSources cachedBlue;
        cachedBlue.cachedImage = blueImage;
        // Set as a trap: the cache has the picture, and a preview that downloaded it anyway would
        // end as failed instead of as an image.
        cachedBlue.download = failingDownload;
        AttachmentPreviewSources cachedMissing;
        cachedMissing.cachedImage = noImage;
        AttachmentPreviewSources svg;
        // The cache has nothing to give here, so the row passes only if an SVG is taken from the
        // download and not from the image cache.
        svg.cachedImage = noImage;
        svg.download = svgBytes;
        AttachmentPreviewSources failing;
        failing.download = failingDownload;
        QTest::newRow("local text") << false << "text/markdown" << QByteArray("# Notes\n") << none << int(S::text)
                                    << QString();
        // The length is given because the bytes hold a zero; without it the array would end after
        // "a". The zero makes the document binary although its media type says text.
        QTest::newRow("local bytes with a zero")
            << false << "text/plain" << QByteArray("a\0b", 3) << none << int(S::binary) << QString();
        // Upper case and a parameter after the semicolon must not keep the type from being taken
        // for an image.
        QTest::newRow("uploaded image from the cache")
            << true << "IMAGE/PNG; charset=binary" << QByteArray() << cachedBlue << int(S::image) << QString();
        QTest::newRow("uploaded image the cache cannot give")
            << true << "image/png" << QByteArray() << cachedMissing << int(S::failed)
            << "The attachment could not be downloaded.";
        // The -1 stands for either of two results, as it depends on the platform whether an SVG
        // can be decoded.
        QTest::newRow("uploaded svg is downloaded and decoded")
            << true << "image/svg+xml" << QByteArray() << svg << -1 << QString();
        // The empty message means that the text of the download's own error is expected, "This
        // attachment is gone.", and not the general one of the row above for the cache.
        QTest::newRow("a failed download says why")
            << true << "application/json" << QByteArray() << failing << int(S::failed) << QString();
    }
    void anAttachmentLoadsFromItsSource()
    {
        QFETCH(bool, uploaded);
        QFETCH(QString, mediaType);
        QFETCH(QByteArray, bytes);
        QFETCH(AttachmentPreviewSources, sources);
        QFETCH(int, shown);
        QFETCH(QString, message);
        AttachmentDocument document;
        document.id = QStringLiteral("att");
        document.mediaType = mediaType;
        document.source = uploaded ? AttachmentDocument::Source::uploaded(QStringLiteral("o1"), QStringLiteral("att"))
                                   : AttachmentDocument::Source::local(bytes);
        WorkspaceAttachmentPreview preview(document, sources);
        if (shown < 0) {
            // An SVG shows as an image where the platform decodes it, else as its text.
            QTRY_VERIFY(preview.shown() == WorkspaceAttachmentPreview::Shown::image
                || preview.shown() == WorkspaceAttachmentPreview::Shown::text);
            if (preview.shown() == WorkspaceAttachmentPreview::Shown::text)
                QVERIFY(preview.textView()->toPlainText().contains(QStringLiteral("<svg")));
            return;
        }
        QTRY_COMPARE(int(preview.shown()), shown);
        if (shown == int(WorkspaceAttachmentPreview::Shown::failed)) {
            // The texts are collected from whatever the failure view contains, so the check does
            // not depend on how it is laid out. When one is missing, all that were found are
            // printed.
            QStringList texts;
            for (ZelmorText* text : preview.failure()->findChildren<ZelmorText*>())
                texts << text->text();
            QVERIFY2(texts.contains(QStringLiteral("Couldn\u2019t load attachment")), qPrintable(texts.join('|')));
            QVERIFY2(texts.contains(message.isEmpty() ? QStringLiteral("This attachment is gone.") : message),
                qPrintable(texts.join('|')));
            // "Try again" loads once more (and fails the same way here).
            const QPointer<EmptyStateView> before = preview.failure();
            before->mainButton()->click();
            // Loading again replaces the failure view by a new one. The QPointer becomes null when
            // the old view is deleted, so no stale address is compared.
            QTRY_VERIFY(preview.failure() != before.data());
            QCOMPARE(int(preview.shown()), shown);
        }
    }

    // ---- screenshots ----

    void screenshots_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void screenshots()
    {
        QFETCH(bool, dark);
        // Set before anything is built, so the widgets start in this appearance and do not have to
        // follow a switch.
        ZelmorAppearance::shared().setAppearanceSetting(dark ? Appearance::dark : Appearance::light);
        const QString suffix = dark ? QStringLiteral("-dark") : QStringLiteral("-light");
        ViewWorld world;
        const SnapshotFileSummary server = entry(QStringLiteral("src/server.ts"), FileChangeStatus::modified, 2, 1);
        SnapshotFileSummary renamed = entry(QStringLiteral("docs/guide.md"), FileChangeStatus::renamed, 0, 0);
        renamed.oldPath = QStringLiteral("docs/intro.md");
        SnapshotFileSummary conflicted = entry(QStringLiteral("package.json"), FileChangeStatus::modified, 4, 4);
        conflicted.conflicted = true;
        // The list mixes modified, added, renamed, deleted and conflicted entries, with counts of
        // zero among them, so that one picture shows how the different rows look together.
        world.area().setSnapshot(makeSummary(QStringLiteral("s1"), QStringLiteral("wa"),
            { server, entry(QStringLiteral("src/routes/health.ts"), FileChangeStatus::added, 24, 0), renamed,
                entry(QStringLiteral("old/legacy.js"), FileChangeStatus::deleted, 0, 40), conflicted }));
        // The listing of src is given as well as the root's, so the folder shows its contents as
        // soon as it is opened and the picture has no loading row.
        world.fileViews().setDirectoryListings({
            { QString(),
                DirectoryListingState::listing(
                    { { QStringLiteral("docs"), true }, { QStringLiteral("src"), true },
                        { QStringLiteral(".gitignore"), false }, { QStringLiteral("Dockerfile"), false },
                        { QStringLiteral("package.json"), false }, { QStringLiteral("README.md"), false } },
                    false) },
            { QStringLiteral("src"),
                DirectoryListingState::listing(
                    { { QStringLiteral("routes"), true }, { QStringLiteral("server.ts"), false },
                        { QStringLiteral("styles.css"), false } },
                    false) },
        });

        // The inspector with the tree, then with the changes.
        world.model()->area<WorkspaceArea>().setInspectorTab(InspectorTab::files);
        // The inspector is a child of this frame and is deleted with it, which happens before the
        // world goes, as the frame was declared later.
        QWidget frame;
        ZelmorAppearance::shared().applyTo(&frame);
        frame.resize(400, 640);
        auto* layout = new QHBoxLayout(&frame);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* inspector = new WorkspaceInspector(world.model(), world.pages());
        layout->addWidget(inspector);
        auto* browser = qobject_cast<WorkspaceFileBrowser*>(inspector->displayedPage());
        QVERIFY(browser);
        // Row 1 is src, after docs. It is opened so that the picture shows nested rows.
        browser->activate(1, false);
        saveShot(grabOf(frame), QStringLiteral("inspector-tree") + suffix);
        world.model()->area<WorkspaceArea>().setInspectorTab(InspectorTab::changes);
        saveShot(grabOf(frame), QStringLiteral("inspector-changes") + suffix);

        // The document tabs.
        world.fileViews().setFileStatesByPath(
            { { QStringLiteral("src/server.ts"), FileViewState::content(sampleSource) } });
        WorkspaceFilePreview file(world.model(), world.files, QStringLiteral("src/server.ts"));
        ZelmorAppearance::shared().applyTo(&file);
        file.resize(720, 420);
        // Computed in place, in the theme of this row, so the picture does not depend on whether
        // the view's own colours have come back in time.
        const std::optional<HighlightedText> colours = SyntaxHighlighter::highlightNow(sampleSource,
            QStringLiteral("typescript"), dark ? HighlightTheme::githubDark : HighlightTheme::githubLight);
        if (colours)
            file.textView()->applyHighlight(*colours);
        file.textView()->reveal(QUuid::createUuid(), 4, 5);
        saveShot(grabOf(file), QStringLiteral("document-file") + suffix);

        const SnapshotDiffStore::Key key { QStringLiteral("s1"), server.path, SnapshotDiffScope::changes };
        world.fileViews().storeDiff(key, SnapshotDiffStore::Load::loaded(sampleDiff, false));
        WorkspaceDiffPreview diff(
            world.model(), world.files, WorkspaceDocumentPreview::diff(server, SnapshotDiffScope::changes));
        ZelmorAppearance::shared().applyTo(&diff);
        diff.resize(720, 320);
        QCOMPARE(diff.shown(), WorkspaceDiffPreview::Shown::diff);
        diff.show();
        // The diff is parsed off the window's thread.
        QTRY_VERIFY(diff.diffView()->rowCount() > 0);
        saveShot(grabOf(diff), QStringLiteral("document-diff") + suffix);

        QImage picture(320, 200, QImage::Format_RGB32);
        picture.fill(QColor(0x3B82F6));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        AttachmentDocument document;
        document.id = QStringLiteral("att1");
        document.name = QStringLiteral("screenshot.png");
        document.mediaType = QStringLiteral("image/png");
        // The size is set by hand and has to be taken from the finished bytes; the copy made for
        // the notes below sets its own again for the same reason.
        document.size = png.size();
        document.source = AttachmentDocument::Source::local(png);
        WorkspaceAttachmentPreview attachment(document);
        ZelmorAppearance::shared().applyTo(&attachment);
        attachment.resize(560, 320);
        // A local picture is decoded after the constructor has returned, so the grab has to wait
        // for it.
        QTRY_VERIFY(attachment.showsImage());
        saveShot(grabOf(attachment), QStringLiteral("document-attachment") + suffix);

        // Starts as a copy of the picture's document, so each field that differs is set again: id,
        // name, type, source and size.
        AttachmentDocument notes = document;
        notes.id = QStringLiteral("att2");
        notes.name = QStringLiteral("notes.md");
        notes.mediaType = QStringLiteral("text/markdown");
        notes.source = AttachmentDocument::Source::local(
            QByteArrayLiteral("# Release notes\n\n- Faster start\n- **Split** diffs\n"));
        notes.size = notes.source.bytes.size();
        WorkspaceAttachmentPreview text(notes);
        ZelmorAppearance::shared().applyTo(&text);
        text.resize(560, 240);
        QTRY_COMPARE(text.shown(), WorkspaceAttachmentPreview::Shown::text);
        saveShot(grabOf(text), QStringLiteral("document-attachment-text") + suffix);

        // The same diff side by side.
        clickSegment(diff.layoutControl(), QStringLiteral("Split"));
        QTRY_VERIFY(diff.diffView()->rowCount() > 0);
        saveShot(grabOf(diff), QStringLiteral("document-diff-split") + suffix);
        // Undoes the choice of the split layout made by the click above. The value is written
        // directly here, so the diff views are told of it in the next line.
        world.model()->defaults().setValue(DiffLayoutSetting::key, QStringLiteral("unified"));
        DiffView::notifyLayoutChanged();
    }
};

ZELMOR_REGISTER_TEST(FilesViewsTest)
#include "tst_FilesViews.moc"
