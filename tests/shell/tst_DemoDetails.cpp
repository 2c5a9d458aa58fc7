// Details of the demo window's screens: Prompts says what demo mode offers;
// the demo automations' next runs agree with their schedules.

#include "DemoScreens.h"
#include "TestRegistry.h"
#include "core/Clock.h"
#include "design_system/ZelmorText.h"
#include "features/automations/ui/AutomationRow.h"
#include "features/automations/ui/AutomationsView.h"

#include <QtTest>

using namespace zelmor;
using namespace zelmor::test;

class tst_DemoDetails : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Demo data has no prompt templates: the page says so instead of loading for ever.
    void demoPromptsSayTheyAreUnavailable()
    {
        DemoWindow demo;
        QVERIFY(demo.openTask());
        QWidget* settings = openScreen(*demo.app, QStringLiteral("settings prompts"));
        QVERIFY(settings);
        const auto showing = [settings](const QString& text) {
            for (ZelmorText* label : settings->findChildren<ZelmorText*>())
                if (label->isVisible() && label->text() == text)
                    return true;
            return false;
        };
        QTRY_VERIFY(showing(QStringLiteral("Prompts are unavailable in demo mode.")));
        QVERIFY(!showing(QStringLiteral("Loading prompts…")));
        for (QWidget* widget : settings->findChildren<QWidget*>())
            QVERIFY2(!widget->isVisible() || widget->accessibleName() != QStringLiteral("Loading prompts…"),
                qPrintable(widget->metaObject()->className()));
    }

    // Each enabled demo automation's next run falls on a day of its schedule.
    void demoAutomationsRunNextOnTheirScheduledDays()
    {
        DemoWindow demo;
        QVERIFY(demo.openTask());
        auto* automations = static_cast<AutomationsView*>(openScreen(*demo.app, QStringLiteral("automations")));
        QVERIFY(automations);
        QTRY_VERIFY(!automations->rows().isEmpty());
        int enabled = 0;
        for (AutomationRow* row : automations->rows()) {
            if (!row->automation().enabled)
                continue;
            ++enabled;
            const QString status = row->statusLabel()->text();
            // "Mondays · next Mon 9:00 AM": the day of the next run is the day of the schedule.
            QVERIFY2(status.startsWith(QStringLiteral("Mondays · next Mon ")), qPrintable(status));
            QVERIFY(row->automation().nextRunAt > demo.app->model().clock().nowMilliseconds());
        }
        QCOMPARE(enabled, 2);
    }
};

ZELMOR_REGISTER_TEST(tst_DemoDetails)
#include "tst_DemoDetails.moc"
