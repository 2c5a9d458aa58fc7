// What a screen reader is told of a terminal's changes: only what is new, and
// always enough to rebuild the text it reads.

#include "TestRegistry.h"
#include "features/terminals/TerminalTextChanges.h"

#include <QTest>

using namespace zelmor;

Q_DECLARE_METATYPE(QList<TerminalTextChange>)

namespace {

QString applied(QString text, const QList<TerminalTextChange>& changes)
{
    for (const TerminalTextChange& change : changes) {
        if (text.mid(change.position, change.removed.size()) != change.removed)
            return QStringLiteral("<removal does not match at %1>").arg(change.position);
        text.replace(change.position, change.removed.size(), change.inserted);
    }
    return text;
}

} // namespace

class tst_TerminalTextChanges : public QObject {
    Q_OBJECT

private slots:
    void changes_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QList<TerminalTextChange>>("expected");
        using List = QList<TerminalTextChange>;
        QTest::newRow("unchanged") << "$ ls"
                                   << "$ ls" << List {};
        QTest::newRow("first output") << ""
                                      << "$ " << List { { 0, "", "$ " } };
        QTest::newRow("a typed character") << "$ l"
                                           << "$ ls" << List { { 3, "", "s" } };
        QTest::newRow("backspace") << "$ ls"
                                   << "$ l" << List { { 3, "s", "" } };
        QTest::newRow("output below the prompt, screen not full")
            << "a\n$ ls"
            << "a\n$ ls\nREADME.md\n$ " << List { { 6, "", "\nREADME.md\n$ " } };
        // A full screen scrolls: the lines that left at the top go as one
        // removal, and only what is new is read.
        QTest::newRow("one line scrolls off") << "one\ntwo\n$ ls"
                                              << "two\n$ ls\n$ " << List { { 0, "one\n", "" }, { 8, "", "\n$ " } };
        QTest::newRow("two lines scroll off, the last one finished")
            << "one\ntwo\nthree\n$ make"
            << "three\n$ make\nok\n$ " << List { { 0, "one\ntwo\n", "" }, { 12, "", "\nok\n$ " } };
        // Repeated lines: the least scroll that explains the change.
        QTest::newRow("repeated lines") << "y\ny\ny\ny"
                                        << "y\ny\ny\ny\ny" << List { { 7, "", "\ny" } };
        // A full-screen program redraws: one replacement, not a scroll.
        QTest::newRow("a redraw") << "top\nmiddle\nbottom"
                                  << "left\nright\nbottom" << List { { 0, "top\nmiddle", "left\nright" } };
        QTest::newRow("cleared") << "a\nb\n$ clear"
                                 << "$ " << List { { 0, "a\nb\n$ clear", "$ " } };
        QTest::newRow("cleared to nothing") << "a\nb"
                                            << "" << List { { 0, "a\nb", "" } };
        // Never half of a character that takes two code units.
        QTest::newRow("surrogate pairs") << QString::fromUtf8("$ \xF0\x9F\x98\x80")
                                         << QString::fromUtf8("$ \xF0\x9F\x98\x81")
                                         << List { { 2, QString::fromUtf8("\xF0\x9F\x98\x80"),
                                                QString::fromUtf8("\xF0\x9F\x98\x81") } };
    }

    void changes()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QList<TerminalTextChange>, expected);
        const QList<TerminalTextChange> changes = terminalTextChanges(before, after);
        QCOMPARE(applied(before, changes), after);
        QCOMPARE(changes.size(), expected.size());
        for (qsizetype index = 0; index < changes.size(); ++index) {
            QCOMPARE(changes.at(index).position, expected.at(index).position);
            QCOMPARE(changes.at(index).removed, expected.at(index).removed);
            QCOMPARE(changes.at(index).inserted, expected.at(index).inserted);
        }
    }
};

ZELMOR_REGISTER_GUILESS_TEST(tst_TerminalTextChanges)
#include "tst_TerminalTextChanges.moc"
