// Every screen of the demo window, open while the appearance changes, takes
// the new appearance's colours.

#include "DemoScreens.h"
#include "TestRegistry.h"
#include "WidgetAudit.h"
#include "design_system/ZelmorPalette.h"

#include <QtTest>

using namespace zelmor;
using namespace zelmor::test;

class tst_ScreenAppearance : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanupTestCase() { ZelmorAppearance::shared().setAppearanceSetting(std::nullopt); }

    // A screen that was open while the appearance changed to dark has the
    // colours it has when the app starts in dark: no widget keeps a colour
    // from the appearance it was made in.
    void aChangeOfAppearanceRecoloursEveryScreen_data()
    {
        QTest::addColumn<QString>("screen");
        for (const QString& screen : keyboardScreens())
            QTest::newRow(qPrintable(screen)) << screen;
        for (const QString& screen : sheetScreens())
            QTest::newRow(qPrintable(screen)) << screen;
        QTest::newRow("workspace") << QStringLiteral("workspace");
        QTest::newRow("diff") << QStringLiteral("diff");
        QTest::newRow("automation") << QStringLiteral("automation");
        QTest::newRow("automation editor") << QStringLiteral("automation editor");
        QTest::newRow("palette") << QStringLiteral("palette");
    }

    void aChangeOfAppearanceRecoloursEveryScreen()
    {
        QFETCH(QString, screen);
        const auto coloursOnScreen = [&screen](Appearance startIn) {
            QHash<QString, QList<QRgb>> colours;
            ZelmorAppearance::shared().setAppearanceSetting(startIn);
            DemoWindow demo;
            if (!demo.openTask())
                return colours;
            if (screen != QLatin1String("workspace") && !openScreen(*demo.app, screen))
                return colours;
            QTest::qWait(100);
            ZelmorAppearance::shared().setAppearanceSetting(Appearance::dark);
            QTest::qWait(100);
            return shownWidgetColours(&demo.app->window());
        };
        const QHash<QString, QList<QRgb>> switched = coloursOnScreen(Appearance::light);
        const QHash<QString, QList<QRgb>> started = coloursOnScreen(Appearance::dark);
        ZelmorAppearance::shared().setAppearanceSetting(Appearance::light);
        QVERIFY(!switched.isEmpty() && !started.isEmpty());
        const QStringList stale = differingColours(switched, started);
        QVERIFY2(
            stale.isEmpty(), qPrintable(QStringLiteral("kept the light colours: ") + stale.join(QLatin1Char('\n'))));
    }
};

ZELMOR_REGISTER_TEST(tst_ScreenAppearance)
#include "tst_ScreenAppearance.moc"
