#include "RenderingTestTypes.h"
#include "TestDoubles.h"
#include "TestRegistry.h"
#include "rendering/SyntaxHighlighter.h"
#include "rendering/ui/DiffView.h"

#include <QAccessible>
#include <QClipboard>
#include <QCoro/QCoroFuture>
#include <QDir>
#include <QPromise>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

using namespace zelmor;

namespace {

// A highlighter whose answers the test gives, in any order.
class ManualHighlighter final : public DiffHighlighter {
public:
    // One pending call with what the view asked for. QPromise can only be moved, so the shared
    // pointer is what lets a request be copied in the list and still refer to the promise the
    // suspended coroutine waits on.
    struct Request {
        QString text;
        QString language;
        HighlightTheme theme;
        std::shared_ptr<QPromise<std::optional<HighlightedText>>> promise;
    };

    // Records the call and suspends until the test finishes the promise. The request is in the
    // list before the wait starts, so a test can poll the size of requests and answer from there.
    QCoro::Task<std::optional<HighlightedText>> highlight(QString text, QString language, HighlightTheme theme) override
    {
        auto promise = std::make_shared<QPromise<std::optional<HighlightedText>>>();
        promise->start();
        requests.append({ text, language, theme, promise });
        QFuture<std::optional<HighlightedText>> future = promise->future();
        co_return co_await future;
    }

    // Answers a request with its own text, every character of each line but
    // the zero-width ones coloured with rgb.
    ~ManualHighlighter()
    {
        // Unanswered requests fail, so that no waiting task is left behind.
        for (const Request& request : std::as_const(requests)) {
            if (!request.promise->future().isFinished()) {
                // The empty optional is the highlighter's answer for failure. The result has to be
                // added before finish, as a finished promise takes no more results.
                request.promise->addResult(std::optional<HighlightedText>());
                request.promise->finish();
            }
        }
        // Finishing a promise only makes the waiting coroutine ready. It resumes through the event
        // loop, so the loop runs here while the members of this object still exist.
        QTest::qWait(20);
    }

    // Uses a single span from 0 to the end of the text, across line feeds and placeholder lines.
    // Cutting that span into rows is left to the view, which is how the tests see that the hunk
    // row stays without colour.
    static void answer(const Request& request, quint32 rgb)
    {
        HighlightedText result { request.text, { HighlightSpan { 0, request.text.size(), rgb } } };
        request.promise->addResult(std::optional<HighlightedText>(result));
        request.promise->finish();
    }

    // In order of arrival and never shortened, so an index stays valid for a request that is
    // answered late.
    QList<Request> requests;
};

// The three file header lines give no rows. Unified, the rows are 0 hunk header, 1 import, 2
// deletion of 41, 3 addition of 42, 4 long comment, 5 empty line, 6 main, 7 deletion of
// console.log. Split, 2 and 3 share row 2 and the later ones move up by one, which leaves seven
// rows. The indexes in the tests below count on this, so a line added here shifts them.
const QString sampleDiff
    = QStringLiteral("diff --git a/src/app.ts b/src/app.ts\n"
                     "--- a/src/app.ts\n+++ b/src/app.ts\n"
                     "@@ -1,4 +1,5 @@ export function main()\n"
                     " import { run } from './run';\n"
                     "-const answer = 41;\n"
                     "+const answer = 42;\n"
                     "+// a longer comment line that wraps inside a narrow split column when shown\n"
                     " \n"
                     " export function main() { return run(answer); }\n"
                     "-console.log('bye');\n");

// Parses directly, without a view or an event loop, for the tests of the static functions.
QList<DiffRow> rows(const QString& diff)
{
    return DiffDocument::parse(diff).rows;
}

} // namespace

// Qt Test runs the private slots in declaration order. A slot ending in _data fills the table for
// the slot of the same name without the suffix, which then runs once per table row, so the two
// names must change together.
class DiffViewTest : public QObject {
    Q_OBJECT

private slots:
    void highlightSourceHasOneLinePerRow();
    void highlightResultIsCutBackIntoRows();
    void highlightResultWithOtherLineCountIsDropped();
    void whatIsColoured_data();
    void whatIsColoured();
    void highlightLanguages_data();
    void highlightLanguages();
    void emptyDiffSendsNoRequest();
    void colouringArrivesAfterPlainRows();
    void replacedDiffDiscardsStaleColouring();
    void layoutFollowsTheSetting();
    void screenshots_data();
    void screenshots();
    void changeTotals();
    void sharedHighlighterColoursTypeScript();
    void keyboardSelectsAndCopiesRows_data();
    void keyboardSelectsAndCopiesRows();
    void dragSelectsRowsOfOneSide();
    void selectionEndsWithNewDiffOrLayout();
    void rowsAreNamedForScreenReaders_data();
    void rowsAreNamedForScreenReaders();
};

namespace {

// A shown view of the sample diff in a layout, parsed, with focus.
struct ShownDiff {
    // Members are destroyed in reverse order. The view holds pointers to the store and the
    // highlighter, so it has to stay declared after both.
    test::MemoryDefaultsStore store;
    ManualHighlighter highlighter;
    DiffView view;

    // Stores the layout before the view gets the store, so the view starts in that layout. Parsing
    // is not finished when this returns; call ready before using rows or sending keys.
    explicit ShownDiff(const QString& layout)
    {
        store.setValue(DiffLayoutSetting::key, layout);
        view.setDefaultsStore(&store);
        view.setHighlighter(&highlighter);
        view.setDiff(sampleDiff, QStringLiteral("src/app.ts"));
        view.resize(900, 400);
        view.show();
    }
    // Reports failure through its result because a QVERIFY in here could not end the calling test;
    // callers wrap the call in QVERIFY. The window has to be active before the focus is set, or
    // key events would depend on the window system's timing.
    bool ready()
    {
        view.activateWindow();
        if (!QTest::qWaitForWindowActive(&view))
            return false;
        if (!QTest::qWaitFor([this] { return !view.document().rows.isEmpty(); }, 5000))
            return false;
        view.setFocus();
        return true;
    }
};

} // namespace

void DiffViewTest::highlightSourceHasOneLinePerRow()
{
    const auto parsed = rows(QStringLiteral("@@ -1 +1 @@\n a\n+\n-b"));
    const QString zw(QChar(0x200B));
    // The expected lines are a placeholder, the hunk row as a placeholder, "a", the empty addition
    // as a placeholder, "b" and a closing placeholder. Four rows thus make six lines, and row n is
    // line n + 1. The zero-width space keeps a line from being empty.
    QCOMPARE(DiffView::highlightSource(parsed),
        zw + u'\n' + zw + u'\n' + QStringLiteral("a\n") + zw + QStringLiteral("\nb\n") + zw);
}

void DiffViewTest::highlightResultIsCutBackIntoRows()
{
    const auto parsed = rows(QStringLiteral("@@ -1 +1 @@\n abc\n+\n-de"));
    const QString source = DiffView::highlightSource(parsed);
    // Colour "bc" of row 1 and "de" of row 3, and a stretch across the hunk line.
    const qsizetype row1 = source.indexOf(QStringLiteral("abc"));
    const qsizetype row3 = source.indexOf(QStringLiteral("de"));
    // Here row1 is 4 and row3 is 10, since two placeholders with their line feeds come before
    // "abc". The spans are {0, 3}, {5, 2} and {10, 2} in the whole text and must come back
    // relative to their row, as {1, 2} and {0, 2}. The first one touches only the leading line and
    // the hunk line, so it must vanish.
    const HighlightedText result { source, { { 0, 3, 0x111111 }, { row1 + 1, 2, 0x222222 }, { row3, 2, 0x333333 } } };
    const auto colored = DiffView::rowsFromHighlight(result, parsed);
    QVERIFY(colored);
    QCOMPARE(colored->size(), 4);
    QVERIFY(colored->at(0).isEmpty()); // hunk row
    QCOMPARE(colored->at(1), (DiffView::RowColors { { 1, 2, 0x222222 } }));
    QVERIFY(colored->at(2).isEmpty()); // empty text
    QCOMPARE(colored->at(3), (DiffView::RowColors { { 0, 2, 0x333333 } }));
}

// Rows are matched to lines by position alone, so with another line count the colours would land
// on the wrong rows. The answer must then be no value rather than shifted colours.
void DiffViewTest::highlightResultWithOtherLineCountIsDropped()
{
    const auto parsed = rows(QStringLiteral("@@ -1 +1 @@\n a\n b"));
    const QString source = DiffView::highlightSource(parsed);
    // The source has five lines for three rows. One line feed more makes six, and cutting at the
    // last line feed below makes four.
    QVERIFY(!DiffView::rowsFromHighlight(HighlightedText { source + u'\n', {} }, parsed));
    QVERIFY(!DiffView::rowsFromHighlight(HighlightedText { source.left(source.lastIndexOf(u'\n')), {} }, parsed));
    // A carriage return before a line feed makes one character: no cut there.
    QString crlf = source;
    crlf.replace(QStringLiteral("a\n"), QStringLiteral("a\r\n"));
    QVERIFY(!DiffView::rowsFromHighlight(HighlightedText { crlf, {} }, parsed));
}

void DiffViewTest::whatIsColoured_data()
{
    QTest::addColumn<QString>("diff");
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("coloured");

    // The head is 13 bytes and counts towards the limit, so the first table row adds 199,987
    // letters to reach exactly 200,000, the largest size still coloured.
    const QString head = QStringLiteral("@@ -1 +1 @@\n+");
    QTest::newRow("200,000 bytes") << head + QString(200000 - head.size(), u'x') << QStringLiteral("c") << true;
    QTest::newRow("200,001 bytes") << head + QString(200001 - head.size(), u'x') << QStringLiteral("c") << false;
    // Only 100,013 UTF-16 units, but each of the 100,000 letters takes two bytes, which gives
    // 200,013 bytes and goes over the limit.
    QTest::newRow("multi-byte characters count in UTF-8")
        << head + QString(100000, QChar(0xE9)) << QStringLiteral("c") << false;
    QTest::newRow("plaintext") << head + u'x' << QStringLiteral("plaintext") << false;
    // A file header without a hunk parses to no rows, so there is nothing to colour even though
    // the size and the language would allow it.
    QTest::newRow("no rows") << QStringLiteral("diff --git a b\n") << QStringLiteral("c") << false;
}

void DiffViewTest::whatIsColoured()
{
    QFETCH(QString, diff);
    QFETCH(QString, language);
    QTEST(DiffView::shouldHighlight(diff, rows(diff), language), "coloured");
}

void DiffViewTest::highlightLanguages_data()
{
    // Extensions and whole file names match without regard to case, and a whole name may follow a
    // directory. Near misses such as GNUmakefile and Dockerfile.dev fall to plaintext, which
    // shouldHighlight refuses.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("language");
    QTest::newRow("tsx") << QStringLiteral("web/App.TSX") << QStringLiteral("typescript");
    QTest::newRow("header is c") << QStringLiteral("a/b.h") << QStringLiteral("c");
    QTest::newRow("hpp") << QStringLiteral("b.hpp") << QStringLiteral("cpp");
    QTest::newRow("fish") << QStringLiteral("x.fish") << QStringLiteral("shell");
    QTest::newRow("Dockerfile") << QStringLiteral("deploy/DOCKERFILE") << QStringLiteral("dockerfile");
    QTest::newRow("Makefile") << QStringLiteral("Makefile") << QStringLiteral("makefile");
    QTest::newRow("GNUmakefile") << QStringLiteral("GNUmakefile") << QStringLiteral("plaintext");
    QTest::newRow("Dockerfile.dev") << QStringLiteral("Dockerfile.dev") << QStringLiteral("plaintext");
    QTest::newRow("no extension") << QStringLiteral("README") << QStringLiteral("plaintext");
}

void DiffViewTest::highlightLanguages()
{
    QFETCH(QString, path);
    QTEST(highlightLanguage(path), "language");
}

void DiffViewTest::emptyDiffSendsNoRequest()
{
    ManualHighlighter highlighter;
    DiffView view;
    view.setHighlighter(&highlighter);
    QSignalSpy parsed(&view, &DiffView::documentChanged);
    view.setDiff(QStringLiteral("diff --git a/x b/x\nindex 1..2\n"), QStringLiteral("x.ts"));
    view.resize(400, 300);
    view.show();
    // The signal comes even when the parse gives no rows, and waiting for it is what gives the
    // checks below their meaning: before it, the document would be empty for any diff.
    QTRY_VERIFY_WITH_TIMEOUT(parsed.count() > 0, 5000);
    parsed.clear();
    QVERIFY(view.document().rows.isEmpty());
    QVERIFY(highlighter.requests.isEmpty());
    QCOMPARE(view.contentSize().height(), 0);
}

void DiffViewTest::colouringArrivesAfterPlainRows()
{
    ManualHighlighter highlighter;
    DiffView view;
    view.setHighlighter(&highlighter);
    QSignalSpy parsed(&view, &DiffView::documentChanged);
    QSignalSpy coloured(&view, &DiffView::highlightChanged);
    view.setDiff(sampleDiff, QStringLiteral("src/app.ts"));
    view.resize(600, 300);
    view.show();
    QTRY_VERIFY_WITH_TIMEOUT(parsed.count() > 0, 5000);
    parsed.clear();
    QCOMPARE(view.document().rows.size(), 8);
    // The rows must be readable before any colours exist, and the request is still unanswered
    // here.
    QVERIFY(!view.highlighted());
    QTRY_COMPARE(highlighter.requests.size(), 1);
    QCOMPARE(highlighter.requests.first().language, QStringLiteral("typescript"));
    // Eight rows plus the leading and the closing placeholder are ten lines, hence nine line
    // feeds.
    QCOMPARE(highlighter.requests.first().text.count(u'\n'), 8 + 1);
    // Emptied so that the wait below can only be met by a signal sent after the answer.
    coloured.clear();
    ManualHighlighter::answer(highlighter.requests.first(), 0xAA0000);
    QTRY_VERIFY_WITH_TIMEOUT(coloured.count() > 0, 5000);
    QVERIFY(view.highlighted());
    QCOMPARE(view.highlighted()->size(), 8);
    QVERIFY(view.highlighted()->at(0).isEmpty());
    // Row 2 is the deletion of 41. The literal needs its u suffix because QCOMPARE wants both
    // sides of one type, and rgb is unsigned.
    QCOMPARE(view.highlighted()->at(2).first().rgb, 0xAA0000u);
}

void DiffViewTest::replacedDiffDiscardsStaleColouring()
{
    ManualHighlighter highlighter;
    DiffView view;
    view.setHighlighter(&highlighter);
    QSignalSpy parsed(&view, &DiffView::documentChanged);
    view.setDiff(sampleDiff, QStringLiteral("src/app.ts"));
    view.resize(600, 300);
    view.show();
    QTRY_VERIFY_WITH_TIMEOUT(parsed.count() > 0, 5000);
    // Without this the wait after the second setDiff would pass at once on the signal of the first
    // diff.
    parsed.clear();
    QTRY_COMPARE(highlighter.requests.size(), 1);

    view.setDiff(QStringLiteral("@@ -1 +1 @@\n-a\n+b"), QStringLiteral("src/other.ts"));
    QTRY_VERIFY_WITH_TIMEOUT(parsed.count() > 0, 5000);
    parsed.clear();
    QTRY_COMPARE(highlighter.requests.size(), 2);
    // The first request answers late: its colours are not applied.
    ManualHighlighter::answer(highlighter.requests.at(0), 0x111111);
    // Gives the late coroutine time to resume. Checked straight after the answer, the view would
    // be without colours whether or not it discards stale ones.
    QTest::qWait(20);
    QVERIFY(!view.highlighted());
    ManualHighlighter::answer(highlighter.requests.at(1), 0x222222);
    QTRY_VERIFY(view.highlighted().has_value());
    // One hunk row, one deletion and one addition: the size shows that the colours belong to the
    // second diff and not to the eight rows of the first.
    QCOMPARE(view.highlighted()->size(), 3);
    QCOMPARE(view.highlighted()->at(1).first().rgb, 0x222222u);
}

void DiffViewTest::layoutFollowsTheSetting()
{
    test::MemoryDefaultsStore store;
    ManualHighlighter highlighter;
    DiffView view;
    view.setHighlighter(&highlighter);
    view.setDefaultsStore(&store);
    QSignalSpy parsed(&view, &DiffView::documentChanged);
    view.setDiff(sampleDiff, QStringLiteral("src/app.ts"));
    // With the bars switched off they take no room from the viewport, so the widths below can be
    // compared exactly. The range of the horizontal bar is still kept and is checked later.
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.resize(300, 400);
    view.show();
    QTRY_VERIFY_WITH_TIMEOUT(parsed.count() > 0, 5000);
    parsed.clear();
    // The store is still empty, so this is the layout without a setting.
    QCOMPARE(view.layout(), DiffLayout::unified);
    // Unified rows do not wrap: the content is as wide as the longest line needs, and never
    // narrower than the view.
    const int unifiedWidth = int(std::ceil(94 + (view.document().maxColumns + 2) * DiffView::characterWidth() + 18));
    QCOMPARE(view.contentSize().width(), std::max(300, unifiedWidth));

    // The value is written before the notification, so a view that reacts to it finds the new one.
    // The new layout must be in place when the call returns, as nothing waits for the event loop
    // here.
    store.setValue(DiffLayoutSetting::key, QStringLiteral("split"));
    DiffView::notifyLayoutChanged();
    QCOMPARE(view.layout(), DiffLayout::split);
    // Twice 214 is 428, more than the 300 of the view, so the content keeps its minimum and has to
    // scroll sideways.
    QCOMPARE(view.contentSize().width(), 428); // two columns of at least 214 points
    QVERIFY(view.horizontalScrollBar()->maximum() > 0);
    // The long addition wraps, so its split row is taller than one line.
    QVERIFY(view.contentSize().height() > 26 + 6 * 20);

    // Once the view is wider than 428, the split content fills it exactly.
    view.resize(1000, 400);
    QCOMPARE(view.contentSize().width(), 1000);
    // A value that names no layout falls back to unified.
    store.setValue(DiffLayoutSetting::key, QStringLiteral("sideways"));
    DiffView::notifyLayoutChanged();
    QCOMPARE(view.layout(), DiffLayout::unified);
}

void DiffViewTest::screenshots_data()
{
    QTest::addColumn<Appearance>("appearance");
    QTest::addColumn<QString>("layout");
    QTest::newRow("unified light") << Appearance::light << QStringLiteral("unified");
    QTest::newRow("split light") << Appearance::light << QStringLiteral("split");
    QTest::newRow("unified dark") << Appearance::dark << QStringLiteral("unified");
    QTest::newRow("split dark") << Appearance::dark << QStringLiteral("split");
}

void DiffViewTest::screenshots()
{
    QFETCH(Appearance, appearance);
    QFETCH(QString, layout);
    // This setting is shared by the whole process, not held by the view, so the test hands it back
    // at its end.
    ZelmorAppearance::shared().setAppearanceSetting(appearance);
    test::MemoryDefaultsStore store;
    store.setValue(DiffLayoutSetting::key, layout);
    DiffView view;
    view.setDefaultsStore(&store);
    QSignalSpy coloured(&view, &DiffView::highlightChanged);
    view.setDiff(sampleDiff, QStringLiteral("src/app.ts"));
    view.resize(760, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Plain rows first, then the shared highlighter's colours when it has a grammar.
    QTRY_VERIFY_WITH_TIMEOUT(!view.document().rows.isEmpty(), 5000);
    // Without a grammar no colours would ever arrive and the wait would time out, so the picture
    // is then taken with plain rows.
    if (SyntaxHighlighter::supports(QStringLiteral("typescript")))
        QTRY_VERIFY_WITH_TIMEOUT(view.highlighted().has_value(), 20000);
    // Two selected rows, the keyboard's row outlined.
    view.activateWindow();
    view.setFocus();
    view.selectRows(2, 3);
    const QImage image = view.grab().toImage();
    const QString file
        = QStringLiteral("diff-%1-%2.png")
              .arg(layout, appearance == Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light"));
    // The images go next to the test program. Layout and appearance are both in the name, so the
    // four table rows do not overwrite each other.
    QVERIFY(image.save(QDir(QCoreApplication::applicationDirPath()).filePath(file)));
    // The view lies on the background; additions carry their green tint.
    QCOMPARE(image.pixelColor(image.width() - 2, image.height() - 2).rgb(),
        ZelmorPalette::windowBackground().resolve(appearance).rgb());
    ZelmorAppearance::shared().setAppearanceSetting(std::nullopt);
}

void DiffViewTest::changeTotals()
{
    ChangeTotals totals;
    SnapshotFileSummary change;
    change.additions = 12;
    change.deletions = 3;
    totals.setChange(change);
    QCOMPARE(totals.accessibleName(), QStringLiteral("12 added, 3 removed"));
    // Zero counts are still spoken rather than left out, and the second setChange replaces the
    // first totals instead of adding to them.
    change.additions = 0;
    change.deletions = 0;
    totals.setChange(change);
    QCOMPARE(totals.accessibleName(), QStringLiteral("0 added, 0 removed"));
    // Checked with both counts at zero, so the width has a lower bound that does not depend on the
    // digits.
    QVERIFY(totals.sizeHint().width() >= 46);
}

void DiffViewTest::sharedHighlighterColoursTypeScript()
{
    if (!SyntaxHighlighter::supports(QStringLiteral("typescript")))
        QSKIP("grammar sources were not fetched for this build");
    const QString text = QStringLiteral("const answer: number = 42; // note\nfunction f() { return \"s\"; }");
    // The colours are asked for, not their speed: no time limit for a busy machine.
    constexpr std::chrono::microseconds withoutATimeLimit { std::numeric_limits<qint64>::max() / 2 };
    const auto light = SyntaxHighlighter::highlightNow(
        text, QStringLiteral("typescript"), HighlightTheme::githubLight, withoutATimeLimit);
    const auto dark = SyntaxHighlighter::highlightNow(
        text, QStringLiteral("typescript"), HighlightTheme::githubDark, withoutATimeLimit);
    QVERIFY(light && dark);
    // Span positions refer to the returned text, so they are only usable on the input if the two
    // are the same.
    QCOMPARE(light->text, text);
    // Finds the first span that holds the position, counting the start but not the end. A position
    // outside the spans gives no value, which means plain text.
    const auto colourAt = [](const HighlightedText& result, qsizetype position) -> std::optional<quint32> {
        for (const HighlightSpan& span : result.spans) {
            if (position >= span.start && position < span.start + span.length)
                return span.rgb;
        }
        return std::nullopt;
    };
    const qsizetype keyword = text.indexOf(QStringLiteral("const"));
    const qsizetype comment = text.indexOf(QStringLiteral("// note"));
    const qsizetype string = text.indexOf(QStringLiteral("\"s\""));
    QCOMPARE(colourAt(*light, keyword),
        SyntaxHighlighter::captureColor(QStringLiteral("keyword"), HighlightTheme::githubLight));
    QCOMPARE(colourAt(*light, comment),
        SyntaxHighlighter::captureColor(QStringLiteral("comment"), HighlightTheme::githubLight));
    QCOMPARE(
        colourAt(*dark, string), SyntaxHighlighter::captureColor(QStringLiteral("string"), HighlightTheme::githubDark));
    // Shows that the theme has an effect. It also rules out that both keyword colours are missing,
    // a case in which the comparison for the light theme could pass on two empty values.
    QVERIFY(colourAt(*light, keyword) != colourAt(*dark, keyword));
    // An unknown language fails, so the caller leaves the text plain.
    QVERIFY(!SyntaxHighlighter::highlightNow(text, QStringLiteral("cobol"), HighlightTheme::githubLight));
    // A dotted capture name without a colour of its own takes that of a shorter prefix, here
    // "keyword". A name with no match at all, such as "spell", gives no value.
    QCOMPARE(SyntaxHighlighter::captureColor(QStringLiteral("keyword.conditional.ternary"), HighlightTheme::githubDark),
        SyntaxHighlighter::captureColor(QStringLiteral("keyword"), HighlightTheme::githubDark));
    QVERIFY(!SyntaxHighlighter::captureColor(QStringLiteral("spell"), HighlightTheme::githubDark));
}

ZELMOR_REGISTER_TEST(DiffViewTest)
#include "tst_DiffView.moc"

void DiffViewTest::keyboardSelectsAndCopiesRows_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QList<int>>("keys"); // Qt keys, Shift added when negative
    QTest::addColumn<QString>("copied");
    // The first Down selects row 0 and the second row 1; the two with Shift extend the selection
    // to row 3. That copies rows 1 to 3.
    const QList<int> threeRows { Qt::Key_Down, Qt::Key_Down, -Qt::Key_Down, -Qt::Key_Down };
    QTest::newRow("unified rows") << QStringLiteral("unified") << threeRows
                                  << QStringLiteral(
                                         "import { run } from './run';\nconst answer = 41;\nconst answer = 42;");
    // End lands on row 7 and Shift+Up extends to row 6. The text is still copied from top to
    // bottom, whichever way the selection grew.
    QTest::newRow("unified upwards from the end")
        << QStringLiteral("unified") << QList<int> { Qt::Key_End, -Qt::Key_Up }
        << QStringLiteral("export function main() { return run(answer); }\nconsole.log('bye');");
    QTest::newRow("unified hunk header") << QStringLiteral("unified") << QList<int> { Qt::Key_Home }
                                         << QStringLiteral("@@ -1,4 +1,5 @@ export function main()");
    // The new side by default: the row without a new line is left out.
    QTest::newRow("split new side") << QStringLiteral("split")
                                    << QList<int> { Qt::Key_End, -Qt::Key_Up, -Qt::Key_Up, -Qt::Key_Up }
                                    << QStringLiteral("// a longer comment line that wraps inside a narrow split "
                                                      "column when shown\n\nexport function main() { return "
                                                      "run(answer); }");
    // Left only changes the side, so the three Downs reach row 2 and the two with Shift reach row
    // 4. Row 3 has no old line and is skipped, while row 4 is an empty line that counts: joining
    // "const answer = 41;" with an empty text leaves the final line feed.
    QTest::newRow("split old side") << QStringLiteral(
        "split") << QList<int> { Qt::Key_Left, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, -Qt::Key_Down, -Qt::Key_Down }
                                    << QStringLiteral("const answer = 41;\n");
    QTest::newRow("select all") << QStringLiteral("unified")
                                << QList<int> { (Qt::Key_A | Qt::ControlModifier).toCombined() }
                                << QStringLiteral(
                                       "@@ -1,4 +1,5 @@ export function main()\nimport { run } from './run';\n"
                                       "const answer = 41;\nconst answer = 42;\n// a longer comment line that wraps "
                                       "inside a narrow split column when shown\n\nexport function main() { return "
                                       "run(answer); }\nconsole.log('bye');");
}

void DiffViewTest::keyboardSelectsAndCopiesRows()
{
    QFETCH(QString, layout);
    QFETCH(QList<int>, keys);
    QFETCH(QString, copied);
    ShownDiff shown(layout);
    QVERIFY(shown.ready());
    // A known text, so that an unwanted copy shows up as a change.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    // Copying without a selection leaves the clipboard alone.
    QTest::keySequence(&shown.view, QKeySequence::Copy);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    for (int key : keys) {
        const int code = std::abs(key);
        // The sign carries Shift and the high bits carry other modifiers, so both are taken apart
        // from the key. A negative Key_Down becomes Key_Down with Shift, and the combined value
        // for select all becomes Key_A with Control.
        const Qt::KeyboardModifiers modifiers
            = Qt::KeyboardModifiers(code & Qt::KeyboardModifierMask) | (key < 0 ? Qt::ShiftModifier : Qt::NoModifier);
        QTest::keyClick(&shown.view, Qt::Key(code & ~Qt::KeyboardModifierMask), modifiers);
    }
    QCOMPARE(shown.view.selectedText(), copied);
    QTest::keySequence(&shown.view, QKeySequence::Copy);
    QCOMPARE(QGuiApplication::clipboard()->text(), copied);
    // Escape drops the selection; the next copy changes nothing.
    QTest::keyClick(&shown.view, Qt::Key_Escape);
    QVERIFY(!shown.view.selectedRows());
}

void DiffViewTest::dragSelectsRowsOfOneSide()
{
    ShownDiff shown(QStringLiteral("split"));
    QVERIFY(shown.ready());
    QWidget* viewport = shown.view.viewport();
    // The mouse events go to the viewport, while rowRect answers in coordinates of the view, hence
    // the shift by the viewport's position. A quarter and three quarters of the width fall in the
    // middle of the old and the new column.
    const auto middleOf = [&](qsizetype row, bool left) {
        const QRect rect = shown.view.rowRect(row).translated(-viewport->pos());
        return QPoint(left ? viewport->width() / 4 : viewport->width() * 3 / 4, rect.center().y());
    };
    // From the deletion of 41 on the old side down to the line that only
    // the old side has.
    QTest::mousePress(viewport, Qt::LeftButton, {}, middleOf(2, true));
    // A move is not caused by a button, so the first button argument is NoButton; the left button
    // is given as held, which makes the move a drag.
    QMouseEvent move(QEvent::MouseMove, middleOf(6, true), viewport->mapToGlobal(middleOf(6, true)), Qt::NoButton,
        Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, middleOf(6, true));
    QCOMPARE(shown.view.selectedRows(), std::optional(std::pair<qsizetype, qsizetype>(2, 6)));
    QCOMPARE(shown.view.selectedSide(), DiffSide::left);
    // Rows 2 to 6 are selected, but row 3 exists only on the new side, so four lines are copied.
    // The empty one is row 4.
    QCOMPARE(shown.view.selectedText(),
        QStringLiteral("const answer = 41;\n\nexport function main() { return run(answer); }\nconsole.log('bye');"));
    // Shift-click on the new side extends the same selection.
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ShiftModifier, middleOf(4, false));
    // The anchor stays at row 2 and the end moves from 6 to 4. The side is that of the first
    // press, not of the column clicked with Shift.
    QCOMPARE(shown.view.selectedRows(), std::optional(std::pair<qsizetype, qsizetype>(2, 4)));
    QCOMPARE(shown.view.selectedSide(), DiffSide::left);
    // A plain click on the new side starts over there.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, middleOf(3, false));
    QCOMPARE(shown.view.selectedSide(), DiffSide::right);
    QCOMPARE(shown.view.selectedText(),
        QStringLiteral("// a longer comment line that wraps inside a narrow split column when shown"));
}

void DiffViewTest::selectionEndsWithNewDiffOrLayout()
{
    ShownDiff shown(QStringLiteral("unified"));
    QVERIFY(shown.ready());
    // The ends may come in either order; the selection is stored with the smaller row first.
    shown.view.selectRows(7, 2);
    QCOMPARE(shown.view.selectedRows(), std::optional(std::pair<qsizetype, qsizetype>(2, 7)));
    // Rows past the end are clamped.
    shown.view.selectRows(5, 99);
    QCOMPARE(shown.view.selectedRows(), std::optional(std::pair<qsizetype, qsizetype>(5, 7)));
    shown.store.setValue(DiffLayoutSetting::key, QStringLiteral("split"));
    DiffView::notifyLayoutChanged();
    // Row indexes mean something else in the other layout: row 3 is the addition of 42 when
    // unified, but the long comment when split. A kept selection would point at other lines.
    QVERIFY(!shown.view.selectedRows());
    // Selects again, so that the new diff has a selection to drop.
    shown.view.selectRows(0, 1);
    QSignalSpy parsed(&shown.view, &DiffView::documentChanged);
    shown.view.setDiff(QStringLiteral("@@ -1 +1 @@\n-a\n+b"), QStringLiteral("src/app.ts"));
    QTRY_VERIFY_WITH_TIMEOUT(parsed.count() > 0, 5000);
    QVERIFY(!shown.view.selectedRows());
    QCOMPARE(shown.view.selectedText(), QString());
}

void DiffViewTest::rowsAreNamedForScreenReaders_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("description");
    QTest::newRow("hunk") << QStringLiteral("unified") << 0 << QStringLiteral("@@ -1,4 +1,5 @@ export function main()")
                          << QString();
    QTest::newRow("context") << QStringLiteral("unified") << 1 << QStringLiteral("import { run } from './run';")
                             << QStringLiteral("old line 1, new line 1");
    QTest::newRow("deletion") << QStringLiteral("unified") << 2 << QStringLiteral("Deleted: const answer = 41;")
                              << QStringLiteral("old line 2");
    QTest::newRow("addition") << QStringLiteral("unified") << 3 << QStringLiteral("Added: const answer = 42;")
                              << QStringLiteral("new line 2");
    // The two halves are joined with a semicolon and a space. The first of the two semicolons in
    // the expected name belongs to the code line itself.
    QTest::newRow("split change") << QStringLiteral("split") << 2
                                  << QStringLiteral("Deleted: const answer = 41;; Added: const answer = 42;")
                                  << QStringLiteral("old line 2, new line 2");
    QTest::newRow("split context said once")
        << QStringLiteral("split") << 5 << QStringLiteral("export function main() { return run(answer); }")
        << QStringLiteral("old line 4, new line 5");
    QTest::newRow("split old side only") << QStringLiteral("split") << 6
                                         << QStringLiteral("Deleted: console.log('bye');")
                                         << QStringLiteral("old line 5");
}

void DiffViewTest::rowsAreNamedForScreenReaders()
{
    QFETCH(QString, layout);
    QFETCH(int, row);
    QFETCH(QString, name);
    QFETCH(QString, description);
    ShownDiff shown(layout);
    QVERIFY(shown.ready());
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&shown.view);
    QVERIFY(list);
    QCOMPARE(list->role(), QAccessible::List);
    // The children are the rows of the current layout, so the pair in split row 2 counts as one.
    QCOMPARE(list->childCount(), int(layout == QLatin1String("split") ? 7 : 8));
    QAccessibleInterface* item = list->child(row);
    QVERIFY(item);
    QCOMPARE(item->role(), QAccessible::ListItem);
    QCOMPARE(item->text(QAccessible::Name), name);
    QCOMPARE(item->text(QAccessible::Description), description);
    QCOMPARE(list->indexOfChild(item), row);
    QCOMPARE(item->parent(), list);
    // The row is found where it is drawn, and its state follows the selection.
    QCOMPARE(list->childAt(item->rect().center().x(), item->rect().center().y()), item);
    QVERIFY(!item->state().selected);
    shown.view.selectRows(row, row);
    // Asked of the same item as before the selection, so the state has to be read from the view on
    // each call and not kept from when the item was made.
    QVERIFY(item->state().selected);
    QVERIFY(item->state().focused);
}
