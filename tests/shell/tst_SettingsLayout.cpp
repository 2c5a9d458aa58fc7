// Every settings page of the demo window, at the window's least size and at a
// roomy one: each settings row is at least as tall as what it holds needs and
// holds its label and control wholly, so a page taller than the window
// scrolls instead of squeezing its rows.

#include "DemoScreens.h"
#include "TestRegistry.h"
#include "design_system/ZelmorSettingsLayout.h"
#include "design_system/ZelmorText.h"
#include "features/settings/SettingsArea.h"
#include "features/settings/SettingsSections.h"
#include "shell/MainWindow.h"

#include <QLayout>
#include <QScrollArea>
#include <QtTest>

using namespace zelmor;
using namespace zelmor::test;

namespace {

QRect rectIn(QWidget* widget, QWidget* ancestor)
{
    return QRect(widget->mapTo(ancestor, QPoint(0, 0)), widget->size());
}

QString text(const QRect& rect)
{
    return QStringLiteral("%1,%2 %3×%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

// The least height a widget's layout lets it have at its present width.
int leastHeight(QWidget* widget)
{
    QLayout* layout = widget->layout();
    if (!layout)
        return widget->hasHeightForWidth() ? widget->heightForWidth(widget->width())
                                           : widget->minimumSizeHint().height();
    int least = layout->totalMinimumSize().height();
    if (layout->hasHeightForWidth())
        least = std::max(least, layout->totalHeightForWidth(widget->width()));
    return least;
}

// What is wrong with the rows of a laid-out settings page: a row below the
// height its label and control need, a label or control below its own least
// height, or one that reaches outside its row or the page.
QStringList rowFaults(QWidget* page)
{
    QStringList faults;
    const QRect pageRect = page->rect();
    for (ZelmorSettingsRow* row : page->findChildren<ZelmorSettingsRow*>()) {
        if (!row->isVisibleTo(page))
            continue;
        const QString name = row->label()->text();
        const QRect rowRect = rectIn(row, page);
        const int least = leastHeight(row);
        if (row->height() < least)
            faults << QStringLiteral("row \"%1\" is %2 high, needs %3").arg(name).arg(row->height()).arg(least);
        if (!pageRect.contains(rowRect))
            faults
                << QStringLiteral("row \"%1\" at %2 is outside the page %3").arg(name, text(rowRect), text(pageRect));
        for (QWidget* part : { static_cast<QWidget*>(row->label()), row->content() }) {
            if (!part || !part->isVisibleTo(page))
                continue;
            const QRect partRect = rectIn(part, page);
            const QString what = QStringLiteral("%1 of row \"%2\"").arg(describe(part), name);
            if (!rowRect.contains(partRect))
                faults
                    << QStringLiteral("%1 at %2 lies outside its row at %3").arg(what, text(partRect), text(rowRect));
            const int partLeast = leastHeight(part);
            if (part->height() < partLeast)
                faults << QStringLiteral("%1 is %2 high, needs %3").arg(what).arg(part->height()).arg(partLeast);
        }
    }
    return faults;
}

} // namespace

class tst_ShellSettingsLayout : public QObject {
    Q_OBJECT

    std::unique_ptr<DemoWindow> m_demo;

private Q_SLOTS:
    void initTestCase()
    {
        m_demo = std::make_unique<DemoWindow>();
        QVERIFY(m_demo->openTask());
    }
    void cleanupTestCase() { m_demo.reset(); }

    void everyRowHoldsItsControls_data()
    {
        QTest::addColumn<int>("section");
        QTest::addColumn<QSize>("size");
        const QSize least(MainWindow::minimumWidth, MainWindow::minimumHeight);
        for (const SettingsSectionInfo& info : settingsSections()) {
            QTest::addRow("%s, least window", qPrintable(info.rawValue)) << int(info.section) << least;
            QTest::addRow("%s, roomy window", qPrintable(info.rawValue)) << int(info.section) << QSize(1600, 1000);
        }
    }
    void everyRowHoldsItsControls()
    {
        QFETCH(int, section);
        QFETCH(QSize, size);
        QWidget& window = m_demo->app->window();
        window.resize(size);
        QCOMPARE(window.size(), size);
        AppModel& model = m_demo->app->model();
        // The first row opens the settings screen; the rest pick their section on it.
        model.area<WorkspaceArea>().openSettings(MacSettingsSection(section));
        model.area<SettingsArea>().selectSection(MacSettingsSection(section));
        QScrollArea* detail = nullptr;
        QTRY_VERIFY((detail = window.findChild<QScrollArea*>(QStringLiteral("settingsDetail"))) && detail->isVisible());
        QCOMPARE(model.area<SettingsArea>().section(), MacSettingsSection(section));
        // The page's panes fill themselves on later turns of the event loop.
        QTest::qWait(200);
        QWidget* page = detail->widget();
        QVERIFY(page && page->objectName() == QStringLiteral("settingsPage") && page->isVisible());
        if (MacSettingsSection(section) == MacSettingsSection::integrations) {
            // The Linear form is what the least window squeezed: it must be there to be measured.
            for (const char* field : { "linearRepository", "linearAgent", "linearBaseBranch" })
                QVERIFY2(page->findChild<QWidget*>(QLatin1String(field)), field);
        }
        // Measured once the layout has settled: a busy machine may run the
        // panes' filling and the relayout it asks for on later turns still.
        QStringList faults;
        QTRY_VERIFY2((faults = rowFaults(page)).isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }
};

ZELMOR_REGISTER_TEST(tst_ShellSettingsLayout)
#include "tst_SettingsLayout.moc"
