/*
 * Checks the pure logic behind the files feature with values built in memory: changed files and
 * discard wording, document tabs, link resolution, icons and languages, tree rows, the content
 * cache and attachment previews. Small builders supply snapshots and documents, and the slots pass
 * them to the functions under test and compare the results. Where a slot has a partner ending in
 * _data, Qt Test runs the partner first to fill a table, then calls the slot once per row, and
 * QFETCH reads the columns by name. Column names and types must therefore match in both halves.
 * Each slot builds its own objects, so the slots do not depend on the order they run in.
 */
#include "TestRegistry.h"
#include "app/FileContentCache.h"
#include "features/files/AttachmentPreviewDecoding.h"
#include "features/files/ChangedFiles.h"
#include "features/files/DocumentTabs.h"
#include "features/files/FileTreeRows.h"
#include "features/files/FileTypeGlyph.h"
#include "rendering/FilePreviewImage.h"
#include "rendering/SyntaxHighlighter.h"

#include <QBuffer>
#include <QImage>
#include <QTest>

using namespace zelmor;

namespace {

// The fixed counts of 2 additions and 1 deletion matter: the demo discard test expects exactly
// these as the totals once a single such entry is left.
SnapshotFileSummary change(const QString& path, FileChangeStatus status,
    const std::optional<QString>& oldPath = std::nullopt, std::optional<bool> conflicted = std::nullopt)
{
    SnapshotFileSummary entry;
    entry.path = path;
    entry.status = status;
    entry.oldPath = oldPath;
    entry.conflicted = conflicted;
    entry.additions = 2;
    entry.deletions = 1;
    return entry;
}

// Totals are left unset here, so a test that reads totals is checking numbers computed by the
// function it calls. Leaving out branchChanges gives a snapshot with no branch list at all, which
// is a different state from an empty branch list.
SnapshotSummary summary(const QList<SnapshotFileSummary>& changes,
    const std::optional<QList<SnapshotFileSummary>>& branchChanges = std::nullopt)
{
    SnapshotSummary value;
    value.id = QStringLiteral("s1");
    value.worktreeId = QStringLiteral("w1");
    value.changes = changes;
    value.branchChanges = branchChanges;
    return value;
}

// Keeps the tab order, so comparing the result checks the position of each document as well as
// which ones are open.
QStringList ids(const QList<WorkspaceDocumentPreview>& documents)
{
    QStringList list;
    for (const WorkspaceDocumentPreview& document : documents)
        list << document.id();
    return list;
}

// The tests count on the id being "file:" followed by the path, so file("a") is expected to appear
// as "file:a".
WorkspaceDocumentPreview file(const char* path)
{
    return WorkspaceDocumentPreview::file(QString::fromLatin1(path));
}

} // namespace

// Lets Qt's meta-type system carry optional strings, which the link and attachment name tables use
// as columns. The macro specialises a Qt template, so it has to stand outside the namespaces and
// ahead of the first use of the type in a table.
Q_DECLARE_METATYPE(std::optional<QString>)

class FilesLogicTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void changeForPathFindsOnlyUncommittedEntries()
    {
        // The two lists overlap on purpose: a.c is in both with different statuses, while new.c
        // and branch-only.c are in one list each, so each result shows which list was searched.
        const SnapshotSummary snapshot
            = summary({ change(QStringLiteral("new.c"), FileChangeStatus::renamed, QStringLiteral("old.c")),
                          change(QStringLiteral("a.c"), FileChangeStatus::modified) },
                QList<SnapshotFileSummary> { change(QStringLiteral("branch-only.c"), FileChangeStatus::added),
                    change(QStringLiteral("a.c"), FileChangeStatus::added) });
        QCOMPARE(changeForPath(QStringLiteral("new.c"), snapshot)->path, QStringLiteral("new.c"));
        // A rename answers to both of its paths: looking up old.c returns the entry whose current
        // path is new.c.
        QCOMPARE(changeForPath(QStringLiteral("old.c"), snapshot)->path, QStringLiteral("new.c"));
        // Listed as added in the branch, modified in the worktree: the uncommitted entry decides.
        QCOMPARE(changeForPath(QStringLiteral("a.c"), snapshot)->status, FileChangeStatus::modified);
        // The lookup ignores the branch list even though listedChanges, checked below, does show
        // this file.
        QVERIFY(!changeForPath(QStringLiteral("branch-only.c"), snapshot));
        QVERIFY(!changeForPath(QStringLiteral("a.c"), std::nullopt));
        // Both lists hold two entries, so the size alone does not tell which was chosen; the first
        // path does, because branch-only.c leads the branch list.
        QCOMPARE(listedChanges(snapshot).size(), 2);
        QCOMPARE(listedChanges(snapshot).first().path, QStringLiteral("branch-only.c"));
        QCOMPARE(listedScope(snapshot), SnapshotDiffScope::branch);
        // With no branch list the listing falls back to the uncommitted changes, and the scope
        // must follow so that it matches the list being shown.
        QCOMPARE(listedScope(summary({})), SnapshotDiffScope::changes);
    }

    // A rename touches two paths, and both have to be in the result for the discard to cover the
    // whole rename.
    void discardPathsSendsTheOldPathAfterTheNewOne()
    {
        QCOMPARE(discardPaths(change(QStringLiteral("b"), FileChangeStatus::renamed, QStringLiteral("a"))),
            (QStringList { QStringLiteral("b"), QStringLiteral("a") }));
        // An old path equal to the new one is dropped, so the same path is not sent twice.
        QCOMPARE(discardPaths(change(QStringLiteral("b"), FileChangeStatus::renamed, QStringLiteral("b"))),
            QStringList { QStringLiteral("b") });
        QCOMPARE(
            discardPaths(change(QStringLiteral("b"), FileChangeStatus::modified)), QStringList { QStringLiteral("b") });
    }

    // The wording depends on the status of the entry. Menu titles end in an ellipsis and button
    // titles do not, and the two can differ in more than that: a deleted file offers "Restore
    // file…" in the menu but "Discard changes" on the button.
    void discardTexts_data()
    {
        QTest::addColumn<SnapshotFileSummary>("entry");
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("message");
        // Shared by the added and untracked rows, which must read the same because neither file
        // has a committed version to go back to.
        const QString notCommitted = QStringLiteral(
            "The file is not in any commit, so this removes it from the worktree. This can't be undone.");
        QTest::newRow("added") << change(QStringLiteral("x"), FileChangeStatus::added)
                               << QStringLiteral("Delete file\u2026") << QStringLiteral("Delete file") << notCommitted;
        QTest::newRow("untracked") << change(QStringLiteral("x"), FileChangeStatus::untracked)
                                   << QStringLiteral("Delete file\u2026") << QStringLiteral("Delete file")
                                   << notCommitted;
        QTest::newRow("modified") << change(QStringLiteral("x"), FileChangeStatus::modified)
                                  << QStringLiteral("Discard changes\u2026") << QStringLiteral("Discard changes")
                                  << QStringLiteral(
                                         "Uncommitted edits to this file are lost and it returns to the last "
                                         "commit. This can't be undone.");
        QTest::newRow("deleted") << change(QStringLiteral("x"), FileChangeStatus::deleted)
                                 << QStringLiteral("Restore file\u2026") << QStringLiteral("Discard changes")
                                 << QStringLiteral("The file comes back exactly as it is in the last commit.");
        QTest::newRow("renamed") << change(QStringLiteral("x"), FileChangeStatus::renamed, QStringLiteral("src/old.c"))
                                 << QStringLiteral("Undo rename\u2026") << QStringLiteral("Discard changes")
                                 << QStringLiteral("The file goes back to src/old.c with its committed contents.");
        // A rename can arrive without its old path; the message then says "its previous path"
        // instead of leaving a gap where the path would go.
        QTest::newRow("renamed without old path")
            << change(QStringLiteral("x"), FileChangeStatus::renamed) << QStringLiteral("Undo rename\u2026")
            << QStringLiteral("Discard changes")
            << QStringLiteral("The file goes back to its previous path with its committed contents.");
    }
    void discardTexts()
    {
        QFETCH(SnapshotFileSummary, entry);
        QFETCH(QString, menu);
        QFETCH(QString, button);
        QFETCH(QString, message);
        QCOMPARE(discardMenuTitle(entry), menu);
        QCOMPARE(discardButtonTitle(entry), button);
        QCOMPARE(discardConfirmationMessage(entry), message);
    }

    void confirmationTitleUsesTheFileName()
    {
        // The title takes the last path component, so src/app/main.c is shown as main.c.
        QCOMPARE(discardConfirmationTitle(change(QStringLiteral("src/app/main.c"), FileChangeStatus::modified)),
            QStringLiteral("Discard changes to main.c?"));
        // Without an entry the title drops the file name rather than failing.
        QCOMPARE(discardConfirmationTitle(std::nullopt), QStringLiteral("Discard changes?"));
    }

    void marks_data()
    {
        QTest::addColumn<SnapshotFileSummary>("entry");
        QTest::addColumn<QString>("mark");
        // The tone travels through the table as an int and is cast back to the enum in marks().
        QTest::addColumn<int>("tone");
        QTest::newRow("added") << change(QStringLiteral("x"), FileChangeStatus::added) << QStringLiteral("A")
                               << int(ChangeMark::Tone::success);
        QTest::newRow("modified") << change(QStringLiteral("x"), FileChangeStatus::modified) << QStringLiteral("M")
                                  << int(ChangeMark::Tone::pending);
        QTest::newRow("deleted") << change(QStringLiteral("x"), FileChangeStatus::deleted) << QStringLiteral("D")
                                 << int(ChangeMark::Tone::danger);
        QTest::newRow("renamed") << change(QStringLiteral("x"), FileChangeStatus::renamed) << QStringLiteral("R")
                                 << int(ChangeMark::Tone::pending);
        QTest::newRow("untracked") << change(QStringLiteral("x"), FileChangeStatus::untracked) << QStringLiteral("U")
                                   << int(ChangeMark::Tone::success);
        // The status alone would give "A" with the success tone, as in the first row; the conflict
        // flag overrides both the letter and the tone.
        QTest::newRow("conflicted wins") << change(QStringLiteral("x"), FileChangeStatus::added, std::nullopt, true)
                                         << QStringLiteral("!") << int(ChangeMark::Tone::danger);
    }
    void marks()
    {
        QFETCH(SnapshotFileSummary, entry);
        QFETCH(QString, mark);
        QFETCH(int, tone);
        QCOMPARE(changeMark(entry), (ChangeMark { mark, ChangeMark::Tone(tone) }));
    }

    // Discarding by path has to match a rename by its old path, filter both lists and recompute
    // the totals. Here a.c removes the b.c entry, which was renamed from a.c, and also the a.c
    // entry in the branch list, leaving k.c.
    void demoDiscardDropsPathsAndCountsAgain()
    {
        SnapshotFileSummary renamed = change(QStringLiteral("b.c"), FileChangeStatus::renamed, QStringLiteral("a.c"));
        // Differs from the builder's 2 so that a stale sum would show: counting the discarded
        // rename as well would give 7 additions instead of 2.
        renamed.additions = 5;
        const SnapshotSummary before = summary({ renamed, change(QStringLiteral("k.c"), FileChangeStatus::modified) },
            QList<SnapshotFileSummary> { change(QStringLiteral("a.c"), FileChangeStatus::added) });
        const SnapshotSummary after = summaryWithoutPaths(before, { QStringLiteral("a.c") });
        QCOMPARE(after.changes.size(), 1);
        QCOMPARE(after.changes.first().path, QStringLiteral("k.c"));
        QCOMPARE(after.totals.files, 1);
        QCOMPARE(after.totals.additions, 2);
        QCOMPARE(after.totals.deletions, 1);
        // The branch list must remain present though empty. Losing it would change which scope the
        // snapshot is listed under.
        QVERIFY(after.branchChanges && after.branchChanges->isEmpty());
    }

    // ---- document tabs ----

    void aPlainOpenReplacesTheSelectedTabAndANewTabOpenRestoresIt_data()
    {
        // Milliseconds between the plain open and the new-tab open of the same document.
        QTest::addColumn<qint64>("laterMs");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("0.5 s later: restored")
            << qint64(500) << QStringList { QStringLiteral("file:a"), QStringLiteral("file:b") };
        QTest::newRow("0.7 s later: stays closed") << qint64(700) << QStringList { QStringLiteral("file:b") };
        QTest::newRow("just under the window")
            << qint64(599) << QStringList { QStringLiteral("file:a"), QStringLiteral("file:b") };
        // The window excludes its upper end: a gap of 599 ms still restores the replaced tab, a
        // gap of exactly 600 ms does not.
        QTest::newRow("at the window") << qint64(600) << QStringList { QStringLiteral("file:b") };
    }
    void aPlainOpenReplacesTheSelectedTabAndANewTabOpenRestoresIt()
    {
        QFETCH(qint64, laterMs);
        QFETCH(QStringList, expected);
        // The fields are the open documents, the selected id and the record of the last
        // replacement. Tab a is selected, so it is the one a plain open replaces.
        DocumentTabs tabs { { file("a") }, QStringLiteral("file:a"), std::nullopt };
        // The second argument asks for a new tab and the third is the time in milliseconds. This
        // plain open puts b in the place of a and records a as replaced.
        tabs.open(file("b"), false, 1000);
        QCOMPARE(ids(tabs.documents), QStringList { QStringLiteral("file:b") });
        QCOMPARE(tabs.lastReplaced->preview.id(), QStringLiteral("file:a"));
        // Asking for a new tab for b soon after it replaced a brings a back in front of it, giving
        // a, b. Past the window b is simply kept, and no second b is added.
        tabs.open(file("b"), true, 1000 + laterMs);
        QCOMPARE(ids(tabs.documents), expected);
        // The record is used up in either case, so a later open cannot restore a from it.
        QVERIFY(!tabs.lastReplaced);
        QCOMPARE(tabs.selectedId, std::optional<QString>(QStringLiteral("file:b")));
    }

    // A restore must not produce the same tab twice. The plain open turns a, c into b, c, and
    // opening a in a new tab appends it, giving b, c, a. The last open falls inside the window,
    // yet a is already there, so the list stays as it is.
    void noRestoreWhenTheReplacedDocumentIsOpenAgain()
    {
        DocumentTabs tabs { { file("a"), file("c") }, QStringLiteral("file:a"), std::nullopt };
        tabs.open(file("b"), false, 0);
        tabs.open(file("a"), true, 10);
        // Selection and record are set by hand to the state in which b has just replaced a, at
        // time 10, while a is open elsewhere. Without this the final open would not reach the
        // check for an already open document.
        tabs.selectedId = QStringLiteral("file:b");
        tabs.lastReplaced = ReplacedDocument { file("a"), QStringLiteral("file:b"), 10 };
        tabs.open(file("b"), true, 20);
        QCOMPARE(ids(tabs.documents),
            (QStringList { QStringLiteral("file:b"), QStringLiteral("file:c"), QStringLiteral("file:a") }));
    }

    // The record belongs to the document that did the replacing. Opening b again keeps the note
    // that b replaced a, while switching to x, which is already open, clears it.
    void aPlainReopenKeepsOnlyItsOwnReplacementRecord()
    {
        DocumentTabs tabs { { file("a"), file("x") }, QStringLiteral("file:a"), std::nullopt };
        tabs.open(file("b"), false, 0);
        tabs.open(file("b"), false, 100);
        QVERIFY(tabs.lastReplaced);
        tabs.open(file("x"), false, 200);
        QVERIFY(!tabs.lastReplaced);
    }

    // Both scopes of one file's diff share a tab. The plain open finds the existing diff by id and
    // changes its scope, so the selected tab a is not replaced and the count stays at 2.
    void theBranchDiffOfAnOpenChangesDiffUpdatesItInPlace()
    {
        const SnapshotFileSummary entry = change(QStringLiteral("p.c"), FileChangeStatus::modified);
        DocumentTabs tabs { { file("a"), WorkspaceDocumentPreview::diff(entry, SnapshotDiffScope::changes) },
            QStringLiteral("file:a"), std::nullopt };
        tabs.open(WorkspaceDocumentPreview::diff(entry, SnapshotDiffScope::branch), false, 0);
        QCOMPARE(tabs.documents.size(), 2);
        QCOMPARE(tabs.documents.at(1).scope, SnapshotDiffScope::branch);
        QCOMPARE(tabs.selectedId, std::optional<QString>(tabs.documents.at(1).id()));
        // The id must not carry the scope, since two ids would mean two tabs for the same file.
        QVERIFY(!tabs.documents.at(1).id().contains(QLatin1String("branch")));
    }

    // A plain open needs a selected tab that is really open before it can replace anything. A
    // selected id that matches no document and a missing selection both lead to an append, and the
    // first case also checks that no replacement is recorded.
    void withoutASelectedOpenTabAPlainOpenAppends()
    {
        DocumentTabs tabs { { file("a") }, QStringLiteral("file:gone"), std::nullopt };
        tabs.open(file("b"), false, 0);
        QCOMPARE(ids(tabs.documents), (QStringList { QStringLiteral("file:a"), QStringLiteral("file:b") }));
        QVERIFY(!tabs.lastReplaced);
        DocumentTabs none { { file("a") }, std::nullopt, std::nullopt };
        none.open(file("b"), false, 0);
        QCOMPARE(none.documents.size(), 2);
    }

    // ---- links ----

    void linkPaths_data()
    {
        // In the paths column an unset optional means that no list is available, which is distinct
        // from an empty list. In the expected column it means that the link resolves to nothing.
        QTest::addColumn<QString>("link");
        QTest::addColumn<std::optional<QStringList>>("paths");
        QTest::addColumn<std::optional<QString>>("expected");
        using Paths = std::optional<QStringList>;
        using Path = std::optional<QString>;
        // Both listed paths are suffixes of the link; the longer one wins because it agrees with
        // more of the link's folders.
        QTest::newRow("absolute: longest listed suffix")
            << QStringLiteral("/work/repo/notes/plan.txt")
            << Paths(QStringList { QStringLiteral("notes/plan.txt"), QStringLiteral("plan.txt") })
            << Path(QStringLiteral("notes/plan.txt"));
        QTest::newRow("absolute: no match")
            << QStringLiteral("/etc/passwd") << Paths(QStringList { QStringLiteral("notes/plan.txt") }) << Path();
        QTest::newRow("absolute: empty list") << QStringLiteral("/a/b.txt") << Paths(QStringList {}) << Path();
        QTest::newRow("absolute: no list") << QStringLiteral("/a/b.txt") << Paths() << Path();
        // The link does end in the characters plan.txt, but the match would start in the middle of
        // the name xplan.txt, so it does not count.
        QTest::newRow("absolute: suffix must follow a slash")
            << QStringLiteral("/work/xplan.txt") << Paths(QStringList { QStringLiteral("plan.txt") }) << Path();
        // The longer path comes first in the list, which shows that length decides and not order:
        // x/plan.txt has 10 characters, y/z/plan.txt has 12.
        QTest::newRow("relative: shortest listed path ending with it")
            << QStringLiteral("plan.txt")
            << Paths(QStringList { QStringLiteral("y/z/plan.txt"), QStringLiteral("x/plan.txt") })
            << Path(QStringLiteral("x/plan.txt"));
        QTest::newRow("relative: first on equal lengths")
            << QStringLiteral("plan.txt")
            << Paths(QStringList { QStringLiteral("a/plan.txt"), QStringLiteral("b/plan.txt") })
            << Path(QStringLiteral("a/plan.txt"));
        QTest::newRow("relative: listed itself")
            << QStringLiteral("plan.txt")
            << Paths(QStringList { QStringLiteral("x/plan.txt"), QStringLiteral("plan.txt") })
            << Path(QStringLiteral("plan.txt"));
        // An unmatched relative link is passed through unchanged, whereas an unmatched absolute
        // link gives no path.
        QTest::newRow("relative: no match stays")
            << QStringLiteral("other.txt") << Paths(QStringList { QStringLiteral("x/plan.txt") })
            << Path(QStringLiteral("other.txt"));
        QTest::newRow("relative: empty list")
            << QStringLiteral("a.txt") << Paths(QStringList {}) << Path(QStringLiteral("a.txt"));
        QTest::newRow("relative: no list") << QStringLiteral("a.txt") << Paths() << Path(QStringLiteral("a.txt"));
    }
    void linkPaths()
    {
        QFETCH(QString, link);
        QFETCH(std::optional<QStringList>, paths);
        QFETCH(std::optional<QString>, expected);
        QCOMPARE(resolveLinkPath(link, paths), expected);
    }

    // ---- icons and languages ----

    void glyphs_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<int>("tint");
        using T = FileTypeGlyph::Tint;
        // The name contains "lock", but the .json extension decides, so it gets the braces badge
        // rather than the lock symbol that Cargo.lock has.
        QTest::newRow("lock file by extension, json wins")
            << QStringLiteral("package-lock.json") << QStringLiteral("{}") << QStringLiteral("doc") << int(T::yellow);
        QTest::newRow("Cargo.lock") << QStringLiteral("Cargo.lock") << QString() << QStringLiteral("lock")
                                    << int(T::faint);
        QTest::newRow(".gitignore") << QStringLiteral(".gitignore") << QString()
                                    << QStringLiteral("arrow.triangle.branch") << int(T::orange);
        QTest::newRow("LICENSE") << QStringLiteral("LICENSE") << QString() << QStringLiteral("doc") << int(T::faint);
        QTest::newRow("README.md") << QStringLiteral("README.md") << QStringLiteral("M\u2193") << QStringLiteral("doc")
                                   << int(T::muted);
        QTest::newRow("App.tsx") << QStringLiteral("src/App.tsx") << QStringLiteral("TS") << QStringLiteral("doc")
                                 << int(T::blue);
        // The icon and the highlighter treat headers differently: this path has no badge here, yet
        // languages() expects it to be highlighted as c.
        QTest::newRow("header gets the plain icon")
            << QStringLiteral("include/x.h") << QString() << QStringLiteral("doc") << int(T::faint);
        QTest::newRow("Dockerfile any case")
            << QStringLiteral("DOCKERFILE") << QString() << QStringLiteral("shippingbox") << int(T::blue);
        QTest::newRow("image") << QStringLiteral("a/b.PNG") << QString() << QStringLiteral("photo") << int(T::purple);
        QTest::newRow("yaml") << QStringLiteral("ci.yml") << QString() << QStringLiteral("slider.horizontal.3")
                              << int(T::pink);
    }
    void glyphs()
    {
        QFETCH(QString, path);
        QFETCH(QString, badge);
        QFETCH(QString, symbol);
        QFETCH(int, tint);
        const FileTypeGlyph glyph = fileTypeGlyph(path);
        // A missing badge is folded into an empty string to fit the table, so this check cannot
        // tell an unset badge from an empty one.
        QCOMPARE(glyph.badge.value_or(QString()), badge);
        QCOMPARE(glyph.symbol, symbol);
        QCOMPARE(int(glyph.tint), tint);
    }

    void languages_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("language");
        QTest::newRow("upper-case extension") << QStringLiteral("scripts/Build.PY") << QStringLiteral("python");
        QTest::newRow("header is c") << QStringLiteral("include/x.h") << QStringLiteral("c");
        QTest::newRow("Dockerfile") << QStringLiteral("Dockerfile") << QStringLiteral("dockerfile");
        // The special name has to match in full; with a suffix added, the file falls back to
        // plaintext.
        QTest::newRow("Dockerfile.dev") << QStringLiteral("Dockerfile.dev") << QStringLiteral("plaintext");
        QTest::newRow("GNUmakefile") << QStringLiteral("GNUmakefile") << QStringLiteral("plaintext");
        QTest::newRow("text") << QStringLiteral("docs/notes.txt") << QStringLiteral("plaintext");
        QTest::newRow("tsx") << QStringLiteral("a/App.tsx") << QStringLiteral("typescript");
    }
    void languages()
    {
        QFETCH(QString, path);
        QFETCH(QString, language);
        QCOMPARE(highlightLanguage(path), language);
    }

    // The directory part keeps its trailing slash, so directory and name joined give the original
    // path again. A path without a slash has an empty directory.
    void pathParts()
    {
        QCOMPARE(splitPath(QStringLiteral("src/app/main.go")).directory, QStringLiteral("src/app/"));
        QCOMPARE(splitPath(QStringLiteral("src/app/main.go")).name, QStringLiteral("main.go"));
        QCOMPARE(splitPath(QStringLiteral("README.md")).directory, QString());
    }

    // ---- tree rows ----

    void treeRows()
    {
        // Listings are keyed by folder path, with the empty string for the root. The bool in an
        // entry marks a folder, and the bool passed to listing() marks a list that was cut short.
        // src is both empty and cut short, to show that the two notes can appear together.
        QMap<QString, DirectoryListingState> listings {
            { QString(),
                DirectoryListingState::listing({ { QStringLiteral("src"), true }, { QStringLiteral("docs"), true },
                                                   { QStringLiteral("a.txt"), false } },
                    false) },
            { QStringLiteral("src"), DirectoryListingState::listing({}, true) },
            { QStringLiteral("docs"), DirectoryListingState::failed(QStringLiteral("denied")) },
        };
        // With nothing expanded only the three root entries appear, although listings for src and
        // docs are already at hand.
        const QList<FileTreeRow> closed = fileTreeRows(listings, {});
        QCOMPARE(closed.size(), 3);
        QCOMPARE(closed.at(2).path, QStringLiteral("a.txt"));
        // src/x is marked as expanded but is not an entry of src, so it must not add a row.
        const QList<FileTreeRow> open
            = fileTreeRows(listings, { QStringLiteral("src"), QStringLiteral("docs"), QStringLiteral("src/x") });
        QStringList texts;
        // Joining depth and text lets one comparison check order, nesting and label together.
        for (const FileTreeRow& row : open)
            texts << QString::number(row.depth) + QLatin1Char(' ') + row.text;
        QCOMPARE(texts,
            (QStringList { QStringLiteral("0 src"), QStringLiteral("1 Empty folder"),
                QStringLiteral("1 Too many files to list here"), QStringLiteral("0 docs"), QStringLiteral("1 denied"),
                QStringLiteral("0 a.txt") }));
        // A folder without a listing shows that it loads.
        const QList<FileTreeRow> loading = fileTreeRows({}, {});
        QCOMPARE(loading.size(), 1);
        QCOMPARE(loading.first().text, QStringLiteral("Loading\u2026"));
        // The root comes first although it is not in the expanded set, and src/x is left out
        // because no shown listing contains it.
        QCOMPARE(shownFolders(listings, { QStringLiteral("src"), QStringLiteral("src/x") }),
            (QStringList { QString(), QStringLiteral("src") }));
    }

    // Rebuilds folder listings from a flat list of file paths. Parent folders have to be derived:
    // src/app/a.ts alone implies an entry app in src and a listing of its own for src/app.
    void listingsOfAPathList()
    {
        const QMap<QString, DirectoryListingState> listings = listingsOfPaths({ QStringLiteral("b.txt"),
            QStringLiteral("src/z.ts"), QStringLiteral("src/app/a.ts"), QStringLiteral("A/x") });
        QCOMPARE(listings.keys(),
            (QStringList { QString(), QStringLiteral("A"), QStringLiteral("src"), QStringLiteral("src/app") }));
        const QList<DirectoryEntry> root = listings.value(QString()).entries;
        // Folders precede files: plain alphabetical order would put b.txt ahead of src, but it is
        // expected last.
        QCOMPARE(root.size(), 3);
        QCOMPARE(root.at(0).name, QStringLiteral("A"));
        QVERIFY(root.at(1).directory);
        QCOMPARE(root.at(2).name, QStringLiteral("b.txt"));
        QCOMPARE(listings.value(QStringLiteral("src")).entries.first().name, QStringLiteral("app"));
    }

    // ---- the file cache's limits ----

    void cacheKeepsItsCountAndByteLimits()
    {
        FileContentCache cache;
        // Stores five entries more than fit, under the names 0 to entryLimit + 4. The last
        // argument rises with each call and gives the order of use, so the low numbers are the
        // first to go.
        for (int i = 0; i < FileContentCache::entryLimit + 5; ++i)
            cache.store(FileViewState::content(QStringLiteral("x")), QStringLiteral("w"), QString::number(i), {}, i);
        QCOMPARE(cache.count(), FileContentCache::entryLimit);
        // The least recently used went first.
        QVERIFY(!cache.entry(QStringLiteral("w"), QStringLiteral("0")));
        QVERIFY(cache.entry(QStringLiteral("w"), QString::number(FileContentCache::entryLimit + 4)));

        FileContentCache bytes;
        // A quarter of the limit in characters, so six of them come to at least one and a half
        // times the limit and force evictions by size long before the entry count matters.
        const QString big(int(FileContentCache::byteLimit / 4), QLatin1Char('a'));
        for (int i = 0; i < 6; ++i)
            bytes.store(FileViewState::content(big), QStringLiteral("w"), QString::number(i), {}, i);
        QVERIFY(bytes.totalBytes() <= FileContentCache::byteLimit);
        // Making room must sacrifice older entries, not the one just stored.
        QVERIFY(bytes.entry(QStringLiteral("w"), QStringLiteral("5")));
        // Text above the byte limit is never kept.
        bytes.store(FileViewState::content(QString(int(FileContentCache::byteLimit) + 1, QLatin1Char('b'))),
            QStringLiteral("w"), QStringLiteral("huge"), {}, 9);
        QVERIFY(!bytes.entry(QStringLiteral("w"), QStringLiteral("huge")));
    }

    // ---- attachment previews ----

    void attachmentDecoding_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("mediaType");
        QTest::addColumn<int>("kind");
        using K = AttachmentPreviewDecoding::Result::Kind;
        // The picture is encoded in memory, so the test needs no image file. Its size of 2 by 2 is
        // what attachmentDecoding() later expects of the decoded result.
        QImage pixel(2, 2, QImage::Format_RGB32);
        pixel.fill(Qt::red);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        pixel.save(&buffer, "PNG");
        QTest::newRow("an image") << png << "image/png" << int(K::image);
        // The declared type rules out an image, and the bytes cannot pass as text because a PNG
        // starts with a byte that is not valid UTF-8.
        QTest::newRow("image bytes under another type are not text")
            << png << "application/octet-stream" << int(K::binary);
        // decode() does not normalise case, unlike isCachedImageType(), which accepts an
        // upper-case type in the name table below.
        QTest::newRow("the image prefix is compared as stored") << png << "IMAGE/PNG" << int(K::binary);
        // The literal is split because a hex escape takes in every hex digit after it: written in
        // one piece, the final e would become part of \x9f.
        QTest::newRow("text") << QByteArray("# Notes\n\nGr\xc3\xbc\xc3\x9f"
                                            "e\n")
                              << "text/markdown" << int(K::text);
        // A failed image decode is not the end: the bytes then go through the text check, and
        // these are valid UTF-8.
        QTest::newRow("an image type that does not decode reads as text")
            << QByteArray("not really a picture") << "image/png" << int(K::text);
        // The length is given explicitly because construction from a plain C string would stop at
        // the zero byte and leave just abc, which is text.
        QTest::newRow("a zero byte") << QByteArray("abc\0def", 7) << "text/plain" << int(K::binary);
        // The byte e9 is an accented letter in Latin-1, but in UTF-8 it opens a sequence that is
        // missing its remaining bytes.
        QTest::newRow("not UTF-8") << QByteArray("caf\xe9") << "text/plain" << int(K::binary);
        QTest::newRow("a PDF") << QByteArray("%PDF-1.7\n\0\0\x01\x02", 14) << "application/pdf" << int(K::binary);
        QTest::newRow("empty is text") << QByteArray() << "text/plain" << int(K::text);
    }
    void attachmentDecoding()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, mediaType);
        QFETCH(int, kind);
        const AttachmentPreviewDecoding::Result result = AttachmentPreviewDecoding::decode(bytes, mediaType);
        QCOMPARE(int(result.kind), kind);
        // The payload is checked for the kind that was returned: the picture by its size, text by
        // its exact content. A binary result has nothing further to compare.
        if (result.kind == AttachmentPreviewDecoding::Result::Kind::image)
            QCOMPARE(result.image->image().size(), QSize(2, 2));
        if (result.kind == AttachmentPreviewDecoding::Result::Kind::text)
            QCOMPARE(result.text, QString::fromUtf8(bytes));
    }

    void attachmentNames_data()
    {
        QTest::addColumn<std::optional<QString>>("name");
        QTest::addColumn<QString>("mediaType");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("cachedImage");
        QTest::newRow("named") << std::optional<QString>("report.csv") << "text/csv"
                               << "report.csv" << false;
        // The type is trimmed, lower-cased and cut at the semicolon before it is compared, so this
        // counts as image/png.
        QTest::newRow("unnamed image, type normalised") << std::optional<QString>() << " IMAGE/PNG ; charset=binary"
                                                        << "Attached image" << true;
        QTest::newRow("unnamed webp") << std::optional<QString>() << "image/webp"
                                      << "Attached image" << true;
        // An image/ prefix is not enough: SVG is outside the cached image types, and an unnamed
        // one is labelled as a file too.
        QTest::newRow("svg is fetched as a file") << std::optional<QString>() << "image/svg+xml"
                                                  << "Attached file" << false;
        QTest::newRow("unnamed file") << std::optional<QString>() << "application/pdf"
                                      << "Attached file" << false;
    }
    void attachmentNames()
    {
        QFETCH(std::optional<QString>, name);
        QFETCH(QString, mediaType);
        QFETCH(QString, shown);
        QFETCH(bool, cachedImage);
        AttachmentDocument document;
        document.id = QStringLiteral("a1");
        document.name = name;
        document.mediaType = mediaType;
        // A given name is shown as it is; the media type affects the label just when the name is
        // unset.
        QCOMPARE(AttachmentPreviewDecoding::displayName(document), shown);
        QCOMPARE(AttachmentPreviewDecoding::isCachedImageType(mediaType), cachedImage);
    }
};

// The .moc include that follows is needed because a class with Q_OBJECT is defined in a .cpp file,
// so the code moc generates for it has to be compiled in this same unit, after the class.
ZELMOR_REGISTER_TEST(FilesLogicTest)
#include "tst_FilesLogic.moc"
