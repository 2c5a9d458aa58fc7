// The realtime wire layer: server frames, organisation updates, binary
// terminal frames, strict Base64 and the frames the client sends.
#include "TestRegistry.h"
#include "networking/RealtimeClientFrames.h"
#include "networking/RealtimeFrame.h"

#include <QJsonDocument>
#include <QTest>
#include <QUuid>

using namespace zelmor;
using Case = RealtimeFrame::Case;
using Kind = DecodedRealtimeFrame::Kind;
using UpdateCase = RealtimeOrgUpdate::Case;

namespace {

// This event and the objects below are spliced into larger messages by concatenation, so each must
// stay complete JSON by itself. The decodedValues test also relies on the 6: it expects that seq
// back and a coverage starting there.
const QByteArray chatEvent6 = R"({"seq":6,"chatId":"c","ts":1,"payload":{"kind":"user.message","text":"hi"}})";
// A lease with its three fields. The row "terminal.attached with a bad lease" keeps only leaseId,
// which is enough to have the whole frame rejected.
const QByteArray leaseJson = R"({"leaseId":"l","epoch":2,"expiresAt":3})";
const QByteArray scriptJson
    = R"({"id":"s","kind":"run","name":"Dev","icon":"play","isDefault":true,"hidden":false,"state":"idle"})";
const QByteArray workerJson
    = R"({"id":"w","orgId":"o","name":"W","clusterId":"k","clusterName":"K","status":"online","createdAt":1})";

// A binary terminal message: header fields, id and payload as given.
QByteArray binaryFrame(quint8 opcode, const QByteArray& id, const QByteArray& payload = {},
    QByteArray incarnation = QByteArray::fromHex("00000007"),
    QByteArray sequence = QByteArray::fromHex("0000000000000009"), quint8 version = 1, int idLength = -1)
{
    // With the default arguments the header takes 16 bytes: magic, version, opcode and id length
    // at one byte each, then 4 bytes of incarnation and 8 of sequence. Both numbers are appended
    // as given and read with the highest byte first. Nothing here checks their widths, so a value
    // of another size shifts the id and payload behind it.
    QByteArray bytes;
    bytes.append(char(0x54));
    bytes.append(char(version));
    bytes.append(char(opcode));
    // A negative idLength, the default, writes the true size of the id in bytes. Any other value
    // is written as it is, so that a row can make the length byte disagree with the id that
    // follows.
    bytes.append(char(idLength < 0 ? id.size() : idLength));
    bytes.append(incarnation);
    bytes.append(sequence);
    bytes.append(id);
    bytes.append(payload);
    return bytes;
}

// QJsonObject keeps its keys sorted, so the text lists them alphabetically, whatever order the
// frame was built in. The expected strings in clientFrames_data have to be written in that order
// too.
QString compact(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace

// Calls the decoders and frame builders directly, with no connection or event loop. Qt Test runs a
// slot that has a _data partner once for each row of that table, and QFETCH finds the values by
// column name and exact type. A new column therefore needs a value in every row and a matching
// fetch. The slots share only constants, so they do not depend on the order they run in.
class RealtimeWireTest : public QObject {
    Q_OBJECT
private slots:
    // ---- server frames --------------------------------------------------------------
    void decodeOutcomes_data()
    {
        // The enumerations travel as int, so they need no metatype declaration to be used as
        // column types.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("frameCase"); // of `frame`
        QTest::addColumn<QString>("reason"); // of `recovery`
        // Three outcomes have to be told apart: no chat at all is an invalid QVariant, while a
        // QVariant holding an empty string is valid and means that an id is present but empty.
        QTest::addColumn<QVariant>("chatId"); // of `recovery`; invalid: none

        // Adds a row that must decode to a frame of the given case. The reason and chat id stay
        // blank, because decodeOutcomes compares them only for a recovery.
        const auto frame = [](const char* name, const QByteArray& bytes, Case c) {
            QTest::newRow(name) << bytes << int(Kind::frame) << int(c) << QString() << QVariant();
        };
        // Adds a row that must end in a recovery. The -1 fills the frame case, which is not
        // compared here. Leaving out chatId is itself an expectation: the recovery must then name
        // no chat.
        const auto recovery = [](const char* name, const QByteArray& bytes, const char* reason, QVariant chatId = {}) {
            QTest::newRow(name) << bytes << int(Kind::recovery) << -1 << QString::fromUtf8(reason) << chatId;
        };
        const char* malformed = "A realtime frame was malformed.";

        // A message that is not a JSON object with a textual type gets the general reason, since
        // no specific frame can be blamed. It names no chat either, even in the "no type" row,
        // where a chatId could be read.
        recovery("not JSON", "{nope", malformed);
        recovery("array", "[1,2]", malformed);
        recovery("no type", R"({"chatId":"c"})", malformed);
        recovery("numeric type", R"({"type":7})", malformed);
        recovery("empty bytes", "", malformed);
        // A well-formed message of an unknown type is ignored, not answered with a recovery. The
        // next row shows how exact the match is: apart from the capitals in its type it would be a
        // valid protocol.ready.
        QTest::newRow("unknown type") << QByteArray(R"({"type":"chat.typing","chatId":"c","x":[1]})")
                                      << int(Kind::ignored) << -1 << QString() << QVariant();
        QTest::newRow("type compared case-sensitively")
            << QByteArray(R"({"type":"Protocol.Ready","version":1,"serverGeneration":"g","orgRevision":0})")
            << int(Kind::ignored) << -1 << QString() << QVariant();

        // The decoder does not check the range of version, so -3 passes. The revision has to be a
        // whole number from 0 up: the two rows below fail with -1 and 1.5.
        frame("protocol.ready at revision 0",
            R"({"type":"protocol.ready","version":-3,"serverGeneration":"g","orgRevision":0})", Case::protocolReady);
        recovery("protocol.ready at revision -1",
            R"({"type":"protocol.ready","version":1,"serverGeneration":"g","orgRevision":-1})",
            "A protocol.ready frame was malformed.");
        recovery("protocol.ready with a fractional revision",
            R"({"type":"protocol.ready","version":1,"serverGeneration":"g","orgRevision":1.5})",
            "A protocol.ready frame was malformed.");
        // The case is called upgradeRequired although the type on the wire is
        // protocol.incompatible, so the two names cannot be derived from each other.
        frame("protocol.incompatible", R"({"type":"protocol.incompatible","message":"m","serverGeneration":"g"})",
            Case::upgradeRequired);
        recovery("protocol.incompatible without message", R"({"type":"protocol.incompatible","serverGeneration":"g"})",
            "A protocol.incompatible frame was malformed.");

        frame("chat.events", R"({"type":"chat.events","chatId":"c","events":[)" + chatEvent6 + "]}", Case::chatEvents);
        // The event lacks only its seq, yet the whole frame is rejected. As the outer chatId was
        // readable, the recovery carries it and so says which chat is affected. The two rows after
        // this one have no textual chatId and must name no chat.
        recovery("chat.events with an event without seq",
            R"({"type":"chat.events","chatId":"c","events":[{"chatId":"c","ts":1,"payload":{"kind":"user.message","text":"x"}}]})",
            "A chat.events frame was malformed.", QStringLiteral("c"));
        recovery("chat.events without chatId", R"({"type":"chat.events","events":[]})",
            "A chat.events frame was malformed.");
        recovery("chat.events with a numeric chatId", R"({"type":"chat.events","chatId":5,"events":[]})",
            "A chat.events frame was malformed.");
        // An optional field may be absent, but when present it must have the right type: text in
        // hasGapBefore fails the frame even with no events in it.
        recovery("chat.events with hasGapBefore as text",
            R"({"type":"chat.events","chatId":"c","events":[],"hasGapBefore":"yes"})",
            "A chat.events frame was malformed.", QStringLiteral("c"));

        frame("presence", R"({"type":"presence","chatId":"c","users":[{"userId":"u","name":"N","typing":true}]})",
            Case::presence);
        // An empty chatId is malformed, yet it is still text, so the recovery passes it on as a
        // present, empty id. The QString() given here makes a valid QVariant, unlike the default
        // argument.
        recovery("presence with an empty chatId", R"({"type":"presence","chatId":"","users":[]})",
            "A presence frame was malformed.", QString());
        recovery("presence with a bad user", R"({"type":"presence","chatId":"c","users":[{"userId":"u"}]})",
            "A presence frame was malformed.", QStringLiteral("c"));

        // A null in problems is accepted. decodedValues covers the absent field, which gives an
        // empty list.
        frame("script.state with null problems",
            R"({"type":"script.state","worktreeId":"w","scripts":[)" + scriptJson + R"(],"problems":null})",
            Case::scriptState);
        recovery("script.state with a bad script", R"({"type":"script.state","worktreeId":"w","scripts":[{"id":"s"}]})",
            "A script.state frame was malformed.");

        frame(
            "terminal.opened", R"({"type":"terminal.opened","terminalId":"t","worktreeId":"w"})", Case::terminalOpened);
        recovery("terminal.opened without worktree", R"({"type":"terminal.opened","terminalId":"t"})",
            "A terminal.opened frame was malformed.");
        // The incarnation decides the kind of exit: an integer gives the version 2 frame, while
        // null or text in the two rows below gives the legacy one and is not an error. Both kinds
        // need a code.
        frame("terminal.exit with incarnation", R"({"type":"terminal.exit","terminalId":"t","incarnation":2,"code":0})",
            Case::terminalV2Exit);
        frame("terminal.exit with null incarnation",
            R"({"type":"terminal.exit","terminalId":"t","incarnation":null,"code":1})", Case::terminalExit);
        frame("terminal.exit with a text incarnation",
            R"({"type":"terminal.exit","terminalId":"t","incarnation":"2","code":1})", Case::terminalExit);
        recovery("terminal.exit without code", R"({"type":"terminal.exit","terminalId":"t","incarnation":2})",
            "A terminal.exit frame was malformed.");
        frame("terminal.created", R"({"type":"terminal.created","terminalId":"t","incarnation":4})",
            Case::terminalCreated);
        frame("terminal.attached with lease",
            R"({"type":"terminal.attached","terminalId":"t","incarnation":4,"highSeq":9,"lease":)" + leaseJson + "}",
            Case::terminalAttached);
        // A lease that is present but incomplete is not dropped; it makes the whole attachment
        // malformed.
        recovery("terminal.attached with a bad lease",
            R"({"type":"terminal.attached","terminalId":"t","incarnation":4,"highSeq":9,"lease":{"leaseId":"l"}})",
            "A terminal.attached frame was malformed.");
        // terminal.lost shares its case with the version 2 exit, and decodedValues checks the flag
        // that separates them. Unlike terminal.exit it has no legacy form, so without an
        // incarnation it is malformed.
        frame("terminal.lost", R"({"type":"terminal.lost","terminalId":"t","incarnation":3,"code":137})",
            Case::terminalV2Exit);
        recovery("terminal.lost without incarnation", R"({"type":"terminal.lost","terminalId":"t","code":137})",
            "A terminal.lost frame was malformed.");
        frame("terminal.error", R"({"type":"terminal.error","terminalId":"t","code":"busy","message":"m"})",
            Case::terminalError);
        recovery("terminal.error without message", R"({"type":"terminal.error","terminalId":"t","code":"busy"})",
            "A terminal.error frame was malformed.");

        // Two shapes share this type. Version 2 has incarnation, sequence and Base64 data; the
        // legacy shape has plain text data and seq. Version 2 is preferred when a message
        // satisfies both.
        frame("terminal.data legacy", R"({"type":"terminal.data","terminalId":"t","data":"ls\r\n","seq":3})",
            Case::terminalData);
        frame("terminal.data version 2",
            R"({"type":"terminal.data","terminalId":"t","incarnation":1,"sequence":2,"data":"aGk="})",
            Case::terminalV2Data);
        // The space in the data breaks strict Base64, which rules out version 2, and without seq
        // the message is not a legacy frame either.
        recovery("terminal.data version 2 with bad Base64 and no seq",
            R"({"type":"terminal.data","terminalId":"t","incarnation":1,"sequence":2,"data":"a Gk="})",
            "A terminal.data frame was malformed.");
        // Here "a?" is no Base64, but seq is present, so the same data is taken as legacy text.
        // The leftover incarnation and sequence do not prevent that.
        frame("terminal.data with bad Base64 falls back to legacy",
            R"({"type":"terminal.data","terminalId":"t","incarnation":1,"sequence":2,"data":"a?","seq":5})",
            Case::terminalData);

        // The object is left open after data. Each row that uses it appends a comma, the chunk
        // fields and the closing brace.
        const QByteArray snapshotHead
            = R"({"type":"terminal.snapshot","terminalId":"t","incarnation":1,"sequence":2,"data":"aGk=")";
        // The chunk rule is 0 <= chunkIndex < chunkCount <= 171. Index 170 of 171 is therefore the
        // highest one possible, and a count of 172 fails below even at index 0.
        frame("snapshot, last of 171 chunks", snapshotHead + R"(,"chunkIndex":170,"chunkCount":171})",
            Case::terminalSnapshot);
        frame("snapshot, one chunk", snapshotHead + R"(,"chunkIndex":0,"chunkCount":1})", Case::terminalSnapshot);
        recovery("snapshot of 172 chunks", snapshotHead + R"(,"chunkIndex":0,"chunkCount":172})",
            "A terminal.snapshot chunk was malformed.");
        recovery("snapshot index equal to count", snapshotHead + R"(,"chunkIndex":3,"chunkCount":3})",
            "A terminal.snapshot chunk was malformed.");
        recovery("snapshot negative index", snapshotHead + R"(,"chunkIndex":-1,"chunkCount":3})",
            "A terminal.snapshot chunk was malformed.");
        recovery("snapshot of 0 chunks", snapshotHead + R"(,"chunkIndex":0,"chunkCount":0})",
            "A terminal.snapshot chunk was malformed.");
        // A missing chunk field counts as a chunk fault, just like one out of range. Faults in the
        // other fields, as in the next two rows, give the reason that speaks of the frame instead.
        recovery("snapshot without chunkIndex", snapshotHead + R"(,"chunkCount":3})",
            "A terminal.snapshot chunk was malformed.");
        recovery("snapshot with unpadded Base64",
            R"({"type":"terminal.snapshot","terminalId":"t","incarnation":1,"sequence":2,"data":"aGk","chunkIndex":0,"chunkCount":1})",
            "A terminal.snapshot frame was malformed.");
        recovery("snapshot without sequence",
            R"({"type":"terminal.snapshot","terminalId":"t","incarnation":1,"data":"","chunkIndex":0,"chunkCount":1})",
            "A terminal.snapshot frame was malformed.");

        frame("terminal.closed", R"({"type":"terminal.closed","terminalId":"t"})", Case::terminalClosed);
        // The lease is the point of this frame, so it is required: the row below fails without it.
        frame("terminal.lease", R"({"type":"terminal.lease","terminalId":"t","lease":)" + leaseJson + "}",
            Case::terminalLease);
        recovery("terminal.lease without lease", R"({"type":"terminal.lease","terminalId":"t"})",
            "A terminal.lease frame was malformed.");
        // Only the message is required. decodedValues shows that a null code is read as no code.
        frame("error without code", R"({"type":"error","message":"m"})", Case::error);
        recovery("error without message", R"({"type":"error","code":"x"})", "A realtime error frame was malformed.");

        // This is 2^63 - 1, the largest qint64, and the next row is one more. As doubles both
        // would round to 2^63, so the pair passes only if the number is read as an integer and not
        // through a double.
        frame("integer at the 64-bit limit",
            R"({"type":"terminal.created","terminalId":"t","incarnation":9223372036854775807})", Case::terminalCreated);
        recovery("integer beyond 64 bits",
            R"({"type":"terminal.created","terminalId":"t","incarnation":9223372036854775808})",
            "A terminal.created frame was malformed.");
    }

    void decodeOutcomes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, kind);
        QFETCH(int, frameCase);
        QFETCH(QString, reason);
        QFETCH(QVariant, chatId);

        // The kind is compared first, and a failed QCOMPARE leaves the function, so the branches
        // below run only for the outcome the row expects. An ignored message has nothing further
        // to compare.
        const DecodedRealtimeFrame decoded = decodeRealtimeFrame(bytes);
        QCOMPARE(int(decoded.kind), kind);
        if (decoded.kind == Kind::frame) {
            // QVERIFY returns on failure, which keeps the next line from reading an empty
            // optional.
            QVERIFY(decoded.frame);
            QCOMPARE(int(decoded.frame->frameCase()), frameCase);
        }
        if (decoded.kind == Kind::recovery) {
            QCOMPARE(decoded.reason, reason);
            // Presence is compared before the value, so the dereference below happens only when
            // both sides have an id.
            QCOMPARE(decoded.chatId.has_value(), chatId.isValid());
            if (chatId.isValid())
                QCOMPARE(*decoded.chatId, chatId.toString());
        }
    }

    void decodedValues()
    {
        // For messages known to decode to a frame: the result is dereferenced at once, without a
        // look at its kind.
        const auto decode = [](const QByteArray& bytes) { return *decodeRealtimeFrame(bytes).frame; };

        const RealtimeFrame ready
            = decode(R"({"type":"protocol.ready","version":14,"serverGeneration":"g","orgRevision":42})");
        // The parentheses around the expected value are needed: the preprocessor would otherwise
        // take the commas inside the braces as separators between macro arguments. The same holds
        // for the comparisons below.
        QCOMPARE(*ready.get<RealtimeFrame::ProtocolReady>(), (RealtimeFrame::ProtocolReady { 14, "g", 42 }));

        // The coverage is what creates the replay. It runs from 6 to 9 although the batch holds
        // only event 6, so the range is taken from the message and not worked out from the events.
        // The absent hasGapBefore reads as false.
        const RealtimeFrame withReplay = decode(R"({"type":"chat.events","chatId":"c","events":[)" + chatEvent6
            + R"(],"coverage":{"fromSeq":6,"throughSeq":9}})");
        const auto* events = withReplay.get<RealtimeFrame::ChatEvents>();
        QCOMPARE(events->events.size(), 1);
        QCOMPARE(events->events.first().seq, 6);
        QVERIFY(events->replay);
        QCOMPARE(events->replay->coverage, (ChatEventsCoverage { 6, 9 }));
        QCOMPARE(events->replay->hasGapBefore, false);

        // Without a coverage there is no replay, even when hasGapBefore is true.
        const RealtimeFrame gapOnly = decode(R"({"type":"chat.events","chatId":"c","events":[],"hasGapBefore":true})");
        QVERIFY(!gapOnly.get<RealtimeFrame::ChatEvents>()->replay);

        // The message fits both shapes of terminal.data, and version 2 wins: seq 7 appears nowhere
        // in the result. "AP8=" decodes to the bytes 00 ff, which are not valid UTF-8, so the data
        // has to stay bytes and not become text.
        const RealtimeFrame data
            = decode(R"({"type":"terminal.data","terminalId":"t","incarnation":1,"sequence":2,"data":"AP8=","seq":7})");
        QCOMPARE(*data.get<RealtimeFrame::TerminalV2Data>(),
            (RealtimeFrame::TerminalV2Data { "t", 1, 2, QByteArray::fromHex("00ff") }));

        // In the legacy shape the data is the text itself: "ls" is kept as sent and not decoded.
        const RealtimeFrame legacy = decode(R"({"type":"terminal.data","terminalId":"t","data":"ls","seq":3})");
        QCOMPARE(*legacy.get<RealtimeFrame::TerminalData>(), (RealtimeFrame::TerminalData { "t", "ls", 3 }));

        // The expected value lists the chunk index and count before the data. A sequence of -4 is
        // accepted in JSON, whereas the binary form rejects a negative one.
        const RealtimeFrame snapshot = decode(
            R"({"type":"terminal.snapshot","terminalId":"t","incarnation":5,"sequence":-4,"data":"aGk=","chunkIndex":1,"chunkCount":2})");
        QCOMPARE(*snapshot.get<RealtimeFrame::TerminalSnapshot>(),
            (RealtimeFrame::TerminalSnapshot { "t", 5, -4, 1, 2, "hi" }));

        // The same terminal, incarnation and code arrive twice, so the final flag alone tells a
        // lost terminal, true, from one that exited, false.
        const RealtimeFrame lost = decode(R"({"type":"terminal.lost","terminalId":"t","incarnation":3,"code":9})");
        QCOMPARE(*lost.get<RealtimeFrame::TerminalV2Exit>(), (RealtimeFrame::TerminalV2Exit { "t", 3, 9, true }));
        const RealtimeFrame exit = decode(R"({"type":"terminal.exit","terminalId":"t","incarnation":3,"code":9})");
        QCOMPARE(*exit.get<RealtimeFrame::TerminalV2Exit>(), (RealtimeFrame::TerminalV2Exit { "t", 3, 9, false }));

        const RealtimeFrame script = decode(R"({"type":"script.state","worktreeId":"w","scripts":[]})");
        QCOMPARE(script.get<RealtimeFrame::ScriptState>()->problems, QStringList());

        const RealtimeFrame error = decode(R"({"type":"error","message":"m","code":null})");
        QCOMPARE(*error.get<RealtimeFrame::Error>(), (RealtimeFrame::Error { std::nullopt, "m" }));
    }

    // ---- organisation updates ------------------------------------------------------
    void orgUpdates_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // This column picks the branch in orgUpdates. With a reason in it the columns after it are
        // not read for comparison, so such rows fill them with placeholders.
        QTest::addColumn<QString>("recovery"); // empty: a frame
        QTest::addColumn<bool>("isPrivate");
        QTest::addColumn<qint64>("revision");
        QTest::addColumn<int>("updateCase");
        QTest::addColumn<QString>("reconcileReason");

        // Faults are handled at two levels. When the envelope is broken (its revision, the update
        // object or the kind) the message becomes a recovery with this reason. When the envelope
        // is sound but the content of the update is not, it still decodes to a frame, whose update
        // is reconcileRequired with a reason of its own.
        const QString envelope = QStringLiteral("An org.update frame was malformed.");
        const QString access = QStringLiteral("Invalid access revision");
        // Wraps the body in a sound public envelope, so that only the update itself is under test.
        // The revision must survive even when the content is malformed: orgUpdates compares it for
        // those rows too.
        const auto update = [](const char* name, const QByteArray& body, UpdateCase c, const char* reconcile = "",
                                qint64 revision = 9) {
            QTest::newRow(name) << (R"({"type":"org.update","revision":)" + QByteArray::number(revision)
                + R"(,"update":)" + body + "}")
                                << QString() << false << revision << int(c) << QString::fromUtf8(reconcile);
        };
        // Takes the complete message, because these rows break the envelope or the access
        // revision.
        const auto bad = [](const char* name, const QByteArray& bytes, const QString& reason) {
            QTest::newRow(name) << bytes << reason << false << qint64(0) << -1 << QString();
        };

        bad("revision 0", R"({"type":"org.update","revision":0,"update":{"kind":"access.changed"}})", envelope);
        // The private form accepts a revision of 0, which the public form rejects in the row
        // above.
        QTest::newRow("private without revision")
            << QByteArray(R"({"type":"org.update.private","revision":0,"update":{"kind":"access.changed"}})")
            << QString() << true << qint64(0) << int(UpdateCase::accessChanged) << QString();
        bad("revision as text", R"({"type":"org.update","revision":"7","update":{"kind":"access.changed"}})", envelope);
        // A kind that is not text breaks the envelope. A textual but unknown kind does not: it
        // ends as reconcileRequired, as the last two rows show.
        bad("kind 42", R"({"type":"org.update","revision":3,"update":{"kind":42}})", envelope);
        bad("kind missing", R"({"type":"org.update","revision":3,"update":{}})", envelope);
        bad("update an array", R"({"type":"org.update","revision":3,"update":[]})", envelope);
        bad("private update an array", R"({"type":"org.update.private","update":[]})", envelope);
        // access.version is the exception among the updates: a bad revision inside it gives a
        // recovery with its own reason, not a reconcileRequired frame. The lowest value allowed is
        // 0, one less than for the revision of the public envelope.
        bad("access.version -1",
            R"({"type":"org.update","revision":3,"update":{"kind":"access.version","revision":-1}})", access);
        bad("access.version text",
            R"({"type":"org.update","revision":3,"update":{"kind":"access.version","revision":"x"}})", access);
        bad("access.version missing", R"({"type":"org.update","revision":3,"update":{"kind":"access.version"}})",
            access);
        update("access.version 0", R"({"kind":"access.version","revision":0})", UpdateCase::accessVersion);
        update("worker.removed", R"({"kind":"worker.removed","workerId":"w"})", UpdateCase::workerRemoved);
        update("worker.removed without id", R"({"kind":"worker.removed"})", UpdateCase::reconcileRequired,
            "A worker removal was malformed.");
        update("worker.updated", R"({"kind":"worker.updated","worker":)" + workerJson + "}", UpdateCase::workerUpdated);
        update("worker.updated bad", R"({"kind":"worker.updated","worker":{}})", UpdateCase::reconcileRequired,
            "A worker update was malformed.");
        // The capabilities may be left out, but the status must be a known one: "asleep" in the
        // next row makes the update malformed.
        update("worker.status without capabilities", R"({"kind":"worker.status","workerId":"w","status":"online"})",
            UpdateCase::workerStatus);
        update("worker.status unknown status", R"({"kind":"worker.status","workerId":"w","status":"asleep"})",
            UpdateCase::reconcileRequired, "A worker status update was malformed.");
        update("repo.updated bad", R"({"kind":"repo.updated"})", UpdateCase::reconcileRequired,
            "A repository update was malformed.");
        update("chat.updated bad", R"({"kind":"chat.updated","chat":1})", UpdateCase::reconcileRequired,
            "A chat update was malformed.");
        update("chat.participants",
            R"({"kind":"chat.participants","chatId":"c","worktreeId":"w","participantIds":["u"]})",
            UpdateCase::chatParticipants);
        // One participant id that is not text spoils the whole list; it is not skipped.
        update("chat.participants bad",
            R"({"kind":"chat.participants","chatId":"c","worktreeId":"w","participantIds":[1]})",
            UpdateCase::reconcileRequired, "A participant update was malformed.");
        update("worktree.updated bad", R"({"kind":"worktree.updated"})", UpdateCase::reconcileRequired,
            "A worktree update was malformed.");
        update("worktree.removed", R"({"kind":"worktree.removed","worktreeId":"w","repoId":"r"})",
            UpdateCase::worktreeRemoved);
        // A removal needs the repository as well as the worktree; here repoId is left out.
        update("worktree.removed bad", R"({"kind":"worktree.removed","worktreeId":"w"})", UpdateCase::reconcileRequired,
            "A worktree removal was malformed.");
        update("job.updated bad", R"({"kind":"job.updated","job":null})", UpdateCase::reconcileRequired,
            "A job update was malformed.");
        update("snapshot.updated bad", R"({"kind":"snapshot.updated","worktreeId":"w","snapshotId":"s"})",
            UpdateCase::reconcileRequired, "A snapshot update was malformed.");
        update("pr.updated bad", R"({"kind":"pr.updated","worktreeId":"w","status":null})",
            UpdateCase::reconcileRequired, "A pull request update was malformed.");
        update("org.scope.hidden", R"({"kind":"org.scope.hidden"})", UpdateCase::scopeHidden);
        update("org.detail.changed", R"({"kind":"org.detail.changed"})", UpdateCase::orgDetailChanged);
        // Members the decoder does not know are tolerated and do not make the update malformed.
        update("github.updated", R"({"kind":"github.updated","anything":[1]})", UpdateCase::githubUpdated);
        // The reason quotes the kind exactly as it was sent. In the next row that keeps the
        // capital, which also shows that kinds are compared case-sensitively.
        update("unknown kind", R"({"kind":"repo.archived"})", UpdateCase::reconcileRequired,
            "The server sent an unknown org update kind: repo.archived.");
        update("kind in capitals", R"({"kind":"Worker.updated"})", UpdateCase::reconcileRequired,
            "The server sent an unknown org update kind: Worker.updated.");
    }

    void orgUpdates()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, recovery);
        QFETCH(bool, isPrivate);
        QFETCH(qint64, revision);
        QFETCH(int, updateCase);
        QFETCH(QString, reconcileReason);

        const DecodedRealtimeFrame decoded = decodeRealtimeFrame(bytes);
        // A recovery from an organisation update must name no chat. The return matters, since
        // there is no frame for the checks below to read.
        if (!recovery.isEmpty()) {
            QCOMPARE(int(decoded.kind), int(Kind::recovery));
            QCOMPARE(decoded.reason, recovery);
            QVERIFY(!decoded.chatId);
            return;
        }
        QCOMPARE(int(decoded.kind), int(Kind::frame));
        // The public and private frames carry the same update type, so one pointer lets the checks
        // after the branch serve both. The revision is compared for the public form alone.
        const RealtimeOrgUpdate* update = nullptr;
        if (isPrivate) {
            QCOMPARE(decoded.frame->frameCase(), Case::orgPrivateUpdate);
            update = &decoded.frame->get<RealtimeFrame::OrgPrivateUpdate>()->update;
        } else {
            QCOMPARE(decoded.frame->frameCase(), Case::orgUpdate);
            QCOMPARE(decoded.frame->get<RealtimeFrame::OrgUpdate>()->revision, revision);
            update = &decoded.frame->get<RealtimeFrame::OrgUpdate>()->update;
        }
        QCOMPARE(int(update->updateCase()), updateCase);
        // For any other case get returns null and the reason is skipped. That hides nothing,
        // because the case itself has just been compared.
        if (const auto* reconcile = update->get<RealtimeOrgUpdate::ReconcileRequired>())
            QCOMPARE(reconcile->reason, reconcileReason);
    }

    // ---- binary terminal frames -------------------------------------------------------
    void binaryFrames_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("decodes");

        // The 16 header bytes and a single id byte. Its counterpart below shows that the bare
        // prefix "term_" is enough for an id and that the payload may be empty.
        QTest::newRow("17 bytes with a one-byte id") << binaryFrame(1, "t") << false;
        QTest::newRow("id term_ without payload") << binaryFrame(1, "term_") << true;
        // The length byte claims ten id bytes, so the message would need 16 + 10 = 26 bytes. It
        // has 16 + 8 = 24, and the decoder must notice this before it reads the id.
        QTest::newRow("length 10 but 25 bytes") << binaryFrame(
            1, "term_abc", {}, QByteArray::fromHex("00000007"), QByteArray::fromHex("0000000000000009"), 1, 10)
                                                       .left(25)
                                                << false;
        // With a length of 0 the bytes of "term_x" would all count as payload, leaving the
        // terminal without an id.
        QTest::newRow("id length 0") << binaryFrame(
            1, "term_x", {}, QByteArray::fromHex("00000000"), QByteArray::fromHex("0000000000000000"), 1, 0)
                                     << false;
        QTest::newRow("version 2") << binaryFrame(
            1, "term_a", "x", QByteArray::fromHex("00000001"), QByteArray::fromHex("0000000000000001"), 2)
                                   << false;
        // Opcodes 1 to 4 are the valid range: 0 and 5 lie just outside it, while 4 is accepted.
        QTest::newRow("opcode 0") << binaryFrame(0, "term_a") << false;
        QTest::newRow("opcode 5") << binaryFrame(5, "term_a") << false;
        QTest::newRow("opcode 4") << binaryFrame(4, "term_a") << true;
        // The first byte is swapped and the rest stays intact, so only the magic can cause the
        // rejection.
        QTest::newRow("wrong magic") << QByteArray("U") + binaryFrame(1, "term_a").mid(1) << false;
        // Only the top bit is set, which makes the sequence negative as a signed 64-bit number.
        // The largest accepted value, 7fffffffffffffff, is used in binaryFrameFields.
        QTest::newRow("negative sequence")
            << binaryFrame(1, "term_a", {}, QByteArray::fromHex("00000001"), QByteArray::fromHex("8000000000000000"))
            << false;
        QTest::newRow("id not UTF-8") << binaryFrame(1, "term_\xff\xfe") << false;
        // The byte c3 opens a two-byte UTF-8 sequence, and the id ends before the second byte. The
        // id must be rejected, not repaired with a replacement character.
        QTest::newRow("id cut inside a UTF-8 sequence") << binaryFrame(1, "term_\xc3") << false;
        QTest::newRow("id in capitals") << binaryFrame(1, "TERM_a") << false;
        QTest::newRow("JSON text") << QByteArray(R"({"type":"terminal.closed","terminalId":"t"})") << false;
    }

    void binaryFrames()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, decodes);
        QCOMPARE(TerminalBinaryFrame::decode(bytes).has_value(), decodes);
    }

    void binaryFrameFields()
    {
        // The explicit size of 8 keeps the leading zero byte, at which a plain C string would end.
        // The accented letter takes two bytes, so the id is 7 bytes long but 6 characters, and the
        // length byte has to count bytes.
        QByteArray bytes = binaryFrame(3, "term_é", QByteArray("\x00payload", 8), QByteArray::fromHex("ffffffff"),
            QByteArray::fromHex("7fffffffffffffff"));
        const std::optional<TerminalBinaryFrame> frame = TerminalBinaryFrame::decode(bytes);
        QVERIFY(frame);
        QCOMPARE(frame->opcode, TerminalBinaryOpcode::snapshot);
        QCOMPARE(frame->terminalId, QStringLiteral("term_é"));
        // All 32 bits set must come out as 2^32 - 1 and not as -1: the incarnation is unsigned on
        // the wire and widened to 64 bits.
        QCOMPARE(frame->incarnation, qint64(4294967295));
        QCOMPARE(frame->sequence, std::numeric_limits<qint64>::max());
        QCOMPARE(frame->payload, QByteArray("\x00payload", 8));
        // The payload is a copy: changing the message leaves it alone.
        bytes[bytes.size() - 1] = 'X';
        QCOMPARE(frame->payload, QByteArray("\x00payload", 8));
    }

    // ---- strict Base64 ------------------------------------------------------------------
    void strictBase64_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariant>("expected"); // invalid: rejected

        // Empty text is valid and gives an empty array. The expected value is thus a valid
        // QVariant, distinct from the invalid one that stands for a rejection.
        QTest::newRow("empty") << QString() << QVariant(QByteArray());
        QTest::newRow("padded one") << QStringLiteral("YQ==") << QVariant(QByteArray("a"));
        QTest::newRow("padded two") << QStringLiteral("YWI=") << QVariant(QByteArray("ab"));
        QTest::newRow("full") << QStringLiteral("YWJj") << QVariant(QByteArray("abc"));
        // The symbols have the values 62, 63 and 60, in bits 111110 111111 111100. The first 16
        // bits are fb ff. The URL alphabet row below writes the same bits with other symbols and
        // must be refused.
        QTest::newRow("plus and slash") << QStringLiteral("+/8=") << QVariant(QByteArray::fromHex("fbff"));
        QTest::newRow("missing padding") << QStringLiteral("YQ") << QVariant();
        // QByteArray::fromBase64 skips characters outside the alphabet by default, so this row and
        // the next would pass if the decoder relied on that alone.
        QTest::newRow("line break") << QStringLiteral("YWJj\nYWJj") << QVariant();
        QTest::newRow("space") << QStringLiteral("YW Jj") << QVariant();
        QTest::newRow("URL alphabet") << QStringLiteral("-_8=") << QVariant();
        // Eight characters, a multiple of four, so a check of the length alone would not catch the
        // padding in the middle. The next row has a proper length too, but its single symbol
        // carries 6 bits, less than one byte.
        QTest::newRow("padding inside") << QStringLiteral("YQ==YQ==") << QVariant();
        QTest::newRow("three padding") << QStringLiteral("Y===") << QVariant();
        QTest::newRow("non-ASCII") << QStringLiteral("YWJé") << QVariant();
    }

    void strictBase64()
    {
        QFETCH(QString, text);
        QFETCH(QVariant, expected);
        const std::optional<QByteArray> decoded = decodeStrictBase64(text);
        // Acceptance is compared first, so a text wrongly accepted or wrongly rejected fails here.
        // The bytes are compared only when there are any.
        QCOMPARE(decoded.has_value(), expected.isValid());
        if (decoded)
            QCOMPARE(*decoded, expected.toByteArray());
    }

    // ---- terminal capability --------------------------------------------------------------
    void terminalCapability_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("expected");
        // Either of the two flags is enough, and a false in one does not override a true in the
        // other.
        QTest::newRow("explicit false does not hide features") << QByteArray(
            R"({"type":"protocol.ready","terminalCapabilities":{"lifecycleV2":false},"features":{"terminalV2":true}})")
                                                               << true;
        QTest::newRow("capabilities true") << QByteArray(R"({"terminalCapabilities":{"lifecycleV2":true}})") << true;
        // Only a JSON true counts: the number 1 here and the text "yes" in the next row do not
        // enable the capability.
        QTest::newRow("features false") << QByteArray(
            R"({"terminalCapabilities":{"lifecycleV2":1},"features":{"terminalV2":false}})")
                                        << false;
        QTest::newRow("features not boolean") << QByteArray(R"({"features":{"terminalV2":"yes"}})") << false;
        QTest::newRow("neither") << QByteArray(R"({"type":"protocol.ready"})") << false;
        // Unreadable input means no capability; the function has no separate error result.
        QTest::newRow("not JSON") << QByteArray("{") << false;
    }

    void terminalCapability()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, expected);
        QCOMPARE(terminalV2Capability(bytes), expected);
    }

    // ---- client frames ------------------------------------------------------------------
    void clientFrames_data()
    {
        using namespace realtime;
        QTest::addColumn<QJsonObject>("frame");
        QTest::addColumn<QString>("expected");

        // The caller gives only the chat and the sequence; the replay limit of 2000 comes from the
        // builder. A negative sequence is raised to 0, as the next row shows.
        QTest::newRow("subscribe") << subscribeChatFrame("c", 10)
                                   << R"({"afterSeq":10,"chatId":"c","maxReplay":2000,"type":"subscribe.chat"})";
        QTest::newRow("subscribe negative")
            << subscribeChatFrame("c", -5) << R"({"afterSeq":0,"chatId":"c","maxReplay":2000,"type":"subscribe.chat"})";
        QTest::newRow("ping") << pingFrame() << R"({"t":0,"type":"ping"})";
        // Columns and rows are each limited to 1 through 500, so 0 becomes 1 and 900 becomes 500.
        // The resize row below crosses the same limits with the two swapped.
        QTest::newRow("open clamps") << openTerminalFrame("w", 0, 900)
                                     << R"({"cols":1,"rows":500,"type":"terminal.open","worktreeId":"w"})";
        QTest::newRow("resize clamps") << resizeTerminalFrame("t", 501, -3)
                                       << R"({"cols":500,"rows":1,"terminalId":"t","type":"terminal.resize"})";
        QTest::newRow("resize v2") << resizeTerminalV2Frame("t", "l", 4, 80,
            24) << R"({"cols":80,"leaseEpoch":4,"leaseId":"l","rows":24,"terminalId":"t","type":"terminal.resize"})";
        // The lower limit here is -1 and not 0 as for a chat subscription: -7 becomes -1, while
        // the next row shows that 0 is sent unchanged and stays distinct from it.
        QTest::newRow("attach -7")
            << attachTerminalFrame("r", "t", -7, "visible")
            << R"({"afterSeq":-1,"requestId":"r","restore":"visible","terminalId":"t","type":"terminal.attach"})";
        QTest::newRow("attach 0")
            << attachTerminalFrame("r", "t", 0, "visible")
            << R"({"afterSeq":0,"requestId":"r","restore":"visible","terminalId":"t","type":"terminal.attach"})";
        // Two limits in one row: the applied sequence is raised from -3 to -1, and the credit of
        // 20000000 is cut to 16777216, which is 2^24. The next row checks the lower end, where a
        // credit of -1 becomes 0.
        QTest::newRow("ack clamps up")
            << ackTerminalFrame("t", 2, -3, 20000000)
            << R"({"appliedSeq":-1,"creditBytes":16777216,"incarnation":2,"terminalId":"t","type":"terminal.ack"})";
        QTest::newRow("ack clamps down") << ackTerminalFrame("t", 2, 5,
            -1) << R"({"appliedSeq":5,"creditBytes":0,"incarnation":2,"terminalId":"t","type":"terminal.ack"})";
        QTest::newRow("close v2") << closeTerminalV2Frame("r", "t")
                                  << R"({"requestId":"r","terminalId":"t","type":"terminal.close"})";
        QTest::newRow("script run") << runScriptFrame("w", "s")
                                    << R"({"scriptId":"s","type":"script.run","worktreeId":"w"})";
    }

    void clientFrames()
    {
        QFETCH(QJsonObject, frame);
        QFETCH(QString, expected);
        // The whole text is compared, so an extra or missing member fails as surely as a wrong
        // value.
        QCOMPARE(compact(frame), expected);
    }

    void requestIdsAreFreshLowercaseUuids()
    {
        const QString first = realtime::newRequestId();
        const QString second = realtime::newRequestId();
        QVERIFY(first != second);
        // 32 hexadecimal digits and 4 hyphens. The default form of QUuid::toString adds braces and
        // would have 38 characters.
        QCOMPARE(first.size(), 36);
        QCOMPARE(first, first.toLower());
        // QUuid::fromString returns a null id for text it cannot parse, so this checks the form as
        // well as the value.
        QVERIFY(!QUuid::fromString(first).isNull());
    }

    void splitInput_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("pieceLengths"); // in UTF-16 code units

        // A character beyond U+FFFF, which UTF-16 stores as two code units, a high and a low
        // surrogate.
        const QString astral = QString::fromUcs4(U"\U0001F600");
        QTest::newRow("empty") << QString() << QList<int> {};
        QTest::newRow("65536 ASCII") << QString(65536, u'a') << QList<int> { 65536 };
        QTest::newRow("65537 ASCII") << QString(65537, u'a') << QList<int> { 65536, 1 };
        // 32769 pairs are 65538 units. The limit of 65536 is even and falls between two pairs, so
        // the first piece is full and one pair is left over.
        QTest::newRow("32768 astral and one more") << astral.repeated(32769) << QList<int> { 65536, 2 };
        // The text has 65537 units, and a cut at 65536 would fall inside the pair. The first piece
        // therefore stops one unit early, at 65535, and the pair moves whole into the second.
        QTest::newRow("65535 ASCII then astral") << QString(65535, u'a') + astral << QList<int> { 65535, 2 };
    }

    void splitInput()
    {
        QFETCH(QString, text);
        QFETCH(QList<int>, pieceLengths);
        const QStringList pieces = realtime::splitTerminalInput(text, realtime::terminalInputPieceLimit);
        QList<int> lengths;
        for (const QString& piece : pieces)
            lengths.append(int(piece.size()));
        // Comparing the lengths first also ensures that no piece is empty, which the call to
        // back() below needs.
        QCOMPARE(lengths, pieceLengths);
        QCOMPARE(pieces.join(QString()), text);
        // A piece that ends in a high surrogate has been cut inside a pair, and its halves would
        // not survive conversion to UTF-8 on their own.
        for (const QString& piece : pieces)
            QVERIFY(!piece.back().isHighSurrogate());
    }

    void splitInputWithTinyLimits()
    {
        // With a limit of 0 no piece could hold anything, so the result is empty even though there
        // is text. The rule that the pieces join up to the input holds only for positive limits.
        QCOMPARE(realtime::splitTerminalInput(QStringLiteral("abc"), 0), QStringList());
        // A scalar wider than the limit still travels whole, alone.
        const QString astral = QString::fromUcs4(U"\U0001F600");
        QCOMPARE(realtime::splitTerminalInput(astral + u'b', 1), (QStringList { astral, QStringLiteral("b") }));
    }
};

// The class is defined in a source file, so the moc output has to be included after it. It
// supplies the meta-object through which Qt Test finds the private slots.
ZELMOR_REGISTER_GUILESS_TEST(RealtimeWireTest)
#include "tst_RealtimeWire.moc"
