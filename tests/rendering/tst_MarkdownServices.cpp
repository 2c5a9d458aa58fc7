/*
 * Tests the cache that keeps parsed Markdown by its source text, and the editing commands that add
 * or remove Markdown markers around a selection. The cache tests build small caches with limits on
 * entries and bytes, look texts up through blocksFor and then ask which entries are left. One test
 * uses the shared store instead and clears it before and after. The command rows give a text with
 * a selection and expect both the new text and the new selection.
 */
#include "TestRegistry.h"
#include "rendering/MarkdownCommand.h"
#include "rendering/MarkdownDocumentCache.h"

#include <QtConcurrent>
#include <QtTest>

using namespace zelmor;

class MarkdownServicesTest : public QObject {
    Q_OBJECT

private slots:
    void emptyTextLeavesNoEntry();
    void lineEndingsAreSeparateEntries();
    void countLimitEvictsLeastRecentlyUsed();
    void costLimitCountsUtf8Bytes();
    void textOverTheCostLimitIsNotKept();
    void sharedStoreHoldsAtMost512Entries();
    void concurrentLookupsAgree();
    void commands_data();
    void commands();
    void commandRawValues();
};

// Empty text gives an empty list and takes no slot in the cache.
void MarkdownServicesTest::emptyTextLeavesNoEntry()
{
    MarkdownDocumentCache cache(10, 1000);
    QVERIFY(cache.blocksFor(QString()).isEmpty());
    QCOMPARE(cache.count(), 0);
}

// The key is the text as given, before line ends are unified, so equal results are stored twice.
void MarkdownServicesTest::lineEndingsAreSeparateEntries()
{
    MarkdownDocumentCache cache(10, 1000);
    const auto lf = cache.blocksFor(QStringLiteral("a\nb"));
    const auto crlf = cache.blocksFor(QStringLiteral("a\r\nb"));
    QCOMPARE(cache.count(), 2);
    QCOMPARE(lf, crlf);
    QCOMPARE(lf.size(), 1);
}

// Looking up "a" again makes "b" the oldest entry, so "d" pushes out "b" and not "a". Without the
// repeated lookup "a" would go.
void MarkdownServicesTest::countLimitEvictsLeastRecentlyUsed()
{
    MarkdownDocumentCache cache(3, 1000);
    cache.blocksFor(QStringLiteral("a"));
    cache.blocksFor(QStringLiteral("b"));
    cache.blocksFor(QStringLiteral("c"));
    cache.blocksFor(QStringLiteral("a")); // a is now the most recent
    cache.blocksFor(QStringLiteral("d"));
    QCOMPARE(cache.count(), 3);
    QVERIFY(!cache.contains(QStringLiteral("b")));
    QVERIFY(cache.contains(QStringLiteral("a")));
    QVERIFY(cache.contains(QStringLiteral("d")));
}

// "éééé" is four UTF-16 units but 8 bytes in UTF-8. With "ab" the total is exactly 10, which the
// limit still allows; "c" would make 11, so the oldest entry leaves and 2 + 1 = 3 remain.
void MarkdownServicesTest::costLimitCountsUtf8Bytes()
{
    MarkdownDocumentCache cache(100, 10);
    cache.blocksFor(QStringLiteral("éééé")); // 8 bytes
    cache.blocksFor(QStringLiteral("ab"));
    QCOMPARE(cache.totalCost(), 10);
    QCOMPARE(cache.count(), 2);
    cache.blocksFor(QStringLiteral("c"));
    QVERIFY(!cache.contains(QStringLiteral("éééé")));
    QCOMPARE(cache.totalCost(), 3);
    cache.blocksFor(QStringLiteral("👍")); // 4 bytes
    QCOMPARE(cache.totalCost(), 7);
}

// The heading takes 16 bytes against a limit of 10. It is still parsed and returned, and it must
// not push out "small" on the way.
void MarkdownServicesTest::textOverTheCostLimitIsNotKept()
{
    MarkdownDocumentCache cache(100, 10);
    cache.blocksFor(QStringLiteral("small"));
    const auto blocks = cache.blocksFor(QStringLiteral("# a long heading"));
    QCOMPARE(blocks.size(), 1);
    QVERIFY(!cache.contains(QStringLiteral("# a long heading")));
    QVERIFY(cache.contains(QStringLiteral("small")));
}

void MarkdownServicesTest::sharedStoreHoldsAtMost512Entries()
{
    MarkdownDocumentCache& store = MarkdownDocumentCache::store();
    // The store is shared by the whole process, so entries from elsewhere would upset the count.
    // With 600 different texts and room for 512, the oldest 88 are evicted.
    store.clear();
    for (int i = 0; i < 600; ++i)
        MarkdownDocumentCache::blocks(QString::number(i));
    QCOMPARE(store.count(), 512);
    QVERIFY(!store.contains(QStringLiteral("0")));
    QVERIFY(store.contains(QStringLiteral("599")));
    store.clear();
}

// Many lookups of one text may miss at the same moment; they must still agree and leave a single
// entry. The input values are unused and just set the number of calls.
void MarkdownServicesTest::concurrentLookupsAgree()
{
    MarkdownDocumentCache cache(4, 1 << 20);
    const QString text = QStringLiteral("# T\n\n*a* and `b`\n\n- x\n- y");
    const QList<int> inputs(64, 0);
    // blockingMapped returns after the last call has finished, so the lambda can hold the local
    // cache and text by reference.
    const QList<MarkdownBlockList> results
        = QtConcurrent::blockingMapped(inputs, [&](int) { return cache.blocksFor(text); });
    for (const auto& blocks : results)
        QCOMPARE(blocks, MarkdownDocument::parse(text));
    QCOMPARE(cache.count(), 1);
}

using Kind = MarkdownCommand::Kind;
// Registers the enum with Qt's type system, through which test columns are stored. It has to stand
// at file scope, ahead of the first use as a column.
Q_DECLARE_METATYPE(MarkdownCommand::Kind)

void MarkdownServicesTest::commands_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("start");
    QTest::addColumn<qsizetype>("end");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<qsizetype>("expectedStart");
    QTest::addColumn<qsizetype>("expectedEnd");

    // The typed parameters turn plain integer literals into qsizetype. Streamed directly they
    // would be int and fail the type check of the columns.
    const auto row = [](const char* name, Kind kind, const QString& text, qsizetype start, qsizetype end,
                         const QString& expected, qsizetype expectedStart, qsizetype expectedEnd) {
        QTest::newRow(name) << kind << text << start << end << expected << expectedStart << expectedEnd;
    };
    // The end is exclusive, and the selection stays on the word, not on its markers: 2 to 6
    // becomes 4 to 8. The next two rows remove markers that lie just outside or just inside the
    // selection.
    row("bold wraps", Kind::bold, QStringLiteral("a word"), 2, 6, QStringLiteral("a **word**"), 4, 8);
    row("bold unwraps around", Kind::bold, QStringLiteral("a **word**"), 4, 8, QStringLiteral("a word"), 2, 6);
    row("bold unwraps inside", Kind::bold, QStringLiteral("**word**"), 0, 8, QStringLiteral("word"), 0, 4);
    row("bold of four asterisks", Kind::bold, QStringLiteral("x****y"), 1, 5, QStringLiteral("xy"), 1, 1);
    row("reversed selection", Kind::bold, QStringLiteral("a word"), 6, 2, QStringLiteral("a **word**"), 4, 8);
    row("italic at a cursor", Kind::italic, QStringLiteral("abc"), 3, 3, QStringLiteral("abc__"), 4, 4);
    row("italic again", Kind::italic, QStringLiteral("abc__"), 4, 4, QStringLiteral("abc"), 3, 3);
    row("code removes two backticks", Kind::code, QStringLiteral("``"), 0, 2, QString(), 0, 0);
    // Positions count visible characters: the accented e and the emoji with its skin tone are one
    // each, though they take two and four UTF-16 units.
    row("bold counts characters", Kind::bold, QStringLiteral("e\u0301👍🏽x"), 0, 2,
        QStringLiteral("**e\u0301👍🏽**x"), 2, 4);

    // A selected address becomes the target and the cursor lands in the empty label. Other words
    // become the label, with the cursor between the parentheses: 1 + 15 + 2 = 18 in the row for
    // words.
    row("link on address", Kind::link, QStringLiteral("https://a.b"), 0, 11, QStringLiteral("[](https://a.b)"), 1, 1);
    row("link on capital www", Kind::link, QStringLiteral("WWW.a.b"), 0, 7, QStringLiteral("[](WWW.a.b)"), 1, 1);
    row("link on words", Kind::link, QStringLiteral("see https://a.b"), 0, 15, QStringLiteral("[see https://a.b]()"),
        18, 18);
    row("link removed", Kind::link, QStringLiteral("[docs](u)"), 0, 9, QStringLiteral("docs"), 0, 4);
    // The inner closing parenthesis means this is not one whole link, so it is wrapped as a label
    // instead of being unwrapped.
    row("not a link", Kind::link, QStringLiteral("[a](b)c)"), 0, 8, QStringLiteral("[[a](b)c)]()"), 11, 11);
    row("link at a cursor", Kind::link, QString(), 0, 0, QStringLiteral("[]()"), 3, 3);
    row("empty address", Kind::link, QStringLiteral("[x]()"), 0, 5, QStringLiteral("x"), 0, 1);
    row("empty label", Kind::link, QStringLiteral("[](u)"), 0, 5, QString(), 0, 0);

    // Line commands widen the selection to whole lines, so a cursor at 3, the end of the second
    // line, gives 2 to 5.
    row("bullet on one line", Kind::bullet, QStringLiteral("x\ny\nz"), 3, 3, QStringLiteral("x\n- y\nz"), 2, 5);
    // Markers are removed when all lines have one, as in the next row. In a mixed block the
    // missing ones are added and "- a" is not doubled.
    row("bullet adds where missing", Kind::bullet, QStringLiteral("- a\nb"), 0, 5, QStringLiteral("- a\n- b"), 0, 7);
    row("bullet removes", Kind::bullet, QStringLiteral("- a\n- b"), 0, 7, QStringLiteral("a\nb"), 0, 3);
    row("selection after a line feed takes the next line", Kind::bullet, QStringLiteral("a\nb"), 0, 2,
        QStringLiteral("- a\n- b"), 0, 7);
    row("numbered converts bullets", Kind::numbered, QStringLiteral("  - a\n  - b"), 0, 11,
        QStringLiteral("  1. a\n  2. b"), 0, 13);
    row("numbered removes", Kind::numbered, QStringLiteral("  1. a\n  2. b"), 0, 13, QStringLiteral("  a\n  b"), 0, 7);
    // The blank line gets no marker but uses up number 2, so "b" becomes 3.
    row("blank lines count in numbering", Kind::numbered, QStringLiteral("a\n\nb"), 0, 4,
        QStringLiteral("1. a\n\n3. b"), 0, 10);
    row("blank block unchanged", Kind::bullet, QStringLiteral(" \n\t"), 0, 3, QStringLiteral(" \n\t"), 0, 3);
    // An asterisk is not seen as an existing bullet: it stays in the text and the hyphen goes in
    // front.
    row("asterisk bullet is converted", Kind::bullet, QStringLiteral("* a"), 0, 3, QStringLiteral("- * a"), 0, 5);
}

void MarkdownServicesTest::commands()
{
    QFETCH(Kind, kind);
    QFETCH(QString, text);
    QFETCH(qsizetype, start);
    QFETCH(qsizetype, end);
    QFETCH(QString, expected);
    QFETCH(qsizetype, expectedStart);
    QFETCH(qsizetype, expectedEnd);
    const MarkdownCommand::Result result = MarkdownCommand::apply(kind, text, start, end);
    QCOMPARE(result.text, expected);
    QCOMPARE(result.start, expectedStart);
    QCOMPARE(result.end, expectedEnd);
}

// Names are matched by case, and an unknown one gives an empty optional instead of a default
// command.
void MarkdownServicesTest::commandRawValues()
{
    QCOMPARE(MarkdownCommand::fromRaw(QStringLiteral("numbered")), Kind::numbered);
    QCOMPARE(MarkdownCommand::fromRaw(QStringLiteral("Bold")), std::nullopt);
}

ZELMOR_REGISTER_GUILESS_TEST(MarkdownServicesTest)
#include "tst_MarkdownServices.moc"
