#include "TestRegistry.h"
#include "app/LocalWorktreeFiles.h"
#include "app/ModelListOrdering.h"

#include <QRandomGenerator>
#include <QTest>

namespace zelmor::test {

using namespace Qt::Literals::StringLiterals;

// The keyed sort of disk listings must order exactly as the model's own
// comparison does, or a folder read from disk and the same folder read from
// the service would list differently.
class DirectoryEntryOrderTest : public QObject {
    Q_OBJECT

    static int sign(int value) { return (value > 0) - (value < 0); }

private Q_SLOTS:
    void keysCompareAsNaturalOrder_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::newRow("numbers by value") << u"file2"_s << u"file10"_s;
        QTest::newRow("leading zeros") << u"file007"_s << u"file7"_s;
        QTest::newRow("case folded") << u"Readme"_s << u"README"_s;
        QTest::newRow("digit against a letter") << u"a1"_s << u"aB"_s;
        QTest::newRow("digit against punctuation") << u"a1"_s << u"a-"_s;
        QTest::newRow("prefix") << u"a1"_s << u"a1b"_s;
        QTest::newRow("zero run") << u"x000"_s << u"x0"_s;
        QTest::newRow("accented") << u"\u00c9t\u00e9"_s << u"\u00e9T\u00c9"_s;
    }

    void keysCompareAsNaturalOrder()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QCOMPARE(sign(naturalSortKey(a).compare(naturalSortKey(b))), sign(compareStringsNatural(a, b)));
        QCOMPARE(sign(naturalSortKey(b).compare(naturalSortKey(a))), sign(compareStringsNatural(b, a)));
    }

    void keyedSortMatchesTheModelsSort()
    {
        // Names drawn from a small alphabet so that digits, case and ties meet often.
        const QString alphabet = u"aAbB01029-._ \u00e9\u00c9"_s;
        QRandomGenerator random(20260314);
        QList<DirectoryEntry> entries;
        for (int i = 0; i < 3000; ++i) {
            QString name;
            const int length = 1 + int(random.bounded(8));
            for (int k = 0; k < length; ++k)
                name += alphabet.at(int(random.bounded(alphabet.size())));
            entries.append(DirectoryEntry { name, random.bounded(4) == 0 });
        }
        QList<DirectoryEntry> expected = entries;
        sortDirectoryEntries(expected);
        sortDirectoryEntriesByKey(entries);
        QCOMPARE(entries.size(), expected.size());
        for (qsizetype i = 0; i < entries.size(); ++i) {
            QCOMPARE(entries.at(i).name, expected.at(i).name);
            QCOMPARE(entries.at(i).directory, expected.at(i).directory);
        }
    }
};

ZELMOR_REGISTER_GUILESS_TEST(DirectoryEntryOrderTest)

} // namespace zelmor::test

#include "tst_DirectoryEntryOrder.moc"
