/*
 * Checks that text is divided into user-perceived characters while offsets still count UTF-16 code
 * units. Each table row goes through GraphemeString, GraphemeView and graphemeCount(), which must
 * agree on the count, and the first two on each offset. A separate test copies and moves a
 * GraphemeString and reads the results after the source is gone.
 */
#include "TestRegistry.h"
#include "rendering/GraphemeString.h"

#include <QtTest>

using namespace zelmor;

class GraphemesTest : public QObject {
    Q_OBJECT

private slots:
    void charactersOfText_data();
    void charactersOfText();
    void copiesAndMovesOutliveTheOriginal();
};

void GraphemesTest::charactersOfText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("count");
    QTest::addColumn<qsizetype>("hashAt"); // where "#" stands alone, or -1
    QTest::addColumn<qsizetype>("offsetOfLast");
    QTest::newRow("ascii") << QStringLiteral("a # b") << qsizetype(5) << qsizetype(2) << qsizetype(4);
    // "#" with a combining mark is not "#".
    QTest::newRow("combining mark") << QStringLiteral("#\u0301 x") << qsizetype(3) << qsizetype(-1) << qsizetype(3);
    // The units are a at 0, CR LF at 1 and 2, and "#" at 3, so "#" has index 2 but offset 3.
    QTest::newRow("CR LF is one") << QStringLiteral("a\r\n#") << qsizetype(3) << qsizetype(2) << qsizetype(3);
    QTest::newRow("surrogate pair") << QStringLiteral("\U0001F600#") << qsizetype(2) << qsizetype(1) << qsizetype(2);
    // The flag takes 4 units, the space 1 and the joined family 2 + 1 + 2 = 5, which puts "#" at
    // index 3 and offset 10.
    QTest::newRow("flag and family") << QStringLiteral("\U0001F1E9\U0001F1EA \U0001F468\u200D\U0001F469#")
                                     << qsizetype(4) << qsizetype(3) << qsizetype(10);
    QTest::newRow("empty") << QString() << qsizetype(0) << qsizetype(-1) << qsizetype(0);
}

void GraphemesTest::charactersOfText()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, count);
    QFETCH(qsizetype, hashAt);
    QFETCH(qsizetype, offsetOfLast);
    const GraphemeString string(text);
    const GraphemeView view(text);
    QCOMPARE(string.size(), count);
    QCOMPARE(view.size(), count);
    QCOMPARE(graphemeCount(text), count);
    for (qsizetype i = 0; i < count; ++i) {
        // With hashAt at -1 no index matches, so is() must then be false for every character.
        QCOMPARE(string.is(i, u'#'), i == hashAt);
        QCOMPARE(view.is(i, u'#'), i == hashAt);
        QCOMPARE(string.offset(i), view.offset(i));
        QCOMPARE(string.indexOfOffset(string.offset(i)), i);
    }
    // One past the last character is a valid argument and gives the text's length, which is 0 for
    // empty text.
    QCOMPARE(string.offset(count), text.size());
    if (count > 0) {
        QCOMPARE(string.offset(count - 1), offsetOfLast);
        QCOMPARE(string.mid(count - 1, count), text.mid(offsetOfLast));
    }
    // An offset inside a character of several code units starts none.
    for (qsizetype i = 0; i < count; ++i) {
        // In "a\r\n#" the second character spans offsets 1 to 3, so offset 2 must give -1.
        if (string.offset(i + 1) - string.offset(i) > 1)
            QCOMPARE(string.indexOfOffset(string.offset(i) + 1), qsizetype(-1));
    }
}

void GraphemesTest::copiesAndMovesOutliveTheOriginal()
{
    // Built from a string that goes away, so that a copy reading the
    // original's characters would read freed memory.
    auto make = [] { return GraphemeString(QStringLiteral("e\u0301# ").repeated(3) + QString::number(42)); };
    GraphemeString copied;
    {
        // The inner scope destroys the original before the checks, so the copy has to stand
        // without it.
        const GraphemeString original = make();
        copied = original;
    }
    GraphemeString moved(make());
    GraphemeString assigned;
    assigned = std::move(moved);
    for (const GraphemeString* chars : { &copied, &assigned }) {
        // Each repetition gives three characters, the accented e, "#" and a space, so three of
        // them and the two digits make 11. The digits are therefore at indexes 9 and 10.
        QCOMPARE(chars->size(), 11);
        QVERIFY(chars->is(1, u'#'));
        // The first character is e with a combining accent, so it must not match a bare e.
        QVERIFY(!chars->is(0, u'e'));
        QVERIFY(chars->isSpaceOrTab(2));
        QCOMPARE(chars->mid(9, 11), QStringLiteral("42"));
        QCOMPARE(chars->view().view(), chars->string());
    }
}

ZELMOR_REGISTER_GUILESS_TEST(GraphemesTest)
#include "tst_Graphemes.moc"
