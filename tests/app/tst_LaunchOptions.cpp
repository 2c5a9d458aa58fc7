/*
 * Checks how command-line arguments and the ZELMOR_DEMO environment variable turn into launch
 * options. Each data row gives both inputs and the expected switches and phase; the test function
 * builds an argument list and an environment from the row, parses them once and compares the
 * fields. A new option needs a column, a value in every row and a comparison at the end.
 */
#include "TestRegistry.h"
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
        // The variable's content counts, not its mere presence: 1 switches demo data on, yes does
        // not.
        QTest::newRow("demo environment other value")
            << QStringList {} << "yes" << false << false << false << QString();
        QTest::newRow("all switches") << QStringList { "--ui-testing", "--demo-stream-stress", "--demo-data" }
                                      << QString() << true << true << true << QString();
        QTest::newRow("phase separate") << QStringList { "--demo-phase", "signedOut" } << QString() << false << false
                                        << false << "signedOut";
        QTest::newRow("phase joined is not read")
            << QStringList { "--demo-phase=offline" } << QString() << false << false << false << QString();
        QTest::newRow("first phase wins") << QStringList { "--demo-phase", "offline", "--demo-phase", "signedOut" }
                                          << QString() << false << false << false << "offline";
        // The word after the first --demo-phase is itself an option, so there is no phase, and the
        // search does not go on to offline.
        QTest::newRow("first phase wins even without a value") << QStringList { "--demo-phase", "--demo-phase",
            "offline" } << QString() << false << false << false << QString();
        // The joined form does not count as the first --demo-phase, so the spaced one after it
        // still supplies twoFactor.
        QTest::newRow("joined form before the spaced one")
            << QStringList { "--demo-phase=offline", "--demo-phase", "twoFactor" } << QString() << false << false
            << false << "twoFactor";
        QTest::newRow("phase as last argument")
            << QStringList { "--demo-data", "--demo-phase" } << QString() << true << false << false << QString();
        // --ui-testing is refused as a phase yet still takes effect as a switch.
        QTest::newRow("phase missing value")
            << QStringList { "--demo-phase", "--ui-testing" } << QString() << false << true << false << QString();
        QTest::newRow("qt arguments ignored") << QStringList { "-platform", "offscreen", "--unknown" } << QString()
                                              << false << false << false << QString();
    }

    void parse()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, demoEnvironment);
        QProcessEnvironment environment;
        // An empty column leaves the variable unset instead of setting it to an empty string.
        if (!demoEnvironment.isEmpty())
            environment.insert(QStringLiteral("ZELMOR_DEMO"), demoEnvironment);
        // The leading entry takes the place of the program name, as in argv.
        const LaunchOptions options = LaunchOptions::parse(QStringList { "zelmor" } + arguments, environment);
        QTEST(options.demoData, "demoData");
        QTEST(options.uiTesting, "uiTesting");
        QTEST(options.demoStreamStress, "stress");
        QFETCH(QString, phase);
        // An absent phase and an empty one compare equal here, so rows expecting QString() accept
        // either.
        QCOMPARE(options.demoPhase.value_or(QString()), phase);
    }
};

ZELMOR_REGISTER_GUILESS_TEST(TestLaunchOptions)
#include "tst_LaunchOptions.moc"
