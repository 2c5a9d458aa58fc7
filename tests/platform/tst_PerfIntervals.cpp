/*
 * Runs scripted begin and end steps through the perf interval functions, then compares what the
 * shared Signposts object reported to its sink, and how many intervals it still holds open, with
 * the row's expectations. The stored flag is applied before the steps and decides whether they
 * have any effect. Signposts is shared by the whole process, so its sink and enabled state are
 * reset after each row.
 */
#include "TestDoubles.h"
#include "TestRegistry.h"
#include "platform/Signposts.h"

#include <QtTest>

using namespace zelmor;
using namespace zelmor::test;

namespace {

PerfInterval kindOf(const QString& name)
{
    if (name == QLatin1String("send"))
        return PerfInterval::sendToBubble;
    if (name == QLatin1String("chat"))
        return PerfInterval::openChatToFirstRow;
    if (name == QLatin1String("file"))
        return PerfInterval::clickFileToContent;
    // Any other word selects the cold start kind; no row uses it at present.
    return PerfInterval::coldStartToFirstUsefulPaint;
}

} // namespace

class tst_PerfIntervals : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QtTest runs this after every row, even one that returned early on a failed check. The sink
    // holds a reference to the row's local list, so it must not stay installed for later code.
    void cleanup()
    {
        Signposts::shared().setSink({});
        Signposts::shared().setEnabled(false);
    }

    // Steps: "begin <kind> <id>" or "end <kind> <id>"; an ended interval is
    // noted as "<kind name>|<id>".
    void intervalsPairByKindAndId_data()
    {
        QTest::addColumn<QVariant>("flag"); // the defaults' "zelmor.perf"; invalid: absent
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("ended");
        QTest::addColumn<int>("open");
        const QString chat = QStringLiteral("open chat \u2192 first row|c1");
        const QString file = QStringLiteral("click file \u2192 content|c1");
        QTest::newRow("flag absent: nothing")
            << QVariant() << QStringList { "begin chat c1", "end chat c1" } << QStringList {} << 0;
        QTest::newRow("flag off: nothing")
            << QVariant(false) << QStringList { "begin chat c1", "end chat c1" } << QStringList {} << 0;
        QTest::newRow("begin then end") << QVariant(true) << QStringList { "begin chat c1", "end chat c1" }
                                        << QStringList { chat } << 0;
        QTest::newRow("end without begin") << QVariant(true) << QStringList { "end chat c1" } << QStringList {} << 0;
        QTest::newRow("a second end finds nothing")
            << QVariant(true) << QStringList { "begin chat c1", "end chat c1", "end chat c1" } << QStringList { chat }
            << 0;
        // The end for c2 matches nothing, so nothing is reported and c1 is the one interval left
        // open.
        QTest::newRow("another id stays open")
            << QVariant(true) << QStringList { "begin chat c1", "end chat c2" } << QStringList {} << 1;
        // Begins do not stack: the first end closes the interval and the second finds none, giving
        // one report for two pairs.
        QTest::newRow("a second begin replaces the first")
            << QVariant(true) << QStringList { "begin chat c1", "begin chat c1", "end chat c1", "end chat c1" }
            << QStringList { chat } << 0;
        // Reports follow the order of the ends, so the file interval comes first although it began
        // last.
        QTest::newRow("same id, two kinds: two intervals")
            << QVariant(true) << QStringList { "begin chat c1", "begin file c1", "end file c1", "end chat c1" }
            << QStringList { file, chat } << 0;
    }

    void intervalsPairByKindAndId()
    {
        QFETCH(QVariant, flag);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, ended);
        QFETCH(int, open);
        MemoryDefaultsStore defaults;
        if (flag.isValid())
            defaults.setValue(QStringLiteral("zelmor.perf"), flag);
        configurePerfIntervals(defaults);
        QStringList seen;
        Signposts::shared().setSink([&seen](PerfInterval kind, const QString& id, qint64 milliseconds) {
            // A failed QVERIFY returns from the lambda only, so a negative duration also leaves
            // its entry out of the list.
            QVERIFY(milliseconds >= 0);
            seen << Signposts::kindName(kind) + QLatin1Char('|') + id;
        });
        for (const QString& step : steps) {
            const QStringList parts = step.split(QLatin1Char(' '));
            if (parts.at(0) == QLatin1String("begin"))
                beginPerfInterval(kindOf(parts.at(1)), parts.at(2));
            else
                endPerfInterval(kindOf(parts.at(1)), parts.at(2));
        }
        QCOMPARE(seen, ended);
        QCOMPARE(Signposts::shared().openCount(), open);
    }
};

ZELMOR_REGISTER_GUILESS_TEST(tst_PerfIntervals)
#include "tst_PerfIntervals.moc"
