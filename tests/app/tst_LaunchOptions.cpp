#include "app/LaunchOptions.h"

#include <QTest>

using zelmor::LaunchOptions;

class TestLaunchOptions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parse_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("demoEnvironment");
        QTest::addColumn<bool>("demoData");
        QTest::addColumn<bool>("uiTesting");
        QTest::addColumn<bool>("stress");
        QTest::addColumn<QString>("phase");

        QTest::newRow("nothing") << QStringList {} << QString() << false << false << false << QString();
        QTest::newRow("demo argument") << QStringList { "--demo-data" } << QString() << true << false << false
                                       << QString();
        QTest::newRow("demo environment") << QStringList {} << "1" << true << false << false << QString();
        QTest::newRow("demo environment other value")
            << QStringList {} << "yes" << false << false << false << QString();
        QTest::newRow("all switches") << QStringList { "--ui-testing", "--demo-stream-stress", "--demo-data" }
                                      << QString() << true << true << true << QString();
        QTest::newRow("phase separate") << QStringList { "--demo-phase", "signedOut" } << QString() << false << false
                                        << false << "signedOut";
        // Only the spaced form is read.
        QTest::newRow("phase joined is not read")
            << QStringList { "--demo-phase=workspace" } << QString() << false << false << false << QString();
        // The word after the flag is taken whatever it is; the switch it names still counts.
        QTest::newRow("phase followed by a switch")
            << QStringList { "--demo-phase", "--ui-testing" } << QString() << false << true << false << "--ui-testing";
        QTest::newRow("phase last") << QStringList { "--demo-data", "--demo-phase" } << QString() << true << false
                                    << false << QString();
        QTest::newRow("first phase wins") << QStringList { "--demo-phase", "offline", "--demo-phase", "twoFactor" }
                                          << QString() << false << false << false << "offline";
        QTest::newRow("qt arguments ignored") << QStringList { "-platform", "offscreen", "--unknown" } << QString()
                                              << false << false << false << QString();
    }

    void parse()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, demoEnvironment);
        QProcessEnvironment environment;
        if (!demoEnvironment.isEmpty())
            environment.insert(QStringLiteral("ZELMOR_DEMO"), demoEnvironment);
        const LaunchOptions options = LaunchOptions::parse(QStringList { "zelmor" } + arguments, environment);
        QTEST(options.demoData, "demoData");
        QTEST(options.uiTesting, "uiTesting");
        QTEST(options.demoStreamStress, "stress");
        QFETCH(QString, phase);
        QCOMPARE(options.demoPhase.value_or(QString()), phase);
    }
};

QTEST_GUILESS_MAIN(TestLaunchOptions)
#include "tst_LaunchOptions.moc"
