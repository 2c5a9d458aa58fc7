// The settings page is replaced when the section changes, also when the
// change comes from a control on the page itself (a session that ends from a
// pane's button): that control outlives its own click.

#include "SettingsFixture.h"
#include "TestRegistry.h"
#include "features/settings/SettingsArea.h"
#include "features/settings/ui/SettingsScreen.h"

#include <QAbstractButton>
#include <QPointer>
#include <QtTest>

using namespace zelmor;
using namespace zelmor::test;

class TestSettingsPageSwap : public QObject {
    Q_OBJECT

private slots:
    void aControlThatChangesTheSectionOutlivesItsClick()
    {
        FakeSettingsPorts ports;
        SettingsArea area(&ports);
        SettingsScreen screen(&area, MacSettingsSection::tokens);
        screen.resize(900, 600);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        QPointer<QWidget> oldPage = screen.page();
        QVERIFY(oldPage);
        QAbstractButton* found = nullptr;
        for (QAbstractButton* button : oldPage->findChildren<QAbstractButton*>()) {
            if (button->isVisible() && button->isEnabled()) {
                found = button;
                break;
            }
        }
        QVERIFY(found);
        QPointer<QAbstractButton> control = found;
        // The button's click changes the section, as a sign-out would end it.
        connect(
            control, &QAbstractButton::clicked, &area, [&area] { area.selectSection(MacSettingsSection::general); });
        QTest::mouseClick(control, Qt::LeftButton);
        QCOMPARE(area.section(), MacSettingsSection::general);
        QVERIFY(screen.page() != oldPage.data());
        // The old page left the screen at once and goes after the click.
        QVERIFY(control);
        QVERIFY(!oldPage->isVisible());
        QVERIFY(!screen.isAncestorOf(oldPage));
        QTRY_VERIFY(!oldPage);
    }
};

ZELMOR_REGISTER_TEST(TestSettingsPageSwap)
#include "tst_SettingsPageSwap.moc"
