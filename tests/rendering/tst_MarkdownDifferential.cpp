// The app's Markdown parser against the reference parser (the value-record
// parser it replaced) on random text and on agent answers: every block, run,
// text, target and table cell the app's document holds must be the same.

#include "../../bench/rendering/RenderingFixtures.h"
#include "MarkdownDump.h"
#include "TestRegistry.h"
#include "reference/ReferenceMarkdown.h"
#include "rendering/MarkdownDocument.h"

#include <QRandomGenerator>
#include <QtTest>

using namespace zelmor;
namespace ref = zelmor::reference;

namespace {

// Declared ahead because the conversions recurse: a single run or block calls the list overload
// for its content, and that overload calls back for each entry.
QList<ref::MarkdownInline> toReference(const MarkdownInlineList& runs);
QList<ref::MarkdownBlock> toReference(const MarkdownBlockList& blocks);

// Rebuilds a run from the app's document as the reference's own type, so the tests can compare
// with the reference's operators. Text and code are leaves; the other kinds with content convert
// their children first, and a link keeps its target as well.
ref::MarkdownInline toReference(const MarkdownInline& run)
{
    switch (run.kind()) {
    case MarkdownInline::Kind::text:
        return ref::MarkdownInline::makeText(run.text());
    case MarkdownInline::Kind::code:
        return ref::MarkdownInline::makeCode(run.text());
    case MarkdownInline::Kind::strong:
        return ref::MarkdownInline::makeStrong(toReference(run.children()));
    case MarkdownInline::Kind::emphasis:
        return ref::MarkdownInline::makeEmphasis(toReference(run.children()));
    case MarkdownInline::Kind::strike:
        return ref::MarkdownInline::makeStrike(toReference(run.children()));
    case MarkdownInline::Kind::link:
        return ref::MarkdownInline::makeLink(run.href(), toReference(run.children()));
    case MarkdownInline::Kind::lineBreak:
        return ref::MarkdownInline::makeLineBreak();
    }
    // Reached only by a kind that has no case above. It becomes a default run, so a new kind needs
    // its own case here before the comparison means anything for it.
    return {};
}

QList<ref::MarkdownInline> toReference(const MarkdownInlineList& runs)
{
    QList<ref::MarkdownInline> result;
    for (const MarkdownInline& run : runs)
        result.append(toReference(run));
    return result;
}

// Does for blocks what the overload above does for runs. Paragraphs and headings hold runs, quotes
// hold blocks, and lists and tables need nested containers built up first.
ref::MarkdownBlock toReference(const MarkdownBlock& block)
{
    switch (block.kind()) {
    case MarkdownBlock::Kind::paragraph:
        return ref::MarkdownBlock::makeParagraph(toReference(block.children()));
    case MarkdownBlock::Kind::heading:
        return ref::MarkdownBlock::makeHeading(block.level(), toReference(block.children()));
    case MarkdownBlock::Kind::code:
        return ref::MarkdownBlock::makeCode(block.language(), block.value());
    case MarkdownBlock::Kind::quote:
        return ref::MarkdownBlock::makeQuote(toReference(block.blocks()));
    case MarkdownBlock::Kind::list: {
        QList<QList<ref::MarkdownBlock>> items;
        // An item is itself a list of blocks, so a nested list is converted by the same recursion.
        for (const MarkdownBlockList& item : block.items())
            items.append(toReference(item));
        return ref::MarkdownBlock::makeList(block.ordered(), block.start(), items);
    }
    case MarkdownBlock::Kind::table: {
        QList<ref::MarkdownTableAlignment> alignments;
        // The cast goes by number, so both alignment enums must list their values in the same
        // order. Reordering one of them would make equal tables look different.
        for (MarkdownTableAlignment alignment : block.alignments())
            alignments.append(ref::MarkdownTableAlignment(int(alignment)));
        // Used for the header and for each body row, so both are converted alike. A row is a list
        // of cells and a cell is a list of runs, hence the two levels here and a third for all
        // rows.
        const auto cells = [](const MarkdownTableRow& row) {
            QList<QList<ref::MarkdownInline>> result;
            for (const MarkdownInlineList& cell : row)
                result.append(toReference(cell));
            return result;
        };
        QList<QList<QList<ref::MarkdownInline>>> rows;
        for (const MarkdownTableRow& row : block.rows())
            rows.append(cells(row));
        return ref::MarkdownBlock::makeTable(alignments, cells(block.header()), rows);
    }
    case MarkdownBlock::Kind::rule:
        return ref::MarkdownBlock::makeRule();
    }
    return {};
}

// Keeps the order and length of the input, so a missing or extra block shows up as a difference;
// an empty list stays empty.
QList<ref::MarkdownBlock> toReference(const MarkdownBlockList& blocks)
{
    QList<ref::MarkdownBlock> result;
    for (const MarkdownBlock& block : blocks)
        result.append(toReference(block));
    return result;
}

// Pieces that random text is made of: the markers of every rule, white space
// of several kinds, line ends, digits, link targets and characters that join
// into clusters of more than one code unit.
const QStringList& pieces()
{
    // Built once, on the first call. The random tests pick entries by index from fixed seeds, so
    // adding, removing or moving an entry changes the texts they produce. An entry listed twice,
    // such as the single line feed, is twice as likely to be picked.
    static const QStringList list {
        QStringLiteral("#"), QStringLiteral("## "), QStringLiteral(">"), QStringLiteral("> "), QStringLiteral("`"),
        QStringLiteral("``"), QStringLiteral("```"), QStringLiteral("~"), QStringLiteral("~~"), QStringLiteral("~~~"),
        QStringLiteral("-"), QStringLiteral("- "), QStringLiteral("---"), QStringLiteral("*"), QStringLiteral("**"),
        QStringLiteral("* "), QStringLiteral("+ "), QStringLiteral("_"), QStringLiteral("__"), QStringLiteral("."),
        QStringLiteral("1. "), QStringLiteral("3) "), QStringLiteral("12"), QStringLiteral("|"),
        QStringLiteral("| a | b |"), QStringLiteral("|---|:-:|"), QStringLiteral("|:--|--:|"), QStringLiteral("\\|"),
        QStringLiteral(":"), QStringLiteral("\\"), QStringLiteral("\\*"), QStringLiteral("["), QStringLiteral("]"),
        QStringLiteral("]("), QStringLiteral("("), QStringLiteral(")"), QStringLiteral("<"), QStringLiteral(">"),
        QStringLiteral("\""), QStringLiteral("'"), QStringLiteral("{"), QStringLiteral("!"), QStringLiteral("?"),
        QStringLiteral(","), QStringLiteral(" "), QStringLiteral("  "), QStringLiteral("    "), QStringLiteral("\t"),
        QStringLiteral("\n"), QStringLiteral("\n"), QStringLiteral("\n\n"), QStringLiteral("\r"),
        QStringLiteral("\r\n"), QStringLiteral("a"), QStringLiteral("word"), QStringLiteral("x y"), QStringLiteral("h"),
        QStringLiteral("http://a.b"), QStringLiteral("https://x.y/z?q=1."), QStringLiteral("mailto:a@b"),
        QStringLiteral("ftp:f"), QStringLiteral("a.txt:12"), QStringLiteral("src/app.ts:3-7"),
        QStringLiteral("snake_case"),
        QStringLiteral("\u0301"), // combining acute accent
        QStringLiteral("e\u0301"), QStringLiteral("\u00e9"),
        QStringLiteral("\u00a0"), // no-break space
        QStringLiteral("\u3000"), // ideographic space
        QStringLiteral("\u0663"), // Arabic-Indic digit three
        QStringLiteral("\u4e2d\u6587"),
        QStringLiteral("\U0001F44D"), // a surrogate pair
        QStringLiteral("\U0001F468\u200D\U0001F469"), // joined emoji
    };
    return list;
}

// The length counts pieces, not characters, so 3 may give "|---|:-:|", "word" and a tab. Zero
// gives empty text.
QString randomText(QRandomGenerator& random, int length)
{
    const QStringList& list = pieces();
    QString text;
    // bounded() excludes its upper limit, so the index stays inside the list. The cast selects the
    // 32-bit overload whatever the width of the list's size type.
    for (int i = 0; i < length; ++i)
        text += list.at(int(random.bounded(quint32(list.size()))));
    return text;
}

// Text that is more line-shaped than random pieces: each line begins with a
// block marker now and then and is indented now and then.
QString randomLines(QRandomGenerator& random, int lines)
{
    // Two of the 15 entries are empty, so about two lines in 15 get no marker from here. The
    // random pieces that follow may still begin with one.
    static const QStringList starts { QString(), QString(), QStringLiteral("> "), QStringLiteral(">> "),
        QStringLiteral("- "), QStringLiteral("  - "), QStringLiteral("1. "), QStringLiteral("```"),
        QStringLiteral("~~~ js"), QStringLiteral("# "), QStringLiteral("| "), QStringLiteral("|--|--|"),
        QStringLiteral("    "), QStringLiteral("\t- "), QStringLiteral("* * *") };
    QString text;
    for (int i = 0; i < lines; ++i) {
        // No separator comes before the first line. After that, about one time in four a blank
        // line follows the previous line, which lets blocks end as well as continue.
        if (i > 0)
            text += random.bounded(4) == 0 ? QStringLiteral("\n\n") : QStringLiteral("\n");
        text += starts.at(int(random.bounded(quint32(starts.size()))));
        // Adds 0 to 7 pieces. They may contain line ends themselves, so the text can have more
        // lines than were asked for.
        text += randomText(random, int(random.bounded(8)));
    }
    return text;
}

QString visible(const QString& text)
{
    QString shown;
    for (const QChar c : text) {
        if (c == u'\n')
            shown += QStringLiteral("\\n");
        else if (c == u'\r')
            shown += QStringLiteral("\\r");
        else if (c == u'\t')
            shown += QStringLiteral("\\t");
        else if (c.unicode() >= 0x80)
            shown += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    return shown;
}

} // namespace

// The random tests share one pattern: make a text, parse it with both parsers, convert the app's
// result with toReference() and compare. The conversion runs in that direction only, so the
// reference's result is used untouched. Failure messages show the input through visible() and the
// app's own result as a dump.
class MarkdownDifferentialTest : public QObject {
    Q_OBJECT

private slots:
    void randomDocuments_data();
    void randomDocuments();
    void randomInlines();
    void randomBacktickInlines();
    void randomLineLists();
    void agentAnswers();
    void documentsOutliveTheirParse();
};

void MarkdownDifferentialTest::randomDocuments_data()
{
    QTest::addColumn<bool>("lineShaped");
    QTest::newRow("pieces") << false;
    QTest::newRow("lines") << true;
}

void MarkdownDifferentialTest::randomDocuments()
{
    QFETCH(bool, lineShaped);
    // Fixed seeds give the same 3000 texts on each run, so a reported difference can be
    // reproduced. The two rows have different seeds as well as different generators.
    QRandomGenerator random(lineShaped ? 7 : 11);
    for (int round = 0; round < 3000; ++round) {
        // Gives 1 to 12 lines, or 0 to 59 pieces; the second form therefore also covers the empty
        // document.
        const QString text = lineShaped ? randomLines(random, 1 + int(random.bounded(12)))
                                        : randomText(random, int(random.bounded(60)));
        const MarkdownBlockList blocks = MarkdownDocument::parse(text);
        // QFAIL leaves the function, so a run stops at the first text that differs.
        if (toReference(blocks) != ref::MarkdownDocument::parse(text))
            QFAIL(qPrintable(QStringLiteral("differs on \"%1\": %2").arg(visible(text), test::dumpBlocks(blocks))));
    }
}

// Calls the inline parser directly with 0 to 39 pieces, so its input is not first divided into
// blocks and may hold line ends and block markers.
void MarkdownDifferentialTest::randomInlines()
{
    QRandomGenerator random(23);
    for (int round = 0; round < 3000; ++round) {
        const QString text = randomText(random, int(random.bounded(40)));
        const MarkdownInlineList runs = MarkdownDocument::parseInlines(text);
        if (toReference(runs) != ref::MarkdownDocument::parseInlines(text))
            QFAIL(qPrintable(QStringLiteral("differs on \"%1\": %2").arg(visible(text), test::dumpInlines(runs))));
    }
}

// Text thick with backtick runs of several lengths, escapes before and
// among them, and the links and emphasis whose content is searched on its
// own: every code span closes where the reference's search closes it.
void MarkdownDifferentialTest::randomBacktickInlines()
{
    // Neighbouring pieces join up, so runs longer than four occur: two backticks followed by three
    // make five. A lone backslash can likewise land before a backtick piece and escape it.
    static const QStringList backtickPieces { QStringLiteral("`"), QStringLiteral("``"), QStringLiteral("```"),
        QStringLiteral("````"), QStringLiteral("\\"), QStringLiteral("\\`"), QStringLiteral("\\\\"),
        QStringLiteral("a"), QStringLiteral("x"), QStringLiteral(" "), QStringLiteral("*"), QStringLiteral("_"),
        QStringLiteral("~~"), QStringLiteral("["), QStringLiteral("](u)"), QStringLiteral("\n"),
        QStringLiteral("e\u0301") };
    QRandomGenerator random(41);
    for (int round = 0; round < 4000; ++round) {
        QString text;
        // Gives 0 to 47 pieces, so the empty text is drawn now and then.
        const int length = int(random.bounded(48));
        for (int i = 0; i < length; ++i)
            text += backtickPieces.at(int(random.bounded(quint32(backtickPieces.size()))));
        const MarkdownInlineList runs = MarkdownDocument::parseInlines(text);
        if (toReference(runs) != ref::MarkdownDocument::parseInlines(text))
            QFAIL(qPrintable(QStringLiteral("differs on \"%1\": %2").arg(visible(text), test::dumpInlines(runs))));
    }
}

// Passes parseBlocks() a list that is already split, a path that the tests of whole documents do
// not call directly.
void MarkdownDifferentialTest::randomLineLists()
{
    // The caller's lines may end with a carriage return or hold a line end.
    QRandomGenerator random(31);
    for (int round = 0; round < 1500; ++round) {
        QStringList lines;
        // Gives 1 to 8 lines of 0 to 7 pieces each. The list is never empty, but a line in it can
        // be.
        const int count = 1 + int(random.bounded(8));
        for (int i = 0; i < count; ++i)
            lines.append(randomText(random, int(random.bounded(8))));
        const MarkdownBlockList blocks = MarkdownDocument::parseBlocks(lines);
        if (toReference(blocks) != ref::MarkdownDocument::parseBlocks(lines))
            QFAIL(qPrintable(QStringLiteral("differs on lines \"%1\": %2")
                                 .arg(visible(lines.join(QStringLiteral("\u2424"))), test::dumpBlocks(blocks))));
    }
}

// Compares one long corpus in two forms. A difference reports only the failed expression, without
// a dump of the text.
void MarkdownDifferentialTest::agentAnswers()
{
    const QString corpus = bench::agentAnswersMarkdown(96 * 1024);
    QVERIFY(toReference(MarkdownDocument::parse(corpus)) == ref::MarkdownDocument::parse(corpus));
    // The same answers with other line ends and characters outside ASCII.
    QString varied = corpus;
    varied.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    // The four units of "the " become seven units but six characters, because the emoji is a
    // surrogate pair. Offsets counted in units and in characters therefore drift apart along the
    // text.
    varied.replace(QStringLiteral("the "), QStringLiteral("th\u00e9 \U0001F44D "));
    QVERIFY(toReference(MarkdownDocument::parse(varied)) == ref::MarkdownDocument::parse(varied));
}

void MarkdownDifferentialTest::documentsOutliveTheirParse()
{
    // Lists and runs taken from a document keep it alive after the document
    // itself is gone.
    MarkdownInlineList runs;
    // Declared outside the scope below, like the runs, so that both outlive the block list they
    // are taken from.
    MarkdownListItems items;
    {
        const MarkdownBlockList blocks
            = MarkdownDocument::parse(QStringLiteral("para with \\* and [l](https://a.b)\n\n- a\n- *b*"));
        // The text parses into two blocks, so the first is the paragraph and the last is the list.
        runs = blocks.first().children();
        items = blocks.last().items();
    }
    // The escaped star loses its backslash and does not split the text: "para with * and " is
    // expected as a single run before the link.
    QCOMPARE(test::dumpInlines(runs), QStringLiteral("\"para with * and \" link(https://a.b|\"l\")"));
    QCOMPARE(items.size(), 2);
    // The second item holds a paragraph whose only run is emphasis, so reading it follows the
    // nested data down from the item after the document is gone.
    QCOMPARE(test::dumpBlocks(items.at(1)), QStringLiteral("p(em(\"b\"))"));
}

ZELMOR_REGISTER_GUILESS_TEST(MarkdownDifferentialTest)
#include "tst_MarkdownDifferential.moc"
