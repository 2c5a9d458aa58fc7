/*
 * Checks how file contents, folder listings, diffs and preview tabs follow the selected worktree,
 * its snapshots and the end of a session. Each test builds its own WorktreeWorld, puts state in
 * through the area setters, and where requests are involved scripts the replies by method and
 * path. It then runs the area's coroutines to their end with finish and compares the resulting
 * state. Routes have to be set up before a coroutine is called, because a QCoro task starts
 * running at the call. Some tests use this to change the selection or the recorded operation while
 * a delayed reply is still on its way.
 */
#include "SolidPng.h"
#include "TaskOutcome.h"
#include "TestRegistry.h"
#include "WorktreeTestWorld.h"
#include "features/files/FileViewsArea.h"
#include "features/worktrees/WorktreesArea.h"
#include "rendering/FilePreviewImage.h"

#include <QSignalSpy>
#include <QTest>

using namespace zelmor;
using namespace zelmor::test;

namespace {

// The scope is fixed to changes and the truncated flag to false, so a reply built here ends up
// equal to a loaded state with the same text and false.
QJsonObject diffJson(const QString& snapshotId, const QString& path, const QString& diff)
{
    return QJsonObject { { QStringLiteral("snapshotId"), snapshotId }, { QStringLiteral("path"), path },
        { QStringLiteral("scope"), QStringLiteral("changes") }, { QStringLiteral("diff"), diff },
        { QStringLiteral("diffHash"), QStringLiteral("h") }, { QStringLiteral("truncated"), false } };
}

// A world with worktree "wa" selected and the file preview of `path` open and selected.
void openFile(WorktreeWorld& world, const QString& path)
{
    world.area().setSelectedWorktree(makeWorktree(QStringLiteral("wa")));
    world.fileViews().setDocumentPreviews({ WorkspaceDocumentPreview::file(path) });
    // The selected ID must equal the id of the tab, which for a file is "file:" followed by its
    // path. With another value the open file would not be found as the selected one.
    world.fileViews().setSelectedDocumentPreviewID(QStringLiteral("file:") + path);
}

// A diff tab has the id "diff:p" in both scopes, so the id alone would not show a tab moving from
// one scope to the other. The suffix makes that visible, as in "diff:p@branch"; file tabs get
// none.
QStringList tabIds(const QList<WorkspaceDocumentPreview>& tabs)
{
    QStringList ids;
    for (const WorkspaceDocumentPreview& tab : tabs)
        ids << tab.id()
                + (tab.kind == WorkspaceDocumentPreview::Kind::diff ? (
                       tab.scope == SnapshotDiffScope::branch ? QStringLiteral("@branch") : QStringLiteral("@changes"))
                                                                    : QString());
    return ids;
}

} // namespace

class WorktreeFilesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void applyingASummaryInvalidatesWhatChanged()
    {
        WorktreeWorld world;
        openFile(world, QStringLiteral("a/b/c.txt"));
        // Puts "wa" in the worktree list too, since selecting it is separate from listing it. The
        // file count checked below is read from the list.
        world.area().replaceWorktrees({ makeWorktree(QStringLiteral("wa")) });
        // The root and "a" count as loaded folders while "a/b" does not. The generations expected
        // at the end depend on this difference.
        world.fileViews().setDirectoryListings({ { QString(), DirectoryListingState::listing({}, false) },
            { QStringLiteral("a"), DirectoryListingState::listing({}, false) } });
        const SnapshotSummary first
            = makeSummary(QStringLiteral("s1"), QStringLiteral("wa"), { makeFile(QStringLiteral("a/b/c.txt")) });
        const qint64 now = world.fixture.clock.nowMilliseconds();
        // This entry names no snapshot and z.txt names s1. Applying s1 therefore has to drop the
        // first, while the second can be carried along to later snapshots.
        world.fileViews().fileCache().store(
            FileViewState::content(QStringLiteral("old")), QStringLiteral("wa"), QStringLiteral("a/b/c.txt"), {}, now);
        world.fileViews().fileCache().store(FileViewState::content(QStringLiteral("keep")), QStringLiteral("wa"),
            QStringLiteral("z.txt"), QStringLiteral("s1"), now);

        // The first summary known for the worktree: the open file is read again whatever changed.
        QCOMPARE(world.model->area<WorktreesArea>().applySnapshotSummary(first, QStringLiteral("wa")),
            QStringLiteral("a/b/c.txt"));
        // The old text must be gone from the cache, or the repeated read could be answered with
        // it.
        QVERIFY(!world.fileViews().fileCache().entry(QStringLiteral("wa"), QStringLiteral("a/b/c.txt")));
        QCOMPARE(world.model->area<WorktreesArea>().worktrees().first().diffStat.files, 1);
        // The same summary again changes nothing.
        QCOMPARE(world.model->area<WorktreesArea>().applySnapshotSummary(first, QStringLiteral("wa")), std::nullopt);

        // Only the content of a/b/c.txt changed: no folder is reloaded.
        const SnapshotSummary second = makeSummary(QStringLiteral("s2"), QStringLiteral("wa"),
            { makeFile(QStringLiteral("a/b/c.txt"), QStringLiteral("h2")) });
        // The returned path is the open file that has to be read again. Here its hash differs
        // between s1 and s2, so it is named once more.
        QCOMPARE(world.model->area<WorktreesArea>().applySnapshotSummary(second, QStringLiteral("wa")),
            QStringLiteral("a/b/c.txt"));
        // The path was already in the summary and kept its status, so the change is not structural
        // and no folder generation moves.
        QVERIFY(world.model->area<FileViewsArea>().directoryGenerations().isEmpty());
        // z.txt is in neither summary, so its text is still valid. Its entry moves from s1 to s2
        // instead of being dropped.
        QCOMPARE(world.fileViews().fileCache().entry(QStringLiteral("wa"), QStringLiteral("z.txt"))->snapshotId,
            std::optional<QString>(QStringLiteral("s2")));

        // A new file raises the generations of the loaded folders above it only.
        const SnapshotSummary third = makeSummary(QStringLiteral("s3"), QStringLiteral("wa"),
            { makeFile(QStringLiteral("a/b/c.txt"), QStringLiteral("h2")),
                makeFile(QStringLiteral("a/b/new.txt"), QStringLiteral("h3"), FileChangeStatus::added) });
        // The open c.txt has the hash h2 in both s2 and s3, so there is nothing to read again.
        // Only new.txt differs.
        QCOMPARE(world.model->area<WorktreesArea>().applySnapshotSummary(third, QStringLiteral("wa")), std::nullopt);
        // The folders above a/b/new.txt are the root, "a" and "a/b". The first two are loaded and
        // go from 0 to 1; "a/b" was not listed, so it has no entry and reads as 0.
        const QMap<QString, qint64> expected { { QString(), 1 }, { QStringLiteral("a"), 1 } };
        QCOMPARE(world.model->area<FileViewsArea>().directoryGenerations(), expected);
        QCOMPARE(world.model->area<FileViewsArea>().directoryGeneration(QStringLiteral("a/b")), 0);
    }

    void aSummaryOfAnotherWorktreeOnlyUpdatesItsCounts()
    {
        WorktreeWorld world;
        openFile(world, QStringLiteral("x.txt"));
        world.area().replaceWorktrees({ makeWorktree(QStringLiteral("wa")), makeWorktree(QStringLiteral("wb")) });
        // The changed file has the same path as the file open in "wa". Matching by path without
        // looking at the worktree would wrongly ask for that file to be read again.
        const SnapshotSummary summary
            = makeSummary(QStringLiteral("sb"), QStringLiteral("wb"), { makeFile(QStringLiteral("x.txt")) });
        QCOMPARE(world.model->area<WorktreesArea>().applySnapshotSummary(summary, QStringLiteral("wb")), std::nullopt);
        QCOMPARE(world.model->area<WorktreesArea>().worktrees().at(1).diffStat.files, 1);
        // The summary is kept under its own worktree, but it must not become the current snapshot,
        // because "wa" is still the selected one.
        QVERIFY(world.area().session().summaryCache.contains(QStringLiteral("wb")));
        QVERIFY(!world.model->area<WorktreesArea>().snapshot());
    }

    void diffPreviewsFollowTheSnapshot_data()
    {
        QTest::addColumn<bool>("previewBranch");
        QTest::addColumn<bool>("inChanges");
        QTest::addColumn<bool>("hasBranchList");
        QTest::addColumn<bool>("inBranch");
        QTest::addColumn<QStringList>("expected");
        // When there is a branch list, it alone decides about a branch preview. The path is still
        // among the changes here, yet the tab closes.
        QTest::newRow("branch preview gone from the branch list is closed")
            << true << true << true << false << QStringList { "file:f" };
        // Without a branch list nothing can confirm the branch scope, so the tab falls back to the
        // changes, where the path is still found.
        QTest::newRow("branch preview without a branch list becomes a changes preview")
            << true << true << false << false << QStringList { "file:f", "diff:p@changes" };
        QTest::newRow("branch preview gone everywhere is closed")
            << true << false << false << false << QStringList { "file:f" };
        // A changes preview looks in the changes first and then in the branch list, so it moves to
        // the other scope instead of closing.
        QTest::newRow("changes preview gone from the changes moves to the branch list")
            << false << false << true << true << QStringList { "file:f", "diff:p@branch" };
        // The path is in both lists, and the tab's own scope wins.
        QTest::newRow("changes preview still listed stays")
            << false << true << true << true << QStringList { "file:f", "diff:p@changes" };
    }

    void diffPreviewsFollowTheSnapshot()
    {
        QFETCH(bool, previewBranch);
        QFETCH(bool, inChanges);
        QFETCH(bool, hasBranchList);
        QFETCH(bool, inBranch);
        QFETCH(QStringList, expected);
        WorktreeWorld world;
        SnapshotSummary summary = makeSummary(QStringLiteral("s1"), QStringLiteral("wa"));
        if (inChanges)
            summary.changes = { makeFile(QStringLiteral("p"), QStringLiteral("new")) };
        // An empty branch list and no branch list are different cases: the first closes a branch
        // preview, the second lets it fall back to the changes. The field is therefore left alone
        // when the row has no list.
        if (hasBranchList)
            summary.branchChanges = inBranch ? QList<SnapshotFileSummary> { makeFile(QStringLiteral("p")) }
                                             : QList<SnapshotFileSummary> {};
        world.area().setSnapshot(summary);
        // The tab starts with the hash "old" while the snapshot lists "new", so a tab that stays
        // open can be checked for having taken over the newer summary. The file tab "f" must come
        // through every row unharmed.
        world.fileViews().setDocumentPreviews({ WorkspaceDocumentPreview::file(QStringLiteral("f")),
            WorkspaceDocumentPreview::diff(makeFile(QStringLiteral("p"), QStringLiteral("old")),
                previewBranch ? SnapshotDiffScope::branch : SnapshotDiffScope::changes) });
        world.model->area<FileViewsArea>().refreshDiffPreviews();
        QCOMPARE(tabIds(world.model->area<FileViewsArea>().documentPreviews()), expected);
        // Only the row whose changes preview stays open passes this guard. In rows that close the
        // diff tab the list has one element, and at(1) would be out of range.
        if (expected.size() == 2 && !previewBranch && inChanges)
            QCOMPARE(
                world.model->area<FileViewsArea>().documentPreviews().at(1).summary.diffHash, QStringLiteral("new"));
    }

    void closingTabs_data()
    {
        QTest::addColumn<QStringList>("tabs");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("closed");
        QTest::addColumn<QString>("expectedSelection");
        QTest::addColumn<bool>("expectedPreviewSelected");
        // The closed tab was at index 1, and after its removal "c" stands at that index, so "c" is
        // selected.
        QTest::newRow("selected middle: right neighbour") << QStringList { "a", "b", "c" } << "b"
                                                          << "b"
                                                          << "file:c" << true;
        // Index 2 no longer exists once "c" is gone, so the selection falls back to the new last
        // tab, "b" at index 1.
        QTest::newRow("selected last: new last") << QStringList { "a", "b", "c" } << "c"
                                                 << "c"
                                                 << "file:b" << true;
        // The empty string stands for no selected ID, since the check below turns an unset ID into
        // one. Preview mode has to end as well, because no tab is left to show.
        QTest::newRow("only tab: nothing selected") << QStringList { "a" } << "a"
                                                    << "a"
                                                    << "" << false;
        QTest::newRow("unselected tab: selection stays") << QStringList { "a", "b" } << "a"
                                                         << "b"
                                                         << "file:a" << true;
    }

    void closingTabs()
    {
        QFETCH(QStringList, tabs);
        QFETCH(QString, selected);
        QFETCH(QString, closed);
        QFETCH(QString, expectedSelection);
        QFETCH(bool, expectedPreviewSelected);
        WorktreeWorld world;
        QList<WorkspaceDocumentPreview> previews;
        for (const QString& tab : tabs)
            previews << WorkspaceDocumentPreview::file(tab);
        world.fileViews().setDocumentPreviews(previews);
        world.fileViews().setSelectedDocumentPreviewID(QStringLiteral("file:") + selected);
        // Set to true beforehand, so that the false expected after closing the only tab can come
        // only from the close itself.
        world.fileViews().setIsDocumentPreviewSelected(true);
        world.model->area<FileViewsArea>().closeDocumentPreview(WorkspaceDocumentPreview::file(closed));
        QCOMPARE(world.model->area<FileViewsArea>().documentPreviews().size(), tabs.size() - 1);
        QCOMPARE(world.model->area<FileViewsArea>().selectedDocumentPreviewID().value_or(QString()), expectedSelection);
        QCOMPARE(world.model->area<FileViewsArea>().isDocumentPreviewSelected(), expectedPreviewSelected);
    }

    void onlyTheLatestReadOfAPathIsShown()
    {
        WorktreeWorld world;
        // The slash, the space and the plus sign each need escaping in a query value. An unescaped
        // plus is often read as a space, which would name a different file.
        openFile(world, QStringLiteral("src/a b+c.txt"));
        // Replies are handed out in the order of the requests. The first one is held back for 150
        // ms and the second is not, so the answers arrive in reverse order.
        world.fixture.service.routeSequence("GET", QStringLiteral("/api/worktrees/wa/file"),
            { FakeReply::json(fileJson(QStringLiteral("src/a b+c.txt"), QStringLiteral("first"))).withDelay(150),
                FakeReply::json(fileJson(QStringLiteral("src/a b+c.txt"), QStringLiteral("second"))) });
        QCoro::Task<> first
            = world.model->area<FileViewsArea>().loadFileContent(QStringLiteral("src/a b+c.txt"), false);
        // The state is already loading before the event loop runs, because the coroutine sets it
        // before it first waits.
        QCOMPARE(world.model->area<FileViewsArea>().fileStatesByPath().value(QStringLiteral("src/a b+c.txt")).kind,
            FileViewState::Kind::loading);
        QCoro::Task<> second
            = world.model->area<FileViewsArea>().loadFileContent(QStringLiteral("src/a b+c.txt"), false);
        // The later read is finished first, so the earlier reply comes in when "second" is already
        // shown. It must not overwrite it.
        finish(std::move(second));
        finish(std::move(first));
        QCOMPARE(world.model->area<FileViewsArea>().fileStatesByPath().value(QStringLiteral("src/a b+c.txt")),
            FileViewState::content(QStringLiteral("second")));
        // The path travels as one fully encoded query value.
        QVERIFY(world.fixture.service.lastRequest().rawQuery.contains("path=src%2Fa%20b%2Bc.txt"));
    }

    void fileReplies_data()
    {
        QTest::addColumn<bool>("force");
        QTest::addColumn<QJsonObject>("reply");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("expected");
        const QString p = QStringLiteral("f.txt");
        QTest::newRow("text") << false << fileJson(p, QStringLiteral("hi")) << 200 << "content:hi";
        // The reply has status 200 but carries an error text. That counts as a failed read, with
        // the text shown in place of the content.
        QTest::newRow("error text, first load")
            << false << fileJson(p, {}, false, QStringLiteral("nope")) << 200 << "failed:nope";
        // The same reply to a forced reload leaves the text already on screen, which the test sets
        // to "old" beforehand.
        QTest::newRow("error text, forced reload keeps the old")
            << true << fileJson(p, {}, false, QStringLiteral("nope")) << 200 << "content:old";
        // Neither content nor an error text is in the reply, so the app supplies its own message.
        QTest::newRow("no content") << false << fileJson(p, {}) << 200 << "failed:The worker returned no file content.";
        QTest::newRow("binary") << false << fileJson(p, QStringLiteral("AAAA"), true) << 200 << "binary:";
        const QString png = QStringLiteral("image/png");
        // A small PNG, Base64 encoded as the file routes send binary files.
        const QString image = QString::fromLatin1(solidPng(QSize(4, 4), Qt::blue).toBase64());
        QTest::newRow("image") << false << fileJson(p, image, true, {}, png) << 200 << "image:4x4";
        // The bytes are the same as in the row above. Without an image media type they are not
        // decoded as a picture and stay plain binary.
        QTest::newRow("image bytes without a media type") << false << fileJson(p, image, true) << 200 << "binary:";
        QTest::newRow("media type over bytes that are no image")
            << false << fileJson(p, QStringLiteral("AAAA"), true, {}, png) << 200 << "binary:";
        // Undecodable data ends as binary and not as a failure, just like bytes that decode but
        // are no image.
        QTest::newRow("media type over broken Base64")
            << false << fileJson(p, QStringLiteral("@@not base64@@"), true, {}, png) << 200 << "binary:";
        // The word "notice" is a marker and not the expected text. The test replaces it with the
        // message of the notice that the failure raised.
        QTest::newRow("service failure shows its notice")
            << false << QJsonObject { { QStringLiteral("error"), QStringLiteral("Broken") } } << 500 << "failed:notice";
    }

    void fileReplies()
    {
        QFETCH(bool, force);
        QFETCH(QJsonObject, reply);
        QFETCH(int, status);
        QFETCH(QString, expected);
        WorktreeWorld world;
        openFile(world, QStringLiteral("f.txt"));
        // Every row starts with "old" on screen. Only the forced reload may still show it
        // afterwards; in the other rows the reply has to replace it.
        world.fileViews().setFileStatesByPath(
            { { QStringLiteral("f.txt"), FileViewState::content(QStringLiteral("old")) } });
        world.fixture.service.route("GET", QStringLiteral("/api/worktrees/wa/file"), FakeReply::json(reply, status));
        finish(world.model->area<FileViewsArea>().loadFileContent(QStringLiteral("f.txt"), force));
        const FileViewState state
            = world.model->area<FileViewsArea>().fileStatesByPath().value(QStringLiteral("f.txt"));
        QString shown;
        // Folds the state into one "kind:detail" string, so that a single column can describe
        // every outcome. A kind not listed here becomes "other", which matches no row.
        switch (state.kind) {
        case FileViewState::Kind::content:
            shown = QStringLiteral("content:") + state.text;
            break;
        case FileViewState::Kind::failed:
            shown = QStringLiteral("failed:") + state.text;
            break;
        case FileViewState::Kind::binary:
            shown = QStringLiteral("binary:");
            break;
        case FileViewState::Kind::image: {
            // A missing picture gives a default QSize, which prints as "image:-1x-1". The row then
            // fails on the comparison instead of reading through a null pointer.
            const QSize size = state.image ? state.image->image().size() : QSize();
            shown = QStringLiteral("image:%1x%2").arg(size.width()).arg(size.height());
            break;
        }
        default:
            shown = QStringLiteral("other");
        }
        if (expected == QLatin1String("failed:notice")) {
            QVERIFY(world.model->notice());
            QCOMPARE(shown, QStringLiteral("failed:") + world.model->notice()->message);
        } else {
            QCOMPARE(shown, expected);
        }
        const bool cached
            = world.fileViews().fileCache().entry(QStringLiteral("wa"), QStringLiteral("f.txt")).has_value();
        // Only what a reply delivered is cached: the new text, binary and images. Failures are
        // not, and neither is "content:old", because that text was merely kept on screen and not
        // read again.
        QCOMPARE(cached,
            expected.startsWith(QLatin1String("content:hi")) || expected == QLatin1String("binary:")
                || expected.startsWith(QLatin1String("image:")));
    }

    void aReadForAWorktreeNoLongerSelectedIsDropped()
    {
        WorktreeWorld world;
        openFile(world, QStringLiteral("f.txt"));
        world.fixture.service.route("GET", QStringLiteral("/api/worktrees/wa/file"),
            FakeReply::json(fileJson(QStringLiteral("f.txt"), QStringLiteral("late"))).withDelay(100));
        QCoro::Task<> read = world.model->area<FileViewsArea>().loadFileContent(QStringLiteral("f.txt"), false);
        // The selection changes while the reply is held back for 100 ms, so the read started for
        // "wa" finishes with "wb" selected.
        world.area().setSelectedWorktree(makeWorktree(QStringLiteral("wb")));
        finish(std::move(read));
        // Only the late text is ruled out, whatever else the path may show at this point. The
        // cache must not hold it under "wa" either.
        QVERIFY(world.model->area<FileViewsArea>().fileStatesByPath().value(QStringLiteral("f.txt")).text
            != QStringLiteral("late"));
        QVERIFY(!world.fileViews().fileCache().entry(QStringLiteral("wa"), QStringLiteral("f.txt")));
    }

    void directoryListings()
    {
        WorktreeWorld world;
        world.area().setSelectedWorktree(makeWorktree(QStringLiteral("wa")));
        // The entries arrive as file10.txt, File2.txt, src and are expected as src, File2.txt,
        // file10.txt. The folder comes first and 2 goes before 10, although a comparison by
        // character that ignores case would put file10.txt ahead.
        const QJsonArray entries { QJsonObject { { "name", "file10.txt" }, { "directory", false } },
            QJsonObject { { "name", "File2.txt" }, { "directory", false } },
            QJsonObject { { "name", "src" }, { "directory", true } } };
        // One handler answers for both folders and looks at the path of the query, so the root
        // gets its entries and "bad" gets the 500.
        world.fixture.service.route(
            "GET", QStringLiteral("/api/worktrees/wa/dir"), [entries](const RecordedRequest& request) {
                if (request.query.queryItemValue(QStringLiteral("path")) == QLatin1String("bad"))
                    return FakeReply::json(QJsonObject { { "error", "gone" } }, 500);
                return FakeReply::json(QJsonObject { { "path", "" }, { "entries", entries }, { "truncated", true } });
            });
        finish(world.model->area<FileViewsArea>().loadDirectory(QString()));
        const DirectoryListingState root = world.model->area<FileViewsArea>().directoryListings().value(QString());
        QCOMPARE(root.kind, DirectoryListingState::Kind::entries);
        QStringList names;
        for (const DirectoryEntry& entry : root.entries)
            names << entry.name;
        QCOMPARE(names, (QStringList { "src", "File2.txt", "file10.txt" }));
        QVERIFY(root.truncated);

        // A first listing that fails shows the service's words as the folder's text.
        finish(world.model->area<FileViewsArea>().loadDirectory(QStringLiteral("bad")));
        QCOMPARE(world.model->area<FileViewsArea>().directoryListings().value(QStringLiteral("bad")),
            DirectoryListingState::failed(QStringLiteral("gone")));
    }

    void aFolderTheServiceFailsToList_data()
    {
        QTest::addColumn<bool>("listedBefore");
        QTest::addColumn<QByteArray>("body"); // of the 500 reply
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QString>("failedText"); // empty: the old entries stay
        // The service's words are expected twice: in the notice and, as there are no entries to
        // keep, as the text of the folder.
        QTest::newRow("a first listing") << false << QByteArray(R"({"error":"Server error"})")
                                         << QStringLiteral("Server error") << QStringLiteral("Server error");
        // The empty last column means that the listing must equal what it was before the failure.
        // The notice is raised all the same.
        QTest::newRow("a folder listed before keeps its entries")
            << true << QByteArray(R"({"error":"Server error"})") << QStringLiteral("Server error") << QString();
    }

    void aFolderTheServiceFailsToList()
    {
        QFETCH(bool, listedBefore);
        QFETCH(QByteArray, body);
        QFETCH(QString, notice);
        QFETCH(QString, failedText);

        WorktreeWorld world;
        world.area().setSelectedWorktree(makeWorktree(QStringLiteral("wa")));
        const QJsonArray entries { QJsonObject { { "name", "kept.txt" }, { "directory", false } } };
        // The first request gets the good listing and the second the failure, whichever folder
        // they ask for.
        world.fixture.service.routeSequence("GET", QStringLiteral("/api/worktrees/wa/dir"),
            { FakeReply::json(QJsonObject { { "path", "src" }, { "entries", entries }, { "truncated", false } }),
                FakeReply::text(body, 500, "application/json") });
        // Both branches use up the good reply, so the 500 always meets the request for "src"
        // below. Loading "elsewhere" does this without listing "src".
        if (!listedBefore)
            finish(world.fileViews().loadDirectory(QStringLiteral("elsewhere")));
        else
            finish(world.fileViews().loadDirectory(QStringLiteral("src")));
        // Taken after the good reply and before the failing one. It is compared only in the row
        // that expects the old entries to stay.
        const DirectoryListingState before = world.fileViews().directoryListings().value(QStringLiteral("src"));

        finish(world.fileViews().loadDirectory(QStringLiteral("src")));

        QVERIFY(world.model->notice());
        QCOMPARE(world.model->notice()->message, notice);
        const DirectoryListingState after = world.fileViews().directoryListings().value(QStringLiteral("src"));
        if (failedText.isEmpty())
            QCOMPARE(after, before);
        else
            QCOMPARE(after, DirectoryListingState::failed(failedText));
    }

    void diffsLoadOnceAndRetryAfterAFailure()
    {
        WorktreeWorld world;
        world.area().setSelectedWorktree(makeWorktree(QStringLiteral("wa")));
        world.area().setSnapshot(makeSummary(QStringLiteral("s1"), QStringLiteral("wa")));
        // Only two replies are scripted: a failure, then a diff held back for 50 ms. The request
        // count at the end shows that no further call reached the service.
        world.fixture.service.routeSequence("GET", QStringLiteral("/api/snapshots/s1/diff"),
            { FakeReply::json(QJsonObject { { "error", "busy" } }, 500),
                FakeReply::json(diffJson(QStringLiteral("s1"), QStringLiteral("p"), QStringLiteral("@@ diff")))
                    .withDelay(50) });
        const SnapshotFileSummary file = makeFile(QStringLiteral("p"));
        const SnapshotDiffStore::Key key { QStringLiteral("s1"), QStringLiteral("p"), SnapshotDiffScope::changes };

        // A failed state must not count as loaded, or the next call would never ask again.
        finish(world.model->area<FileViewsArea>().loadDiff(file, SnapshotDiffScope::changes));
        QCOMPARE(world.model->area<FileViewsArea>().diffState(key)->kind, SnapshotDiffStore::Load::Kind::failed);

        // The second call starts while the first still waits for its reply. It has to rely on the
        // request already under way, as a request of its own would raise the count to 3.
        QCoro::Task<> first = world.model->area<FileViewsArea>().loadDiff(file, SnapshotDiffScope::changes);
        QCoro::Task<> second = world.model->area<FileViewsArea>().loadDiff(file, SnapshotDiffScope::changes);
        finish(std::move(second));
        finish(std::move(first));
        QCOMPARE(world.model->area<FileViewsArea>().diffState(key),
            SnapshotDiffStore::Load::loaded(QStringLiteral("@@ diff"), false));
        // The diff is loaded by now, so this call sends nothing. The count stays at 2: the failure
        // and the one retry.
        finish(world.model->area<FileViewsArea>().loadDiff(file, SnapshotDiffScope::changes));
        QCOMPARE(world.requestCount("GET", QStringLiteral("/api/snapshots/s1/diff")), 2);

        // A file with no stored diff needs no request.
        SnapshotFileSummary empty = makeFile(QStringLiteral("e"));
        // Zero bytes and an empty hash mark a file without a stored diff. The result is a loaded
        // state with no text, which still passes on the truncated flag so that it differs from a
        // diff that is simply empty.
        empty.diffBytes = 0;
        empty.diffHash.clear();
        empty.diffTruncated = true;
        finish(world.model->area<FileViewsArea>().loadDiff(empty, SnapshotDiffScope::changes));
        QCOMPARE(world.model->area<FileViewsArea>().diffState(
                     { QStringLiteral("s1"), QStringLiteral("e"), SnapshotDiffScope::changes }),
            SnapshotDiffStore::Load::loaded(std::nullopt, true));
        QCOMPARE(world.requestCount("GET", QStringLiteral("/api/snapshots/s1/diff")), 2);
    }

    void aVanishedSnapshot_data()
    {
        QTest::addColumn<QString>("snapshotId");
        QTest::addColumn<QString>("refreshedId");
        QTest::addColumn<bool>("unavailable");
        QTest::addColumn<int>("serviceDiffRequests");
        // The service answers 410 and the refreshed summary still names s1, so there is no newer
        // snapshot to turn to and the diff shows the message.
        QTest::newRow("410, summary unchanged") << "s1"
                                                << "s1" << true << 1;
        // The refresh brings s2, so no failure is left under the key of s1. The diff belongs to a
        // snapshot that is no longer current.
        QTest::newRow("410, new summary") << "s1"
                                          << "s2" << false << 1;
        // No diff request may go to the service for this ID. The outcome is the same message as
        // for a 410 without a newer summary.
        QTest::newRow("local snapshot without a session") << "lsnap_1"
                                                          << "lsnap_1" << true << 0;
    }

    void aVanishedSnapshot()
    {
        QFETCH(QString, snapshotId);
        QFETCH(QString, refreshedId);
        QFETCH(bool, unavailable);
        QFETCH(int, serviceDiffRequests);
        WorktreeWorld world;
        world.area().setSelectedWorktree(makeWorktree(QStringLiteral("wa")));
        world.area().setSnapshot(makeSummary(snapshotId, QStringLiteral("wa")));
        // The route is set up for the local snapshot as well, so the count of 0 in that row shows
        // that the request was not made, not that it had nowhere to go.
        world.fixture.service.route("GET", QStringLiteral("/api/snapshots/") + snapshotId + QStringLiteral("/diff"),
            FakeReply::json(QJsonObject { { "error", "gone" } }, 410));
        world.routeSummary(QStringLiteral("wa"), makeSummary(refreshedId, QStringLiteral("wa")));
        finish(world.model->area<FileViewsArea>().loadDiff(makeFile(QStringLiteral("p")), SnapshotDiffScope::changes));

        const std::optional<SnapshotDiffStore::Load> load = world.model->area<FileViewsArea>().diffState(
            { snapshotId, QStringLiteral("p"), SnapshotDiffScope::changes });
        // An unset state is different from a failed one: with a newer snapshot the old key must
        // hold nothing at all.
        if (unavailable)
            QCOMPARE(load,
                SnapshotDiffStore::Load::failed(
                    QStringLiteral("This diff is no longer available. Try again in a moment.")));
        else
            QVERIFY(!load);
        // The refreshed summary has to become the current snapshot in every row, even when its ID
        // is the same as before.
        QCOMPARE(world.model->area<WorktreesArea>().snapshot()->id, refreshedId);
        QCOMPARE(world.requestCount("GET", QStringLiteral("/api/snapshots/") + snapshotId + QStringLiteral("/diff")),
            serviceDiffRequests);
    }

    // Nothing a user read stays on screen for the next one.
    void theEndOfASessionForgetsTheFileViews()
    {
        WorktreeWorld world;
        openFile(world, QStringLiteral("a.txt"));
        FileViewsArea& files = world.fileViews();
        files.setIsDocumentPreviewSelected(true);
        files.setFileStatesByPath({ { QStringLiteral("a.txt"), FileViewState::content(QStringLiteral("secret")) } });
        files.setDirectoryListings({ { QString(), DirectoryListingState::listing({}, false) } });
        // Raises the generation of the root above 0, so that the 0 checked after the erase means
        // it was reset.
        files.bumpDirectoryGenerations({ QString() });
        files.fileCache().store(FileViewState::content(QStringLiteral("secret")), QStringLiteral("wa"),
            QStringLiteral("a.txt"), std::nullopt, 0);
        const SnapshotDiffStore::Key key { QStringLiteral("s1"), QStringLiteral("a.txt"), SnapshotDiffScope::changes };
        files.storeDiff(key, SnapshotDiffStore::Load::loaded(QStringLiteral("@@ diff"), false));
        // The spies are created after the setup, so the signals sent by the setters above are not
        // counted.
        QSignalSpy tabsChanged(&files, &FileViewsArea::documentPreviewsChanged);
        QSignalSpy statesChanged(&files, &FileViewsArea::fileStatesByPathChanged);
        QSignalSpy diffsChanged(&files, &FileViewsArea::diffStoreChanged);

        world.model->eraseLocalSession(false, false);

        QVERIFY(files.documentPreviews().isEmpty());
        QVERIFY(!files.selectedDocumentPreviewID());
        QVERIFY(!files.isDocumentPreviewSelected());
        QVERIFY(files.fileStatesByPath().isEmpty());
        QVERIFY(files.directoryListings().isEmpty());
        QCOMPARE(files.directoryGeneration(QString()), 0);
        QVERIFY(!files.fileCache().entry(QStringLiteral("wa"), QStringLiteral("a.txt")));
        QVERIFY(!files.diffState(key));
        // Tabs and file states must each announce the erase exactly once, although several things
        // are cleared. For the diffs at least one signal is enough.
        QCOMPARE(tabsChanged.size(), 1);
        QCOMPARE(statesChanged.size(), 1);
        QVERIFY(!diffsChanged.isEmpty());
    }

    void aRefreshOfASupersededGitOperationIsDropped()
    {
        WorktreeWorld world;
        world.area().setSelectedWorktree(makeWorktree(QStringLiteral("wa")));
        // The refresh fails after 50 ms, which leaves time to record a newer operation before the
        // error arrives.
        world.fixture.service.route("GET", QStringLiteral("/api/worktrees/wa/snapshot"),
            FakeReply::json(QJsonObject { { "error", "down" } }, 500).withDelay(50));
        const QUuid operation = QUuid::createUuid();
        world.area().recordGitOperationID(QStringLiteral("wa"), operation);
        // The refresh carries the ID that is recorded at this moment. It can later compare it with
        // the recorded one and see whether it is still the latest.
        QCoro::Task<> refresh = world.model->area<WorktreesArea>().refreshAfterGitChange(
            QStringLiteral("wa"), world.model->epochBox()->read(), false, operation);
        // A new ID takes the place of the first, so the failure of the older refresh must pass
        // without a notice.
        world.area().recordGitOperationID(QStringLiteral("wa"), QUuid::createUuid());
        finish(std::move(refresh));
        QVERIFY(!world.model->notice());

        // The same failing route raises a notice when no operation is given, so the silence above
        // is due to the replaced ID and not to a missing error.
        finish(world.model->area<WorktreesArea>().refreshAfterGitChange(QStringLiteral("wa"), 0, true, std::nullopt));
        QVERIFY(world.model->notice());
    }
};

ZELMOR_REGISTER_GUILESS_TEST(WorktreeFilesTest)
#include "tst_WorktreeFiles.moc"
