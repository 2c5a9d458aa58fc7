/*
 * Runs the syntax highlighter on short pieces of code and looks at the colour of one spot in each.
 * A data row names a needle and a capture; colourAt finds the needle in the result, and the
 * expected colour comes from captureColor, so no colour values are written down here. Tests that
 * need a grammar ask supports first and skip when it isn't there. The test of an unknown language
 * runs in any case.
 */
#include "TestRegistry.h"
#include "rendering/SyntaxHighlighter.h"

#include <QtTest>

using namespace zelmor;

namespace {

// These tests ask what the colours are, not how soon they come: with the
// default budget a machine short of time or memory gets no colours at all.
constexpr std::chrono::microseconds withoutATimeLimit { std::numeric_limits<qint64>::max() / 2 };

// The colour of the code unit where `needle` begins in the highlighted text;
// nothing when it is uncoloured.
std::optional<quint32> colourAt(const HighlightedText& result, const QString& needle)
{
    // Only the first occurrence counts, and case matters. A needle that doesn't occur gives the
    // same answer as uncoloured text, so the needle of a new row must be spelled exactly as in the
    // text.
    const qsizetype at = result.text.indexOf(needle);
    if (at < 0)
        return std::nullopt;
    // A span covers its start but not its end: one with start 6 and length 6 colours units 6 to
    // 11. Where spans overlap, the first in the list decides.
    for (const HighlightSpan& span : result.spans) {
        if (at >= span.start && at < span.start + span.length)
            return span.rgb;
    }
    return std::nullopt;
}

} // namespace

class SyntaxHighlighterTest : public QObject {
    Q_OBJECT

private slots:
    void grammarsOfALanguageAreTriedInTurn_data();
    void grammarsOfALanguageAreTriedInTurn();
    void markdownInlineContentIsColoured_data();
    void markdownInlineContentIsColoured();
    void unknownLanguageLeavesTextUncoloured();
    void namesAreColouredByTheirPatterns_data();
    void namesAreColouredByTheirPatterns();
};

void SyntaxHighlighterTest::grammarsOfALanguageAreTriedInTurn_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("needle");
    QTest::addColumn<QString>("capture");
    // JSX only the TSX grammar reads; an angle-bracket cast only TypeScript's.
    QTest::newRow("jsx element") << QStringLiteral("const view = <div className=\"box\">{label}</div>;\n")
                                 << QStringLiteral("div") << QStringLiteral("tag");
    // The needle occurs only as the attribute's name; its value is just "t".
    QTest::newRow("jsx attribute") << QStringLiteral("export const a = () => <span title=\"t\" />;\n")
                                   << QStringLiteral("title") << QStringLiteral("attribute");
    // The needle stands on the line after the cast. Read as TSX, "<number>" would open an element
    // and swallow that line, so a coloured keyword shows that the cast was understood.
    QTest::newRow("type assertion") << QStringLiteral("const n = <number>value;\nlet s: string = 'x';\n")
                                    << QStringLiteral("let") << QStringLiteral("keyword");
}

void SyntaxHighlighterTest::grammarsOfALanguageAreTriedInTurn()
{
    if (!SyntaxHighlighter::supports(QStringLiteral("typescript")))
        QSKIP("the grammars were not fetched");
    QFETCH(QString, text);
    QFETCH(QString, needle);
    QFETCH(QString, capture);
    // The rows all ask for "typescript", JSX included. Choosing the grammar that fits is left to
    // the highlighter.
    const auto result = SyntaxHighlighter::highlightNow(
        text, QStringLiteral("typescript"), HighlightTheme::githubLight, withoutATimeLimit);
    QVERIFY(result);
    // The spans are positions in this text, so one changed character would shift every colour
    // behind it.
    QCOMPARE(result->text, text);
    QCOMPARE(colourAt(*result, needle), SyntaxHighlighter::captureColor(capture, HighlightTheme::githubLight));
}

void SyntaxHighlighterTest::markdownInlineContentIsColoured_data()
{
    QTest::addColumn<QString>("needle");
    QTest::addColumn<QString>("capture");
    QTest::newRow("strong") << QStringLiteral("bold") << QStringLiteral("text.strong");
    QTest::newRow("emphasis") << QStringLiteral("slanted") << QStringLiteral("text.emphasis");
    QTest::newRow("code span") << QStringLiteral("run()") << QStringLiteral("text.literal");
    QTest::newRow("link destination") << QStringLiteral("https://example.com") << QStringLiteral("text.uri");
    // The heading belongs to the block structure; the rows above it are inline content.
    QTest::newRow("heading") << QStringLiteral("Title") << QStringLiteral("text.title");
}

void SyntaxHighlighterTest::markdownInlineContentIsColoured()
{
    // The text is highlighted as "markdown", but most of the rows need this second grammar, which
    // reads the content inside the blocks.
    if (!SyntaxHighlighter::supports(QStringLiteral("markdown_inline")))
        QSKIP("the grammars were not fetched");
    QFETCH(QString, needle);
    QFETCH(QString, capture);
    // "bold" occurs twice, and colourAt sees the one in the paragraph. The heading, paragraph and
    // list give the inline content several blocks to live in.
    const QString text = QStringLiteral("# Title\n\nSome **bold** and *slanted* words, `run()` and "
                                        "[a link](https://example.com).\n\n- an item with **bold** too\n");
    for (const HighlightTheme theme : { HighlightTheme::githubLight, HighlightTheme::githubDark }) {
        const auto result = SyntaxHighlighter::highlightNow(text, QStringLiteral("markdown"), theme, withoutATimeLimit);
        QVERIFY(result);
        const auto expected = SyntaxHighlighter::captureColor(capture, theme);
        // Without this, a capture that has no colour would equal an uncoloured needle, and the row
        // would pass without showing anything.
        QVERIFY(expected);
        QCOMPARE(colourAt(*result, needle), expected);
    }
    // Plain words stay uncoloured.
    const auto result = SyntaxHighlighter::highlightNow(
        text, QStringLiteral("markdown"), HighlightTheme::githubLight, withoutATimeLimit);
    // "words" stands between the emphasis and the code span, so a span that runs on too far would
    // show here.
    QCOMPARE(colourAt(*result, QStringLiteral("words")), std::nullopt);
}

void SyntaxHighlighterTest::unknownLanguageLeavesTextUncoloured()
{
    // No colours are the expected result, so the default budget will do, and no grammar has to be
    // present.
    QVERIFY(!SyntaxHighlighter::highlightNow(
        QStringLiteral("anything"), QStringLiteral("plaintext"), HighlightTheme::githubLight));
    QVERIFY(!SyntaxHighlighter::supports(QStringLiteral("plaintext")));
}

void SyntaxHighlighterTest::namesAreColouredByTheirPatterns_data()
{
    QTest::addColumn<QString>("needle");
    QTest::addColumn<QString>("capture"); // empty: uncoloured
    // This row and the next differ only in the case of the first letter, which alone must decide
    // whether there is a colour.
    QTest::newRow("capitalised name") << QStringLiteral("Widget") << QStringLiteral("constructor");
    QTest::newRow("plain name") << QStringLiteral("widget") << QString();
    QTest::newRow("upper-case constant after an underscore") << QStringLiteral("_MAX") << QStringLiteral("constant");
    QTest::newRow("underscore, then lower case") << QStringLiteral("_private") << QString();
    QTest::newRow("built-in name") << QStringLiteral("console") << QStringLiteral("variable.builtin");
    // The comma ties the needle to the complete name, as "documents" begins with the same letters.
    QTest::newRow("another built-in name") << QStringLiteral("document,") << QStringLiteral("variable.builtin");
    QTest::newRow("built-in name with more after it") << QStringLiteral("documents") << QString();
    QTest::newRow("built-in name inside another") << QStringLiteral("mydocument") << QString();
}

void SyntaxHighlighterTest::namesAreColouredByTheirPatterns()
{
    if (!SyntaxHighlighter::supports(QStringLiteral("javascript")))
        QSKIP("the grammars were not fetched");
    QFETCH(QString, needle);
    QFETCH(QString, capture);
    // All names are arguments of one call, so their position in the code is the same and only the
    // spelling can tell them apart.
    const QString text
        = QStringLiteral("f(Widget, widget, _MAX, _private, console, document, documents, mydocument);\n");
    const auto result = SyntaxHighlighter::highlightNow(
        text, QStringLiteral("javascript"), HighlightTheme::githubLight, withoutATimeLimit);
    QVERIFY(result);
    // An empty capture stands for no colour and is turned into nothing here, without asking
    // captureColor for a name that is empty.
    QCOMPARE(colourAt(*result, needle),
        capture.isEmpty() ? std::nullopt : SyntaxHighlighter::captureColor(capture, HighlightTheme::githubLight));
}

ZELMOR_REGISTER_GUILESS_TEST(SyntaxHighlighterTest)
#include "tst_SyntaxHighlighter.moc"
