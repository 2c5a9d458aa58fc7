/*
 * Checks how unified diff text becomes numbered rows, paired side-by-side rows and column widths,
 * how a bounded store keeps loaded diffs and path lists, and which paths differ between two
 * snapshot summaries. The parser cases flatten a parsed document into one string, so a table row
 * can state the whole expected result as text. The store cases build a fresh store and follow its
 * byte count, recency order and evictions through a series of calls. The path cases build small
 * summaries with the helpers below, edit them and compare the reported sets.
 */
#include "TestRegistry.h"
#include "rendering/DiffDocument.h"
#include "rendering/SnapshotDiffStore.h"

#include <QSignalSpy>
#include <QtTest>

using namespace zelmor;

namespace {

// "kind old/new text" per row, "-" for an absent number.
QString dumpRows(const DiffDocument& document)
{
    QStringList out;
    for (const DiffRow& row : document.rows) {
        // A row that is neither addition, deletion nor context prints as "@", which is how hunk
        // headers show up in the expected strings.
        const char* kind = row.kind == DiffLineKind::addition ? "+"
            : row.kind == DiffLineKind::deletion              ? "-"
            : row.kind == DiffLineKind::context               ? "="
                                                              : "@";
        const auto number
            = [](const std::optional<qint64>& n) { return n ? QString::number(*n) : QStringLiteral("-"); };
        // The id is filled in first, then the other four values in one multi-argument call. That
        // call substitutes in a single pass, so a percent sign followed by a digit in the diff
        // text is not taken for a placeholder.
        out.append(QStringLiteral("%1%2 %3/%4 %5")
                       .arg(row.id)
                       .arg(QLatin1String(kind), number(row.oldNumber), number(row.newNumber), row.text));
    }
    return out.join(QStringLiteral(" | "));
}

QString dumpSplit(const DiffDocument& document)
{
    QStringList out;
    for (const DiffSplitRow& row : document.splitRows) {
        if (row.hunk) {
            out.append(QStringLiteral("%1 @").arg(row.id));
            continue;
        }
        const auto cell = [](const std::optional<DiffCell>& c) {
            return c ? QStringLiteral("%1:%2#%3").arg(c->text).arg(c->number).arg(c->rowIndex) : QStringLiteral("~");
        };
        out.append(QStringLiteral("%1 %2 / %3").arg(row.id).arg(cell(row.left), cell(row.right)));
    }
    return out.join(QStringLiteral(" | "));
}

// The scope is part of the key, so the same path can be held once for the working changes and once
// for the branch.
SnapshotDiffStore::Key key(
    const QString& snapshot, const QString& path, SnapshotDiffScope scope = SnapshotDiffScope::changes)
{
    return { snapshot, path, scope };
}

// The defaults give equal entries for equal paths, so a test case differs just in what it passes
// explicitly.
SnapshotFileSummary file(const QString& path, FileChangeStatus status = FileChangeStatus::modified,
    qint64 additions = 1, std::optional<QString> oldPath = std::nullopt)
{
    SnapshotFileSummary summary;
    summary.path = path;
    summary.status = status;
    summary.additions = additions;
    summary.oldPath = std::move(oldPath);
    return summary;
}

// The id is the same for all summaries built here, so comparisons turn on the file lists alone.
// Leaving out the branch argument means no branch list at all, which is distinct from an empty
// one.
SnapshotSummary summary(QList<SnapshotFileSummary> changes, std::optional<QList<SnapshotFileSummary>> branch = {})
{
    SnapshotSummary result;
    result.id = QStringLiteral("s");
    result.changes = std::move(changes);
    result.branchChanges = std::move(branch);
    return result;
}

} // namespace

// Qt Test pairs slots by name: a slot ending in _data fills the table, then the slot without the
// suffix runs once per table row. Renaming one of a pair without the other breaks the link.
class DiffModelTest : public QObject {
    Q_OBJECT

private slots:
    void documents_data();
    void documents();
    void splitRows_data();
    void splitRows();
    void hunkHeaders_data();
    void hunkHeaders();
    void displayColumns_data();
    void displayColumns();
    void layoutSetting();
    void countLimitEvictsOldestWhateverItsState();
    void oversizedDiffStaysAlone();
    void storingAgainMovesAndResizes();
    void removalsAreAnnounced();
    void removeSnapshotLeavesOthers();
    void pathLists();
    void changedPaths();
    void changedPathsOfARefreshedSummary_data();
    void changedPathsOfARefreshedSummary();
    void ancestors_data();
    void ancestors();
};

void DiffModelTest::documents_data()
{
    QTest::addColumn<QString>("diff");
    QTest::addColumn<QString>("rows");
    QTest::addColumn<qint64>("maxColumns");

    QTest::newRow("empty") << QString() << QString() << 0ll;
    // Lines ahead of the first hunk header give no rows and no width.
    QTest::newRow("file headers only") << QStringLiteral("diff --git a/x b/x\nindex 1..2\n--- a/x\n+++ b/x\n")
                                       << QString() << 0ll;
    // Both counters start at 3 from the header. The context line a takes 3/3, the deletion b takes
    // old 4, and the additions c and d take new 4 and 5. The marker character is not part of the
    // text or the width, so the width is 1.
    QTest::newRow("one hunk") << QStringLiteral("--- a/x\n+++ b/x\n@@ -3,2 +3,3 @@\n a\n-b\n+c\n+d\n")
                              << QStringLiteral("0@ -/- @@ -3,2 +3,3 @@ | 1= 3/3 a | 2- 4/- b | 3+ -/4 c | 4+ -/5 d")
                              << 1ll;
    // The empty line and the backslash line yield no row and leave the counters alone, so b
    // follows a as 2/2 instead of jumping ahead.
    QTest::newRow("no-newline marker and empty lines count nothing")
        << QStringLiteral("@@ -1 +1 @@\n a\n\n\\ No newline at end of file\n b")
        << QStringLiteral("0@ -/- @@ -1 +1 @@ | 1= 1/1 a | 2= 2/2 b") << 1ll;
    // Once inside a hunk, file header lines are judged by their first character alone: "--- a/x"
    // becomes a deletion with text "-- a/x". The "diff" line has no known marker and keeps its
    // full text, yet the expected width is 17, one less than its 18 characters.
    QTest::newRow("other markers are context with the whole line")
        << QStringLiteral("@@ -1 +1 @@\ndiff --git a/x b/x\n--- a/x\n+++ b/x")
        << QStringLiteral("0@ -/- @@ -1 +1 @@ | 1= 1/1 diff --git a/x b/x | 2- 2/- -- a/x | 3+ -/2 ++ b/x") << 17ll;
    QTest::newRow("second hunk restarts numbering")
        << QStringLiteral("@@ -1 +1 @@\n a\n@@ -10,2 +20,2 @@\n b")
        << QStringLiteral("0@ -/- @@ -1 +1 @@ | 1= 1/1 a | 2@ -/- @@ -10,2 +20,2 @@ | 3= 10/20 b") << 1ll;
    QTest::newRow("carriage returns are dropped") << QStringLiteral("@@ -1 +1 @@\r\n-a\r\n+b\r\n")
                                                  << QStringLiteral("0@ -/- @@ -1 +1 @@ | 1- 1/- a | 2+ -/1 b") << 1ll;
    // The old counter starts at the qint64 maximum and the new one just below it. Row a uses both,
    // row b has no old number left but still gets the maximum as its new one, and from then on
    // both are absent. A counter that runs out gives no number where wrapping would give a
    // negative one.
    QTest::newRow("largest line numbers do not wrap")
        << QStringLiteral("@@ -9223372036854775807 +9223372036854775806 @@\n a\n b\n-c\n+d")
        << QStringLiteral(
               "0@ -/- @@ -9223372036854775807 +9223372036854775806 @@ | 1= 9223372036854775807/9223372036854775806 a"
               " | 2= -/9223372036854775807 b | 3- -/- c | 4+ -/- d")
        << 1ll;
    // The first minus is the range marker and the second belongs to the number, so the old side
    // starts at the qint64 minimum.
    QTest::newRow("smallest line numbers count up")
        << QStringLiteral("@@ --9223372036854775808 +1 @@\n a")
        << QStringLiteral("0@ -/- @@ --9223372036854775808 +1 @@ | 1= -9223372036854775808/1 a") << 1ll;
    // The widest row comes first, which shows that the width is a maximum over rows and not the
    // last value seen. The hunk header has 11 characters, so it would win over 10 if it were
    // counted.
    QTest::newRow("widest line") << QStringLiteral("@@ -1 +1 @@\n+abcdefghij\n-x")
                                 << QStringLiteral("0@ -/- @@ -1 +1 @@ | 1+ -/1 abcdefghij | 2- 1/- x") << 10ll;
}

void DiffModelTest::documents()
{
    QFETCH(QString, diff);
    const DiffDocument document = DiffDocument::parse(diff);
    QTEST(dumpRows(document), "rows");
    QTEST(document.maxColumns, "maxColumns");
}

void DiffModelTest::splitRows_data()
{
    QTest::addColumn<QString>("diff");
    QTest::addColumn<QString>("split");

    // A context line fills both sides from the same unified row. The deletion b shares a row with
    // the first addition after it, and the surplus addition d gets an empty left side.
    QTest::newRow("pairs deletions with following additions") << QStringLiteral(
        "@@ -3,2 +3,3 @@\n a\n-b\n+c\n+d\n") << QStringLiteral("0 @ | 1 a:3#1 / a:3#1 | 2 b:4#2 / c:4#3 | 3 ~ / d:5#4");
    // Pairing depends on order: a deletion that follows an addition starts its own row.
    QTest::newRow("additions before deletions do not pair")
        << QStringLiteral("@@ -1 +1 @@\n+x\n-y") << QStringLiteral("0 @ | 1 ~ / x:1#1 | 2 y:1#2 / ~");
    // The surplus deletion b leaves its right side empty. The sides then number z differently, old
    // 3 after two deletions and new 2 after one addition.
    QTest::newRow("more deletions than additions") << QStringLiteral(
        "@@ -1 +1 @@\n-a\n-b\n+c\n z") << QStringLiteral("0 @ | 1 a:1#1 / c:1#3 | 2 b:2#2 / ~ | 3 z:3#4 / z:2#4");
}

void DiffModelTest::splitRows()
{
    QFETCH(QString, diff);
    QTEST(dumpSplit(DiffDocument::parse(diff)), "split");
}

void DiffModelTest::hunkHeaders_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<qint64>("oldStart");
    QTest::addColumn<qint64>("newStart");

    QTest::newRow("with section heading") << QStringLiteral("@@ -12,7 +14,9 @@ fn main()") << 12ll << 14ll;
    QTest::newRow("without counts") << QStringLiteral("@@ -1 +1 @@") << 1ll << 1ll;
    // Zero is kept as a valid start, as in a diff that creates a file, and is not replaced by the
    // fallback of 1.
    QTest::newRow("new file") << QStringLiteral("@@ -0,0 +1,5 @@") << 0ll << 1ll;
    // The empty piece before the comma is skipped, so the count 5 is what gets read as the old
    // start.
    QTest::newRow("empty first piece") << QStringLiteral("@@ -,5 +3 @@") << 5ll << 3ll;
    // A side without a readable number falls back to 1.
    QTest::newRow("no readable ranges") << QStringLiteral("@@ x y @@") << 1ll << 1ll;
    // Reading stops at the closing markers, so the -1 and +2 in the heading do not replace 4 and
    // 6.
    QTest::newRow("heading after closing markers is ignored") << QStringLiteral("@@ -4 +6 @@ a -1 +2") << 4ll << 6ll;
    QTest::newRow("largest numbers") << QStringLiteral("@@ -9223372036854775807 +9223372036854775807 @@")
                                     << std::numeric_limits<qint64>::max() << std::numeric_limits<qint64>::max();
    // An overflowing number falls back to 1 for its own side; the other side still yields 9.
    QTest::newRow("one past the largest number") << QStringLiteral("@@ -9223372036854775808 +9 @@") << 1ll << 9ll;
    QTest::newRow("out of range number") << QStringLiteral("@@ -99999999999999999999 +2 @@") << 1ll << 2ll;
}

void DiffModelTest::hunkHeaders()
{
    QFETCH(QString, line);
    const auto [oldStart, newStart] = DiffDocument::parseHunkHeader(line);
    QTEST(oldStart, "oldStart");
    QTEST(newStart, "newStart");
}

void DiffModelTest::displayColumns_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("columns");

    QTest::newRow("empty") << QString() << 0ll;
    // A tab advances to the next multiple of 8 and does not add a fixed width: a ends at column 1,
    // the tab moves to 8 and b makes 9. After eight letters the column is already 8, so a tab
    // there moves on to 16.
    QTest::newRow("tab between letters") << QStringLiteral("a\tb") << 9ll;
    QTest::newRow("lone tab") << QStringLiteral("\t") << 8ll;
    QTest::newRow("two letters and tab") << QStringLiteral("ab\t") << 8ll;
    QTest::newRow("eight letters and tab") << QStringLiteral("abcdefgh\t") << 16ll;
    QTest::newRow("CJK") << QStringLiteral("中文") << 4ll;
    // The single scalar U+00E9 counts two columns. Written as e plus a combining accent it counts
    // 1 + 2 = 3, so widths are summed per scalar and not per visible character.
    QTest::newRow("precomposed accent") << QStringLiteral("\u00E9") << 2ll;
    QTest::newRow("combining accent") << QStringLiteral("e\u0301") << 3ll;
    // The emoji is a surrogate pair in UTF-16; counting code units would give 4.
    QTest::newRow("astral scalar counts once") << QStringLiteral("👍") << 2ll;
}

void DiffModelTest::displayColumns()
{
    QFETCH(QString, text);
    QTEST(DiffDocument::displayColumns(text), "columns");
}

void DiffModelTest::layoutSetting()
{
    // The match is case-sensitive, and unknown or empty values give the unified layout.
    QCOMPARE(DiffLayoutSetting::fromRaw(QStringLiteral("split")), DiffLayout::split);
    QCOMPARE(DiffLayoutSetting::fromRaw(QStringLiteral("Split")), DiffLayout::unified);
    QCOMPARE(DiffLayoutSetting::fromRaw(QString()), DiffLayout::unified);
}

void DiffModelTest::countLimitEvictsOldestWhateverItsState()
{
    SnapshotDiffStore store;
    // The oldest entry is still loading and holds no bytes, so its eviction below shows that a
    // pending load is not spared.
    store.store(key(QStringLiteral("s"), QStringLiteral("first")), SnapshotDiffStore::Load::loading());
    // Adds 95 one-byte diffs, which brings the store to exactly 96 entries.
    for (int i = 1; i < 96; ++i)
        store.store(
            key(QStringLiteral("s"), QString::number(i)), SnapshotDiffStore::Load::loaded(QStringLiteral("x"), false));
    QCOMPARE(store.loads().size(), 96);
    store.store(key(QStringLiteral("s"), QStringLiteral("97th")), SnapshotDiffStore::Load::loading());
    QCOMPARE(store.loads().size(), 96);
    QVERIFY(!store.state(key(QStringLiteral("s"), QStringLiteral("first"))));
    // The 95 loaded diffs are still there at one byte each; the evicted entry and the new one are
    // both loading and add nothing.
    QCOMPARE(store.bytes(), 95);
    QCOMPARE(store.recency().size(), 96);
}

void DiffModelTest::oversizedDiffStaysAlone()
{
    SnapshotDiffStore store;
    store.store(
        key(QStringLiteral("s"), QStringLiteral("a")), SnapshotDiffStore::Load::loaded(QStringLiteral("abc"), false));
    store.store(key(QStringLiteral("s"), QStringLiteral("b")), SnapshotDiffStore::Load::failed(QStringLiteral("no")));
    const QString huge(17000000, u'x');
    // The new diff exceeds the byte limit by itself. Both older entries go, including the failed
    // one that frees no bytes, but the entry just stored stays.
    store.store(key(QStringLiteral("s"), QStringLiteral("big")), SnapshotDiffStore::Load::loaded(huge, true));
    QCOMPARE(store.loads().size(), 1);
    QCOMPARE(store.bytes(), 17000000);
}

void DiffModelTest::storingAgainMovesAndResizes()
{
    SnapshotDiffStore store;
    const auto a = key(QStringLiteral("s"), QStringLiteral("a"));
    const auto b = key(QStringLiteral("s"), QStringLiteral("b"));
    // Sizes are counted in UTF-8 bytes: 1000 characters of two bytes each make 2000, while the
    // ASCII texts below count one byte per character.
    store.store(a, SnapshotDiffStore::Load::loaded(QString(1000, QChar(0xE9)), false));
    QCOMPARE(store.bytes(), 2000);
    store.store(b, SnapshotDiffStore::Load::loaded(QStringLiteral("12345"), false));
    // Storing under an existing key first gives back the old size: 2005 - 2000 + 2 = 7. It also
    // moves the key to the end of the recency list, which runs from oldest to newest.
    store.store(a, SnapshotDiffStore::Load::loaded(QStringLiteral("xy"), false));
    QCOMPARE(store.bytes(), 7);
    QCOMPARE(store.recency(), (QList<SnapshotDiffStore::Key> { b, a }));
    // A failure replaces the loaded text and releases its 5 bytes, leaving the 2 of a; the error
    // message itself is not counted.
    store.store(b, SnapshotDiffStore::Load::failed(QStringLiteral("gone")));
    QCOMPARE(store.bytes(), 2);
    QCOMPARE(store.state(b), SnapshotDiffStore::Load::failed(QStringLiteral("gone")));
}

void DiffModelTest::removalsAreAnnounced()
{
    SnapshotDiffStore store;
    // The spy records from its construction on, so it has to exist before the removal.
    QSignalSpy changes(&store, &SnapshotDiffStore::loadsChanged);
    // Removing a key that was not stored still emits the signal once, and the byte count must not
    // drop below zero.
    store.remove(key(QStringLiteral("s"), QStringLiteral("never")));
    QCOMPARE(changes.count(), 1);
    QCOMPARE(store.bytes(), 0);
    QVERIFY(store.loads().isEmpty());
}

void DiffModelTest::removeSnapshotLeavesOthers()
{
    SnapshotDiffStore store;
    store.store(
        key(QStringLiteral("s1"), QStringLiteral("a")), SnapshotDiffStore::Load::loaded(QStringLiteral("1"), false));
    store.store(key(QStringLiteral("s1"), QStringLiteral("a"), SnapshotDiffScope::branch),
        SnapshotDiffStore::Load::loaded(QStringLiteral("22"), false));
    store.store(
        key(QStringLiteral("s2"), QStringLiteral("a")), SnapshotDiffStore::Load::loaded(QStringLiteral("333"), false));
    store.setPaths(QStringLiteral("s1"), { QStringLiteral("a") });
    // Drops both scopes of s1 (1 + 2 bytes) along with its path list, leaving the 3 bytes of s2.
    store.removeSnapshot(QStringLiteral("s1"));
    QCOMPARE(store.loads().size(), 1);
    QCOMPARE(store.bytes(), 3);
    QCOMPARE(store.recency().size(), 1);
    QVERIFY(!store.paths(QStringLiteral("s1")));
}

void DiffModelTest::pathLists()
{
    SnapshotDiffStore store;
    // A snapshot whose paths were not set yields no value, as opposed to an empty list.
    QVERIFY(!store.paths(QStringLiteral("never")));
    for (int i = 0; i < 4; ++i)
        store.setPaths(QString::number(i), { QStringLiteral("p") });
    QCOMPARE(store.pathsBySnapshot().size(), 4);
    // A fifth snapshot clears the four lists already held and then stores its own, so the count
    // falls to 1 instead of staying at 4.
    store.setPaths(QStringLiteral("fifth"), { QStringLiteral("q") });
    QCOMPARE(store.pathsBySnapshot().size(), 1);
    QCOMPARE(store.paths(QStringLiteral("fifth")), QStringList { QStringLiteral("q") });
}

void DiffModelTest::changedPaths()
{
    using Set = QSet<QString>;
    const auto next = summary(
        { file(QStringLiteral("a")), file(QStringLiteral("n"), FileChangeStatus::renamed, 1, QStringLiteral("o")) });
    // Without a previous summary, both entries count as new. The old path o is structural because
    // the rename affects it, but it has no entry of its own and so is not among the changed ones.
    auto [structural, changed] = changedDiffPaths(std::nullopt, next);
    QCOMPARE(structural, (Set { QStringLiteral("a"), QStringLiteral("n"), QStringLiteral("o") }));
    QCOMPARE(changed, (Set { QStringLiteral("a"), QStringLiteral("n") }));

    std::tie(structural, changed) = changedDiffPaths(next, next);
    QVERIFY(structural.isEmpty() && changed.isEmpty());

    const auto more = summary({ file(QStringLiteral("a"), FileChangeStatus::modified, 5),
        file(QStringLiteral("n"), FileChangeStatus::renamed, 1, QStringLiteral("o")) });
    // Different totals make the path's diff stale but leave the set of files alone, so a is
    // changed and not structural.
    std::tie(structural, changed) = changedDiffPaths(next, more);
    QVERIFY(structural.isEmpty());
    QCOMPARE(changed, Set { QStringLiteral("a") });

    // The working-tree entry shadows the branch entry of the same path.
    const auto shadowed
        = summary({ file(QStringLiteral("a")) }, QList { file(QStringLiteral("a"), FileChangeStatus::added, 9) });
    std::tie(structural, changed) = changedDiffPaths(summary({ file(QStringLiteral("a")) }), shadowed);
    QVERIFY(structural.isEmpty() && changed.isEmpty());

    const auto renamed
        = summary({ file(QStringLiteral("new.txt"), FileChangeStatus::renamed, 1, QStringLiteral("old.txt")) });
    // Here the old path did have an entry before, and it vanishes with the rename. That puts
    // old.txt in both sets, unlike o above.
    std::tie(structural, changed) = changedDiffPaths(summary({ file(QStringLiteral("old.txt")) }), renamed);
    QCOMPARE(structural, (Set { QStringLiteral("new.txt"), QStringLiteral("old.txt") }));
    QCOMPARE(changed, (Set { QStringLiteral("new.txt"), QStringLiteral("old.txt") }));
}

void DiffModelTest::changedPathsOfARefreshedSummary_data()
{
    // The first column names an edit that the test body applies to a copy of the previous summary;
    // the two lists are the paths expected from comparing the two.
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("structural");
    QTest::addColumn<QStringList>("changed");
    QTest::newRow("one file's totals") << QStringLiteral("totals") << QStringList {}
                                       << QStringList { QStringLiteral("f7") };
    // The old path was-f3 is structural only, since it has no entry in either summary.
    QTest::newRow("a status change names the old path")
        << QStringLiteral("status") << QStringList { QStringLiteral("f3"), QStringLiteral("was-f3") }
        << QStringList { QStringLiteral("f3") };
    QTest::newRow("a branch entry under a working-tree entry")
        << QStringLiteral("shadowed") << QStringList {} << QStringList {};
    QTest::newRow("a branch-only entry") << QStringLiteral("branch") << QStringList {}
                                         << QStringList { QStringLiteral("b2") };
    // Twenty of the thirty entries change, and the result must still name each of them.
    QStringList many;
    for (int i = 0; i < 20; ++i)
        many << QStringLiteral("f%1").arg(i);
    QTest::newRow("more changes than compared in place") << QStringLiteral("many") << QStringList {} << many;
    QTest::newRow("the same entries in another order")
        << QStringLiteral("reordered") << QStringList {} << QStringList {};
}

void DiffModelTest::changedPathsOfARefreshedSummary()
{
    QFETCH(QString, change);
    QFETCH(QStringList, structural);
    QFETCH(QStringList, changed);
    QList<SnapshotFileSummary> changes;
    // The working-tree list holds f0 to f29 in order, so an index below equals the number in the
    // name.
    for (int i = 0; i < 30; ++i)
        changes << file(QStringLiteral("f%1").arg(i));
    QList<SnapshotFileSummary> branch;
    // Branch entries alternate, with fN at index 2N and bN at 2N + 1. The f entries share their
    // paths with working-tree entries and are shadowed by them; the b entries exist in the branch
    // alone.
    for (int i = 0; i < 5; ++i)
        branch << file(QStringLiteral("f%1").arg(i), FileChangeStatus::added, 9)
               << file(QStringLiteral("b%1").arg(i), FileChangeStatus::added, 2);
    const SnapshotSummary previous = summary(changes, branch);
    // The copy shares its list data with the previous summary until the first write detaches it,
    // so the edits below do not reach the previous one.
    SnapshotSummary next = previous;
    if (change == QLatin1String("totals")) {
        next.changes[7].deletions = 4;
    } else if (change == QLatin1String("status")) {
        next.changes[3].status = FileChangeStatus::renamed;
        next.changes[3].oldPath = QStringLiteral("was-f3");
    } else if (change == QLatin1String("shadowed")) {
        next.branchChanges->operator[](2).additions = 40; // f1
    } else if (change == QLatin1String("branch")) {
        next.branchChanges->operator[](5).diffHash = QStringLiteral("new"); // b2
    } else if (change == QLatin1String("many")) {
        for (int i = 0; i < 20; ++i)
            next.changes[i].diffHash = QStringLiteral("new");
    } else if (change == QLatin1String("reordered")) {
        // Swaps f1 and f2 without altering either entry, so a comparison by position would wrongly
        // report both.
        next.changes.swapItemsAt(1, 2);
    }
    const auto [foundStructural, foundChanged] = changedDiffPaths(previous, next);
    // Both results are sets, so the order of the expected lists does not matter.
    QCOMPARE(foundStructural, QSet<QString>(structural.cbegin(), structural.cend()));
    QCOMPARE(foundChanged, QSet<QString>(changed.cbegin(), changed.cend()));
}

void DiffModelTest::ancestors_data()
{
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QStringList>("expected");

    // The empty string stands for the root directory, and the file itself is not among its
    // ancestors.
    QTest::newRow("nested file") << QStringList { QStringLiteral("a/b/c.txt") }
                                 << QStringList { QString(), QStringLiteral("a"), QStringLiteral("a/b") };
    // Empty pieces between slashes are skipped, so the path reads as a/b. The last piece, b,
    // counts as the file even with a slash after it.
    QTest::newRow("doubled slashes") << QStringList { QStringLiteral("/a//b/") }
                                     << QStringList { QString(), QStringLiteral("a") };
    QTest::newRow("top-level file") << QStringList { QStringLiteral("x") } << QStringList { QString() };
    // An empty path yields nothing at all, not even the root.
    QTest::newRow("empty path") << QStringList { QString() } << QStringList {};
}

void DiffModelTest::ancestors()
{
    QFETCH(QStringList, paths);
    QFETCH(QStringList, expected);
    const QSet<QString> result = ancestorDirectories(QSet<QString>(paths.begin(), paths.end()));
    QCOMPARE(result, QSet<QString>(expected.begin(), expected.end()));
}

// The moc file is included below because the Q_OBJECT class is declared in this source file and
// not in a header.
ZELMOR_REGISTER_GUILESS_TEST(DiffModelTest)
#include "tst_DiffModel.moc"
