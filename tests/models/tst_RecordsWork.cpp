// Integrations and task routing; worktrees, task sources, chats and jobs with
// the participant list and age text; pull-request records.

#include "RecordHarness.h"
#include "TestRegistry.h"
#include "models/IntegrationConnection.h"
#include "models/RelativeAgeText.h"
#include "models/WorktreeDetailResponse.h"

#include <QTest>

using namespace zelmor;
using namespace zelmor::test;

namespace {

// Smallest worktree text the reader accepts; the row without optionals expects it to read as it
// stands. Other rows lay keys over it through with(), so a changed key here also changes what
// those rows start from.
const QByteArray worktree
    = R"({"id":"w1","repoId":"r1","orgId":"o1","workerId":"k1","name":"Fix login","branch":"fix-login",)"
      R"("baseBranch":"main","status":"provisioning","createdBy":"u1","createdAt":1,)"
      R"("diffStat":{"files":0,"additions":0,"deletions":0}})";
// Holds no participantIds and a provider with only its id, so rows can tell an absent list from an
// empty one, and an unset fastMode from false.
const QByteArray chat
    = R"({"id":"c1","worktreeId":"w1","orgId":"o1","title":"Login","provider":{"providerId":"codex"},)"
      R"("status":"idle","createdBy":"u1","createdAt":1})";
const QByteArray job
    = R"({"id":"j1","chatId":"c1","workerId":"k1","orgId":"o1","status":"queued","provider":{"providerId":"x"},"createdAt":1})";
// Rows that override a key build on this text. Rows that need a key to be absent write the whole
// object out instead, because they must leave it out.
const QByteArray connection
    = R"({"id":"ic1","provider":"linear","status":"active","externalTenantId":"t1","scopes":[],)"
      R"("defaults":{"routing":{"mode":"auto"}},"createdAt":1,"updatedAt":2})";
// The checks list is present but empty. That matters because leaving the key out altogether is an
// error, as a later row shows.
const QByteArray prStatus
    = R"({"number":1,"url":"u","title":"t","state":"open","draft":false,"headSha":"h","mergeState":"ready",)"
      R"("checks":[],"checksAvailable":true,"checkedAt":1})";

// Decodes the shared chat text and then overwrites the five fields that the participant rows vary.
// Passing std::nullopt leaves the chat with no list at all, which differs from passing an empty
// list.
Chat chatOf(const QString& worktreeId, qint64 createdAt, const QString& id, const QString& createdBy,
    std::optional<QList<QString>> participants)
{
    // The global qualifier is needed: the local variable is already in scope inside its own
    // initialiser, so a plain "chat" would name the unfinished object rather than the JSON text.
    Chat chat = read<Chat>(::chat);
    chat.worktreeId = worktreeId;
    chat.createdAt = createdAt;
    chat.id = id;
    chat.createdBy = createdBy;
    chat.participantIds = std::move(participants);
    return chat;
}

} // namespace

// Checks how the records are read from JSON, compared and queried. Qt Test pairs each slot with
// the slot of the same name ending in _data and runs it once per row, so renaming one of a pair
// means renaming both. The two slots without a partner check things that do not fit a table: an
// error's wording and the extreme ages. The fixture texts above are shared and constant, so rows
// do not depend on each other or on their order.
class TestRecordsWork : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void integrations_data();
    void integrations();
    void routingError();
    void worktrees_data();
    void worktrees();
    void pullRequests_data();
    void pullRequests();
    void equality_data();
    void equality();
    void activeRun_data();
    void activeRun();
    void participants_data();
    void participants();
    void ageText_data();
    void ageText();
    void ageTextAtTheLimits();
};

// Each row names the record type and gives its JSON. Reading rows may add a second text when the
// result amounts to less than the input; failing rows give the kind of error and the path of the
// key at fault.
void TestRecordsWork::integrations_data()
{
    addReadColumns();
    readsRow("automatic routing alone", "IntegrationRouting", R"({"mode":"auto"})");
    readsRow(
        "automatic routing with preferred worker", "IntegrationRouting", R"({"mode":"auto","preferredWorkerId":"k1"})");
    // A null optional counts as absent, so the expected text has no preferredWorkerId at all.
    readsRow("automatic routing with null preferred worker", "IntegrationRouting",
        R"({"mode":"auto","preferredWorkerId":null})", R"({"mode":"auto"})");
    // A key that belongs to the other mode is dropped rather than rejected. The next cluster row
    // with a preferred worker shows the same rule the other way round.
    readsRow("automatic routing ignores cluster", "IntegrationRouting", R"({"mode":"auto","clusterId":"c1"})",
        R"({"mode":"auto"})");
    readsRow("cluster routing", "IntegrationRouting", R"({"mode":"cluster","clusterId":"c1"})");
    readsRow("cluster routing ignores preferred worker", "IntegrationRouting",
        R"({"mode":"cluster","clusterId":"c1","preferredWorkerId":"k1"})", R"({"mode":"cluster","clusterId":"c1"})");
    // Cluster mode cannot do without its id. An absent key and a null one both fail at clusterId
    // but are reported as different kinds of error.
    failsRow("cluster routing without cluster", "IntegrationRouting", R"({"mode":"cluster"})", missing, "clusterId");
    failsRow("cluster routing with null cluster", "IntegrationRouting", R"({"mode":"cluster","clusterId":null})", null,
        "clusterId");
    // Being optional excuses only absence and null; a value of another type still fails.
    failsRow("preferred worker as number", "IntegrationRouting", R"({"mode":"auto","preferredWorkerId":3})", wrongType,
        "preferredWorkerId");
    // The mode must match exactly. "Auto", "manual" and an empty string are texts with no known
    // meaning, hence corrupt, while an absent mode is missing and a number is the wrong type.
    failsRow("capitalised mode", "IntegrationRouting", R"({"mode":"Auto"})", corrupt, "mode");
    failsRow("manual mode", "IntegrationRouting", R"({"mode":"manual"})", corrupt, "mode");
    failsRow("empty mode", "IntegrationRouting", R"({"mode":""})", corrupt, "mode");
    failsRow("no mode", "IntegrationRouting", "{}", missing, "mode");
    failsRow("mode as number", "IntegrationRouting", R"({"mode":1})", wrongType, "mode");
    // The path is empty because the root value itself has the wrong type, so there is no key to
    // point to.
    failsRow("routing as text", "IntegrationRouting", R"("auto")", wrongType, "");

    readsRow("defaults with only routing", "IntegrationTaskDefaults", R"({"routing":{"mode":"auto"}})");
    readsRow("defaults with every field", "IntegrationTaskDefaults", sample("IntegrationTaskDefaults"));
    failsRow("defaults without routing", "IntegrationTaskDefaults", R"({"repoId":"r1"})", missing, "routing");
    // The provider may be left out of the defaults, but once it is there it must carry its own
    // providerId. The path joins both keys with a dot.
    failsRow("defaults with a pinned agent lacking its provider", "IntegrationTaskDefaults",
        R"({"routing":{"mode":"auto"},"provider":{"model":"m"}})", missing, "provider.providerId");

    readsRow("status not configured", "IntegrationStatusResponse", R"({"configured":false})");
    readsRow("status with connection", "IntegrationStatusResponse", sample("IntegrationStatusResponse"));
    // The altered connection is spliced into the outer object, so the error path must start with
    // the outer key.
    failsRow("connection with expired status", "IntegrationStatusResponse",
        R"({"configured":true,"connection":)" + with(connection, R"("status":"expired")") + "}", corrupt,
        "connection.status");
    failsRow("connection whose defaults lack routing", "IntegrationStatusResponse",
        R"({"configured":true,"connection":{"id":"ic1","provider":"linear","status":"revoked","externalTenantId":"t1",)"
        R"("scopes":[],"defaults":{},"createdAt":1,"updatedAt":2}})",
        missing, "connection.defaults.routing");
    // The fault lies three levels below the connection's parent, and each level must add its key
    // to the path; losing one would leave a user of the error looking in the wrong object.
    failsRow("connection with unknown routing mode", "IntegrationStatusResponse",
        R"({"configured":true,"connection":{"id":"ic1","provider":"linear","status":"error","externalTenantId":"t1",)"
        R"("scopes":[],"defaults":{"routing":{"mode":"round-robin"}},"createdAt":1,"updatedAt":2}})",
        corrupt, "connection.defaults.routing.mode");
    // An empty scopes list is accepted, as in the shared connection text, but the key has to be
    // there.
    failsRow("connection without scopes", "IntegrationConnection",
        R"({"id":"ic1","provider":"linear","status":"active","externalTenantId":"t1","defaults":{"routing":{"mode":"auto"}},)"
        R"("createdAt":1,"updatedAt":2})",
        missing, "scopes");
    failsRow(
        "status without configured flag", "IntegrationStatusResponse", R"({"connectUrl":"u"})", missing, "configured");
}
void TestRecordsWork::integrations()
{
    runReadRow();
}

// Checks what the table does not: the wording of the error and the accessors of a value once read.
void TestRecordsWork::routingError()
{
    try {
        // The clusterId is valid here, so the unknown mode alone must cause the failure.
        read<IntegrationRouting>(R"({"mode":"manual","clusterId":"c"})");
        // Reached only when nothing was thrown. QFAIL records the failure and returns from the
        // slot.
        QFAIL("an unknown mode was read");
    } catch (const DecodingError& error) {
        QCOMPARE(error.detail(), QStringLiteral("Unknown integration routing mode"));
        // The full description may carry more than the detail, so it is searched rather than
        // compared whole.
        QVERIFY(error.description().contains(QStringLiteral("Unknown integration routing mode")));
    }
    const auto cluster = read<IntegrationRouting>(R"({"mode":"cluster","clusterId":"c1"})");
    QVERIFY(cluster.isCluster());
    QCOMPARE(cluster.clusterId(), QStringLiteral("c1"));
    // The accessor for the other mode's id stays empty, so callers can tell from it that no such
    // id applies.
    QVERIFY(!cluster.preferredWorkerId());
    const auto automatic = read<IntegrationRouting>(R"({"mode":"auto","preferredWorkerId":"k1"})");
    QVERIFY(automatic.isAutomatic());
    QCOMPARE(automatic.preferredWorkerId(), QStringLiteral("k1"));
    QVERIFY(!automatic.clusterId());
}

// Covers worktrees together with the records that hang off them, since a fault in a nested chat or
// pull request must surface through the outer reply.
void TestRecordsWork::worktrees_data()
{
    addReadColumns();
    readsRow("worktree with every field", "Worktree", sample("Worktree"));
    readsRow("worktree without optionals", "Worktree", worktree);
    // Explicit nulls must give the same record as the bare text, which is why the bare text is the
    // expected result.
    readsRow("worktree with null optionals", "Worktree",
        with(worktree, R"("sourceWorktreeId":null,"source":null,"archivedAt":null,"snapshotId":null)"), worktree);
    failsRow("worktree with unknown status", "Worktree", with(worktree, R"("status":"deleted")"), corrupt, "status");
    failsRow("worktree without totals", "Worktree",
        R"({"id":"w","repoId":"r","orgId":"o","workerId":"k","name":"n","branch":"b","baseBranch":"m","status":"ready",)"
        R"("createdBy":"u","createdAt":1})",
        missing, "diffStat");
    // The override replaces the whole diffStat object and does not merge into it. The zero
    // deletions of the shared text are therefore gone, and the error names diffStat.deletions.
    failsRow("worktree with partial totals", "Worktree", with(worktree, R"("diffStat":{"files":1,"additions":2})"),
        missing, "diffStat.deletions");
    failsRow("mutation reply with unknown status", "WorktreeMutationResponse",
        R"({"worktree":)" + with(worktree, R"("status":"deleted")") + "}", corrupt, "worktree.status");
    // The kind is open text, so an unfamiliar value reads normally, unlike the worktree status
    // above, which has a fixed set.
    readsRow("task source of any kind", "TaskSource", R"({"kind":"zendesk","label":"T-1"})");
    failsRow("task source without label", "TaskSource", R"({"kind":"linear"})", missing, "label");

    readsRow("chat with every field", "Chat", sample("Chat"));
    readsRow("chat without optionals", "Chat", chat);
    // An empty list must stay an empty list and not collapse into "absent"; the equality rows rely
    // on the same distinction.
    readsRow("chat with empty participants", "Chat", with(chat, R"("participantIds":[])"));
    failsRow("chat with unknown status", "Chat", with(chat, R"("status":"paused")"), corrupt, "status");
    failsRow("chat without provider", "Chat",
        R"({"id":"c","worktreeId":"w","orgId":"o","title":"t","status":"idle","createdBy":"u","createdAt":1})", missing,
        "provider");
    // List positions in paths count from zero: "u1" is element 0 and fine, the number 2 is element
    // 1 and fails.
    failsRow("chat with participant as number", "Chat", with(chat, R"("participantIds":["u1",2])"), wrongType,
        "participantIds[1]");

    readsRow("job with every field", "Job", sample("Job"));
    readsRow("job without optionals", "Job", job);
    // The accepted spelling has one l, as in the job row of the equality table; the other spelling
    // is an unknown value.
    failsRow("job cancelled with two l", "Job", with(job, R"("status":"cancelled")"), corrupt, "status");
    // Times here are whole numbers. 1.25 is a number but not a whole one, so it counts as the
    // wrong type and is not rounded.
    failsRow("job with fractional finish time", "Job", with(job, R"("finishedAt":1.25)"), wrongType, "finishedAt");

    readsRow("detail with every field", "WorktreeDetailResponse", sample("WorktreeDetailResponse"));
    // Passing false asks for the sparse sample, without the optional parts.
    readsRow(
        "detail with no chats and no pull request", "WorktreeDetailResponse", sample("WorktreeDetailResponse", false));
    // One unreadable chat fails the whole reply instead of being skipped. The first chat is good,
    // so the path points to index 1.
    failsRow("detail with one bad chat", "WorktreeDetailResponse",
        R"({"worktree":)" + worktree + R"(,"chats":[)" + chat + "," + with(chat, R"("status":"done")") + "]}", corrupt,
        "chats[1].status");
    failsRow("detail without chats", "WorktreeDetailResponse", R"({"worktree":)" + worktree + "}", missing, "chats");
    failsRow("detail with pull request number 12.5", "WorktreeDetailResponse",
        R"({"worktree":)" + worktree
            + R"(,"chats":[],"pullRequest":{"number":12.5,"url":"u","state":"open","createdBy":"u","createdAt":1}})",
        wrongType, "pullRequest.number");
}
void TestRecordsWork::worktrees()
{
    runReadRow();
}

// Covers three records with different strictness: the merge state is a fixed set, while the status
// of a single check is free text.
void TestRecordsWork::pullRequests_data()
{
    addReadColumns();
    readsRow("pull request", "PullRequestInfo", sample("PullRequestInfo"));
    // A number written as text is not converted, and a fractional one is not truncated to 12.
    failsRow("pull request number as text", "PullRequestInfo",
        R"({"number":"12","url":"u","state":"open","createdBy":"u","createdAt":1})", wrongType, "number");
    failsRow("pull request number 12.5", "PullRequestInfo",
        R"({"number":12.5,"url":"u","state":"open","createdBy":"u","createdAt":1})", wrongType, "number");

    readsRow("status with every field", "PullRequestStatus", sample("PullRequestStatus"));
    // Every accepted merge state gets its own row. The row name is built inside the call because
    // the pointer from qPrintable is valid only until the end of that statement.
    for (const char* state : { "checking", "ready", "blocked", "conflicts", "draft", "merged", "closed" })
        readsRow(qPrintable(QStringLiteral("merge state ") + QLatin1String(state)), "PullRequestStatus",
            with(prStatus, R"("mergeState":")" + QByteArray(state) + "\""));
    failsRow("merge state unstable", "PullRequestStatus", with(prStatus, R"("mergeState":"unstable")"), corrupt,
        "mergeState");
    failsRow("merge state capitalised", "PullRequestStatus", with(prStatus, R"("mergeState":"Ready")"), corrupt,
        "mergeState");
    readsRow("status with null body", "PullRequestStatus", with(prStatus, R"("body":null)"), prStatus);
    // The flag is independent of the list: an empty checks list reads with the flag either true or
    // false, so the two can tell "no checks" from "not known".
    readsRow("checks unavailable", "PullRequestStatus", with(prStatus, R"("checksAvailable":false)"));
    failsRow("status without checks", "PullRequestStatus",
        R"({"number":1,"url":"u","title":"t","state":"open","draft":false,"headSha":"h","mergeState":"ready",)"
        R"("checksAvailable":true,"checkedAt":1})",
        missing, "checks");
    // A list element is validated as strictly as a top-level record, here with both an index and a
    // key in the path.
    failsRow("status with a check without status", "PullRequestStatus",
        with(prStatus, R"("checks":[{"name":"build"}])"), missing, "checks[0].status");
    failsRow("draft flag as text", "PullRequestStatus", with(prStatus, R"("draft":"false")"), wrongType, "draft");
    readsRow("check with free-text status", "PullRequestCheck", R"({"name":"build","status":"waiting"})");

    // A refused merge is a normal reply, not a decoding failure. The message is required even when
    // merged is true.
    readsRow("merge refused", "MergePullRequestResponse", R"({"merged":false,"message":"Blocked."})");
    failsRow("merge reply without message", "MergePullRequestResponse", R"({"merged":true})", missing, "message");
}
void TestRecordsWork::pullRequests()
{
    runReadRow();
}

// Each row reads two texts as the same type and states whether the values must be equal. The pairs
// differ in one detail each, so a field left out of a comparison shows up as one failing row.
void TestRecordsWork::equality_data()
{
    addEqualityColumns();
    equalityRow("worktrees differing in deletions", "Worktree", worktree,
        with(worktree, R"("diffStat":{"files":0,"additions":0,"deletions":1})"), false);
    equalityRow("worktrees differing in source link", "Worktree",
        with(worktree, R"("source":{"kind":"k","label":"l","url":"a"})"),
        with(worktree, R"("source":{"kind":"k","label":"l","url":"b"})"), false);
    equalityRow("worktree source with and without link", "Worktree",
        with(worktree, R"("source":{"kind":"k","label":"l"})"),
        with(worktree, R"("source":{"kind":"k","label":"l","url":"b"})"), false);
    // Absent and empty are different values, so replacing one by the other counts as a change.
    equalityRow("chat without and with empty participants", "Chat", chat, with(chat, R"("participantIds":[])"), false);
    // The stored lists are compared in order, even though the worktree's participant list sorts
    // them when it is built.
    equalityRow("participant order matters", "Chat", with(chat, R"("participantIds":["a","b"])"),
        with(chat, R"("participantIds":["b","a"])"), false);
    // Fast mode has three states: unset, false and true. Treating unset as false in the comparison
    // would break this row.
    equalityRow("chat agent fast mode off or unset", "Chat", chat,
        with(chat, R"("provider":{"providerId":"codex","fastMode":false})"), false);
    equalityRow("routing without and with preferred worker", "IntegrationRouting", R"({"mode":"auto"})",
        R"({"mode":"auto","preferredWorkerId":"k"})", false);
    // Both values hold the text "c", so comparing the stored id alone would wrongly call them
    // equal; the mode has to take part.
    equalityRow("routing modes with the same text", "IntegrationRouting", R"({"mode":"auto","preferredWorkerId":"c"})",
        R"({"mode":"cluster","clusterId":"c"})", false);
    // Equal because the unused clusterId is dropped during reading and leaves no trace to compare.
    equalityRow("routing ignoring other mode's keys", "IntegrationRouting", R"({"mode":"auto","clusterId":"x"})",
        R"({"mode":"auto"})", true);
    // The time of the check is part of the value, so a later status with the same content still
    // compares as different.
    equalityRow(
        "status taken at another time", "PullRequestStatus", prStatus, with(prStatus, R"("checkedAt":2)"), false);
    equalityRow("checks in another order", "PullRequestStatus",
        with(prStatus, R"("checks":[{"name":"a","status":"s"},{"name":"b","status":"s"}])"),
        with(prStatus, R"("checks":[{"name":"b","status":"s"},{"name":"a","status":"s"}])"), false);
    equalityRow("jobs differing in status", "Job", job, with(job, R"("status":"canceled")"), false);
}
void TestRecordsWork::equality()
{
    runEqualityRow();
}

// A queued chat already counts as active, although nothing is running yet.
void TestRecordsWork::activeRun_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("active");
    QTest::newRow("idle") << "idle" << false;
    QTest::newRow("queued") << "queued" << true;
    QTest::newRow("running") << "running" << true;
    QTest::newRow("failed") << "failed" << false;
    QTest::newRow("archived") << "archived" << false;
}
void TestRecordsWork::activeRun()
{
    QFETCH(QString, status);
    // The row's status overrides the one in the shared chat text. QTEST compares the result with
    // the "active" column of the current row.
    QTEST(read<Chat>(with(chat, "\"status\":\"" + status.toUtf8() + "\"")).hasActiveRun(), "active");
}

// The expected lists fix both membership and order: the worktree's creator first, then chat by
// chat, with the chat's creator before its sorted participants.
void TestRecordsWork::participants_data()
{
    QTest::addColumn<QString>("creator");
    QTest::addColumn<QList<Chat>>("chats");
    QTest::addColumn<QStringList>("expected");

    // The w2 chat is left out. The rest are ordered by time and then id: c, a, b. Chat c repeats
    // u3, a has no creator and adds u2, b adds u1 and then u9, its u2 being known already. So u2
    // comes before u1: creators lead within their own chat, not across all chats.
    QTest::newRow("creators first, then sorted participants, oldest chat first")
        << "u3"
        << QList<Chat> { chatOf("w1", 200, "b", "u1", QList<QString> { "u9", "u2" }),
               chatOf("w1", 100, "c", "u3", std::nullopt), chatOf("w1", 200, "a", "", QList<QString> { "u2" }),
               chatOf("w2", 50, "d", "u7", QList<QString> { "u8" }) }
        << QStringList { "u3", "u2", "u1", "u9" };
    QTest::newRow("no creator and no chats") << "" << QList<Chat> {} << QStringList {};
    QTest::newRow("only other worktrees' chats")
        << "u1" << QList<Chat> { chatOf("w2", 1, "a", "u2", QList<QString> { "u3" }) } << QStringList { "u1" };
    // The creator u2 is taken first. Of the participants the empty one is skipped, u1 is added
    // once, and u2 is already there.
    QTest::newRow("empty participant skipped, repeats once")
        << "" << QList<Chat> { chatOf("w1", 1, "a", "u2", QList<QString> { "", "u2", "u1", "u1" }) }
        << QStringList { "u2", "u1" };
    // The list gives z before m, so input order would put "late" first; the id decides when the
    // times are equal.
    QTest::newRow("equal times ordered by chat id")
        << "" << QList<Chat> { chatOf("w1", 5, "z", "late", std::nullopt), chatOf("w1", 5, "m", "early", std::nullopt) }
        << QStringList { "early", "late" };
    // Plain code point order puts A (65) and B (66) before a (97) and b (98). A locale-aware sort
    // would mix the cases.
    QTest::newRow("participants by code point, capitals first")
        << "" << QList<Chat> { chatOf("w1", 1, "a", "", QList<QString> { "b", "B", "a", "A" }) }
        << QStringList { "A", "B", "a", "b" };
    // U+1F600 is stored as a surrogate pair starting with 0xD83D, which is below 0xFF21. Comparing
    // UTF-16 units, as QString does by default, would put it first; by code point 0x1F600 is the
    // larger and goes last.
    QTest::newRow("supplementary characters after the rest of the plane")
        << ""
        << QList<Chat> { chatOf(
               "w1", 1, "a", "", QList<QString> { QString::fromUcs4(U"\U0001F600"), QStringLiteral("\uFF21") }) }
        << QStringList { QStringLiteral("\uFF21"), QString::fromUcs4(U"\U0001F600") };
}
void TestRecordsWork::participants()
{
    QFETCH(QString, creator);
    QFETCH(QList<Chat>, chats);
    // The shared text has the id w1, which is what ties this worktree to the w1 chats in the rows.
    Worktree tree = read<Worktree>(worktree);
    tree.createdBy = creator;
    QTEST(QStringList(tree.participantIds(chats)), "expected");
}

// Ages are in milliseconds and are cut down to whole units, never rounded up: 119'999 / 60'000
// gives 1m, and 86'399'999 / 3'600'000 gives 23h.
void TestRecordsWork::ageText_data()
{
    QTest::addColumn<qint64>("age");
    QTest::addColumn<QString>("text");
    QTest::newRow("just under a minute") << qint64(59'999) << "under a minute";
    QTest::newRow("zero") << qint64(0) << "under a minute";
    QTest::newRow("one minute") << qint64(60'000) << "1m";
    QTest::newRow("almost two minutes") << qint64(119'999) << "1m";
    QTest::newRow("last minute of the hour") << qint64(3'599'999) << "59m";
    QTest::newRow("one hour") << qint64(3'600'000) << "1h";
    QTest::newRow("last hour of the day") << qint64(86'399'999) << "23h";
    QTest::newRow("one day") << qint64(86'400'000) << "1d";
    // Days are the largest unit used here. The factor is widened first because 400 days are
    // 34'560'000'000 ms, more than a 32-bit int can hold.
    QTest::newRow("four hundred days") << qint64(400) * 86'400'000 << "400d";
    // A time slightly ahead of now, as with clocks that disagree, reads like a fresh one and shows
    // no negative number.
    QTest::newRow("five seconds in the future") << qint64(-5'000) << "under a minute";
}
void TestRecordsWork::ageText()
{
    QFETCH(qint64, age);
    // A fixed now keeps the rows independent of the real clock; the function takes the earlier
    // moment first and now second.
    const qint64 now = 1'700'000'000'000;
    QTEST(relativeAgeText(now - age, now), "text");
}

void TestRecordsWork::ageTextAtTheLimits()
{
    // No text is defined this far apart; it must not overflow.
    const qint64 max = std::numeric_limits<qint64>::max();
    const qint64 min = std::numeric_limits<qint64>::min();
    // The true distance is 2^64 - 1, twice what qint64 holds. The result is expected to stop at
    // the largest value, which is 106751991167 days; a subtraction that wrapped would give -1 and
    // read as under a minute.
    QCOMPARE(relativeAgeText(min, max), QString::number(max / 86'400'000) + QLatin1Char('d'));
    QCOMPARE(relativeAgeText(max, min), QStringLiteral("under a minute"));
}

// The generated moc code is included below because the Q_OBJECT class is defined in this source
// file; it has to come after the class so that the definition is known.
ZELMOR_REGISTER_GUILESS_TEST(TestRecordsWork)
#include "tst_RecordsWork.moc"
