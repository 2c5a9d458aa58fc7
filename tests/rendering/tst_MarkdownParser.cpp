/*
 * Checks the Markdown parser against tables of short inputs: whole texts into blocks, single
 * paragraphs into inline runs, single lines into list items, and link targets into accepted or
 * refused addresses. Parsed trees are turned into a compact string by dumpBlocks or dumpInlines,
 * so a row is just input text and expected dump. The remaining tests compare parse results
 * directly, as for line endings and for splitting a text into a settled prefix and a tail. Large
 * generated inputs come last and check that parsing ends at all and loses no text. The tests share
 * no state and can run in any order.
 */
#include "MarkdownDump.h"
#include "TestRegistry.h"
#include "rendering/MarkdownDocument.h"

#include <QtTest>

using namespace zelmor;
using zelmor::test::dumpBlocks;
using zelmor::test::dumpInlines;

// Qt Test calls each private slot as a test and pairs it by name with the slot ending in _data,
// which runs first and fills the rows. Renaming one of a pair without the other leaves the test
// without its data.
class MarkdownParserTest : public QObject {
    Q_OBJECT

private slots:
    void blocks_data();
    void blocks();
    void lineEndingsParseAlike();
    void listItemLines_data();
    void listItemLines();
    void inlines_data();
    void inlines();
    void sanitizedHref_data();
    void sanitizedHref();
    void splitStableBlocks_data();
    void splitStableBlocks();
    void quotesNestAtMostThirtyTwoLevels();
    void hostileInputFinishes_data();
    void hostileInputFinishes();
};

// In the dump, blocks are joined by " ; ", text runs stand in quotes and br marks a line break.
// List items are separated by "|", so ul{p("a") ; p("b")} is one item of two blocks and
// ol3{p("x")|p("y")} is two items starting at 3. Table rows are separated by ";" and their cells
// by "|", after the column alignments in square brackets.
void MarkdownParserTest::blocks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("blank lines only") << QStringLiteral("\n  \n\t\n") << QString();
    // A single line feed is a break here, not a space, and each line loses its outer spaces: "  b
    // " gives "b".
    QTest::newRow("paragraph lines are hard breaks")
        << QStringLiteral("a\n  b  ") << QStringLiteral("p(\"a\" br \"b\")");

    // Without a closing fence the final line feed stays in the code, because the empty line after
    // it still counts as content. A closed fence drops the line feed before its closing line.
    QTest::newRow("unclosed fence runs to the end")
        << QStringLiteral("```json\n{\n  \"a\": 1\n") << QStringLiteral("code[json]({\n  \"a\": 1\n)");
    QTest::newRow("tilde fence is not closed by backticks")
        << QStringLiteral("~~~\nx\n```\n") << QStringLiteral("code[-](x\n```\n)");
    // Four backticks close a fence opened with three, and the text right after needs no blank line
    // to start a new block.
    QTest::newRow("longer closing fence closes")
        << QStringLiteral("```\nx\n````\ny") << QStringLiteral("code[-](x) ; p(\"y\")");
    QTest::newRow("closing fence with a word does not close")
        << QStringLiteral("```\nx\n``` js") << QStringLiteral("code[-](x\n``` js)");
    // The language is the first word after the fence, so "extra" is dropped, while the body keeps
    // its indent and its blank line.
    QTest::newRow("fence keeps lines and takes the first info word")
        << QStringLiteral("```  yaml  extra\n  a\n\nb\n```") << QStringLiteral("code[yaml](  a\n\nb)");
    QTest::newRow("fence with CRLF line ends") << QStringLiteral("```\r\na\r\n```\r\n") << QStringLiteral("code[-](a)");

    QTest::newRow("lone number sign is an empty heading") << QStringLiteral("#") << QStringLiteral("h1()");
    QTest::newRow("seven number signs") << QStringLiteral("####### x") << QStringLiteral("p(\"####### x\")");
    QTest::newRow("no space after number sign") << QStringLiteral("#x") << QStringLiteral("p(\"#x\")");
    // Four spaces or a tab do not make an indented code block as in CommonMark. The line is no
    // heading either and falls through to a trimmed paragraph.
    QTest::newRow("four spaces of indent") << QStringLiteral("    # x") << QStringLiteral("p(\"# x\")");
    QTest::newRow("tab before heading") << QStringLiteral("\t# x") << QStringLiteral("p(\"# x\")");
    // Trailing number signs go only when a space sets them apart from a title. "# Title#" keeps
    // its sign, and in "# #" the second sign is itself the title.
    QTest::newRow("closing number signs dropped") << QStringLiteral("## Title ##") << QStringLiteral("h2(\"Title\")");
    QTest::newRow("attached number sign kept") << QStringLiteral("# Title#") << QStringLiteral("h1(\"Title#\")");
    QTest::newRow("heading of one number sign") << QStringLiteral("# #") << QStringLiteral("h1(\"#\")");
    // The combining accent joins the sign into one visible character, so the line does not begin
    // with a plain "#". The hyphen row among the lists and the asterisk row among the inlines hold
    // the same rule.
    QTest::newRow("number sign with combining mark is no heading")
        << QStringLiteral("#\u0301 x") << QStringLiteral("p(\"#\u0301 x\")");

    // Hyphens under a paragraph are a rule; there are no underlined headings in this dialect.
    QTest::newRow("rule under a paragraph") << QStringLiteral("a\n---") << QStringLiteral("p(\"a\") ; hr");
    QTest::newRow("two hyphens are text") << QStringLiteral("--") << QStringLiteral("p(\"--\")");
    // "- - -" also fits the shape of a list item, so the rule has to be recognised before the
    // list.
    QTest::newRow("spaced rule is no list") << QStringLiteral("- - -") << QStringLiteral("hr");

    QTest::newRow("lazy quote continuation") << QStringLiteral("> a\nb") << QStringLiteral("quote{p(\"a\" br \"b\")}");
    QTest::newRow("blank line splits quotes")
        << QStringLiteral("> a\n\n> b") << QStringLiteral("quote{p(\"a\")} ; quote{p(\"b\")}");
    QTest::newRow("quote wins over table") << QStringLiteral("> a | b") << QStringLiteral("quote{p(\"a | b\")}");

    // A line without indent continues the item's paragraph while no blank line comes between.
    // After a blank line the text needs the item's indent to stay inside, as the next two rows
    // show.
    QTest::newRow("lazy list continuation") << QStringLiteral("- a\nb") << QStringLiteral("ul{p(\"a\" br \"b\")}");
    QTest::newRow("blank line ends list before unindented text")
        << QStringLiteral("- a\n\nb") << QStringLiteral("ul{p(\"a\")} ; p(\"b\")");
    QTest::newRow("indented text after blank stays in item")
        << QStringLiteral("- a\n\n  b") << QStringLiteral("ul{p(\"a\") ; p(\"b\")}");
    // A change of marker kind starts a new list even without a blank line.
    QTest::newRow("ordered item ends unordered list")
        << QStringLiteral("- a\n1. b") << QStringLiteral("ul{p(\"a\")} ; ol1{p(\"b\")}");
    // The first marker sets the start of the list; the 7 on the second item leaves no trace in the
    // result.
    QTest::newRow("parenthesis marker with start")
        << QStringLiteral("3) x\n7) y") << QStringLiteral("ol3{p(\"x\")|p(\"y\")}");
    QTest::newRow("ten digits are no marker")
        << QStringLiteral("1234567890. x") << QStringLiteral("p(\"1234567890. x\")");
    // U+0663 is the Arabic-Indic digit three. It is accepted as a marker digit, but its value is
    // not read, so the list starts at 1 instead of 3.
    QTest::newRow("non-ASCII numeral starts at one") << QStringLiteral("\u0663. x") << QStringLiteral("ol1{p(\"x\")}");
    QTest::newRow("hyphen with combining mark is no marker")
        << QStringLiteral("-\u0301 x") << QStringLiteral("p(\"-\u0301 x\")");
    QTest::newRow("tab-indented item") << QStringLiteral("\t- x") << QStringLiteral("ul{p(\"x\")}");
    // Nesting follows the content column of the parent: "1. " is three wide, so "- b" at indent 3
    // belongs to item 1, and "- c" at indent 5 belongs to b. "2. d" at indent 0 returns to the
    // outer list.
    QTest::newRow("nested lists") << QStringLiteral("1. a\n   - b\n     - c\n2. d")
                                  << QStringLiteral("ol1{p(\"a\") ; ul{p(\"b\") ; ul{p(\"c\")}}|p(\"d\")}");
    // An unindented quote line directly after an item becomes a second block of that item, not a
    // block next to the list.
    QTest::newRow("lazy quote line joins item")
        << QStringLiteral("- a\n> b") << QStringLiteral("ul{p(\"a\") ; quote{p(\"b\")}}");

    // A line with bars becomes a table header because of the delimiter line below it, so the
    // paragraph has to look one line ahead before taking it in. A delimiter without colons dumps
    // as l.
    QTest::newRow("table ends paragraph")
        << QStringLiteral("p\n| a | b |\n|---|:-:|") << QStringLiteral("p(\"p\") ; table[l,c]{(\"a\")|(\"b\")}");
    // The header fixes the width at two cells: the third cell of the first body row is cut, and
    // the row holding just "x" gets an empty second cell.
    QTest::newRow("body rows cut and padded")
        << QStringLiteral("| a | b |\n|---|--:|\n| 1 | 2 | 3 |\n| x |")
        << QStringLiteral("table[l,r]{(\"a\")|(\"b\");(\"1\")|(\"2\");(\"x\")|()}");
    // A bar inside a code span does not split the row, and an escaped bar ends up as a plain "|"
    // in the cell text.
    QTest::newRow("code span and escaped bar in cells")
        << QStringLiteral("| a | b |\n|---|---|\n| `x|y` | a \\| b |")
        << QStringLiteral("table[l,l]{(\"a\")|(\"b\");(code(\"x|y\"))|(\"a | b\")}");
    // One header cell against two delimiter cells makes no table, and both lines stay as one
    // paragraph.
    QTest::newRow("cell count differs from delimiter")
        << QStringLiteral("| a |\n| :-- | --- |") << QStringLiteral("p(\"| a |\" br \"| :-- | --- |\")");
    // Outer bars are optional and a single hyphen is enough for a delimiter cell. The blank line
    // ends the table.
    QTest::newRow("table without outer bars") << QStringLiteral(
        "a | b\n:-: | -\nc | d\n\ne") << QStringLiteral("table[c,l]{(\"a\")|(\"b\");(\"c\")|(\"d\")} ; p(\"e\")");
    QTest::newRow("emoji cells") << QStringLiteral("| 👍🏽 | é |\n|---|---|")
                                 << QStringLiteral("table[l,l]{(\"👍🏽\")|(\"é\")}");
}

// QFETCH finds a column by the variable's name and type, so both must match the addColumn calls of
// the data function.
void MarkdownParserTest::blocks()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(dumpBlocks(MarkdownDocument::parse(text)), expected);
}

// Compares the block lists themselves instead of dumps, so a difference the dump does not print
// would also fail.
void MarkdownParserTest::lineEndingsParseAlike()
{
    const QString lf = QStringLiteral("# T\n\n- a\n  b\n\n> q\n\n| a |\n|---|\n| 1 |\n");
    QString crlf = lf;
    crlf.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    QString cr = lf;
    cr.replace(u'\n', u'\r');
    const auto expected = MarkdownDocument::parse(lf);
    // Heading, list, quote and table make four blocks. Checking this first keeps the comparisons
    // below from passing on lists that are equal but wrong in size.
    QCOMPARE(expected.size(), 4);
    QCOMPARE(MarkdownDocument::parse(crlf), expected);
    QCOMPARE(MarkdownDocument::parse(cr), expected);
}

// The qint64 columns need the ll suffix on their literals, because Qt Test checks the type of each
// streamed value against its column. Rows with isItem false fill the remaining columns with
// placeholders that are not compared.
void MarkdownParserTest::listItemLines_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("isItem");
    QTest::addColumn<qint64>("indent");
    QTest::addColumn<qint64>("markerWidth");
    QTest::addColumn<qint64>("number");
    QTest::addColumn<QString>("content");

    // A hyphen followed by a space is an item with empty content, while a bare hyphen in the next
    // row is none. Bullets report number 1.
    QTest::newRow("bullet with empty content") << QStringLiteral("- ") << true << 0ll << 2ll << 1ll << QString();
    QTest::newRow("bare hyphen") << QStringLiteral("-") << false << 0ll << 0ll << 0ll << QString();
    QTest::newRow("bare number") << QStringLiteral("1.") << false << 0ll << 0ll << 0ll << QString();
    QTest::newRow("no space after marker") << QStringLiteral("-x") << false << 0ll << 0ll << 0ll << QString();
    // The width covers the marker and all blanks after it: "12." is three characters, then space,
    // tab and space make six. The two leading spaces are counted apart as indent.
    QTest::newRow("spaces and tabs count into the marker")
        << QStringLiteral("  12. \t x") << true << 2ll << 6ll << 12ll << QStringLiteral("x");
    // A tab counts as one character and is not widened to a tab stop.
    QTest::newRow("tab indent counts one")
        << QStringLiteral("\t* y") << true << 1ll << 2ll << 1ll << QStringLiteral("y");
}

void MarkdownParserTest::listItemLines()
{
    QFETCH(QString, line);
    QFETCH(bool, isItem);
    const auto item = MarkdownDocument::parseListItem(line);
    QCOMPARE(item.has_value(), isItem);
    // A refused line has no fields to read, so the test ends before touching the empty optional.
    if (!item)
        return;
    QTEST(item->indent, "indent");
    QTEST(item->markerWidth, "markerWidth");
    QTEST(item->number, "number");
    QTEST(item->content, "content");
}

// These texts go straight to parseInlines, without the block step that trims lines and finds
// headings or lists. That is why "* a*" can be tested here as plain text.
void MarkdownParserTest::inlines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("line break") << QStringLiteral("a\nb") << QStringLiteral("\"a\" br \"b\"");
    QTest::newRow("escaped asterisks") << QStringLiteral("\\*x\\*") << QStringLiteral("\"*x*\"");
    QTest::newRow("backslash before letter stays") << QStringLiteral("\\a") << QStringLiteral("\"\\a\"");
    QTest::newRow("backslash at the end stays") << QStringLiteral("a\\") << QStringLiteral("\"a\\\"");

    // One space is taken from each end, so " a " gives "a" and two spaces give nothing. A lone
    // space cannot lose one at both ends and is kept.
    QTest::newRow("code span strips one space") << QStringLiteral("` a `") << QStringLiteral("code(\"a\")");
    QTest::newRow("code span of one space") << QStringLiteral("` `") << QStringLiteral("code(\" \")");
    QTest::newRow("code span of two spaces") << QStringLiteral("`  `") << QStringLiteral("code(\"\")");
    QTest::newRow("double backticks hold a backtick") << QStringLiteral("`` a`b ``") << QStringLiteral("code(\"a`b\")");
    // An escaped backtick does not close the span, unlike in CommonMark, and the backslash stays
    // in the code text.
    QTest::newRow("backslash hides the closing backtick")
        << QStringLiteral("`a\\`b`") << QStringLiteral("code(\"a\\`b\")");
    // The double run finds no double partner. Its first backtick becomes text and the second is
    // tried again as a single opener, which the last backtick closes.
    QTest::newRow("unmatched double run may open a single span")
        << QStringLiteral("``a`") << QStringLiteral("\"`\" code(\"a\")");

    QTest::newRow("strike needs space before") << QStringLiteral("a~~b~~") << QStringLiteral("\"a~~b~~\"");
    QTest::newRow("strike") << QStringLiteral("a ~~b~~") << QStringLiteral("\"a \" del(\"b\")");
    QTest::newRow("four tildes") << QStringLiteral("~~~~") << QStringLiteral("\"~~~~\"");

    QTest::newRow("emphasis") << QStringLiteral("*a*") << QStringLiteral("em(\"a\")");
    // A run of three puts the emphasis outside and the strong text inside.
    QTest::newRow("triple run") << QStringLiteral("***a***") << QStringLiteral("em(strong(\"a\"))");
    QTest::newRow("intraword asterisk") << QStringLiteral("a*b*") << QStringLiteral("\"a*b*\"");
    QTest::newRow("space after opener") << QStringLiteral("* a*") << QStringLiteral("\"* a*\"");
    // A closing marker followed by a letter does not close, which also keeps names such as
    // snake_case_name whole.
    QTest::newRow("underscore before letter") << QStringLiteral("_a_b") << QStringLiteral("\"_a_b\"");
    QTest::newRow("emphasis in parentheses") << QStringLiteral("(_a_)") << QStringLiteral("\"(\" em(\"a\") \")\"");
    QTest::newRow("strong holding an asterisk") << QStringLiteral("**a*b**") << QStringLiteral("strong(\"a*b\")");
    QTest::newRow("strong inside emphasis")
        << QStringLiteral("*a **b** c*") << QStringLiteral("em(\"a \" strong(\"b\") \" c\")");
    QTest::newRow("snake case") << QStringLiteral("snake_case_name") << QStringLiteral("\"snake_case_name\"");
    // The closing run has to fit the opener: three asterisks do not close two, and none of them is
    // split off.
    QTest::newRow("closing run too long") << QStringLiteral("**bold***") << QStringLiteral("\"**bold***\"");
    QTest::newRow("combining mark inside emphasis") << QStringLiteral("*a\u0301*") << QStringLiteral("em(\"a\u0301\")");
    QTest::newRow("asterisk with combining mark is no opener")
        << QStringLiteral("*\u0301a*") << QStringLiteral("\"*\u0301a*\"");
    QTest::newRow("emoji with modifier") << QStringLiteral("*👍🏽*") << QStringLiteral("em(\"👍🏽\")");
    // CJK characters count as letters, so an asterisk right after one does not open emphasis.
    QTest::newRow("CJK before opener") << QStringLiteral("中*文*") << QStringLiteral("\"中*文*\"");

    // The title is accepted but does not appear in the dump, which shows target and text.
    QTest::newRow("link with title") << QStringLiteral("[x](https://a.b \"t\")")
                                     << QStringLiteral("link(https://a.b|\"x\")");
    QTest::newRow("space ends angle target") << QStringLiteral("[x](<a b>)") << QStringLiteral("\"[x](<a b>)\"");
    QTest::newRow("file reference link") << QStringLiteral("[x](a.txt:12)") << QStringLiteral("link(a.txt:12|\"x\")");
    // The target ends at the first closing parenthesis, so "ftp:f(1" is refused and its label "x"
    // remains as text. The second parenthesis follows as a run of its own.
    QTest::newRow("refused scheme keeps text") << QStringLiteral("[x](ftp:f(1))") << QStringLiteral("\"x\" \")\"");
    // A refused target loses the link but not the formatting of its label.
    QTest::newRow("script target refused")
        << QStringLiteral("[*go*](javascript:alert)") << QStringLiteral("em(\"go\")");
    QTest::newRow("brackets alone") << QStringLiteral("[a]") << QStringLiteral("\"[a]\"");
    QTest::newRow("space before parenthesis") << QStringLiteral("[a] (b)") << QStringLiteral("\"[a] (b)\"");
    QTest::newRow("link text cannot span lines")
        << QStringLiteral("[a\nb](c)") << QStringLiteral("\"[a\" br \"b](c)\"");
    QTest::newRow("strong link") << QStringLiteral("**[a](https://x.y)**")
                                 << QStringLiteral("strong(link(https://x.y|\"a\"))");

    // A full stop or closing parenthesis at the end of a bare address is left out of the link and
    // kept as text after it.
    QTest::newRow("bare address drops final full stop") << QStringLiteral(
        "See https://a.b/c.") << QStringLiteral("\"See \" link(https://a.b/c|\"https://a.b/c\") \".\"");
    QTest::newRow("bare address in parentheses")
        << QStringLiteral("(https://a.b)") << QStringLiteral("\"(\" link(https://a.b|\"https://a.b\") \")\"");
    QTest::newRow("bare address inside a word")
        << QStringLiteral("xhttps://a.b") << QStringLiteral("\"x\" link(https://a.b|\"https://a.b\")");
    // The first h does not begin an address, so the search has to go on from the very next
    // character instead of skipping the run.
    QTest::newRow("bare address after a run of h")
        << QStringLiteral("the hhttp://a.b") << QStringLiteral("\"the h\" link(http://a.b|\"http://a.b\")");
    // The accented e is one visible character but two UTF-16 units. Mixing the two ways of
    // counting would cut the address or the emphasis after it at the wrong place.
    QTest::newRow("bare address after a combining mark") << QStringLiteral(
        "e\u0301 hhttp://a.b *x*") << QStringLiteral("\"e\u0301 h\" link(http://a.b|\"http://a.b\") \" \" em(\"x\")");
    QTest::newRow("upper-case scheme is no bare address")
        << QStringLiteral("HTTP://a.b") << QStringLiteral("\"HTTP://a.b\"");
}

void MarkdownParserTest::inlines()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(dumpInlines(MarkdownDocument::parseInlines(text)), expected);
}

// Accepted targets come back trimmed but otherwise as written, including the case of the scheme.
// The value "<absent>" stands for an empty optional, since a column of plain strings cannot hold
// one.
void MarkdownParserTest::sanitizedHref_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("expected"); // "<absent>" when refused

    const QString absent = QStringLiteral("<absent>");
    QTest::newRow("custom scheme") << QStringLiteral("Custom-App:x") << absent;
    QTest::newRow("ftp") << QStringLiteral("ftp://h/f") << absent;
    QTest::newRow("file") << QStringLiteral("file:///x") << absent;
    QTest::newRow("data") << QStringLiteral("data:x") << absent;
    QTest::newRow("javascript") << QStringLiteral("javascript:alert(1)") << absent;
    QTest::newRow("scheme with plus and full stop") << QStringLiteral("git+ssh.v2://h/r") << absent;
    // Refused although digits follow the colon as in "main.c:10"; here the part before the colon
    // has no full stop and reads as a scheme.
    QTest::newRow("host and port") << QStringLiteral("localhost:3000") << absent;
    QTest::newRow("Unicode letter scheme") << QStringLiteral("\u00FCber:x") << absent;
    QTest::newRow("empty") << QStringLiteral("   ") << absent;
    QTest::newRow("upper-case mailto") << QStringLiteral("MAILTO:A") << QStringLiteral("MAILTO:A");
    QTest::newRow("trimmed https") << QStringLiteral("  https://x.y  ") << QStringLiteral("https://x.y");
    QTest::newRow("mixed-case http") << QStringLiteral("hTTp://X") << QStringLiteral("hTTp://X");
    QTest::newRow("tel") << QStringLiteral("tel:+1") << QStringLiteral("tel:+1");
    QTest::newRow("file and line") << QStringLiteral("main.c:10") << QStringLiteral("main.c:10");
    QTest::newRow("file and range") << QStringLiteral("notes.txt:3-7") << QStringLiteral("notes.txt:3-7");
    QTest::newRow("file line and column") << QStringLiteral("a.b:1:2") << QStringLiteral("a.b:1:2");
    // A slash before the colon means that the part in front is a path and not a scheme.
    QTest::newRow("path with slash") << QStringLiteral("src/main.c:10") << QStringLiteral("src/main.c:10");
    QTest::newRow("fragment") << QStringLiteral("#top") << QStringLiteral("#top");
    QTest::newRow("absolute path") << QStringLiteral("/docs/x") << QStringLiteral("/docs/x");
    QTest::newRow("relative path") << QStringLiteral("docs/x") << QStringLiteral("docs/x");
    QTest::newRow("digit first is no scheme") << QStringLiteral("1a:x") << QStringLiteral("1a:x");
}

void MarkdownParserTest::sanitizedHref()
{
    QFETCH(QString, target);
    QFETCH(QString, expected);
    QCOMPARE(MarkdownDocument::sanitizedHref(target).value_or(QStringLiteral("<absent>")), expected);
}

// A split falls at a blank line, whose own line feed goes to neither part: "a\n\nb" gives "a\n"
// and "b". Where splits is false, the last two columns are placeholders.
void MarkdownParserTest::splitStableBlocks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("splits");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("tail");

    QTest::newRow("empty") << QString() << false << QString() << QString();
    QTest::newRow("single line") << QStringLiteral("a") << false << QString() << QString();
    QTest::newRow("no blank line") << QStringLiteral("a\nb") << false << QString() << QString();
    QTest::newRow("two blocks") << QStringLiteral("a\n\nb") << true << QStringLiteral("a\n") << QStringLiteral("b");
    QTest::newRow("last point wins") << QStringLiteral("a\n\nb\n\nc") << true << QStringLiteral("a\n\nb\n")
                                     << QStringLiteral("c");
    // An item, an indented line or a quote line after the blank line is not taken as the start of
    // a tail. An item or indented line may still belong to a list above it.
    QTest::newRow("list item") << QStringLiteral("a\n\n- b") << false << QString() << QString();
    QTest::newRow("indented") << QStringLiteral("a\n\n  b") << false << QString() << QString();
    QTest::newRow("quote line") << QStringLiteral("a\n\n> b") << false << QString() << QString();
    // The blank line inside the open fence is code and no place to split, and the one before the
    // fence is not used either.
    QTest::newRow("open fence") << QStringLiteral("a\n\n```\nx\n\ny") << false << QString() << QString();
    QTest::newRow("after a closed fence") << QStringLiteral("a\n\n```\nx\n```\n\nz") << true
                                          << QStringLiteral("a\n\n```\nx\n```\n") << QStringLiteral("z");
    QTest::newRow("directly after a closing fence")
        << QStringLiteral("a\n\n```\nx\n```\nz") << false << QString() << QString();
    // Both parts come back with plain line feeds, so they are not slices of the original text and
    // their lengths cannot be used as offsets into it.
    QTest::newRow("CRLF") << QStringLiteral("a\r\n\r\nb\r\nc") << true << QStringLiteral("a\n")
                          << QStringLiteral("b\nc");
}

// Checks the exact cut and also what it is for: parsing the two parts separately must give the
// same blocks as parsing everything at once.
void MarkdownParserTest::splitStableBlocks()
{
    QFETCH(QString, text);
    QFETCH(bool, splits);
    const auto split = MarkdownDocument::splitStableBlocks(text);
    QCOMPARE(split.has_value(), splits);
    if (!split)
        return;
    QTEST(split->first, "prefix");
    QTEST(split->second, "tail");
    // Prefix blocks followed by tail blocks are the blocks of the whole text.
    QCOMPARE(
        MarkdownDocument::parse(split->first) + MarkdownDocument::parse(split->second), MarkdownDocument::parse(text));
}

void MarkdownParserTest::quotesNestAtMostThirtyTwoLevels()
{
    const QString text = QString(40, u'>') + QStringLiteral(" x");
    // Of the 40 signs, 32 become quotes and the other 8 stay as paragraph text. The 8 is 40 minus
    // maximumNesting, so changing that constant means changing this number too.
    QString expected = QStringLiteral("p(\"") + QString(8, u'>') + QStringLiteral(" x\")");
    // Wraps the innermost paragraph from the inside out, one quote per allowed level.
    for (int level = 0; level < MarkdownDocument::maximumNesting; ++level)
        expected = QStringLiteral("quote{") + expected + u'}';
    QCOMPARE(dumpBlocks(MarkdownDocument::parse(text)), expected);
}

// No row measures time. A parser that recurses without bound or rescans the rest of the text for
// each marker would show up here as a crash or a run that does not end in reasonable time. Rows
// with staysText true expect a single paragraph of plain text; the others need just some block.
void MarkdownParserTest::hostileInputFinishes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("staysText");

    QTest::newRow("100,000 nested quotes") << QString(100000, u'>') + QStringLiteral(" x") << false;
    // Each line has 34 quote signs, two more than the nesting limit, so every one of the 10,000
    // lines reaches the limit.
    QTest::newRow("10,000 deep quote lines")
        << QStringLiteral("> ").repeated(34).append(u'x').append(u'\n').repeated(10000) << false;
    // Builds 500 items, each indented two spaces more than the one before, so each is a child of
    // the previous item. The lambda is called on the spot to give the row its text.
    QTest::newRow("deeply nested list") << [] {
        QString text;
        for (int i = 0; i < 500; ++i)
            text += QString(i * 2, u' ') + QStringLiteral("- x\n");
        return text;
    }() << false;
    QTest::newRow("1 MB of unclosed emphasis") << QStringLiteral("**a *b _c ").repeated(100000) << true;
    QTest::newRow("1 MB of unclosed brackets") << QStringLiteral("[a](b ").repeated(170000) << true;
    // The text does not stay plain, because each double run finds the next one as its partner and
    // forms a code span.
    QTest::newRow("1 MB of unclosed code spans") << QStringLiteral("``a ").repeated(250000) << false;
    QTest::newRow("1 MB of backtick runs") << QStringLiteral("` `` ``` ").repeated(100000) << false;
    // One paragraph of a single marker repeated: each character of such a
    // run is a possible opener, and none may measure the run again.
    for (const char16_t marker : { u'*', u'_', u'`' }) {
        // The leading "a " added below keeps the run away from the line start, where it would be a
        // rule or a code fence instead of paragraph text.
        const QString run(64000, QChar(marker));
        QTest::addRow("64,000 of %c", char(marker)) << QStringLiteral("a ") + run << true;
        QTest::addRow("64,000 of %c around a word", char(marker))
            << QStringLiteral("a ") + run + u'b' + run << (marker != u'`'); // equal backtick runs make a code span
    }
    QTest::newRow("1 MB of tildes") << QStringLiteral(" ~~a ~~~").repeated(125000) << false;
}

void MarkdownParserTest::hostileInputFinishes()
{
    QFETCH(QString, text);
    QFETCH(bool, staysText);
    const MarkdownBlockList blocks = MarkdownDocument::parse(text);
    QVERIFY(!blocks.isEmpty());
    // Unclosed markers stay as text: nothing of the paragraph is lost.
    if (staysText) {
        QCOMPARE(blocks.size(), 1);
        // The parser may split plain text into several runs, so the pieces are joined before
        // comparing. The input is trimmed because the paragraph drops its outer spaces.
        QString joined;
        for (const MarkdownInline& run : blocks.first().children()) {
            QVERIFY(run.kind() == MarkdownInline::Kind::text);
            joined += run.text();
        }
        QCOMPARE(joined, text.trimmed());
    }
}

// The class is defined in a source file, so its moc output has to be included after it. Without it
// the meta-object through which Qt Test finds the slots would be missing at link time.
ZELMOR_REGISTER_GUILESS_TEST(MarkdownParserTest)
#include "tst_MarkdownParser.moc"
