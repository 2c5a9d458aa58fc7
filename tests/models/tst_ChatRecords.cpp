// Chat events and their payloads, agent events, pages, presence and
// attachment references with their media-type helpers.
#include "RecordFixtures.h"
#include "RecordHarness.h"
#include "TestRegistry.h"
#include "models/AgentEvent.h"
#include "models/AttachmentRef.h"
#include "models/ChatDetailResponse.h"
#include "models/ChatEvent.h"
#include "models/ChatEventsCoverage.h"
#include "models/ChatEventsPage.h"
#include "models/PresenceUser.h"

#include <QTest>

using namespace zelmor;
using namespace zelmor::test;
namespace fx = zelmor::test::fixtures;

namespace {

// The lists name the members expected when all optional ones are present. A member added to one of
// these records has to be added here as well once the fixture contains it.
const QStringList agentEventKeys { "type", "sessionId", "providerId", "text", "toolUseId", "parentToolUseId", "name",
    "input", "output", "isError", "usage", "stopReason", "error", "level", "message", "tasks", "taskId", "status",
    "summary", "description" };
const QStringList eventKeys { "seq", "chatId", "ts", "userId", "turnId", "jobId", "eventId", "payload" };
const QStringList pageKeys { "events", "latestSeq", "firstSeq", "hasMoreBefore", "hasMoreAfter", "coverage" };

// Repeats a string and not a single QChar, because a piece may be several code units, such as a
// letter followed by a combining accent.
QString repeated(const QString& piece, int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

// Puts a payload into the fixture's event, whose sequence number is 7.
ChatEvent eventFrom(const QJsonObject& payload)
{
    return ChatEvent::fromJson(fx::chatEvent(payload));
}

} // namespace

// Most records share one pattern: a slot ending in _data lists JSON texts with either the expected
// keys or the expected error and its path, and the slot of the same name runs checkRecordRow for
// the type. Qt Test pairs the two by name, so they must be renamed together. The other slots cover
// what such a row cannot express, such as equality, hashes, accessors and the helper functions.
class TestChatRecords : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void payloads_data()
    {
        // The columns have to exist before the first row is added, so this call comes first in
        // each record table.
        addRecordColumns();
        readsKeysRow("user message, text only", R"({"kind":"user.message","text":"hi"})", { "kind", "text" });
        // Null, empty and missing attachments all mean no attachments, so these rows expect the
        // same two keys as the text-only one.
        readsKeysRow("user message, attachments null", R"({"kind":"user.message","text":"hi","attachments":null})",
            { "kind", "text" });
        readsKeysRow("user message, attachments empty", R"({"kind":"user.message","text":"hi","attachments":[]})",
            { "kind", "text" });
        readsKeysRow("user message, everything", fx::text(fx::userMessagePayload()),
            { "kind", "text", "attachments", "clientRequestId" });
        // The kind decides which members count. A status of bogus would fail a job.status payload,
        // but here it is neither checked nor kept.
        readsKeysRow("user message, members of other kinds ignored",
            R"({"kind":"user.message","text":"hi","status":"bogus","event":1})", { "kind", "text" });
        readsKeysRow("hand-off context", fx::text(fx::handoffPayload()),
            { "kind", "sourceChatId", "sourceProviderId", "importedEventCount", "transcriptTruncated",
                "transferredText" });
        readsKeysRow("agent", fx::text(fx::agentPayload()), { "kind", "event" });
        readsKeysRow("job status only", R"({"kind":"job.status","status":"canceled"})", { "kind", "status" });
        readsKeysRow(
            "job status, everything", fx::text(fx::jobStatusPayload()), { "kind", "status", "workerId", "error" });
        // An unknown kind keeps its members as they came, even the null one named gone, whereas
        // null optional members of known kinds are dropped.
        readsKeysRow(
            "unknown kind keeps every member", fx::text(fx::unknownPayload()), { "kind", "count", "gone", "nested" });
        readsKeysRow("unknown kind alone", R"({"kind":"later"})", { "kind" });
        // Kinds are matched by exact letter case. Read as agent, this text would fail for lack of
        // an event member; as an unknown kind it is accepted and text is kept.
        readsKeysRow(
            "a known kind in other letter case is unknown", R"({"kind":"Agent","text":"x"})", { "kind", "text" });
        // Any string will do as a kind, even an empty one; the rows that follow show that a
        // missing, null or non-string kind does fail.
        readsKeysRow("empty kind is unknown", R"({"kind":"","x":true})", { "kind", "x" });

        // The same member fails in three ways: keyNotFound when it is missing, typeMismatch when
        // it has another JSON type and valueNotFound when it is null. The last argument is the
        // path to the member at fault.
        failsRow("no kind", R"({"text":"hi"})", "keyNotFound", "kind");
        failsRow("kind not a string", R"({"kind":7,"text":"hi"})", "typeMismatch", "kind");
        failsRow("null kind", R"({"kind":null})", "valueNotFound", "kind");
        failsRow("user message without text", R"({"kind":"user.message"})", "keyNotFound", "text");
        failsRow("user message with null text", R"({"kind":"user.message","text":null})", "valueNotFound", "text");
        // Paths join members with dots and give list positions in brackets, counted from 0, so the
        // first attachment lacking its size is reported as attachments[0].size.
        failsRow("user message with a bad attachment",
            R"({"kind":"user.message","text":"x","attachments":[{"id":"a","mediaType":"t"}]})", "keyNotFound",
            "attachments[0].size");
        failsRow("user message with a numeric request id", R"({"kind":"user.message","text":"x","clientRequestId":3})",
            "typeMismatch", "clientRequestId");
        failsRow("hand-off without transferred text", fx::text(fx::without(fx::handoffPayload(), "transferredText")),
            "keyNotFound", "transferredText");
        // Counts must be whole numbers; 4.5 is refused and not rounded.
        failsRow("hand-off with a fractional count",
            fx::text(fx::with(fx::handoffPayload(), "importedEventCount", 4.5)), "typeMismatch", "importedEventCount");
        failsRow("hand-off with a numeric provider", fx::text(fx::with(fx::handoffPayload(), "sourceProviderId", 1)),
            "typeMismatch", "sourceProviderId");
        failsRow("agent without event", R"({"kind":"agent"})", "keyNotFound", "event");
        // Paths start at the value being decoded. Here that is the payload, so the path is
        // event.type; read as part of a chat event, the same failure is payload.event.type.
        failsRow("agent event without type", R"({"kind":"agent","event":{"text":"x"}})", "keyNotFound", "event.type");
        failsRow("job status without status", R"({"kind":"job.status"})", "keyNotFound", "status");
        // The accepted spelling is canceled, as in the row that reads. A string outside the status
        // list is dataCorrupted, since its JSON type is right and its value is not. Unlike an
        // unknown kind, an unknown status fails the payload.
        failsRow("job status cancelled with two l", R"({"kind":"job.status","status":"cancelled"})", "dataCorrupted",
            "status");
        // The failing value is the root itself, so the path is empty.
        failsRow("payload not an object", R"(["user.message"])", "typeMismatch", "");
    }

    void payloads() { checkRecordRow<ChatEvent::Payload>(); }

    // Reads one payload per case and checks that the kind selects the right case and that the
    // matching accessor exposes the decoded values.
    void payloadCases()
    {
        using C = ChatEvent::Payload::Case;
        const auto message = ChatEvent::Payload::fromJson(parseJsonText(R"({"kind":"user.message","text":"hi"})"));
        QCOMPARE(message.payloadCase(), C::userMessage);
        QCOMPARE(message.userMessage()->text, QStringLiteral("hi"));
        QVERIFY(message.userMessage()->attachments.isEmpty());
        QVERIFY(!message.userMessage()->clientRequestId);
        // An accessor for a case the payload does not hold gives a value that tests false, so it
        // can be tested before it is dereferenced.
        QVERIFY(!message.agent());

        const auto handoff = ChatEvent::Payload::fromJson(fx::handoffPayload());
        QCOMPARE(handoff.payloadCase(), C::handoffContext);
        QCOMPARE(handoff.handoffContext()->importedEventCount, qint64(42));
        QCOMPARE(handoff.handoffContext()->sourceProviderId.rawValue, QStringLiteral("codex"));
        QVERIFY(handoff.handoffContext()->transcriptTruncated);

        const auto agent = ChatEvent::Payload::fromJson(fx::agentPayload());
        QCOMPARE(agent.payloadCase(), C::agent);
        QCOMPARE(agent.agent()->type, QStringLiteral("text.delta"));
        QCOMPARE(agent.kind(), QStringLiteral("agent"));

        const auto status = ChatEvent::Payload::fromJson(parseJsonText(R"({"kind":"job.status","status":"failed"})"));
        QCOMPARE(status.payloadCase(), C::jobStatus);
        QCOMPARE(status.jobStatus()->status, JobStatus::failed);
        QVERIFY(!status.jobStatus()->workerId && !status.jobStatus()->error);

        const auto unknown = ChatEvent::Payload::fromJson(fx::unknownPayload());
        QCOMPARE(unknown.payloadCase(), C::unsupported);
        QCOMPARE(unknown.kind(), QStringLiteral("future.thing"));
        const QMap<QString, JSONValue>& fields = unknown.unsupported()->fields;
        // QMap lists its keys in ascending order, so the expected list is sorted. The kind is not
        // among the fields; it is held separately. The inner parentheses keep the commas in the
        // braces from splitting the macro's arguments.
        QCOMPARE(fields.keys(), (QStringList { "count", "gone", "nested" }));
        QCOMPARE(fields.value("count").kind(), JSONValue::Kind::number);
        QCOMPARE(fields.value("gone").kind(), JSONValue::Kind::null);
        QCOMPARE(fields.value("nested").kind(), JSONValue::Kind::object);
        // Null members are written back as null.
        QVERIFY(unknown.toJson().value("gone").isNull());
        QVERIFY(unknown.toJson().contains("gone"));

        // With nothing beside the kind the field map is empty, which confirms that the kind is not
        // stored twice.
        const auto bare = ChatEvent::Payload::fromJson(parseJsonText(R"({"kind":"later"})"));
        QVERIFY(bare.unsupported()->fields.isEmpty());
    }

    // The payload's own kind wins over a field of that name, so the stale value is replaced and
    // two members remain, kind and x. Reading keeps the kind out of the fields, so the test builds
    // this state by hand.
    void unknownKindReplacesAKeptKindMember()
    {
        ChatEvent::Payload::Unsupported unknown;
        unknown.kind = QStringLiteral("new.kind");
        unknown.fields.insert(QStringLiteral("kind"), JSONValue("stale"));
        unknown.fields.insert(QStringLiteral("x"), JSONValue(1.0));
        const QJsonObject written = ChatEvent::Payload(unknown).toJson();
        QCOMPARE(written.value("kind"), QJsonValue("new.kind"));
        QCOMPARE(written.size(), 2);
    }

    void events_data()
    {
        addRecordColumns();
        // The helpers hand back a changed object and leave e as it is, so each row derived from it
        // starts from the same complete event.
        const QJsonObject e = fx::chatEvent(fx::userMessagePayload());
        readsKeysRow("full event", fx::text(e), eventKeys);
        readsKeysRow("without the optional identifiers",
            fx::text(fx::without(fx::without(fx::without(fx::without(e, "userId"), "turnId"), "jobId"), "eventId")),
            { "seq", "chatId", "ts", "payload" });
        // A null identifier reads as an absent one and is not written back, so the expected keys
        // equal those of the row without the identifiers.
        readsKeysRow("null optional identifiers",
            fx::text(fx::with(
                fx::with(fx::with(fx::with(e, "userId", QJsonValue()), "turnId", QJsonValue()), "jobId", QJsonValue()),
                "eventId", QJsonValue())),
            { "seq", "chatId", "ts", "payload" });
        readsKeysRow("unknown payload kind", fx::text(fx::chatEvent(fx::unknownPayload())), eventKeys);
        readsKeysRow("full agent event",
            fx::text(fx::chatEvent(QJsonObject { { "kind", "agent" }, { "event", fx::agentEventFull() } })), eventKeys);
        failsRow("missing seq", fx::text(fx::without(e, "seq")), "keyNotFound", "seq");
        failsRow("null chat", fx::text(fx::with(e, "chatId", QJsonValue())), "valueNotFound", "chatId");
        // A string of digits is not converted to a number.
        failsRow("time as text", fx::text(fx::with(e, "ts", "1700000000000")), "typeMismatch", "ts");
        failsRow("fractional seq", fx::text(fx::with(e, "seq", 7.5)), "typeMismatch", "seq");
        failsRow("null payload", fx::text(fx::with(e, "payload", QJsonValue())), "valueNotFound", "payload");
        failsRow("missing payload", fx::text(fx::without(e, "payload")), "keyNotFound", "payload");
        // The dotted path removes a nested member, and the same path is expected in the error.
        // Decoding a payload inside an event must therefore prefix the inner path with payload.
        failsRow(
            "payload failure names its path", fx::text(fx::without(e, "payload.text")), "keyNotFound", "payload.text");
        // Four levels take part in this path: the payload, its agent event, the position in the
        // task list and the member of the task.
        failsRow("deep failure inside an agent event",
            fx::text(fx::chatEvent(QJsonObject {
                { "kind", "agent" }, { "event", fx::without(fx::agentEventFull(), "tasks[0].description") } })),
            "keyNotFound", "payload.event.tasks[0].description");
    }

    void events() { checkRecordRow<ChatEvent>(); }

    // Each row changes one member of the same agent event, by path and new value. A member that
    // takes part in equality or hashing is guarded only if it has a row here, so a new field needs
    // one.
    void eventEqualityAndHashing_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QJsonValue>("value");

        QTest::newRow("event identifier") << "eventId" << QJsonValue("evt_8");
        // A null value reads as an absent identifier, so this compares an event that has one with
        // an event that has none.
        QTest::newRow("no event identifier") << "eventId" << QJsonValue();
        QTest::newRow("chat") << "chatId" << QJsonValue("chat_2");
        QTest::newRow("time") << "ts" << QJsonValue(1700000000001.0);
        QTest::newRow("inside the agent event") << "payload.event.usage.costUsd" << QJsonValue(0.05);
        QTest::newRow("agent tool input") << "payload.event.input.cwd" << QJsonValue("/tmp");
        // Null makes the flag absent, which must not equal the false that the fixture event holds.
        QTest::newRow("agent error flag false vs missing") << "payload.event.isError" << QJsonValue();
        // An empty usage object is still a present usage, so the change is in its members and not
        // in whether it exists.
        QTest::newRow("agent usage empty") << "payload.event.usage" << QJsonValue(QJsonObject {});
        QTest::newRow("a background task") << "payload.event.tasks[0].kind" << QJsonValue("agent");
    }

    void eventEqualityAndHashing()
    {
        QFETCH(QString, path);
        QFETCH(QJsonValue, value);

        const QJsonObject base = fx::chatEvent(QJsonObject { { "kind", "agent" }, { "event", fx::agentEventFull() } });
        const ChatEvent a = ChatEvent::fromJson(base);
        const ChatEvent b = ChatEvent::fromJson(fx::with(base, path, value));
        QVERIFY(!(a == b));
        // Unequal values may share a hash, and QHash would cope with that. The stricter demand is
        // there to catch a member that the hash leaves out.
        QVERIFY(qHash(a) != qHash(b));
        // The base is parsed a second time, so the equal hashes come from two separate objects
        // with equal contents.
        QVERIFY(qHash(a) == qHash(ChatEvent::fromJson(base)));
    }

    void payloadCasesNeverEqual()
    {
        // Same values in two cases: an unknown kind that mirrors a job status.
        const ChatEvent::Payload status
            = ChatEvent::Payload::fromJson(parseJsonText(R"({"kind":"job.status","status":"running"})"));
        // Written out, both payloads have the same kind and status, so the case itself has to take
        // part in comparison and hashing. Reading JSON with the kind job.status gives the job
        // status case, so the mirror is built directly.
        ChatEvent::Payload::Unsupported mirror { QStringLiteral("job.status"),
            { { QStringLiteral("status"), JSONValue("running") } } };
        QVERIFY(!(status == ChatEvent::Payload(mirror)));
        QVERIFY(qHash(status) != qHash(ChatEvent::Payload(mirror)));

        const auto one = ChatEvent::Payload::fromJson(parseJsonText(R"({"kind":"x","n":1})"));
        // The order of members does not matter, and 1 and 1.0 are the same number, so both the
        // equality and the hash must agree.
        const auto oneAgain = ChatEvent::Payload::fromJson(parseJsonText(R"({"n":1.0,"kind":"x"})"));
        const auto two = ChatEvent::Payload::fromJson(parseJsonText(R"({"kind":"y","n":1})"));
        QVERIFY(one == oneAgain);
        QCOMPARE(qHash(one), qHash(oneAgain));
        QVERIFY(!(one == two));
    }

    // id() is the sequence number alone. Two events of different chats with different payloads,
    // both at seq 7, share an id without being equal, so an id identifies an event only within one
    // chat.
    void identityIsTheSequence()
    {
        const ChatEvent a = eventFrom(fx::userMessagePayload());
        const ChatEvent b = ChatEvent::fromJson(fx::with(fx::chatEvent(fx::agentPayload()), "chatId", "chat_other"));
        QCOMPARE(a.id(), qint64(7));
        QCOMPARE(a.id(), b.id());
        QVERIFY(!(a == b));
    }

    void agentEvents_data()
    {
        addRecordColumns();
        readsKeysRow("type only", R"({"type":"text.delta"})", { "type" });
        readsKeysRow("every field", fx::text(fx::agentEventFull()), agentEventKeys);
        // The type is free text when read. knownTypes is a separate list, and a type outside it
        // does not fail the event.
        readsKeysRow("unknown type reads", R"({"type":"brand.new","text":"x"})", { "type", "text" });
        // Null input counts as absent, but an empty object, an empty array and a bare string are
        // real values and are kept, as the next rows show.
        readsKeysRow("input null is absent", R"({"type":"tool.started","input":null})", { "type" });
        readsKeysRow("input empty object", R"({"type":"tool.started","input":{}})", { "type", "input" });
        readsKeysRow("input empty array", R"({"type":"tool.started","input":[]})", { "type", "input" });
        readsKeysRow("input a bare string", R"({"type":"tool.started","input":"ls"})", { "type", "input" });
        // False differs from absent, so the flag must be written back even though it is false.
        readsKeysRow("error flag false is kept", R"({"type":"tool.completed","isError":false})", { "type", "isError" });
        readsKeysRow("empty usage is present", R"({"type":"turn.completed","usage":{}})", { "type", "usage" });
        // The cost is a floating-point value, so a whole number is accepted for it; token counts,
        // further down, refuse a fraction.
        readsKeysRow("whole-number cost", R"({"type":"turn.completed","usage":{"costUsd":1}})", { "type", "usage" });
        readsKeysRow("empty task list", R"({"type":"background.tasks","tasks":[]})", { "type", "tasks" });
        failsRow("no type", R"({"text":"x"})", "keyNotFound", "type");
        failsRow("null type", R"({"type":null})", "valueNotFound", "type");
        // The first task is complete, so the index 1 in the path shows that the position of the
        // failing task is reported, not just the list.
        failsRow("a task without description",
            R"({"type":"background.tasks","tasks":[{"taskId":"a","description":"d"},{"taskId":"b"}]})", "keyNotFound",
            "tasks[1].description");
        failsRow("fractional token count", R"({"type":"turn.completed","usage":{"inputTokens":10.5}})", "typeMismatch",
            "usage.inputTokens");
        failsRow(
            "cost as text", R"({"type":"turn.completed","usage":{"costUsd":"0.1"}})", "typeMismatch", "usage.costUsd");
        // The text false is not taken as a boolean.
        failsRow("error flag as text", R"({"type":"tool.completed","isError":"false"})", "typeMismatch", "isError");
        failsRow("provider as a number", R"({"type":"log","providerId":1})", "typeMismatch", "providerId");
        failsRow("tasks as an object", R"({"type":"background.tasks","tasks":{}})", "typeMismatch", "tasks");
    }

    void agentEvents() { checkRecordRow<AgentEvent>(); }

    void agentEventFieldStates()
    {
        const AgentEvent none = AgentEvent::fromJson(parseJsonText(R"({"type":"t","input":null})"));
        const AgentEvent object = AgentEvent::fromJson(parseJsonText(R"({"type":"t","input":{}})"));
        const AgentEvent array = AgentEvent::fromJson(parseJsonText(R"({"type":"t","input":[]})"));
        QVERIFY(!none.input);
        // The three states are compared pairwise: absent, empty object and empty array must all
        // differ, even though two of them hold nothing.
        QVERIFY(!(none == object) && !(object == array) && !(none == array));
        QCOMPARE(object.input->kind(), JSONValue::Kind::object);
        QCOMPARE(array.input->kind(), JSONValue::Kind::array);

        const AgentEvent noUsage = AgentEvent::fromJson(parseJsonText(R"({"type":"t"})"));
        const AgentEvent emptyUsage = AgentEvent::fromJson(parseJsonText(R"({"type":"t","usage":{}})"));
        QVERIFY(emptyUsage.usage.has_value());
        // Usage read from an empty object equals a default one, yet the events with and without it
        // must differ in both equality and hash.
        QVERIFY(*emptyUsage.usage == TokenUsage {});
        QVERIFY(!(noUsage == emptyUsage));
        QVERIFY(qHash(noUsage) != qHash(emptyUsage));

        const AgentEvent notError = AgentEvent::fromJson(parseJsonText(R"({"type":"t","isError":false})"));
        QVERIFY(!(notError == noUsage));

        const AgentEvent priced = AgentEvent::fromJson(parseJsonText(R"({"type":"t","usage":{"costUsd":0.125}})"));
        // 0.125 is a power of two and has an exact binary form, so an exact comparison is sound
        // here.
        QCOMPARE(priced.usage->costUsd, std::optional<double>(0.125));
    }

    void knownTypes_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("known");

        // Each type serves as its own row name, so a failure names the type that is missing from
        // the list.
        for (const char* type : { "session.created", "turn.started", "turn.message.revised", "turn.message.withdrawn",
                 "turn.message.prioritized", "text.delta", "text.done", "thinking.delta", "tool.started",
                 "tool.completed", "turn.completed", "turn.failed", "background.tasks", "background.task.completed",
                 "log" })
            QTest::newRow(type) << QString::fromLatin1(type) << true;
        // The lookup respects letter case, so Log is not log. The next row tells two vocabularies
        // apart: agent is a payload kind, not a type of agent event.
        QTest::newRow("capitals") << "Log" << false;
        QTest::newRow("the payload kind") << "agent" << false;
        QTest::newRow("unknown") << "tool.progress" << false;
        QTest::newRow("empty") << "" << false;
    }

    void knownTypes()
    {
        QFETCH(QString, type);
        QFETCH(bool, known);
        QCOMPARE(AgentEvent::knownTypes().contains(type), known);
        // The 15 matches the number of types listed in the data. The size check catches a type
        // added to knownTypes without a row here, so a new type needs both a row and a higher
        // count.
        QCOMPARE(AgentEvent::knownTypes().size(), 15);
    }

    void pages_data()
    {
        addRecordColumns();
        const QJsonObject p = fx::chatEventsPage();
        readsKeysRow("full page", fx::text(p), pageKeys);
        // Both flags are required, so false is written out, while firstSeq and coverage are
        // optional and simply stay away.
        readsKeysRow("empty page with both flags false",
            R"({"events":[],"latestSeq":0,"hasMoreBefore":false,"hasMoreAfter":false})",
            { "events", "latestSeq", "hasMoreBefore", "hasMoreAfter" });
        readsKeysRow("null first sequence and coverage",
            fx::text(fx::with(fx::with(p, "firstSeq", QJsonValue()), "coverage", QJsonValue())),
            { "events", "latestSeq", "hasMoreBefore", "hasMoreAfter" });
        // An event of an unknown kind is kept as data, so a newer kind does not cost the reader
        // the page. A malformed event of a known kind is different: further down, one such event
        // rejects the whole page and no partial list is returned.
        readsKeysRow("an unknown event kind does not fail the page",
            fx::text(fx::with(p, "events[1].payload", fx::unknownPayload())), pageKeys);
        failsRow("missing has-more-after", fx::text(fx::without(p, "hasMoreAfter")), "keyNotFound", "hasMoreAfter");
        failsRow("null has-more-before", fx::text(fx::with(p, "hasMoreBefore", QJsonValue())), "valueNotFound",
            "hasMoreBefore");
        failsRow("coverage without its end", fx::text(fx::without(p, "coverage.throughSeq")), "keyNotFound",
            "coverage.throughSeq");
        failsRow("one bad event fails the page", fx::text(fx::without(p, "events[1].payload.event.type")),
            "keyNotFound", "events[1].payload.event.type");
        // A null list element is an error at its index; it is not skipped.
        failsRow("a null event fails the page", fx::text(fx::with(p, "events[0]", QJsonValue())), "valueNotFound",
            "events[0]");
        failsRow("events missing", fx::text(fx::without(p, "events")), "keyNotFound", "events");
    }

    void pages() { checkRecordRow<ChatEventsPage>(); }

    void pageKeepsEventOrder()
    {
        const ChatEventsPage page = ChatEventsPage::fromJson(fx::chatEventsPage());
        QCOMPARE(page.events.size(), 2);
        QCOMPARE(page.events.at(0).seq, qint64(7));
        QCOMPARE(page.events.at(1).seq, qint64(8));
        // firstSeq is 1 although the first event on this page has seq 7, so it must be read from
        // the page and not computed from its events.
        QCOMPARE(page.firstSeq, std::optional<qint64>(1));
        // The parentheses around the braced value keep its comma from splitting the macro's
        // arguments.
        QVERIFY(page.coverage == (ChatEventsCoverage { 7, 8 }));
        // Writing and reading again must give equal events in the same order, as QList equality
        // compares position by position.
        const ChatEventsPage again = ChatEventsPage::fromJson(page.toJson());
        QVERIFY(again.events == page.events);
        QVERIFY(again.coverage == page.coverage);
    }

    void chatDetails_data()
    {
        addRecordColumns();
        readsKeysRow("chat with two jobs", fx::text(fx::chatDetail()), { "chat", "jobs" });
        readsKeysRow("no jobs", fx::text(fx::with(fx::chatDetail(), "jobs", QJsonArray {})), { "chat", "jobs" });
        // A detail is read as a whole: the bad second job fails it even though the chat and the
        // first job are fine. The status uses the spelling with two l, which the job status list
        // refuses.
        failsRow("one bad job fails the detail", fx::text(fx::with(fx::chatDetail(), "jobs[1].status", "cancelled")),
            "dataCorrupted", "jobs[1].status");
        failsRow("missing jobs", fx::text(fx::without(fx::chatDetail(), "jobs")), "keyNotFound", "jobs");
        failsRow("a chat without its provider", fx::text(fx::without(fx::chatDetail(), "chat.provider")), "keyNotFound",
            "chat.provider");
    }

    void chatDetails() { checkRecordRow<ChatDetailResponse>(); }

    void presence_data()
    {
        addRecordColumns();
        readsKeysRow("typing user", fx::text(fx::presenceUser()), { "userId", "name", "typing" });
        failsRow("without typing", fx::text(fx::without(fx::presenceUser(), "typing")), "keyNotFound", "typing");
        // The number 1 is not taken as true.
        failsRow("typing as a number", fx::text(fx::with(fx::presenceUser(), "typing", 1)), "typeMismatch", "typing");
    }

    void presence() { checkRecordRow<PresenceUser>(); }

    void presenceListsAndIdentity()
    {
        // The first user is complete and the second lacks typing. With the list as the root, the
        // path starts with the index and reads [1].typing.
        const QJsonArray list { fx::presenceUser(), fx::without(fx::presenceUser(), "typing") };
        try {
            decodeJson<QList<PresenceUser>>(list);
            // Reached if nothing was thrown, which would mean that the bad user was skipped or
            // filled in with a default.
            QFAIL("a presence list with a bad user was read");
        } catch (const DecodingError& error) {
            QCOMPARE(error.path(), QStringLiteral("[1].typing"));
        }
        const PresenceUser typing = PresenceUser::fromJson(fx::presenceUser());
        const PresenceUser idle = PresenceUser::fromJson(fx::with(fx::presenceUser(), "typing", false));
        // Typing is a state of the user and not part of the identity: the id stays the same when
        // it changes, while equality notices the change.
        QCOMPARE(typing.id(), idle.id());
        QVERIFY(!(typing == idle));
    }

    void coverage_data()
    {
        addRecordColumns();
        // Both ends are required whole numbers; the rows below show a missing start and a
        // fractional end failing.
        readsKeysRow("range", R"({"fromSeq":3,"throughSeq":9})", { "fromSeq", "throughSeq" });
        failsRow("without start", R"({"throughSeq":9})", "keyNotFound", "fromSeq");
        failsRow("fractional end", R"({"fromSeq":3,"throughSeq":9.5})", "typeMismatch", "throughSeq");
    }

    void coverage() { checkRecordRow<ChatEventsCoverage>(); }

    void attachments_data()
    {
        addRecordColumns();
        const QStringList all { "id", "mediaType", "size", "name", "width", "height" };
        readsKeysRow("full", fx::text(fx::attachment()), all);
        // A size of 0 is a valid value and is written back, while name, width and height may be
        // missing.
        readsKeysRow("without name and size in pixels", R"({"id":"a","mediaType":"application/pdf","size":0})",
            { "id", "mediaType", "size" });
        failsRow("without size", fx::text(fx::without(fx::attachment(), "size")), "keyNotFound", "size");
        failsRow("fractional width", fx::text(fx::with(fx::attachment(), "width", 1.5)), "typeMismatch", "width");
        // 1e20 is a whole number but exceeds the qint64 maximum of about 9.2e18. It is refused as
        // a typeMismatch and neither wraps around nor is clamped.
        failsRow("size beyond 64 bits", fx::text(fx::with(fx::attachment(), "size", 1e20)), "typeMismatch", "size");
    }

    void attachments() { checkRecordRow<AttachmentRef>(); }

    void sanitizedNames_data()
    {
        QTest::addColumn<std::optional<QString>>("name");
        QTest::addColumn<std::optional<QString>>("expected");

        using O = std::optional<QString>;
        const QString flag = QStringLiteral("\U0001F1EB\U0001F1F7"); // two scalars, one character
        QTest::newRow("absent") << O() << O();
        QTest::newRow("empty") << O("") << O();
        // Controls, slashes and backslashes turn into spaces before the trimming, so nothing is
        // left here. An empty result is reported as absent and not as an empty string, so callers
        // have one case for no name.
        QTest::newRow("only spaces, controls and slashes") << O(QStringLiteral(" \u0001/\\ \u0007//")) << O();
        QTest::newRow("slash and backslash become spaces") << O("a/b\\c") << O("a b c");
        QTest::newRow("inner tab becomes a space") << O("a\tb") << O("a b");
        QTest::newRow("tabs at the ends are trimmed") << O("\tab\t") << O("ab");
        QTest::newRow("double quote becomes a space") << O("a\"b") << O("a b");
        QTest::newRow("next line is a control") << O(QStringLiteral("\u0085x\u0085")) << O("x");
        QTest::newRow("no-break spaces are trimmed") << O(QStringLiteral("\u00a0x\u00a0")) << O("x");
        // U+2028 and U+2029 are neither control nor format characters, so one inside the name
        // stays, but they do count as white space at the ends.
        QTest::newRow("line separator kept inside, trimmed at the ends")
            << O(QStringLiteral("\u2028a\u2028b\u2029")) << O(QStringLiteral("a\u2028b"));
        QTest::newRow("byte order mark is a format character") << O(QStringLiteral("a\ufeffb")) << O("a b");
        // The joiner is a format character like the byte order mark above, so it becomes a space
        // and the joined emoji falls apart into two. The expected value accepts that.
        QTest::newRow("zero-width joiner splits an emoji sequence")
            << O(QStringLiteral("\U0001F469\u200D\U0001F4BB")) << O(QStringLiteral("\U0001F469 \U0001F4BB"));
        QTest::newRow("250 letters cut to 200") << O(repeated("a", 250)) << O(repeated("a", 200));
        QTest::newRow("200 letters kept") << O(repeated("a", 200)) << O(repeated("a", 200));
        // The limit counts characters as a reader sees them. 199 letters and a flag make 200
        // characters but 203 UTF-16 units, so the flag stays and the b, as character 201, goes.
        // Cutting at 200 units would split the flag.
        QTest::newRow("a flag counts as one character")
            << O(repeated("a", 199) + flag + QStringLiteral("b")) << O(repeated("a", 199) + flag);
        QTest::newRow("a flag is never split") << O(repeated("a", 199) + flag + flag) << O(repeated("a", 199) + flag);
        // Each piece is two code units but one character: 201 pieces, or 402 units, are cut to 200
        // pieces, or 400 units, and no accent loses its letter.
        QTest::newRow("accented letters count once")
            << O(repeated(QStringLiteral("e\u0301"), 201)) << O(repeated(QStringLiteral("e\u0301"), 200));
        // Trimming happens before the cut and is not repeated. The 199 letters, the space and the
        // b make 201 characters, so dropping the b leaves the space at the end.
        QTest::newRow("a cut name may end in a space")
            << O(repeated("a", 199) + QStringLiteral(" b")) << O(repeated("a", 199) + QStringLiteral(" "));
        QTest::newRow("ordinary name unchanged") << O("Report (final).pdf") << O("Report (final).pdf");
    }

    void sanitizedNames()
    {
        QFETCH(std::optional<QString>, name);
        QFETCH(std::optional<QString>, expected);
        const std::optional<QString> result = sanitizedAttachmentName(name);
        // A mismatch ends the test function here, so below this point both values are present or
        // both are absent and *expected can be read.
        QCOMPARE(result.has_value(), expected.has_value());
        if (result)
            QCOMPARE(*result, *expected);
    }

    void mediaTypes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("normalized");
        QTest::addColumn<bool>("wellFormed");

        // Normalizing keeps the part before the first semicolon, trims it and lowers its case; the
        // parameters are dropped.
        QTest::newRow("parameters and capitals") << " Image/PNG ; charset=binary"
                                                 << "image/png" << true;
        QTest::newRow("plain") << "image/png"
                               << "image/png" << true;
        QTest::newRow("empty") << ""
                               << "" << false;
        QTest::newRow("lone semicolon") << ";"
                                        << "" << false;
        // Empty pieces are dropped before trimming. A leading semicolon therefore leaves image/png
        // as the first piece, while in the next row the lone space is a piece of its own, comes
        // first and is trimmed to nothing.
        QTest::newRow("leading semicolon") << ";image/png"
                                           << "image/png" << true;
        QTest::newRow("space before the first semicolon") << " ;image/png"
                                                          << "" << false;
        QTest::newRow("tabs trimmed") << "\ttext/plain\t"
                                      << "text/plain" << true;
        // The line feed stays and counts as part of the subtype, so the text still has one slash
        // with something on both sides.
        QTest::newRow("line breaks are not trimmed") << "text/plain\n"
                                                     << "text/plain\n"
                                                     << true;
        // Well formed means exactly one slash with text on both sides; this row and the three
        // after it each break one part of that.
        QTest::newRow("empty subtype") << "image/"
                                       << "image/" << false;
        QTest::newRow("empty type") << "/png"
                                    << "/png" << false;
        QTest::newRow("no slash") << "image"
                                  << "image" << false;
        QTest::newRow("two slashes") << "image/png/x"
                                     << "image/png/x" << false;
        QTest::newRow("no-break space trimmed") << QStringLiteral("\u00a0text/csv") << "text/csv" << true;
    }

    void mediaTypes()
    {
        QFETCH(QString, text);
        QFETCH(QString, normalized);
        QFETCH(bool, wellFormed);
        QCOMPARE(normalizedMediaType(text), normalized);
        // The check gets the raw text and normalizes it itself. That is why the text with a space
        // before its semicolon is refused although it contains image/png.
        QCOMPARE(isWellFormedMediaType(text), wellFormed);
    }

    void sniffing_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<std::optional<QString>>("type");

        using O = std::optional<QString>;
        // All eight bytes are needed: the signature alone is enough, and its first seven bytes
        // give no type.
        const QByteArray png("\x89PNG\r\n\x1a\n", 8);
        QTest::newRow("PNG signature") << png << O("image/png");
        QTest::newRow("PNG signature with data") << png + QByteArray(40, 'x') << O("image/png");
        QTest::newRow("seven bytes of the PNG signature") << png.left(7) << O();
        QTest::newRow("JPEG three bytes") << QByteArray("\xff\xd8\xff", 3) << O("image/jpeg");
        QTest::newRow("two JPEG bytes") << QByteArray("\xff\xd8", 2) << O();
        QTest::newRow("GIF89a") << QByteArray("GIF89a") << O("image/gif");
        QTest::newRow("GIF87a") << QByteArray("GIF87a;;") << O("image/gif");
        // Two versions are accepted, 87a and 89a, so the first four bytes GIF8 do not suffice. The
        // next row shows that the signature must start at the first byte.
        QTest::newRow("GIF88a") << QByteArray("GIF88a") << O();
        QTest::newRow("GIF from the second byte") << QByteArray(" GIF89a") << O();
        // The type rests on RIFF at offset 0 and WEBP at offset 8; the four bytes between them
        // hold a length and are not compared. That takes 12 bytes, so the 11-byte text below gives
        // no type.
        QTest::newRow("WebP") << QByteArray("RIFF\x01\x02\x03\x04WEBPVP8 ", 16) << O("image/webp");
        QTest::newRow("RIFF of another format") << QByteArray("RIFF\x01\x02\x03\x04WAVEfmt ", 16) << O();
        QTest::newRow("WebP cut short") << QByteArray("RIFF\x01\x02\x03\x04WEB", 11) << O();
        // Sniffing covers image types alone. A PDF gets its type from the extension table instead.
        QTest::newRow("PDF is not sniffed") << QByteArray("%PDF-1.7") << O();
        QTest::newRow("empty") << QByteArray() << O();
        QTest::newRow("zeros") << QByteArray(16, '\0') << O();
    }

    void sniffing()
    {
        QFETCH(QByteArray, data);
        QFETCH(std::optional<QString>, type);
        QCOMPARE(sniffImageMediaType(data), type);
    }

    void extensions_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<std::optional<QString>>("type");

        using O = std::optional<QString>;
        // Several extensions may share a type, such as md and markdown. The last two entries show
        // that letter case is ignored.
        const QList<std::pair<const char*, const char*>> table { { "png", "image/png" }, { "jpg", "image/jpeg" },
            { "jpeg", "image/jpeg" }, { "webp", "image/webp" }, { "gif", "image/gif" }, { "pdf", "application/pdf" },
            { "csv", "text/csv" }, { "md", "text/markdown" }, { "markdown", "text/markdown" }, { "txt", "text/plain" },
            { "json", "application/json" }, { "yaml", "application/yaml" }, { "yml", "application/yaml" },
            { "PNG", "image/png" }, { "Md", "text/markdown" } };
        for (const auto& [extension, type] : table)
            QTest::newRow(extension) << QString::fromLatin1(extension) << O(QString::fromLatin1(type));
        QTest::newRow("empty") << "" << O();
        QTest::newRow("unknown") << "tiff" << O();
        // The extension must come bare: neither a leading dot nor a trailing space is stripped, so
        // both rows give no type.
        QTest::newRow("with the dot") << ".png" << O();
        QTest::newRow("with a space") << "png " << O();
    }

    void extensions()
    {
        QFETCH(QString, extension);
        QFETCH(std::optional<QString>, type);
        // Despite its name the function is given an extension and not a file name, so a caller has
        // to split the name first.
        QCOMPARE(mediaTypeForFileName(extension), type);
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the generated moc file has to be included
// after it; without that include its meta-object code would be missing at link time.
ZELMOR_REGISTER_GUILESS_TEST(TestChatRecords)
#include "tst_ChatRecords.moc"
