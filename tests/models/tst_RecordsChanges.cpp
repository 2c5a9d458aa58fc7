// Snapshots, file changes and their replies; file contents and folder listings.

#include "RecordHarness.h"
#include "TestRegistry.h"
#include "models/DirectoryListingResponse.h"
#include "models/FileContentResponse.h"
#include "models/SnapshotDiffResponse.h"
#include "models/SnapshotSummary.h"

#include <QTest>

using namespace zelmor;
using namespace zelmor::test;

namespace {

// A snapshot that reads on its own, without the optional branchChanges and branchTotals. Rows
// swap, add or drop one member of it, so the expected error path can only come from that change.
const QByteArray snapshot
    = R"({"id":"s1","worktreeId":"w1","branch":"b","ahead":0,"behind":0,"changes":[],"commits":[],)"
      R"("createdAt":1,"totals":{"files":0,"additions":0,"deletions":0},"pathsCount":0})";
// Carries diffBytes and diffHash, which a SnapshotFileSummary must have: the rows that drop either
// one expect a missing error.
const QByteArray fileSummary
    = R"({"path":"a","status":"modified","additions":1,"deletions":2,"diffBytes":30,"diffHash":"h"})";
// Has neither diffBytes nor diffHash. A FileChange reads without them, where a SnapshotFileSummary
// would fail.
const QByteArray fileChange = R"({"path":"a","status":"modified","additions":1,"deletions":2})";
const QByteArray commit = R"({"sha":"c1","subject":"s","authorName":"n","authorEmail":"e","authoredAt":1})";
const QByteArray diff = R"({"snapshotId":"s1","path":"a","scope":"changes","diffHash":"h","truncated":false})";
const QByteArray listing = R"({"path":"src","entries":[],"truncated":false})";

} // namespace

// Qt Test pairs each slot with the _data slot of the same name and runs it once per row, so a new
// case needs only a new row, and the two names must change together. Rows name the record type as
// a string and give its JSON; the slots pass them to the shared harness. fieldValues has no table
// because it checks C++ members directly.
class TestRecordsChanges : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void snapshots_data();
    void snapshots();
    void diffs_data();
    void diffs();
    void files_data();
    void files();
    void equality_data();
    void equality();
    void fieldValues();
};

void TestRecordsChanges::snapshots_data()
{
    // The columns must exist before the first row is added, because Qt Test checks the values of a
    // row against them.
    addReadColumns();
    readsRow("summary with every field", "SnapshotSummary", sample("SnapshotSummary"));
    readsRow("summary without branch scope", "SnapshotSummary", snapshot);
    // Null in an optional member counts as absent, so the expected JSON is the plain snapshot
    // without either member.
    readsRow("summary with null branch scope", "SnapshotSummary",
        with(snapshot, R"("branchChanges":null,"branchTotals":null)"), snapshot);
    // An empty list is not folded into absence: no other expected JSON is given, so the [] itself
    // has to come back.
    readsRow("summary with empty branch changes", "SnapshotSummary", with(snapshot, R"("branchChanges":[])"));
    readsRow("untracked file", "SnapshotSummary",
        with(snapshot, R"("changes":[)" + with(fileSummary, R"("status":"untracked")") + "]"));
    // The first file is valid and the second is not, so the path must carry index 1. One unknown
    // status fails the whole summary; the file is not skipped.
    failsRow("copied file fails the summary", "SnapshotSummary",
        with(snapshot, R"("changes":[)" + fileSummary + "," + with(fileSummary, R"("status":"copied")") + "]"), corrupt,
        "changes[1].status");
    failsRow("bad file in branch changes", "SnapshotSummary",
        with(snapshot, R"("branchChanges":[)" + without(fileSummary, "diffHash") + "]"), missing,
        "branchChanges[0].diffHash");
    failsRow("summary without changes", "SnapshotSummary", without(snapshot, "changes"), missing, "changes");
    // Null and absent are different errors for a required member: the row above expects missing,
    // this one null.
    failsRow("summary with null commits", "SnapshotSummary", with(snapshot, R"("commits":null)"), null, "commits");
    failsRow("commit without author", "SnapshotSummary",
        with(snapshot, R"("commits":[)" + without(commit, "authorName") + "]"), missing, "commits[0].authorName");
    failsRow("ahead as fraction", "SnapshotSummary", with(snapshot, R"("ahead":0.5)"), wrongType, "ahead");
    // An array of three numbers is not read by position as files, additions and deletions.
    failsRow("totals as array", "SnapshotSummary", with(snapshot, R"("totals":[0,0,0])"), wrongType, "totals");

    readsRow("renamed file", "SnapshotFileSummary", sample("SnapshotFileSummary"));
    readsRow("file with null former path", "SnapshotFileSummary", with(fileSummary, R"("oldPath":null)"), fileSummary);
    failsRow(
        "file summary without size", "SnapshotFileSummary", without(fileSummary, "diffBytes"), missing, "diffBytes");
    failsRow(
        "file summary without digest", "SnapshotFileSummary", without(fileSummary, "diffHash"), missing, "diffHash");
    // The flag may be left out, but when present it must be a JSON boolean: 1 does not pass for
    // true.
    failsRow("conflict flag as number", "SnapshotFileSummary", with(fileSummary, R"("conflicted":1)"), wrongType,
        "conflicted");

    readsRow("file change with diff", "FileChange", sample("FileChange"));
    readsRow("file change without size", "FileChange", fileChange);
    // Status text is matched with its case, so "Renamed" is refused although the enum has a
    // renamed case.
    failsRow(
        "file change with unknown status", "FileChange", with(fileChange, R"("status":"Renamed")"), corrupt, "status");
    failsRow("file change status null", "FileChange", with(fileChange, R"("status":null)"), null, "status");

    readsRow("commit without body", "GitCommit", commit);
    readsRow("totals of zeros", "DiffStat", R"({"files":0,"additions":0,"deletions":0})");
    // 9223372036854775807 is 2^63 - 1, the largest signed 64-bit value. It must survive exactly; a
    // detour through double would round it up to 2^63. The -1 shows that counts are not held to
    // zero or more.
    readsRow(
        "totals near the 64-bit limit", "DiffStat", R"({"files":9223372036854775807,"additions":-1,"deletions":0})");
    // One more than the largest value above. Overflow is reported as a wrong type at the field,
    // neither wrapped nor clamped.
    failsRow("totals beyond 64 bits", "DiffStat", R"({"files":9223372036854775808,"additions":0,"deletions":0})",
        wrongType, "files");
}

void TestRecordsChanges::snapshots()
{
    runReadRow();
}

void TestRecordsChanges::diffs_data()
{
    addReadColumns();
    readsRow("diff of the branch scope", "SnapshotDiffResponse", sample("SnapshotDiffResponse"));
    readsRow("no text diff, truncated", "SnapshotDiffResponse", with(diff, R"("diff":null,"truncated":true)"),
        with(diff, R"("truncated":true)"));
    failsRow("diff without truncation flag", "SnapshotDiffResponse", without(diff, "truncated"), missing, "truncated");
    failsRow("capitalised scope", "SnapshotDiffResponse", with(diff, R"("scope":"Branch")"), corrupt, "scope");
    // A number is not taken as an enum index. Text that names no case gives corrupt, as in the row
    // above, while a value that is not text gives wrongType.
    failsRow("scope as number", "SnapshotDiffResponse", with(diff, R"("scope":0)"), wrongType, "scope");
    readsRow("paths", "SnapshotPathsResponse", sample("SnapshotPathsResponse"));
    // A null element fails the list at its index; it is neither dropped nor turned into an empty
    // string.
    failsRow("paths with a null", "SnapshotPathsResponse", R"({"paths":["a",null]})", null, "paths[1]");
    failsRow("paths missing", "SnapshotPathsResponse", "{}", missing, "paths");
    readsRow("nothing discarded", "DiscardChangesResponse", R"({"discarded":0})");
    failsRow("discarded count as text", "DiscardChangesResponse", R"({"discarded":"3"})", wrongType, "discarded");
}

void TestRecordsChanges::diffs()
{
    runReadRow();
}

void TestRecordsChanges::files_data()
{
    addReadColumns();
    readsRow("binary file with every field", "FileContentResponse", sample("FileContentResponse"));
    readsRow("text file without content", "FileContentResponse", R"({"path":"a.txt","binary":false})");
    // Empty content must stay distinct from the absent content of the row above, or an empty file
    // would look like one whose content was not sent.
    readsRow("empty text file", "FileContentResponse", R"({"path":"a.txt","binary":false,"content":""})");
    readsRow(
        "error beside content", "FileContentResponse", R"({"path":"a","binary":false,"content":"x","error":"Gone."})");
    readsRow("null optionals", "FileContentResponse",
        R"({"path":"a","binary":true,"content":null,"mediaType":null,"error":null})", R"({"path":"a","binary":true})");
    failsRow(
        "file reply without binary flag", "FileContentResponse", R"({"path":"a","content":"x"})", missing, "binary");
    failsRow("binary flag as text", "FileContentResponse", R"({"path":"a","binary":"false"})", wrongType, "binary");

    readsRow("listing with entries and error", "DirectoryListingResponse", sample("DirectoryListingResponse"));
    readsRow("empty folder", "DirectoryListingResponse", listing);
    failsRow("listing without truncation flag", "DirectoryListingResponse", without(listing, "truncated"), missing,
        "truncated");
    // There is no default for directory: an entry without it is an error, not a plain file.
    failsRow("entry without folder flag", "DirectoryListingResponse",
        with(listing, R"("entries":[{"name":"a","directory":false},{"name":"b"}])"), missing, "entries[1].directory");
    failsRow("entry with null name", "DirectoryListingResponse",
        with(listing, R"("entries":[{"name":null,"directory":true}])"), null, "entries[0].name");
    failsRow("entries as object", "DirectoryListingResponse", with(listing, R"("entries":{})"), wrongType, "entries");
}

void TestRecordsChanges::files()
{
    runReadRow();
}

void TestRecordsChanges::equality_data()
{
    addEqualityColumns();
    equalityRow(
        "summaries differing only in time", "SnapshotSummary", snapshot, with(snapshot, R"("createdAt":2)"), false);
    // The only difference is an optional member of a record inside a list, so equality has to
    // reach down into each commit.
    equalityRow("summaries differing in one commit body", "SnapshotSummary",
        with(snapshot, R"("commits":[)" + with(commit, R"("body":"a")") + "]"),
        with(snapshot, R"("commits":[)" + with(commit, R"("body":"b")") + "]"), false);
    // An optional without a value is not equal to one holding an empty list. The next row asks the
    // same of totals that are all zero.
    equalityRow(
        "absent and empty branch changes", "SnapshotSummary", snapshot, with(snapshot, R"("branchChanges":[])"), false);
    equalityRow("absent and zero branch totals", "SnapshotSummary", snapshot,
        with(snapshot, R"("branchTotals":{"files":0,"additions":0,"deletions":0})"), false);
    // Both sides hold the same two files, a then b against b then a, so the order of a list
    // counts.
    equalityRow("changes in another order", "SnapshotSummary",
        with(snapshot, R"("changes":[)" + fileSummary + "," + with(fileSummary, R"("path":"b")") + "]"),
        with(snapshot, R"("changes":[)" + with(fileSummary, R"("path":"b")") + "," + fileSummary + "]"), false);
    equalityRow(
        "file digest differs", "SnapshotFileSummary", fileSummary, with(fileSummary, R"("diffHash":"g")"), false);
    equalityRow("conflict absent or false", "FileChange", fileChange, with(fileChange, R"("conflicted":false)"), false);
    equalityRow(
        "same entry", "DirectoryEntry", R"({"name":"a","directory":true})", R"({"directory":true,"name":"a"})", true);
    equalityRow("folder and file of one name", "DirectoryEntry", R"({"name":"a","directory":true})",
        R"({"name":"a","directory":false})", false);
    equalityRow("scopes differ", "SnapshotDiffResponse", diff, with(diff, R"("scope":"branch")"), false);
}

void TestRecordsChanges::equality()
{
    runEqualityRow();
}

void TestRecordsChanges::fieldValues()
{
    // Reading fills the fields the keys name: a writer with the same mistake
    // would hide a swap from the round trip.
    const auto summary = read<SnapshotSummary>(sample("SnapshotSummary"));
    // Neighbouring counts differ in the sample, 2 against 0 here and 10 against 4 in the totals,
    // so swapped fields cannot go unnoticed.
    QCOMPARE(summary.ahead, 2);
    QCOMPARE(summary.behind, 0);
    QCOMPARE(summary.pathsCount, 120);
    QCOMPARE(summary.totals.additions, 10);
    QCOMPARE(summary.totals.deletions, 4);
    QCOMPARE(summary.changes[0].status, FileChangeStatus::renamed);
    QCOMPARE(summary.changes[0].oldPath, QStringLiteral("src/old.cpp"));
    QCOMPARE(summary.changes[0].diffBytes, 120);
    // The two flags have opposite values here, and the other way round in the FileChange sample
    // below, so neither a swap nor a constant passes both.
    QCOMPARE(summary.changes[0].conflicted, true);
    QCOMPARE(summary.changes[0].diffTruncated, false);
    // The first operand checks that the list is present and keeps the arrow from being used on an
    // empty optional.
    QVERIFY(summary.branchChanges && summary.branchChanges->isEmpty());
    QCOMPARE(summary.commits[0].authorEmail, QStringLiteral("ada@example.com"));

    const auto change = read<FileChange>(sample("FileChange"));
    QCOMPARE(change.diff, QStringLiteral("@@ -1 +1 @@\n-a\n+b\n"));
    QCOMPARE(change.diffTruncated, true);
    QCOMPARE(change.conflicted, false);

    const auto content = read<FileContentResponse>(sample("FileContentResponse"));
    QVERIFY(content.binary);
    QCOMPARE(content.mediaType, QStringLiteral("image/png"));
    QCOMPARE(content.error, QStringLiteral("Too large."));

    const auto folder = read<DirectoryListingResponse>(sample("DirectoryListingResponse"));
    QCOMPARE(folder.entries.size(), 2);
    // The outer parentheses keep the preprocessor from splitting the braced value at its comma
    // into an extra macro argument.
    QCOMPARE(folder.entries[1], (DirectoryEntry { QStringLiteral("b"), true }));
    QVERIFY(folder.truncated);

    QCOMPARE(read<SnapshotDiffResponse>(with(diff, R"("scope":"branch")")).scope, SnapshotDiffScope::branch);
    QCOMPARE(rawValue(SnapshotDiffScope::changes), QStringLiteral("changes"));
}

// The class with Q_OBJECT is declared in a .cpp file, so the moc output has to be included after
// it, as on the next line.
ZELMOR_REGISTER_GUILESS_TEST(TestRecordsChanges)
#include "tst_RecordsChanges.moc"
