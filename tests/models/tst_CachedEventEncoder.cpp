// The cache's own JSON writer for chat events: its text must be the text
// Qt's writer gives for the event's JSON object, byte for byte, so rows
// written before and after it read back the same and their sizes agree.

#include "TestRegistry.h"
#include "TranscriptFixtures.h"
#include "models/cache/CachedEventEncoder.h"

#include <QJsonDocument>
#include <QTest>

// Lets a ChatEvent travel through the QVariant storage behind addColumn and QFETCH. The macro
// specializes a Qt template, so it has to stand outside any namespace.
Q_DECLARE_METATYPE(zelmor::ChatEvent)

using namespace zelmor;
using namespace zelmor::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// The reference side of the comparison. QJsonObject keeps its members sorted by key, so the
// encoder has to write them in that order and not in the order the structs declare them.
QByteArray qtText(const ChatEvent& event)
{
    return QJsonDocument(event.toJson()).toJson(QJsonDocument::Compact);
}

// Every member of an agent event present, with nested values of every shape.
AgentEvent fullAgentEvent()
{
    AgentEvent a = agentEvent(u"tool.started"_s);
    a.sessionId = u"session-1"_s;
    a.providerId = ProviderID { u"claude"_s };
    a.text = u"text"_s;
    a.toolUseId = u"use-1"_s;
    a.parentToolUseId = u"use-0"_s;
    a.name = u"Bash"_s;
    // The keys test the sort order: by code unit Zeta comes before command and count, and the
    // accented key comes last. A sort that ignores case would put Zeta after count and give other
    // text. The value 3.0 has to come out as 3.
    a.input = JSONValue(QMap<QString, JSONValue> { { u"command"_s, JSONValue(u"make \"all\""_s) },
        { u"Zeta"_s, JSONValue(QList<JSONValue> { JSONValue(1.5), JSONValue(true), JSONValue() }) },
        { u"count"_s, JSONValue(3.0) }, { u"\u00e9t\u00e9"_s, JSONValue(QMap<QString, JSONValue> {}) } });
    a.output = u"ok"_s;
    // Set to false and not left empty, so the writer has to tell a present false from an absent
    // flag.
    a.isError = false;
    a.usage = TokenUsage { 1200, 300, 40, 50, 60000, 200000, 0.125 };
    a.stopReason = u"end_turn"_s;
    a.error = u"none"_s;
    a.level = u"info"_s;
    a.message = u"a message"_s;
    // The first task has its optional members and the second lacks them, so both forms occur
    // within one list.
    a.tasks = QList<BackgroundTask> { BackgroundTask { u"task-1"_s, u"build"_s, u"shell"_s, u"use-1"_s },
        BackgroundTask { u"task-2"_s, u"lint"_s, std::nullopt, std::nullopt } };
    a.taskId = u"task-1"_s;
    a.status = u"running"_s;
    a.summary = u"summary"_s;
    a.description = u"description"_s;
    return a;
}

} // namespace

// Each data row is one event, and the single test compares both entry points of the encoder with
// Qt's text for it.
class CachedEventEncoderTest : public QObject {
    Q_OBJECT

private slots:
    void writesWhatQtWrites_data();
    void writesWhatQtWrites();
};

void CachedEventEncoderTest::writesWhatQtWrites_data()
{
    QTest::addColumn<ChatEvent>("event");

    QTest::newRow("empty event") << ChatEvent {};
    QTest::newRow("user message") << userMessage(1, u"Please fix the test."_s);

    ChatEvent withAttachments = userMessage(2, u"see these"_s);
    withAttachments.jobId = u"job-9"_s;
    // Replaces the whole payload, which is why the text is given a second time.
    withAttachments.payload = ChatEvent::Payload::UserMessage { u"see these"_s,
        { AttachmentRef { u"att-1"_s, u"image/png"_s, 2048, u"shot.png"_s, 640, 480 },
            AttachmentRef { u"att-2"_s, u"text/plain"_s, 12, std::nullopt, std::nullopt, std::nullopt } },
        u"request-1"_s };
    QTest::newRow("user message with attachments and request id") << withAttachments;

    // Escapes and UTF-8: the short escapes, other control characters as
    // \u00XX, DEL as is, two-, three- and four-byte characters, non-characters,
    // and lone surrogates (escaped, as they have no UTF-8 form).
    const QString tricky = u"quote \" backslash \\ slash / \b\f\n\r\t \x01\x1f\x7f caf\u00e9 \u4e2d \U0001F600 "
                           "\uFFFF \uFDD0 \u2028"_s;
    QTest::newRow("escapes and UTF-8") << textDelta(3, tricky);
    // The letter after the surrogate must survive. A writer that takes two units as a pair without
    // checking the second one would swallow the b.
    QTest::newRow("lone high surrogate before a letter") << textDelta(4, u"a"_s + QChar(0xd83d) + u"b"_s);
    QTest::newRow("lone high surrogate at the end") << textDelta(5, u"end"_s + QChar(0xd83d));
    QTest::newRow("lone low surrogate") << textDelta(6, QChar(0xde00) + u"x"_s);
    // The first unit stands alone and the other two form U+1F600, so the expected text is one
    // escape followed by one four-byte character.
    QTest::newRow("two high surrogates then a low one")
        << textDelta(7, QString(QChar(0xd83d)) + QChar(0xd83d) + QChar(0xde00));
    // The NUL must become an escape and must not end the text, as it would if the string were
    // handled as a C string.
    QTest::newRow("NUL inside text") << textDelta(8, u"a"_s + QChar(0) + u"b"_s);
    // These 8000 characters become 16000 bytes: two for each accented letter in UTF-8 and two for
    // each escaped quote. Space reserved by character count would not be enough.
    QTest::newRow("long text") << textDelta(9, QString(5000, u'\u00e9') + QString(3000, u'"'));

    QTest::newRow("agent event with every member") << agent(10, fullAgentEvent(), u"turn-1"_s, u"user-1"_s);
    AgentEvent emptyUsage = agentEvent(u"turn.completed"_s);
    // Usage is present while its members are absent, which is written as an empty object and not
    // left out.
    emptyUsage.usage = TokenUsage {};
    emptyUsage.isError = true;
    QTest::newRow("empty usage and a true flag") << agent(11, emptyUsage);
    AgentEvent wholeCost = agentEvent(u"turn.completed"_s);
    // A whole number this large is where number writers differ between plain digits and an
    // exponent; the form Qt picks is the expected one.
    wholeCost.usage = TokenUsage { {}, {}, {}, {}, {}, {}, 1e15 };
    QTest::newRow("a whole cost") << agent(12, wholeCost);
    AgentEvent scalarInput = agentEvent(u"tool.started"_s);
    scalarInput.input = JSONValue(u"ls -la"_s);
    QTest::newRow("string input") << agent(13, scalarInput);

    // The name is qualified because inside a QObject subclass a plain event would find
    // QObject::event first.
    ChatEvent handoff = test::event(
        14, ChatEvent::Payload::HandoffContext { u"chat-0"_s, ProviderID { u"codex"_s }, 42, true, u"earlier text"_s });
    QTest::newRow("hand-off context") << handoff;

    ChatEvent failed = jobStatus(15, JobStatus::failed);
    // The fixture leaves worker and error absent, so the payload is replaced; the fixture's job id
    // stays on the event.
    failed.payload = ChatEvent::Payload::JobStatusUpdate { JobStatus::failed, u"worker-1"_s, u"out of disk"_s };
    QTest::newRow("job status with worker and error") << failed;
    QTest::newRow("job status alone") << jobStatus(16, JobStatus::queued);

    ChatEvent::Payload::Unsupported unknown;
    unknown.kind = u"future.kind"_s;
    // Listed out of order on purpose. The kind has to be merged among the kept fields by key, here
    // a, b, kind.
    unknown.fields = { { u"b"_s, JSONValue(2.0) }, { u"a"_s, JSONValue(u"x"_s) } };
    QTest::newRow("payload of an unknown kind") << test::event(17, unknown);

    // Built from an ordinary event: the fixture derives the time from seq.
    ChatEvent extremes = textDelta(1, u"x"_s);
    // A double cannot hold the largest qint64 exactly, so a writer that goes through double would
    // print other digits than an integer writer.
    extremes.seq = std::numeric_limits<qint64>::max();
    extremes.ts = std::numeric_limits<qint64>::min();
    QTest::newRow("extreme integers") << extremes;
    ChatEvent negative = textDelta(-5, u"x"_s);
    negative.ts = 0;
    QTest::newRow("negative seq and zero time") << negative;
}

void CachedEventEncoderTest::writesWhatQtWrites()
{
    QFETCH(ChatEvent, event);
    // encode returns a fresh buffer, while append, checked below, must leave the existing bytes
    // alone.
    const QByteArray text = CachedEventEncoder::encode(event);
    QCOMPARE(text, qtText(event));

    // Appending writes the same text after what the buffer holds.
    QByteArray buffer = "prefix";
    CachedEventEncoder::append(event, buffer);
    QCOMPARE(buffer, "prefix" + qtText(event));
}

ZELMOR_REGISTER_GUILESS_TEST(CachedEventEncoderTest)
#include "tst_CachedEventEncoder.moc"
