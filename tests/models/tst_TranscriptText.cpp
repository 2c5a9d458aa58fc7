// Texts over transcripts: search, the Markdown export, message images and
// the activity tree.

#include "TestRegistry.h"
#include "TranscriptFixtures.h"
#include "models/transcript/ActivityNode.h"
#include "models/transcript/MessageImage.h"
#include "models/transcript/TranscriptExport.h"
#include "models/transcript/TranscriptSearch.h"

#include <QTest>

using namespace zelmor;
using namespace zelmor::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// Takes the two properties that tests vary, withdrawal and time, as trailing defaults. The message
// always counts as delivered, so a withdrawn one differs from an ordinary one by that flag alone.
ChatBlock userBlock(const QString& id, const QString& text, bool withdrawn = false, qint64 timestamp = 0)
{
    ChatBlock::User b;
    b.id = id;
    b.text = text;
    b.timestamp = timestamp;
    b.delivery.delivered = true;
    b.delivery.withdrawn = withdrawn;
    return b;
}

// Passing `failed` marks the turn as failed with that text; the block still counts as done, and
// its text may be empty, which is how the export test gets a failure with no answer.
ChatBlock assistantBlock(const QString& id, const QString& text, std::optional<QString> failed = std::nullopt)
{
    ChatBlock::Assistant b;
    b.id = id;
    b.text = text;
    b.done = true;
    b.failed = std::move(failed);
    return b;
}

// An absent input (`nullopt`) and a JSON null (`JSONValue()`) are different arguments here, as are
// an absent and an empty output. The defaults describe a finished foreground call at the top
// level.
ChatBlock toolBlock(const QString& useId, const QString& name, std::optional<JSONValue> input = std::nullopt,
    std::optional<QString> output = std::nullopt, bool done = true, ToolOrigin origin = {})
{
    ChatBlock::Tool b;
    // The block id and the use id differ on purpose. Expected results name the block, such as
    // "tool-a1", while `parentToolUseId` in a ToolOrigin refers to the bare "a1".
    b.id = u"tool-"_s + useId;
    b.useId = useId;
    b.name = name;
    b.input = std::move(input);
    b.output = std::move(output);
    b.done = done;
    b.origin = std::move(origin);
    return b;
}

ChatBlock thinkingBlock(const QString& id, const QString& text, bool done = true)
{
    // The braces fill the members by position, so a change to their order in ChatBlock::Thinking
    // has to be followed here.
    return ChatBlock::Thinking { id, 0, text, done };
}

ChatBlock finishedTask(const QString& id, const QString& status, std::optional<QString> description,
    std::optional<QString> summary = std::nullopt)
{
    return ChatBlock::FinishedBackgroundTask { id, 0, u"task"_s, std::nullopt, std::move(description), status,
        std::move(summary) };
}

// QMap keeps its keys sorted, so the order in which members are written is lost. The full export
// test relies on that: it passes "b" before "a" and expects "a" first.
JSONValue object(std::initializer_list<std::pair<const QString, JSONValue>> members)
{
    return JSONValue(QMap<QString, JSONValue>(members));
}

// Fixes the assistant name and the UTC zone, so that exported clock times do not depend on the
// machine that runs the test.
QString exportOf(const BlockList& blocks, bool full, const QString& title = u"Fix the build"_s)
{
    return exportTranscriptMarkdown(title, blocks, u"Claude"_s, QTimeZone::utc(), full);
}

} // namespace

// Qt Test finds the private slots through the meta-object. A slot with the `_data` suffix fills
// the table for the slot of the same name, which then runs once per row; the names must therefore
// stay paired.
class TranscriptTextTest : public QObject {
    Q_OBJECT

private slots:
    void countsMatchesIgnoringCaseAndAccents_data();
    void countsMatchesIgnoringCaseAndAccents();
    void rangesPointIntoTheOriginalText();
    void searchesTheSearchableTextOfBlocks();
    void exportsConciseTranscript();
    void exportsFullTranscript();
    void exportEdgeCases_data();
    void exportEdgeCases();
    void extractsMessageImages_data();
    void extractsMessageImages();
    void buildsActivityTrees();
    void detectsDelegation_data();
    void detectsDelegation();
};

void TranscriptTextTest::countsMatchesIgnoringCaseAndAccents_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("count");
    QTest::newRow("accents in the text") << u"Résumé"_s << u"resume"_s << 1;
    QTest::newRow("case") << u"RESUME"_s << u"resume"_s << 1;
    QTest::newRow("accents in the query") << u"resume"_s << u"RÉSUMÉ"_s << 1;
    // Here each accent is a separate combining character after its "e", so matching has to work
    // for this form as well as for the precomposed one in the first row.
    QTest::newRow("decomposed accents") << u"Re\u0301sume\u0301"_s << u"resume"_s << 1;
    // The search resumes after the end of a match: hits at 0 and 2 give 2, where overlapping hits
    // at 0, 1 and 2 would give 3.
    QTest::newRow("occurrences do not overlap") << u"aaaa"_s << u"aa"_s << 2;
    QTest::newRow("query is trimmed") << u"a cat sat"_s << u"  cat\n"_s << 1;
    // Trimming leaves an empty query, which must count as no match rather than as one at every
    // position.
    QTest::newRow("blank query") << u"anything"_s << u" \n\t"_s << 0;
    QTest::newRow("no match") << u"anything"_s << u"zzz"_s << 0;
}

void TranscriptTextTest::countsMatchesIgnoringCaseAndAccents()
{
    QFETCH(QString, text);
    QFETCH(QString, query);
    // QTEST compares with the "count" column, which is declared as int, hence the cast.
    QTEST(int(searchMatchCount(text, query)), "count");
}

void TranscriptTextTest::rangesPointIntoTheOriginalText()
{
    // The expected ranges are start 0 length 4, start 6 length 4 and start 15 length 5. The last
    // is longer than the query, so a range length cannot be taken from the query's length.
    const QString text = u"Café, CAFE and cafe\u0301!"_s;
    const QList<TextRange> ranges = searchRanges(text, u"cafe"_s);
    QCOMPARE(ranges.size(), 3);
    QStringList found;
    for (const TextRange& range : ranges)
        found.append(text.mid(range.start, range.length));
    // The combining accent belongs to the last occurrence.
    QCOMPARE(found, (QStringList { u"Café"_s, u"CAFE"_s, u"cafe\u0301"_s }));
    QVERIFY(searchRanges(text, u"   "_s).isEmpty());
    // A character outside the basic plane keeps both halves inside the range.
    const QString emoji = u"x \U0001F600 y"_s;
    // Offsets count UTF-16 code units: "x" and a space fill 0 and 1, the emoji takes 2 and 3, then
    // come the space and "y", which gives start 2 and length 4.
    QCOMPARE(searchRanges(emoji, u"\U0001F600 Y"_s), (QList<TextRange> { { 2, 4 } }));
}

void TranscriptTextTest::searchesTheSearchableTextOfBlocks()
{
    ToolOrigin origin;
    const BlockList blocks { userBlock(u"u-1"_s, u"deploy now"_s), userBlock(u"u-2"_s, u"deploy later"_s, true),
        assistantBlock(u"a-3"_s, u"Deploying"_s, u"quota exceeded"_s),
        toolBlock(u"t1"_s, u"Read"_s, object({ { u"path"_s, JSONValue(u"/tmp/a"_s) } }), u"contents"_s),
        finishedTask(u"bg-5"_s, u"completed"_s, u"nightly build"_s),
        ChatBlock::Status { u"j-6"_s, 6, JobStatus::completed, std::nullopt, 0, 0 } };
    // Results follow block order and carry a count per block. The withdrawn u-2 contains the word
    // but is left out, and "Deploying" shows that a match may be part of a longer word.
    QCOMPARE(transcriptSearchMatches(blocks, u"deploy"_s),
        (QList<TranscriptSearchMatch> { { u"u-1"_s, 1 }, { u"a-3"_s, 1 } }));
    // Both the values and, in the next check, the keys of a tool's input are searchable.
    QCOMPARE(transcriptSearchMatches(blocks, u"/tmp/a"_s), (QList<TranscriptSearchMatch> { { u"tool-t1"_s, 1 } }));
    QCOMPARE(transcriptSearchMatches(blocks, u"path"_s), (QList<TranscriptSearchMatch> { { u"tool-t1"_s, 1 } }));
    QCOMPARE(transcriptSearchMatches(blocks, u"QUOTA"_s), (QList<TranscriptSearchMatch> { { u"a-3"_s, 1 } }));
    // "finished" occurs nowhere in the block's own fields. It can only match the wording shown for
    // a completed task, while the raw status "completed" must not match, neither here nor in the
    // Status block.
    QCOMPARE(transcriptSearchMatches(blocks, u"finished"_s), (QList<TranscriptSearchMatch> { { u"bg-5"_s, 1 } }));
    QVERIFY(transcriptSearchMatches(blocks, u"completed"_s).isEmpty());
    QVERIFY(transcriptSearchMatches(blocks, u"  "_s).isEmpty());
    Q_UNUSED(origin);
}

void TranscriptTextTest::exportsConciseTranscript()
{
    // The timestamp is in milliseconds: 9 hours plus 5 minutes is 32,700,000, which the export
    // prints as 09:05 in UTC.
    const BlockList blocks { userBlock(u"u-1"_s, u" Hi\n"_s, false, 9 * 3'600'000 + 5 * 60'000),
        userBlock(u"u-2"_s, u"never mind"_s, true), thinkingBlock(u"th-3"_s, u"hmm"_s),
        toolBlock(u"a1"_s, u"Bash"_s, object({ { u"cmd"_s, JSONValue(u"ls"_s) } }), u"ok"_s),
        assistantBlock(u"a-5"_s, u"  Hello there  "_s), assistantBlock(u"a-6"_s, u""_s, u"The agent run failed."_s),
        ChatBlock::Handoff { u"h-7"_s, 7, u"c0"_s, ProviderID { u"open-code"_s }, 3, false, u"ctx"_s } };
    // The concise form drops the withdrawn message, the thinking and the tool call, and trims the
    // texts it keeps. The reply with empty text yields only its failure line, with no empty
    // section before it.
    QCOMPARE(exportOf(blocks, false),
        u"# Fix the build\n\n**You** (09:05)\n\nHi\n\n**Claude**\n\nHello there\n\n**Claude** failed: The agent run "
        "failed.\n\n_Continued from Open Code._\n"_s);
}

void TranscriptTextTest::exportsFullTranscript()
{
    ToolOrigin background;
    background.background = true;
    // Copied so that `background` stays set: a settled call is still a background call, now with a
    // final status to report.
    ToolOrigin settled = background;
    settled.backgroundSettled = true;
    settled.backgroundStatus = u"failed"_s;
    ToolOrigin child;
    child.parentToolUseId = u"a1"_s;
    // The blocks cover a running background call, a settled one, a child call with null input and
    // empty output, and finished tasks with and without a description.
    const BlockList blocks { thinkingBlock(u"th-1"_s, u"first\n\nthird"_s),
        toolBlock(u"a1"_s, u"Bash"_s, object({ { u"b"_s, JSONValue(1.0) }, { u"a"_s, JSONValue(u"/x"_s) } }),
            u"run ``` it"_s, true, background),
        toolBlock(u"a2"_s, u"Grep"_s, std::nullopt, std::nullopt, true, settled),
        toolBlock(u"a3"_s, u"Read"_s, JSONValue(), u""_s, false, child),
        ChatBlock::SubagentText { u"sa-5"_s, 5, u"a1"_s, u" found "_s },
        finishedTask(u"bg-6"_s, u"completed"_s, u" nightly "_s, u"all green"_s),
        finishedTask(u"bg-7"_s, u"failed"_s, std::nullopt) };
    // An empty title falls back to "Untitled chat". The output holds three backticks, so its fence
    // has four. Null input and empty output leave the Read call with only its heading, and a blank
    // line in quoted thinking becomes a bare ">" with no trailing space.
    QCOMPARE(exportOf(blocks, true, QString()),
        u"# Untitled chat\n\n"
        "> first\n>\n> third\n\n"
        "### Tool: Bash\n\n```json\n{\n    \"a\": \"/x\",\n    \"b\": 1\n}\n```\n\n````\nrun ``` it\n````\n\n_Running "
        "in background._\n\n"
        "### Tool: Grep\n\n_Failed in background._\n\n"
        "### Subagent tool: Read\n\n"
        "**Subagent**\n\nfound\n\n"
        "### Background task finished\n\nnightly\n\nall green\n\n"
        "### Background task failed\n"_s);
}

void TranscriptTextTest::exportEdgeCases_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("expectedTail");
    // The limit is inclusive: 4000 characters pass unchanged, and the next row shows that one more
    // brings the cut and the marker.
    QTest::newRow("4000 characters stay whole") << QString(4000, u'x') << QString(4000, u'x') + u"\n```\n"_s;
    QTest::newRow("4001 characters are cut")
        << QString(4001, u'x') << QString(4000, u'x') + u"\u2026[truncated]\n```\n"_s;
    // The emoji is one character but two code units. With 3999 "x" after it the first 4000
    // characters are used up, so "yz" is cut. Counting code units would keep only 3998 "x" and
    // miss the expected tail.
    QTest::newRow("characters, not code units") << QString(4000, u'x').replace(0, 1, u"\U0001F600"_s) + u"yz"_s
                                                << QString(3999, u'x') + u"\u2026[truncated]\n```\n"_s;
    // The closing fence must be longer than the longest run of backticks in the output, or the
    // content would end the block early.
    QTest::newRow("four backticks need five") << u"a````b"_s << u"a````b\n`````\n"_s;
}

void TranscriptTextTest::exportEdgeCases()
{
    QFETCH(QString, output);
    QFETCH(QString, expectedTail);
    const QString exported = exportOf({ toolBlock(u"a1"_s, u"Bash"_s, std::nullopt, output) }, true);
    // A failure prints just the last 60 characters, since most rows export thousands.
    QVERIFY2(exported.endsWith(expectedTail), qPrintable(exported.right(60)));
    // This check and the next do not use the row's data. An empty transcript exports as its
    // heading alone.
    QCOMPARE(exportOf({}, false, QString()), u"# Untitled chat\n"_s);
    QCOMPARE(markdownBlockQuote(u"a\n\nb"_s), u"> a\n>\n> b"_s);
}

void TranscriptTextTest::extractsMessageImages_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected"); // url|title|width|height

    // Base text for the rows below, which derive their variants by replacing parts of it; the
    // replaced pieces, such as the height member, must keep their exact spelling here.
    const QString element
        = u"<linear-image>{\"attrs\":{\"src\":\"https://img.example/a.png\",\"title\":\"Plan\",\"width\":640,\"height\":480}}</linear-image>"_s;
    QTest::newRow("plain text") << u"no images here"_s << QStringList {};
    QTest::newRow("markdown alt text") << u"see ![diagram](https://img.example/d.png)"_s
                                       << QStringList { u"https://img.example/d.png|diagram||"_s };
    QTest::newRow("markdown title wins") << u"![diagram](https://img.example/d.png \"Plan\")"_s
                                         << QStringList { u"https://img.example/d.png|Plan||"_s };
    // A title that is present but blank still overrides the alt text, so "diagram" must not come
    // back as a fallback.
    QTest::newRow("blank title gives no title")
        << u"![diagram](https://img.example/d.png \"  \")"_s << QStringList { u"https://img.example/d.png|||"_s };
    // The upper-case scheme is refused too, so accepting an address depends on the exact
    // lower-case "https".
    QTest::newRow("http and HTTPS are refused")
        << u"![a](http://img.example/a.png) ![b](HTTPS://img.example/b.png)"_s << QStringList {};
    QTest::newRow("element with size") << element << QStringList { u"https://img.example/a.png|Plan|640|480"_s };
    // The attributes may arrive with their quotes escaped as entities and must then be decoded
    // before they can be read as JSON.
    QTest::newRow("element with html entities") << QString(element).replace(u"\""_s, u"&quot;"_s)
                                                << QStringList { u"https://img.example/a.png|Plan|640|480"_s };
    // The size is all or nothing: without a height the valid width of 640 is dropped as well, and
    // a zero width in the next row likewise drops the height.
    QTest::newRow("element without height has no size") << QString(element).replace(u",\"height\":480"_s, QString())
                                                        << QStringList { u"https://img.example/a.png|Plan||"_s };
    QTest::newRow("element with zero width has no size")
        << QString(element).replace(u"640"_s, u"0"_s) << QStringList { u"https://img.example/a.png|Plan||"_s };
    // One address gives one image. The element's title and size survive, and the later link with
    // the alt text "x" adds nothing.
    QTest::newRow("element before a link to the same address") << element
            + u" ![x](https://img.example/a.png)"_s << QStringList { u"https://img.example/a.png|Plan|640|480"_s };
    // Ten distinct addresses go in and images 0 to 7 are expected, so the cap keeps the first ones
    // in text order. The empty alt text leaves the title column blank.
    QString ten;
    QStringList eight;
    for (int i = 0; i < 10; ++i) {
        ten += u"![](https://img.example/%1.png) "_s.arg(i);
        if (i < 8)
            eight.append(u"https://img.example/%1.png|||"_s.arg(i));
    }
    QTest::newRow("at most eight") << ten << eight;
}

void TranscriptTextTest::extractsMessageImages()
{
    QFETCH(QString, text);
    QStringList described;
    for (const MessageImage& image : MessageImage::extract(text))
        described.append(u"%1|%2|%3|%4"_s.arg(image.url.toString(), image.title.value_or(QString()),
            image.width ? QString::number(*image.width) : QString(),
            image.height ? QString::number(*image.height) : QString()));
    QTEST(described, "expected");
}

void TranscriptTextTest::buildsActivityTrees()
{
    // Five kinds of parent link: to a call that is present, to one that is absent, to the call
    // itself, and two calls that name each other.
    ToolOrigin underAgent;
    underAgent.parentToolUseId = u"agent"_s;
    ToolOrigin underMissing;
    underMissing.parentToolUseId = u"gone"_s;
    ToolOrigin self;
    self.parentToolUseId = u"loop"_s;
    ToolOrigin pingParent;
    pingParent.parentToolUseId = u"pong"_s;
    ToolOrigin pongParent;
    pongParent.parentToolUseId = u"ping"_s;
    const BlockList blocks { userBlock(u"u-1"_s, u"go"_s),
        toolBlock(u"agent"_s, u"Task"_s, object({ { u"description"_s, JSONValue(u"Review"_s) } })),
        toolBlock(u"inner"_s, u"Bash"_s, std::nullopt, std::nullopt, false, underAgent),
        ChatBlock::SubagentText { u"sa-4"_s, 4, u"agent"_s, u"done"_s },
        toolBlock(u"orphan"_s, u"Bash"_s, std::nullopt, std::nullopt, true, underMissing),
        toolBlock(u"loop"_s, u"Bash"_s, std::nullopt, std::nullopt, true, self),
        toolBlock(u"ping"_s, u"Bash"_s, std::nullopt, std::nullopt, true, pingParent),
        toolBlock(u"pong"_s, u"Bash"_s, std::nullopt, std::nullopt, true, pongParent),
        thinkingBlock(u"th-9"_s, u"still"_s, false) };
    const ActivityNode::Forest forest = ActivityNode::buildNodes(blocks);
    QStringList rows;
    for (const ChatBlock& block : forest.rows)
        rows.append(block.id());
    // A block with a known parent moves under it and leaves the rows. An unknown parent or a link
    // to itself keeps the block at the top level. "ping" and "pong" name each other, so neither is
    // a top-level row and both drop out.
    QCOMPARE(rows, (QStringList { u"u-1"_s, u"tool-agent"_s, u"tool-orphan"_s, u"tool-loop"_s, u"th-9"_s }));
    // Refers into `forest`, which is const and lives to the end of the function, so the reference
    // stays valid for the checks below.
    const ActivityNode& agent = forest.nodes.constFind(u"tool-agent"_s).value();
    // The node's own id comes first, then its descendants in transcript order, with calls and
    // subagent text mixed.
    QCOMPARE(agent.blockIds(), (QStringList { u"tool-agent"_s, u"tool-inner"_s, u"sa-4"_s }));
    QVERIFY(agent.live); // its child call still runs
    QCOMPARE(agent.delegation->label, u"Subagent"_s);
    QVERIFY(!forest.nodes.constFind(u"tool-orphan"_s).value().live);
    // The self-reference must not make the node its own child, or walking the tree would never
    // end.
    QVERIFY(forest.nodes.constFind(u"tool-loop"_s).value().children.isEmpty());
    QVERIFY(!forest.nodes.contains(u"tool-ping"_s));
    QVERIFY(forest.nodes.constFind(u"th-9"_s).value().live);
    // A user message is a row but not an activity, so it has no node; code that goes from rows to
    // nodes has to expect a missing entry.
    QVERIFY(!forest.nodes.contains(u"u-1"_s));
    QVERIFY(ActivityNode::buildNodes({}).nodes.isEmpty());

    // The call itself is done, but it runs in the background and has not settled, so its node
    // still counts as live.
    ToolOrigin running;
    running.background = true;
    QVERIFY(ActivityNode::buildNodes({ toolBlock(u"bg"_s, u"Bash"_s, std::nullopt, std::nullopt, true, running) })
                .nodes.constFind(u"tool-bg"_s)
                .value()
                .live);
}

void TranscriptTextTest::detectsDelegation_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<JSONValue>("input");
    QTest::addColumn<QString>("expected"); // kind|label|detail, or empty for none

    // The agent type is trimmed and joined to the description with a middle dot, and the
    // background flag changes the label while the kind stays "subagent".
    QTest::newRow("background sub-agent with detail")
        << u"Task"_s
        << object({ { u"subagent_type"_s, JSONValue(u"  general "_s) },
               { u"description"_s, JSONValue(u"Review the diff"_s) }, { u"run_in_background"_s, JSONValue(true) } })
        << u"subagent|Background subagent|general \u00b7 Review the diff"_s;
    QTest::newRow("camel-case background task")
        << u"Bash"_s << object({ { u"runInBackground"_s, JSONValue(true) } }) << u"background|Background task|"_s;
    // Either spelling can switch the flag on: a false under one name does not hide a true under
    // the other.
    QTest::newRow("snake false, camel true")
        << u"Bash"_s
        << object({ { u"run_in_background"_s, JSONValue(false) }, { u"runInBackground"_s, JSONValue(true) } })
        << u"background|Background task|"_s;
    // Only a JSON boolean counts as the flag. The string "true" is ignored, and as the tool name
    // does not denote an agent either, nothing is detected.
    QTest::newRow("a string flag is no flag")
        << u"Bash"_s << object({ { u"run_in_background"_s, JSONValue(u"true"_s) } }) << QString();
    // The name alone is enough here, despite its capitals and hyphen, and no input is needed.
    QTest::newRow("punctuated agent name") << u"Dispatch-Agent"_s << JSONValue() << u"subagent|Subagent|"_s;
}

void TranscriptTextTest::detectsDelegation()
{
    QFETCH(QString, name);
    QFETCH(JSONValue, input);
    // The column holds a plain JSONValue, so a null in it stands for a call without input and is
    // turned into an absent optional.
    const auto delegation = ToolDelegation::detect(name, input.isNull() ? std::nullopt : std::optional(input));
    // The three parts are joined so that one string comparison covers them all; no delegation
    // gives an empty string, which cannot be confused with a detected one because that contains
    // the separators.
    const QString described = delegation
        ? u"%1|%2|%3"_s.arg(delegation->kind == ToolDelegation::Kind::subagent ? u"subagent"_s : u"background"_s,
            delegation->label, delegation->detail.value_or(QString()))
        : QString();
    QTEST(described, "expected");
}

// The moc include below has to stay, because the class with Q_OBJECT is declared in this source
// file rather than in a header.
ZELMOR_REGISTER_GUILESS_TEST(TranscriptTextTest)
#include "tst_TranscriptText.moc"
