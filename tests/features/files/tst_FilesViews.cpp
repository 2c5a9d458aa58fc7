#include "ModelTestWorld.h"
#include "TestRegistry.h"
#include "app/ModelAccess.h"
#include "design_system/EmptyStateView.h"
#include "design_system/ZelmorButtons.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorText.h"
#include "features/files/AppModelFilesPort.h"
#include "features/files/FilesArea.h"
#include "features/files/ui/ChangesPane.h"
#include "features/files/ui/HighlightedFileView.h"
#include "features/files/ui/WorkspaceDocumentView.h"
#include "features/files/ui/WorkspaceFileBrowser.h"
#include "features/workspace/ui/InspectorTabButton.h"
#include "features/workspace/ui/InspectorView.h"
#include "rendering/ui/DiffView.h"

#include <QAction>
#include <QBuffer>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTest>

using namespace zelmor;
using namespace zelmor::test;

namespace {

// A demo-mode model (nothing is sent) with the files area and worktree "wa".
struct ViewWorld {
    ViewWorld()
    {
        ModelWorldOptions options;
        options.demo = true;
        world = std::make_unique<ModelWorld>(options);
        files = &world->model->areaRegistry().add(makeFilesArea(*world->model));
        area().worktrees.set({ makeWorktree(QStringLiteral("wa")) });
        area().selectedWorktree.set(makeWorktree(QStringLiteral("wa")));
    }
    WorktreesArea& area() { return world->area(); }
    AppModel* model() { return world->model.get(); }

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
    FilesArea* files = nullptr;
};

SnapshotFileSummary entry(const QString& path, FileChangeStatus status, qint64 additions = 3, qint64 deletions = 1)
{
    SnapshotFileSummary value = makeFile(path, QStringLiteral("h"), status);
    value.additions = additions;
    value.deletions = deletions;
    return value;
}

const QString sampleDiff
    = QStringLiteral("@@ -1,4 +1,5 @@\n import { start } from './server';\n-const port = 3000;\n+const port = "
                     "Number(process.env.PORT ?? 3000);\n+const host = '127.0.0.1';\n start(port);\n export {};\n");

const QString sampleSource
    = QStringLiteral("import { createServer } from 'node:http';\n\n// Answers every request with a greeting.\nexport "
                     "function start(port: number): void {\n"
                     "    const server = createServer((request, response) => {\n        response.writeHead(200, { "
                     "'content-type': 'text/plain' });\n"
                     "        response.end(`hello from ${request.url}`);\n    });\n    server.listen(port);\n}\n");

QImage grabOf(QWidget& widget)
{
    widget.show();
    QTest::qWait(30);
    return widget.grab().toImage();
}

void saveShot(const QImage& image, const QString& name)
{
    QDir().mkpath(QStringLiteral(ZELMOR_SCREENSHOT_DIR));
    QVERIFY(image.save(QStringLiteral(ZELMOR_SCREENSHOT_DIR "/") + name + QStringLiteral(".png")));
}

} // namespace

class FilesViewsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { ZelmorAppearance::shared().setAppearanceSetting(Appearance::light); }

    // ---- the inspector's frame ----

    void theTerminalAndPreviewTabsShowTheChangesWithNoButtonActive()
    {
        ViewWorld world;
        WorkspaceInspector inspector(world.model(), world.pages());
        world.model()->setInspectorTab(InspectorTab::terminal);
        QCOMPARE(inspector.displayedTab(), InspectorTab::changes);
        QVERIFY(qobject_cast<ChangesPane*>(inspector.displayedPage()));
        for (InspectorTab tab : { InspectorTab::files, InspectorTab::changes, InspectorTab::pr })
            QVERIFY(!inspector.tabButton(tab)->isActive());
        inspector.tabButton(InspectorTab::files)->click();
        QCOMPARE(world.model()->inspectorTab(), InspectorTab::files);
        QVERIFY(inspector.tabButton(InspectorTab::files)->isActive());
        QVERIFY(qobject_cast<WorkspaceFileBrowser*>(inspector.displayedPage()));
    }

    void theChangesBadgeCountsTheListedEntries()
    {
        ViewWorld world;
        WorkspaceInspector inspector(world.model(), world.pages());
        InspectorTabButton* changes = inspector.tabButton(InspectorTab::changes);
        QCOMPARE(changes->count(), std::nullopt);
        SnapshotSummary summary = makeSummary(QStringLiteral("s1"), QStringLiteral("wa"));
        world.area().snapshot.set(summary);
        QCOMPARE(changes->count(), std::nullopt);
        summary.changes = { entry(QStringLiteral("a"), FileChangeStatus::added),
            entry(QStringLiteral("b"), FileChangeStatus::added) };
        summary.branchChanges = QList<SnapshotFileSummary> { entry(QStringLiteral("c"), FileChangeStatus::added) };
        world.area().snapshot.set(summary);
        QCOMPARE(changes->count(), std::optional<qint64>(1));
        QCOMPARE(changes->accessibleName(), QStringLiteral("Changes, 1"));
    }

    void theFilesTabWaitsForACheckedOutWorktree()
    {
        ViewWorld world;
        Worktree provisioning = makeWorktree(QStringLiteral("wa"));
        provisioning.status = WorktreeStatus::provisioning;
        world.area().selectedWorktree.set(provisioning);
        world.model()->setInspectorTab(InspectorTab::files);
        WorkspaceInspector inspector(world.model(), world.pages());
        auto* empty = qobject_cast<EmptyStateView*>(inspector.displayedPage());
        QVERIFY(empty);
        QCOMPARE(empty->symbol(), QStringLiteral("doc"));
        world.area().selectedWorktree.set(makeWorktree(QStringLiteral("wa")));
        QVERIFY(qobject_cast<WorkspaceFileBrowser*>(inspector.displayedPage()));
        // Another worktree gets a browser of its own.
        QWidget* first = inspector.displayedPage();
        world.area().selectedWorktree.set(makeWorktree(QStringLiteral("wb")));
        QVERIFY(inspector.displayedPage() != first);
        world.area().selectedWorktree.set(std::nullopt);
        QVERIFY(qobject_cast<EmptyStateView*>(inspector.displayedPage()));
    }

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
        world.model()->setInspectorTab(InspectorTab::pr);
        auto* missing = qobject_cast<EmptyStateView*>(inspector.displayedPage());
        QVERIFY(missing);
        QCOMPARE(missing->symbol(), QStringLiteral("checklist"));
        QVERIFY(qobject_cast<QLabel*>(inspector.terminalSection()));
        inspector.show();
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
        for (InspectorTab tab : { InspectorTab::files, InspectorTab::changes, InspectorTab::pr })
            needed += inspector.tabButton(tab)->sizeHint().width();
        QVERIFY(inspector.tabStrip()->widget()->minimumWidth() >= needed);
        QTRY_VERIFY(inspector.tabStrip()->widget()->width() >= needed);
    }

    // ---- the changes pane ----

    void theChangesPaneStates()
    {
        ViewWorld world;
        ChangesPane pane(world.model(), world.files);
        QVERIFY(pane.showsEmptyState());
        world.area().snapshot.set(makeSummary(QStringLiteral("s1"), QStringLiteral("wa")));
        QVERIFY(!pane.showsEmptyState());
        QVERIFY(pane.showsNoChanges());
        QCOMPARE(pane.countLabel()->text(), QStringLiteral("0"));
        world.area().snapshot.set(makeSummary(QStringLiteral("s2"), QStringLiteral("wa"),
            { entry(QStringLiteral("src/a.ts"), FileChangeStatus::modified) }));
        QVERIFY(!pane.showsNoChanges());
        QCOMPARE(pane.list()->model()->rowCount(), 1);
        QCOMPARE(pane.countLabel()->text(), QStringLiteral("1"));
    }

    void aClickOpensTheDiffInPlaceAndSelectsTheRow()
    {
        ViewWorld world;
        const SnapshotFileSummary a = entry(QStringLiteral("src/a.ts"), FileChangeStatus::modified);
        SnapshotSummary summary = makeSummary(QStringLiteral("s1"), QStringLiteral("wa"), { a });
        summary.branchChanges = QList<SnapshotFileSummary> { a };
        world.area().snapshot.set(summary);
        world.files->openDocumentPreview(WorkspaceDocumentPreview::file(QStringLiteral("README.md")), true);
        ChangesPane pane(world.model(), world.files);
        pane.resize(400, 300);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        const QRect row = pane.list()->visualRect(pane.list()->model()->index(0, 0));
        QTest::mouseClick(pane.list()->viewport(), Qt::LeftButton, {}, row.center());
        const std::optional<WorkspaceDocumentPreview> shown = world.model()->selectedDocumentPreview();
        QVERIFY(shown && shown->kind == WorkspaceDocumentPreview::Kind::diff);
        QCOMPARE(shown->scope, SnapshotDiffScope::branch);
        QCOMPARE(world.model()->documentPreviews().size(), 1);
        // The double-click's second open brings back what the first replaced.
        pane.openDiff(0, true);
        QCOMPARE(world.model()->documentPreviews().size(), 2);
        QCOMPARE(world.model()->documentPreviews().first().id(), QStringLiteral("file:README.md"));
    }

    void theContextMenuOffersDiscardOnlyForUncommittedChanges()
    {
        ViewWorld world;
        SnapshotSummary summary = makeSummary(
            QStringLiteral("s1"), QStringLiteral("wa"), { entry(QStringLiteral("a.c"), FileChangeStatus::modified) });
        summary.branchChanges = QList<SnapshotFileSummary> { entry(QStringLiteral("a.c"), FileChangeStatus::added),
            entry(QStringLiteral("only-branch.c"), FileChangeStatus::added) };
        world.area().snapshot.set(summary);
        ChangesPane pane(world.model(), world.files);
        std::unique_ptr<QMenu> branchOnly(pane.makeContextMenu(1, nullptr));
        QCOMPARE(branchOnly->actions().size(), 2);
        std::unique_ptr<QMenu> both(pane.makeContextMenu(0, nullptr));
        QCOMPARE(both->actions().size(), 4);
        QVERIFY(both->actions().at(2)->isSeparator());
        QAction* discard = both->actions().at(3);
        QCOMPARE(discard->text(), QStringLiteral("Discard changes\u2026"));
        QVERIFY(discard->isEnabled());

        world.files->beginGitOperation(QStringLiteral("wa"));
        std::unique_ptr<QMenu> busy(pane.makeContextMenu(0, nullptr));
        QVERIFY(!busy->actions().at(3)->isEnabled());
        world.files->resetSession();
        Worktree archived = makeWorktree(QStringLiteral("wa"));
        archived.status = WorktreeStatus::archived;
        world.area().selectedWorktree.set(archived);
        std::unique_ptr<QMenu> closed(pane.makeContextMenu(0, nullptr));
        QVERIFY(!closed->actions().at(3)->isEnabled());
    }

    void theConfirmationAsksThenDiscardsOnce()
    {
        ViewWorld world;
        const SnapshotFileSummary a = entry(QStringLiteral("src/app/main.c"), FileChangeStatus::modified);
        world.area().snapshot.set(makeSummary(
            QStringLiteral("s1"), QStringLiteral("wa"), { a, entry(QStringLiteral("k.c"), FileChangeStatus::added) }));
        ChangesPane pane(world.model(), world.files);
        pane.askToDiscard(a);
        QVERIFY(pane.confirmation());
        QCOMPARE(pane.confirmation()->text(), QStringLiteral("Discard changes to main.c?"));
        QCOMPARE(pane.confirmation()->textFormat(), Qt::PlainText);
        QAbstractButton* destructive = nullptr;
        for (QAbstractButton* button : pane.confirmation()->buttons()) {
            if (button->text() == QStringLiteral("Discard changes"))
                destructive = button;
        }
        QVERIFY(destructive);
        destructive->click();
        QTRY_VERIFY(!pane.pendingDiscard());
        QTRY_COMPARE(world.model()->snapshot()->changes.size(), 1);
        QCOMPARE(world.model()->snapshot()->changes.first().path, QStringLiteral("k.c"));
    }

    void anotherWorktreeClosesTheConfirmationWithoutDiscarding()
    {
        ViewWorld world;
        const SnapshotFileSummary a = entry(QStringLiteral("a.c"), FileChangeStatus::modified);
        world.area().snapshot.set(makeSummary(QStringLiteral("s1"), QStringLiteral("wa"), { a }));
        ChangesPane pane(world.model(), world.files);
        pane.askToDiscard(a);
        QVERIFY(pane.pendingDiscard());
        world.area().selectedWorktree.set(makeWorktree(QStringLiteral("wb")));
        QVERIFY(!pane.pendingDiscard());
        QTRY_VERIFY(!pane.confirmation());
        QCOMPARE(world.model()->snapshot()->changes.size(), 1);
    }

    // ---- the file tree ----

    void theTreeOpensFoldersInPlaceAndFilesAsDocuments()
    {
        ViewWorld world;
        world.area().directoryListings.set({ { QString(),
            DirectoryListingState::listing(
                { { QStringLiteral("src"), true }, { QStringLiteral("README.md"), false } }, false) } });
        WorkspaceFileBrowser browser(world.model(), world.files);
        QCOMPARE(browser.rows().size(), 2);
        browser.activate(0, false);
        QVERIFY(browser.expandedPaths().contains(QStringLiteral("src")));
        // The opened folder is asked for and shows that it loads meanwhile.
        QVERIFY(world.model()->directoryListings().contains(QStringLiteral("src")));
        QCOMPARE(browser.rows().at(1).text, QStringLiteral("Loading\u2026"));
        browser.activate(2, false);
        QCOMPARE(world.model()->selectedDocumentPreviewID(), std::optional<QString>(QStringLiteral("file:README.md")));
        std::unique_ptr<QMenu> menu(browser.makeContextMenu(2, nullptr));
        QCOMPARE(menu->actions().size(), 2);
        std::unique_ptr<QMenu> folderMenu(browser.makeContextMenu(0, nullptr));
        QCOMPARE(folderMenu->actions().size(), 1);
    }

    // ---- documents ----

    void theFilePreviewFollowsTheFilesState()
    {
        ViewWorld world;
        WorkspaceFilePreview preview(world.model(), world.files, QStringLiteral("src/server.ts"));
        QCOMPARE(preview.shown(), WorkspaceFilePreview::Shown::nothing);
        auto setState = [&](const FileViewState& state) {
            world.area().fileStatesByPath.set({ { QStringLiteral("src/server.ts"), state } });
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
        QCOMPARE(preview.textView()->blockCount(), 11);
    }

    void aRevealMarksTheLinesOncePerRequest()
    {
        ViewWorld world;
        world.area().fileStatesByPath.set({ { QStringLiteral("a.ts"), FileViewState::content(sampleSource) } });
        WorkspaceFilePreview preview(world.model(), world.files, QStringLiteral("a.ts"));
        HighlightedFileView* text = preview.textView();
        const QUuid id = QUuid::createUuid();
        text->reveal(id, 0, 99);
        QCOMPARE(text->revealedLines(), std::make_optional(std::make_pair(1, 11)));
        text->reveal(id, 4, 4);
        QCOMPARE(text->revealedLines(), std::make_optional(std::make_pair(1, 11)));
        text->reveal(QUuid::createUuid(), 4, 2);
        QCOMPARE(text->revealedLines(), std::make_optional(std::make_pair(4, 4)));
    }

    void colouringIsDroppedForATextNoLongerShown()
    {
        HighlightedFileView view;
        view.setFile(QStringLiteral("a.ts"), sampleSource);
        const std::optional<HighlightedText> colours
            = SyntaxHighlighter::highlightNow(sampleSource, QStringLiteral("typescript"), HighlightTheme::githubLight);
        QVERIFY(colours);
        view.setFile(QStringLiteral("a.ts"), QStringLiteral("let x = 1;\n"));
        view.applyHighlight(*colours);
        QVERIFY(!view.isHighlighted());
        view.setFile(QStringLiteral("a.ts"), sampleSource);
        view.applyHighlight(*colours);
        QVERIFY(view.isHighlighted());
    }

    void theDiffPreviewStates()
    {
        ViewWorld world;
        const SnapshotFileSummary a = entry(QStringLiteral("src/server.ts"), FileChangeStatus::modified);
        world.area().snapshot.set(makeSummary(QStringLiteral("s1"), QStringLiteral("wa"), { a }));
        const SnapshotDiffStore::Key key { QStringLiteral("s1"), a.path, SnapshotDiffScope::changes };
        auto store = [&](const SnapshotDiffStore::Load& load) {
            world.area().diffStore.store(key, load);
            world.area().diffStoreRevision.set(world.area().diffStoreRevision() + 1);
        };
        store(SnapshotDiffStore::Load::loading());
        WorkspaceDiffPreview preview(
            world.model(), world.files, WorkspaceDocumentPreview::diff(a, SnapshotDiffScope::changes));
        QCOMPARE(preview.shown(), WorkspaceDiffPreview::Shown::loading);
        store(SnapshotDiffStore::Load::failed(QStringLiteral("offline")));
        QCOMPARE(preview.shown(), WorkspaceDiffPreview::Shown::failed);
        store(SnapshotDiffStore::Load::loaded(sampleDiff, false));
        QCOMPARE(preview.shown(), WorkspaceDiffPreview::Shown::diff);
        QVERIFY(preview.diffView()->isVisibleTo(&preview));
        store(SnapshotDiffStore::Load::loaded(std::nullopt, true));
        QCOMPARE(preview.shown(), WorkspaceDiffPreview::Shown::tooLarge);
        store(SnapshotDiffStore::Load::loaded(std::nullopt, false));
        QCOMPARE(preview.shown(), WorkspaceDiffPreview::Shown::unavailable);
        QVERIFY(!preview.discardButton()->isHidden());
        QCOMPARE(preview.discardButton()->accessibleName(), QStringLiteral("Discard changes"));
        QCOMPARE(WorkspaceDiffPreview::confirmationTitle(a), QStringLiteral("Discard changes \u2014 server.ts?"));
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
        ZelmorAppearance::shared().setAppearanceSetting(dark ? Appearance::dark : Appearance::light);
        const QString suffix = dark ? QStringLiteral("-dark") : QStringLiteral("-light");
        ViewWorld world;
        const SnapshotFileSummary server = entry(QStringLiteral("src/server.ts"), FileChangeStatus::modified, 2, 1);
        SnapshotFileSummary renamed = entry(QStringLiteral("docs/guide.md"), FileChangeStatus::renamed, 0, 0);
        renamed.oldPath = QStringLiteral("docs/intro.md");
        SnapshotFileSummary conflicted = entry(QStringLiteral("package.json"), FileChangeStatus::modified, 4, 4);
        conflicted.conflicted = true;
        world.area().snapshot.set(makeSummary(QStringLiteral("s1"), QStringLiteral("wa"),
            { server, entry(QStringLiteral("src/routes/health.ts"), FileChangeStatus::added, 24, 0), renamed,
                entry(QStringLiteral("old/legacy.js"), FileChangeStatus::deleted, 0, 40), conflicted }));
        world.area().directoryListings.set({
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
        world.model()->setInspectorTab(InspectorTab::files);
        QWidget frame;
        ZelmorAppearance::shared().applyTo(&frame);
        frame.resize(400, 640);
        auto* layout = new QHBoxLayout(&frame);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* inspector = new WorkspaceInspector(world.model(), world.pages());
        layout->addWidget(inspector);
        auto* browser = qobject_cast<WorkspaceFileBrowser*>(inspector->displayedPage());
        QVERIFY(browser);
        browser->activate(1, false);
        saveShot(grabOf(frame), QStringLiteral("inspector-tree") + suffix);
        world.model()->setInspectorTab(InspectorTab::changes);
        saveShot(grabOf(frame), QStringLiteral("inspector-changes") + suffix);

        // The document tabs.
        world.area().fileStatesByPath.set(
            { { QStringLiteral("src/server.ts"), FileViewState::content(sampleSource) } });
        WorkspaceFilePreview file(world.model(), world.files, QStringLiteral("src/server.ts"));
        ZelmorAppearance::shared().applyTo(&file);
        file.resize(720, 420);
        const std::optional<HighlightedText> colours = SyntaxHighlighter::highlightNow(sampleSource,
            QStringLiteral("typescript"), dark ? HighlightTheme::githubDark : HighlightTheme::githubLight);
        if (colours)
            file.textView()->applyHighlight(*colours);
        file.textView()->reveal(QUuid::createUuid(), 4, 5);
        saveShot(grabOf(file), QStringLiteral("document-file") + suffix);

        const SnapshotDiffStore::Key key { QStringLiteral("s1"), server.path, SnapshotDiffScope::changes };
        world.area().diffStore.store(key, SnapshotDiffStore::Load::loaded(sampleDiff, false));
        world.area().diffStoreRevision.set(world.area().diffStoreRevision() + 1);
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
        document.size = png.size();
        document.source = AttachmentDocument::Source::local(png);
        WorkspaceAttachmentPreview attachment(document);
        ZelmorAppearance::shared().applyTo(&attachment);
        attachment.resize(560, 320);
        QVERIFY(attachment.showsImage());
        saveShot(grabOf(attachment), QStringLiteral("document-attachment") + suffix);
    }
};

ZELMOR_REGISTER_TEST(FilesViewsTest)
#include "tst_FilesViews.moc"
