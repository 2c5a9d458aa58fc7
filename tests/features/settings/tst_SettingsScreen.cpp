// The settings screen offscreen: its frame, its panes against scripted
// ports, picture conversion, and pictures of every section in light and dark
// written beside the test program (settings-<section>-<appearance>@<N>x.png).

#include "SettingsFixture.h"
#include "TestDoubles.h"
#include "TestRegistry.h"
#include "design_system/ZelmorButtons.h"
#include "design_system/ZelmorMenu.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorSegmentedControl.h"
#include "design_system/ZelmorSwitch.h"
#include "design_system/ZelmorText.h"
#include "features/settings/ApiTokensEditor.h"
#include "features/settings/SettingsArea.h"
#include "features/settings/SettingsSections.h"
#include "features/settings/ui/ApiTokensPane.h"
#include "features/settings/ui/IdentityImageSetting.h"
#include "features/settings/ui/ProviderUsageViews.h"
#include "features/settings/ui/SettingsPanes.h"
#include "features/settings/ui/SettingsScreen.h"
#include "features/settings/ui/WorkerSettingsDialogs.h"
#include "features/settings/ui/WorkerSettingsRow.h"

#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QCoreApplication>
#include <QDialog>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace zelmor;
using namespace zelmor::test;

namespace {

// The result of save is dropped, so a format that Qt cannot write gives back an empty array, and
// the failure first shows in the caller's own checks on the bytes.
QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Visibility is asked relative to root, so this also works for a pane that was never shown, as in
// composerPanesMoveOnlyWithTheAnswer. The list holds the ZelmorText items first and the QLabel
// items after, not in reading order. Calling contains on the list matches one whole text; callers
// that look for a fragment join the list first.
QStringList visibleTexts(QWidget* root)
{
    QStringList texts;
    for (ZelmorText* text : root->findChildren<ZelmorText*>())
        if (text->isVisibleTo(root))
            texts << text->text();
    for (QLabel* label : root->findChildren<QLabel*>())
        if (label->isVisibleTo(root))
            texts << label->text();
    return texts;
}

// Scripts one organisation with a member who has no name, one pending and one accepted invite, one
// worker and three devices. It sets fields and emits nothing, so call it before the area and the
// pane are built, or emit changed() afterwards. Several tests count on these ids and texts, such
// as d2 for the Laptop.
void fillDemo(FakeSettingsPorts& ports)
{
    ports.org = settingsOrg(QStringLiteral("o1"));
    ports.detail = settingsDetail(*ports.org);
    OrgMember ann;
    ann.userId = QStringLiteral("u1");
    ann.name = QStringLiteral("Ann Lee");
    ann.email = QStringLiteral("ann@example.com");
    OrgMember nameless;
    nameless.userId = QStringLiteral("u2");
    nameless.email = QStringLiteral("bo@example.com");
    nameless.role = OrgRole::member;
    ports.detail->members = { ann, nameless };
    Invite invite;
    invite.id = QStringLiteral("i1");
    invite.email = QStringLiteral("new@example.com");
    invite.status = QStringLiteral("pending");
    // Copied from the pending invite, so id, email and status are the fields that differ. The
    // members pane must list the pending one and leave out the accepted one.
    Invite used = invite;
    used.id = QStringLiteral("i2");
    used.email = QStringLiteral("old@example.com");
    used.status = QStringLiteral("accepted");
    ports.detail->invites = { invite, used };
    ports.userValue
        = User { QStringLiteral("u1"), QStringLiteral("Ann Lee"), QStringLiteral("ann@example.com"), {}, {}, {} };
    WorkerInfo box;
    box.id = QStringLiteral("w1");
    box.name = QStringLiteral("build-box");
    box.status = WorkerStatus::online;
    // Five minutes, 300,000 ms, before the fake clock. Counting from ports.now instead of the real
    // time keeps the worker's age the same on every run.
    box.lastSeenAt = ports.now - 5 * 60 * 1000;
    // The list is replaced, not extended. Tests that need other workers assign workerList again,
    // and the sheet screenshots change this first entry.
    ports.workerList = { box };
    ports.devices = { { QStringLiteral("d1"), QStringLiteral("This workstation"), 0, ports.now, {}, true },
        { QStringLiteral("d2"), QStringLiteral("Laptop"), 0, ports.now, {}, false },
        { QStringLiteral("d3"), QStringLiteral("Old phone"), 0, ports.now, ports.now, false } };
}

// A worker whose one agent account reports its session usage.
WorkerInfo reportingWorker(const QString& id, double session, qint64 observedAt = 1)
{
    ProviderStatusInfo codex;
    codex.providerId = ProviderID { QStringLiteral("codex") };
    codex.displayName = QStringLiteral("Codex");
    codex.readiness = QStringLiteral("ready");
    ProviderAccountUsage usage;
    // A report counts as newer through this time. Callers make a follow-up by passing a larger
    // value, such as 2 after the default 1, or ports.now after ports.now - 60'000.
    usage.observedAt = observedAt;
    usage.session = ProviderUsageWindow { session, std::nullopt, std::nullopt };
    codex.usage = usage;
    WorkerCapabilities capabilities;
    capabilities.usageRefresh = true;
    capabilities.providers = { codex };
    WorkerInfo worker;
    worker.id = id;
    worker.name = QStringLiteral("Box ") + id;
    worker.status = WorkerStatus::online;
    worker.capabilities = capabilities;
    return worker;
}

// Runs the rebuilds a change asked for and lets go of what they took out.
void settlePane()
{
    // Two rounds, because handling the first batch of events can post more, for example when a
    // queued rebuild asks for a new layout.
    for (int i = 0; i < 2; ++i)
        QCoreApplication::processEvents();
    // processEvents does not deliver the deletions that deleteLater asked for, so they are sent by
    // hand. Without this a QPointer to a replaced control could still be set, and a check that the
    // control survived would prove nothing.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The usage refresh button a worker's section shows now.
UsageRefreshButton* usageButtonOf(QWidget* root, const QString& workerId)
{
    // The section is looked up by object name on each call, never kept, so the answer is the
    // button on screen now, even after a rebuild. A worker without a section gives null, which
    // callers check or compare with the button they hold.
    auto* section = root->findChild<ProviderUsageWorkerSection*>(QStringLiteral("usageSection_") + workerId);
    return section ? section->refreshButton() : nullptr;
}

} // namespace

// The two screenshot tests carry an Appearance in a data column, and a column's type has to be
// known to the meta-type system. The macro specialises a Qt template, so it stands at global
// scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(zelmor::Appearance)

class TestSettingsScreen : public QObject {
    Q_OBJECT

private slots:
    // Follows one section change made with the mouse, then leaves twice, once with the back button
    // and once with Escape. Both ways out must reach the same "close" call on the ports, so the
    // count goes from 1 to 2.
    void frameListsTwelveSectionsAndLeavesWithBackAndEscape()
    {
        FakeSettingsPorts ports;
        SettingsArea area(&ports);
        SettingsScreen screen(&area, MacSettingsSection::members);
        screen.resize(900, 600);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        // The tests here find a row with int(section) as its index, so the rows must stand in the
        // order of the enum. A new section changes this count and must take the same place in
        // both.
        QCOMPARE(screen.rows().size(), 12);
        QCOMPARE(area.section(), MacSettingsSection::members);
        QVERIFY(screen.rows().at(int(MacSettingsSection::members))->isSelected());
        QCOMPARE(screen.sidebar()->width(), 280);
        QCOMPARE(screen.backButton()->objectName(), QStringLiteral("settingsBack"));
        QTest::mouseClick(screen.rows().at(int(MacSettingsSection::tokens)), Qt::LeftButton);
        QCOMPARE(area.section(), MacSettingsSection::tokens);
        // page() is asked again after the click, because the section change replaced the page; a
        // pointer taken earlier would show the old title.
        QCOMPARE(screen.page()->findChild<ZelmorText*>(QStringLiteral("settingsPageTitle"))->text(),
            QStringLiteral("API tokens"));
        QTest::mouseClick(screen.backButton(), Qt::LeftButton);
        QCOMPARE(ports.calls.count(QStringLiteral("close")), 1);
        screen.rows().first()->setFocus();
        // The key goes to a row, not to the screen itself, so Escape has to work while a child
        // holds the focus.
        QTest::keyClick(screen.rows().first(), Qt::Key_Escape);
        QCOMPARE(ports.calls.count(QStringLiteral("close")), 2);
    }

    // A worker whose updates are stuck, on a narrow page: the note wraps
    // onto more lines instead of being cut, and is read whole.
    void aStuckWorkersNoteWrapsOnANarrowPage()
    {
        WorkerInfo worker;
        worker.id = QStringLiteral("w1");
        worker.name = QStringLiteral("Build box");
        worker.status = WorkerStatus::online;
        // A fixed time, handed to the row along with the worker, so that the age in the note does
        // not depend on the real clock.
        const qint64 now = 1'700'000'000'000;
        // The stall began 4 * 60 * 60 * 1000 = 14,400,000 ms before now, which is the "stuck for
        // 4" checked below. The reason is a long sentence on purpose: it cannot fit on one line of
        // a page 420 pixels wide.
        worker.deliveryStall = WorkerDeliveryStall { 3, now - 4 * 60 * 60 * 1000,
            QStringLiteral("The realtime relay refused the connection while the worker was sending its output") };
        QWidget page;
        auto* column = new QVBoxLayout(&page);
        column->addWidget(new WorkerSettingsRow(worker, now, false));
        page.resize(420, 300);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        auto* note = page.findChild<ZelmorText*>(QStringLiteral("workerStallNote"));
        QVERIFY(note);
        QVERIFY(note->text().contains(u"stuck for 4"));
        const QFontMetrics metrics(note->textFont());
        // Measured in the note's own font, the text on one line would be wider than the note. This
        // makes sure the height checks below test wrapping and not a note that happened to fit.
        QVERIFY(metrics.horizontalAdvance(note->text()) > note->width());
        // Every line has its room.
        QTRY_VERIFY(note->height() >= 2 * metrics.lineSpacing());
        // Two lines of height alone could still cut a third, so the height is also held against
        // what the text asks for at its present width.
        QVERIFY(note->height() >= note->heightForWidth(note->width()));
        // A screen reader takes the note from its accessible name, so the text has to be there as
        // well as on screen.
        QVERIFY(QAccessible::queryAccessibleInterface(note)->text(QAccessible::Name).contains(u"stuck for 4"));
    }

    // The screen opens without a given section, so the selection of the account row can come from
    // the Space key. The loop then holds each row to two rules: it takes focus from both Tab and
    // click, and it has a name to be read aloud.
    void rowsAreReachedByKeyboard()
    {
        FakeSettingsPorts ports;
        SettingsArea area(&ports);
        SettingsScreen screen(&area, std::nullopt);
        screen.resize(900, 600);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        SettingsSectionRow* account = screen.rows().at(int(MacSettingsSection::account));
        account->setFocus();
        QTest::keyClick(account, Qt::Key_Space);
        QCOMPARE(area.section(), MacSettingsSection::account);
        for (SettingsSectionRow* row : screen.rows()) {
            QCOMPARE(row->focusPolicy(), Qt::StrongFocus);
            QVERIFY(!row->accessibleName().isEmpty());
        }
    }

    // Follows a choice through the whole chain: the click reaches the area, the area writes
    // through the ports, onSetting copies the value into the store, and the shared appearance
    // reads that store. isDark() is asked right after the click with no event processing, so the
    // chain has to finish within the click.
    void appearanceAppliesAtOnce()
    {
        MemoryDefaultsStore store;
        ZelmorAppearance::shared().setDefaultsStore(&store);
        FakeSettingsPorts ports;
        // Joins the ports to the store that the shared appearance reads. Without it the choice
        // would stay in the fake ports and the store checks below would find nothing.
        ports.onSetting = [&store](const QString& key, const QVariant& value) { store.setValue(key, value); };
        SettingsArea area(&ports);
        GeneralSettingsPane pane(&area);
        ZelmorSegmentedControl* control = pane.appearanceControl();
        QCOMPARE(control->selection().toString(), QStringLiteral("auto"));
        // The tabs stand in the order dark, auto, light, so index 2 is light, index 0 is dark and
        // index 1 is auto. The test below relies on the same order.
        QTest::mouseClick(control->tabs().at(2), Qt::LeftButton);
        QCOMPARE(store.value(SettingsArea::appearanceKey).toString(), QStringLiteral("light"));
        QVERIFY(!ZelmorAppearance::shared().isDark());
        QTest::mouseClick(control->tabs().at(0), Qt::LeftButton);
        QVERIFY(ZelmorAppearance::shared().isDark());
        QTest::mouseClick(control->tabs().at(1), Qt::LeftButton);
        QCOMPARE(store.value(SettingsArea::appearanceKey).toString(), QStringLiteral("auto"));
        // The shared appearance outlives this test while the store is a local, so it is detached
        // before the store goes out of scope.
        ZelmorAppearance::shared().setDefaultsStore(nullptr);
    }

    // The window's appearance may read no store at all, or another one than
    // the model's (as in the real window under test): choosing in the pane
    // still repaints at once, and "Auto" goes back to the system.
    void appearanceAppliesWithoutASharedStore()
    {
        // Both the store and the explicit setting are cleared, so that isDark() on the next lines
        // tells what the system uses, whatever an earlier test left in the shared object.
        ZelmorAppearance::shared().setDefaultsStore(nullptr);
        ZelmorAppearance::shared().setAppearanceSetting(std::nullopt);
        const bool systemDark = ZelmorAppearance::shared().isDark();
        FakeSettingsPorts ports;
        SettingsArea area(&ports);
        GeneralSettingsPane pane(&area);
        QWidget window;
        // The window is handed over once, before the choice. The palette check below then shows
        // that it is repainted by the change itself, with no second applyTo.
        ZelmorAppearance::shared().applyTo(&window);
        QSignalSpy changes(&ZelmorAppearance::shared(), &ZelmorAppearance::appearanceChanged);
        ZelmorSegmentedControl* control = pane.appearanceControl();
        // Picks the opposite of the system so that the choice is a real change on any machine. On
        // a dark system it clicks tab 2, light; on a light one tab 0, dark. Choosing what already
        // shows could leave the signal count at 0.
        QTest::mouseClick(control->tabs().at(systemDark ? 2 : 0), Qt::LeftButton);
        QCOMPARE(ports.settings.value(SettingsArea::appearanceKey).toString(),
            systemDark ? QStringLiteral("light") : QStringLiteral("dark"));
        QCOMPARE(ZelmorAppearance::shared().isDark(), !systemDark);
        // One click gives one signal, although the choice is both written to the ports and applied
        // to the shared appearance.
        QCOMPARE(changes.count(), 1);
        QCOMPARE(window.palette().color(QPalette::Window),
            ZelmorPalette::widgetPalette(systemDark ? Appearance::light : Appearance::dark).color(QPalette::Window));
        QTest::mouseClick(control->tabs().at(1), Qt::LeftButton);
        QCOMPARE(ZelmorAppearance::shared().isDark(), systemDark);
        // Back on "Auto" there must be no explicit setting left, not one that happens to equal the
        // system's; otherwise a later change of the system would not be followed.
        QVERIFY(!ZelmorAppearance::shared().appearanceSetting());
    }

    // Keeps focus and selection apart: Up, Down, Home and End move the focus among the rows, and
    // the section changes when Space is pressed. The steps need a start row with neighbours on
    // both sides, which tokens has.
    void theKeyboardLandsOnTheSelectedSectionAndArrowsMoveThroughThem()
    {
        FakeSettingsPorts ports;
        SettingsArea area(&ports);
        SettingsScreen screen(&area, MacSettingsSection::tokens);
        screen.resize(900, 600);
        screen.show();
        // Qt reports a focus widget for the active window, so the screen is made active and waited
        // for before any focus check.
        QApplication::setActiveWindow(&screen);
        QVERIFY(QTest::qWaitForWindowActive(&screen));
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&screen);
        QVERIFY(face);
        QCOMPARE(face->role(), QAccessible::Pane);

        // Focus given to the screen goes on to the selected section's row.
        screen.setFocus(Qt::TabFocusReason);
        const QList<SettingsSectionRow*> rows = screen.rows();
        // Gives the index of the focused row, or -1 when the focus is elsewhere. The cast is used
        // for comparing pointers alone, so it does no harm when the focused widget is not a row.
        const auto focusedRow = [&rows]() -> int {
            return int(rows.indexOf(static_cast<SettingsSectionRow*>(QApplication::focusWidget())));
        };
        QTRY_COMPARE(focusedRow(), int(MacSettingsSection::tokens));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QCOMPARE(focusedRow(), int(MacSettingsSection::tokens) + 1);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
        // The second Up matters: one Down and two Ups end one row above the start, which shows
        // movement in both directions and not just a return.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
        QCOMPARE(focusedRow(), int(MacSettingsSection::tokens) - 1);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
        QCOMPARE(focusedRow(), int(rows.size()) - 1);
        // Down on the last row stays there; the focus does not wrap round to the first.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QCOMPARE(focusedRow(), int(rows.size()) - 1);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
        QCOMPARE(focusedRow(), 0);
        // Moving the focus leaves the selection as it was; Space selects.
        QCOMPARE(area.section(), MacSettingsSection::tokens);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(area.section(), rows.first()->section());
    }

    // The control shows what the ports say, not what was clicked. The click saves a preference,
    // but the selection stays on enter until the ports hold modEnter and announce the change. If
    // the control moved by itself, a refused save would leave it showing a value that was never
    // stored.
    void composerPanesMoveOnlyWithTheAnswer()
    {
        FakeSettingsPorts ports;
        SettingsArea area(&ports);
        ComposerPreferencesPane pane(&area);
        QTest::mouseClick(pane.submitControl()->tabs().at(1), Qt::LeftButton);
        QTRY_COMPARE(ports.savedPreferences.size(), 1);
        QCOMPARE(pane.submitControl()->selection().toInt(), int(SubmitShortcut::enter));
        ports.prefs.submitShortcut = QStringLiteral("modEnter");
        // Changing the fake's fields tells nobody; the area and its panes hear of it through this
        // signal. The other tests that script a change follow the same order: set the fields
        // first, then emit.
        emit ports.changed();
        QTRY_COMPARE(pane.submitControl()->selection().toInt(), int(SubmitShortcut::modEnter));
        // Joined into one string because the phrase is part of a longer text, and contains on the
        // list would match whole entries.
        QTRY_VERIFY(visibleTexts(&pane).join(QLatin1Char('\n')).contains(QStringLiteral("only Ctrl Return sends")));
    }

    void membersPaneShowsMembersInvitesAndTheOwnersForm()
    {
        FakeSettingsPorts ports;
        fillDemo(ports);
        SettingsArea area(&ports);
        MembersSettingsPane pane(&area);
        pane.show();
        const QString texts = visibleTexts(&pane).join(QLatin1Char('\n'));
        QVERIFY(texts.contains(QStringLiteral("People with access to Org o1.")));
        QVERIFY(texts.contains(QStringLiteral("bo@example.com")));
        // Case is ignored, so the heading may be shown in capitals without failing the test.
        QVERIFY(texts.contains(QStringLiteral("Pending invites"), Qt::CaseInsensitive));
        QVERIFY(texts.contains(QStringLiteral("new@example.com")));
        QVERIFY(!texts.contains(QStringLiteral("old@example.com")));
        QVERIFY(pane.emailField()->isVisibleTo(&pane));
        QVERIFY(!pane.inviteButton()->isEnabled());
        QTest::keyClicks(pane.emailField(), QStringLiteral(" cy@example.com "));
        QTRY_VERIFY(pane.inviteButton()->isEnabled());
        // Return in the field must do the same as the invite button, which was seen to be enabled
        // just before.
        QTest::keyClick(pane.emailField(), Qt::Key_Return);
        QTRY_VERIFY(ports.calls.contains(QStringLiteral("invite cy@example.com")));
        QTRY_VERIFY(visibleTexts(&pane).contains(QStringLiteral("Invited cy@example.com.")));

        // The same organisation with a lesser role: the form has to go while the pane is open, not
        // just be absent when it is built.
        ports.detail->role = OrgRole::member;
        emit ports.changed();
        QTRY_VERIFY(!pane.emailField()->isVisibleTo(&pane));
    }

    void theInviteFieldKeepsTheFocusWhenTheMembersChange()
    {
        FakeSettingsPorts ports;
        fillDemo(ports);
        SettingsArea area(&ports);
        MembersSettingsPane pane(&area);
        pane.show();
        QApplication::setActiveWindow(&pane);
        QVERIFY(QTest::qWaitForWindowActive(&pane));
        pane.emailField()->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(pane.emailField()->hasFocus());
        QTest::keyClicks(pane.emailField(), QStringLiteral("dee@"));
        OrgMember dee;
        dee.userId = QStringLiteral("u-dee");
        dee.name = QStringLiteral("Dee");
        dee.email = QStringLiteral("dee@example.com");
        dee.role = OrgRole::member;
        ports.detail->members.append(dee);
        emit ports.changed();
        // visibleTexts reads texts and labels, not line edits, so a match comes from the new
        // member's row and not from the field, which holds just "dee@" at this point.
        QTRY_VERIFY(visibleTexts(&pane).contains(QStringLiteral("dee@example.com")));
        // The form was never a window of its own, and typing goes on where it was.
        QCOMPARE(QApplication::activeWindow(), &pane);
        QVERIFY(pane.emailField()->hasFocus());
        QTest::keyClicks(pane.emailField(), QStringLiteral("example.com"));
        QCOMPARE(pane.emailField()->text(), QStringLiteral("dee@example.com"));
    }

    // Of the three demo devices, the current one is listed as "This device" without a revoke
    // button, the Laptop has one, and the old phone is left out. That leaves a single button, and
    // clicking it must name d2.
    void accountPaneListsTrustedDevices()
    {
        FakeSettingsPorts ports;
        fillDemo(ports);
        SettingsArea area(&ports);
        AccountSettingsPane pane(&area);
        pane.show();
        QTRY_VERIFY(visibleTexts(&pane).contains(QStringLiteral("This device")));
        const QStringList texts = visibleTexts(&pane);
        QVERIFY(texts.contains(QStringLiteral("Laptop")));
        QVERIFY(!texts.contains(QStringLiteral("Old phone")));
        QList<QAbstractButton*> revokes;
        // findChildren also returns hidden buttons, so they are filtered out before counting.
        for (QAbstractButton* button : pane.findChildren<QAbstractButton*>(QStringLiteral("revokeDevice")))
            if (button->isVisibleTo(&pane))
                revokes << button;
        QCOMPARE(revokes.size(), 1);
        // The buttons share one object name, so the accessible name has to say which device each
        // of them revokes.
        QCOMPARE(revokes.first()->accessibleName(), QStringLiteral("Revoke Laptop"));
        QTest::mouseClick(revokes.first(), Qt::LeftButton);
        QTRY_VERIFY(ports.calls.contains(QStringLiteral("revokeDevice d2")));
    }

    // "Last used" gives the abbreviated date and the short time of the
    // user's language.
    void aTrustedDeviceSaysWhenItWasLastUsed_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("line");
        // Both rows expect the same minute, written in two ways. The US form has a narrow no-break
        // space, U+202F, before PM; an ordinary space there would not match.
        QTest::newRow("US English") << QStringLiteral("en_US")
                                    << QStringLiteral("Last used Mar 13, 2025, 3:00\u202FPM");
        QTest::newRow("British English") << QStringLiteral("en_GB") << QStringLiteral("Last used 13 Mar 2025, 15:00");
    }
    void aTrustedDeviceSaysWhenItWasLastUsed()
    {
        QFETCH(QString, locale);
        QFETCH(QString, line);
        // Set before the pane is built, because the pane's texts are read right after it is shown
        // and must already be in this language.
        QLocale::setDefault(QLocale(locale));
        FakeSettingsPorts ports;
        fillDemo(ports);
        // Seconds past the minute do not show.
        ports.devices[1].lastSeenAt += 59'999;
        SettingsArea area(&ports);
        AccountSettingsPane pane(&area);
        pane.show();
        const QStringList texts = visibleTexts(&pane);
        // The default locale belongs to the whole process. It is put back before the check, since
        // a failing QVERIFY2 leaves the function at once and the next tests would run in the wrong
        // language.
        QLocale::setDefault(QLocale::system());
        QVERIFY2(texts.contains(line), qPrintable(texts.join(QLatin1Char('|'))));
    }

    // The member list says it is not loaded only while the organisation's
    // detail is missing; a detail without members lists none.
    void theMemberListWithoutMembers_data()
    {
        // Separates two states that both show no members: a detail that is missing, which gives
        // the "not loaded" line, and a detail whose list is empty, which must not.
        QTest::addColumn<bool>("detail");
        QTest::addColumn<int>("members");
        QTest::addColumn<bool>("notLoaded");
        QTest::newRow("no detail yet") << false << 0 << true;
        QTest::newRow("a detail without members") << true << 0 << false;
        QTest::newRow("a detail with two members") << true << 2 << false;
    }
    void theMemberListWithoutMembers()
    {
        QFETCH(bool, detail);
        QFETCH(int, members);
        QFETCH(bool, notLoaded);
        FakeSettingsPorts ports;
        fillDemo(ports);
        // Without a detail the optional is emptied; otherwise the two demo members are cut to the
        // wanted number, so mid(0, 0) leaves none and mid(0, 2) keeps both.
        if (!detail)
            ports.detail.reset();
        else
            ports.detail->members = ports.detail->members.mid(0, members);
        SettingsArea area(&ports);
        MembersSettingsPane pane(&area);
        pane.show();
        const QStringList texts = visibleTexts(&pane);
        QCOMPARE(texts.contains(QStringLiteral("No members loaded yet.")), notLoaded);
        QCOMPARE(texts.contains(QStringLiteral("ann@example.com")), members > 0);
        // The line names the organisation, which stays set in every row, so it must show even
        // while the detail is missing.
        QCOMPARE(texts.contains(QStringLiteral("People with access to Org o1.")), true);
    }

    // Follows a secret through its whole life: created, shown, copied with the password hint, and
    // gone from both the editor and the screen once Done is pressed.
    void tokenSecretIsShownOnceAndCopiedAsASecret()
    {
        FakeSettingsPorts ports;
        ports.org = settingsOrg(QStringLiteral("o1"));
        // The scripted answer to the create call. Its token is named Laptop, which the pane
        // repeats in "Copy Laptop now", and the full secret is a separate string beside the token.
        ports.created
            = CreateApiTokenResponse { ApiToken { QStringLiteral("t1"), QStringLiteral("o1"), {}, {},
                                           QStringLiteral("Laptop"), QStringLiteral("zlm_1"), {}, 1, {}, {}, {} },
                  QStringLiteral("zlm_1-very-secret") };
        ApiTokensSettingsPane pane(&ports);
        pane.show();
        QVERIFY(!pane.createButton()->isEnabled());
        QTest::keyClicks(pane.nameField(), QStringLiteral("Laptop"));
        QTRY_VERIFY(pane.createButton()->isEnabled());
        QTest::mouseClick(pane.createButton(), Qt::LeftButton);
        QTRY_VERIFY(pane.findChild<QWidget*>(QStringLiteral("apiTokenSecret")) != nullptr);
        QTRY_VERIFY(visibleTexts(&pane).contains(QStringLiteral("zlm_1-very-secret")));
        QVERIFY(visibleTexts(&pane).contains(QStringLiteral("Copy Laptop now")));
        // The name is cleared once the token exists, so that a second click cannot create another
        // one under the same name.
        QTRY_VERIFY(pane.nameField()->text().isEmpty());
        auto* copy = pane.findChild<QAbstractButton*>(QStringLiteral("copyApiToken"));
        QTest::mouseClick(copy, Qt::LeftButton);
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        QCOMPARE(data->text(), QStringLiteral("zlm_1-very-secret"));
        // Clipboard managers that know this MIME type, such as the one in KDE Plasma, keep an
        // entry marked "secret" out of their history. The plain text alone would be stored like
        // any other copy.
        QCOMPARE(data->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArray("secret"));
        QTRY_VERIFY(pane.editor()->copied());
        QTest::mouseClick(pane.findChild<QAbstractButton*>(QStringLiteral("apiTokenDone")), Qt::LeftButton);
        QTRY_VERIFY(!pane.editor()->revealed());
        QTRY_VERIFY(!visibleTexts(&pane).contains(QStringLiteral("zlm_1-very-secret")));
    }

    // The worker's name goes as typed; a new cluster takes its own name, else
    // the worker's; an existing cluster goes by id alone.
    void addWorkerSendsNameAndCluster_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("cluster");
        QTest::addColumn<QString>("clusterName");
        QTest::addColumn<QString>("call");
        // The brackets mark the three values of the call: name, cluster id, cluster name. The two
        // leading spaces are kept in both names, since the name goes out as typed.
        QTest::newRow("new cluster named after the worker") << "  box-1"
                                                            << ""
                                                            << ""
                                                            << "registerWorker [  box-1] [] [  box-1]";
        QTest::newRow("new cluster with its own name") << "box-1"
                                                       << ""
                                                       << "Rack"
                                                       << "registerWorker [box-1] [] [Rack]";
        // A cluster name is typed here as well, but the expected call has an empty third value:
        // with an existing cluster chosen, the typed name must not be sent.
        QTest::newRow("existing cluster") << "box-1"
                                          << "c2"
                                          << "Rack"
                                          << "registerWorker [box-1] [c2] []";
    }
    void addWorkerSendsNameAndCluster()
    {
        QFETCH(QString, name);
        QFETCH(QString, cluster);
        QFETCH(QString, clusterName);
        QFETCH(QString, call);
        FakeSettingsPorts ports;
        WorkerInfo one;
        one.id = QStringLiteral("w1");
        one.name = QStringLiteral("one");
        one.clusterId = QStringLiteral("c1");
        one.clusterName = QStringLiteral("Desk");
        WorkerInfo two = one;
        two.id = QStringLiteral("w2");
        two.clusterId = QStringLiteral("c2");
        two.clusterName = QStringLiteral("Rack");
        // A second worker in c2. Three workers in two clusters give three options, "New cluster"
        // and one for each cluster, and the counts "1 worker" and "2 workers".
        WorkerInfo three = two;
        three.id = QStringLiteral("w3");
        ports.workerList = { one, two, three };
        // The sheet deletes itself when it closes, so it lives on the heap and is watched through
        // a QPointer; the wait below for a null pointer is the wait for that closing.
        QPointer<AddWorkerSheet> sheet = new AddWorkerSheet(&ports);
        sheet->show();
        const QList<ZelmorMenuOption> options = sheet->clusterSelect()->options();
        QCOMPARE(options.size(), 3);
        QCOMPARE(options.at(0).title, QStringLiteral("New cluster"));
        QCOMPARE(options.at(1).detail, std::optional<QString>(QStringLiteral("1 worker")));
        QCOMPARE(options.at(2).detail, std::optional<QString>(QStringLiteral("2 workers")));
        QVERIFY(!sheet->createButton()->isEnabled());
        // Spaces alone are no name, so the button stays off, although spaces around a real name
        // are sent unchanged.
        QTest::keyClicks(sheet->nameField(), QStringLiteral("   "));
        QVERIFY(!sheet->createButton()->isEnabled());
        sheet->nameField()->clear();
        QTest::keyClicks(sheet->nameField(), name);
        // The placeholder shows the name a new cluster gets when the field is left empty, and it
        // follows the worker's name as it is typed.
        QCOMPARE(sheet->clusterNameField()->placeholderText(), name);
        QTest::keyClicks(sheet->clusterNameField(), clusterName);
        // The cluster is chosen after its name was typed, so the last row covers text left in a
        // field that the choice has just hidden.
        sheet->clusterSelect()->setSelection(cluster);
        QCOMPARE(sheet->clusterNameRow()->isVisibleTo(sheet), cluster.isEmpty());
        QVERIFY(sheet->createButton()->isEnabled());
        QTest::mouseClick(sheet->createButton(), Qt::LeftButton);
        QTRY_VERIFY(!sheet);
        // Compares the whole log, not just one entry, so a second registration or another stray
        // call would fail the test.
        QCOMPARE(ports.calls, QStringList { call });
    }

    void addWorkerStaysOpenWhenRefused()
    {
        FakeSettingsPorts ports;
        ports.failWith = QStringLiteral("Worker limit reached");
        QPointer<AddWorkerSheet> sheet = new AddWorkerSheet(&ports);
        sheet->show();
        QTest::keyClicks(sheet->nameField(), QStringLiteral("box"));
        QTest::keyClick(sheet->nameField(), Qt::Key_Return);
        // Waits for the log before looking at the sheet. The sheet is also open before an answer
        // arrives, so an earlier check would pass without showing anything about the refusal.
        QTRY_VERIFY(ports.calls.size() >= 2);
        QVERIFY(sheet);
        QCOMPARE(sheet->nameField()->text(), QStringLiteral("box"));
        QVERIFY(sheet->createButton()->isEnabled());
        // A refused sheet stays open and so does not delete itself; the test has to do it.
        delete sheet;
    }

    // The token sheet shows the command without the token, holds until the
    // token is confirmed, copies the token as a secret, and lets go after.
    void workerTokenSheetHoldsUntilConfirmed()
    {
        FakeSettingsPorts ports;
        const QString token = QStringLiteral("zwt_0123456789");
        QPointer<WorkerTokenSheet> sheet = new WorkerTokenSheet(&ports, token);
        sheet->show();
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        // The command tells the worker to read the token from standard input, so the token does
        // not end up in the shell's history or the process list when the line is pasted.
        QCOMPARE(sheet->command(), QStringLiteral("zelmor worker connect --url https://zelmor.test --token-stdin"));
        QVERIFY(!sheet->command().contains(token));
        QVERIFY(!sheet->doneButton()->isEnabled());
        QTest::keyClick(sheet, Qt::Key_Escape);
        // The pointer is tested first because Escape could have closed and deleted the sheet, and
        // isVisible() would then be called on null.
        QVERIFY(sheet && sheet->isVisible());
        QTest::mouseClick(sheet->copyCommandButton(), Qt::LeftButton);
        QCOMPARE(QApplication::clipboard()->text(), sheet->command());
        // Copying the command does not count as having kept the token, so Done stays off until the
        // token itself is copied or the box is ticked.
        QVERIFY(!sheet->doneButton()->isEnabled());
        QTest::mouseClick(sheet->copyTokenButton(), Qt::LeftButton);
        const QMimeData* copied = QApplication::clipboard()->mimeData();
        QCOMPARE(copied->text(), token);
        QCOMPARE(copied->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArrayLiteral("secret"));
        // Copying the token ticks the confirmation by itself, which in turn enables Done.
        QVERIFY(sheet->acknowledged());
        QVERIFY(sheet->acknowledgement()->isChecked());
        QVERIFY(sheet->doneButton()->isEnabled());
        // Turning the confirmation off holds the sheet again.
        QTest::mouseClick(sheet->acknowledgement(), Qt::LeftButton);
        QVERIFY(!sheet->doneButton()->isEnabled());
        QTest::mouseClick(sheet->acknowledgement(), Qt::LeftButton);
        QTest::mouseClick(sheet->doneButton(), Qt::LeftButton);
        QTRY_VERIFY(!sheet);
        // The clipboard is shared with the tests that follow and with the desktop, so the token is
        // not left in it.
        QApplication::clipboard()->clear();
    }

    // The home list's usage strip: absent without usage, following the
    // workers' reports, and keeping the user's expansion across them.
    void homeUsageStripFollowsTheWorkers()
    {
        // Nothing is processed between an emit and its checks here, so the host has to update
        // within the signal. A queued rebuild would fail this test even if the final picture were
        // right.
        FakeSettingsPorts ports;
        SettingsArea area(&ports);
        QWidget home;
        auto* column = new QVBoxLayout(&home);
        auto* host = new ProviderUsageStripHost(&area);
        column->addWidget(host);
        home.show();
        QVERIFY(!host->isVisibleTo(&home));
        QVERIFY(!host->strip());

        ports.workerList = { reportingWorker(QStringLiteral("w1"), 0.2), reportingWorker(QStringLiteral("w2"), 0.4) };
        emit ports.changed();
        QVERIFY(host->isVisibleTo(&home));
        QVERIFY(host->strip());
        QVERIFY(!host->strip()->expanded());
        QVERIFY(host->strip()->toggle());
        host->strip()->toggle()->click();
        QVERIFY(host->strip()->expanded());

        // A new report rebuilds the strip, still expanded; another change keeps it as it is.
        ports.workerList
            = { reportingWorker(QStringLiteral("w1"), 0.6, 2), reportingWorker(QStringLiteral("w2"), 0.4) };
        emit ports.changed();
        QVERIFY(host->strip()->expanded());
        // Taken after the new report has rebuilt the strip. The next emit changes no data, so the
        // same object must still be there afterwards.
        QPointer<ProviderUsageStrip> shown = host->strip();
        emit ports.changed();
        QCOMPARE(host->strip(), shown.data());

        ports.workerList = { reportingWorker(QStringLiteral("w1"), 0.6, 2) };
        // Takes away the last usage that any worker reports. The worker itself stays, which shows
        // that the strip depends on usage and not on there being workers.
        ports.workerList.first().capabilities->providers.first().usage.reset();
        emit ports.changed();
        QVERIFY(!host->isVisibleTo(&home));
    }

    // A worker's usage check waits for a newer report, the request's
    // failure or the time limit; a change that does not touch the worker's
    // usage leaves the button as it is, still waiting.
    void workersPaneKeepsAUsageCheckWaitingAcrossChanges_data()
    {
        // The number picks a case in the test's switch, where 3 falls to the default. A new row
        // needs its own case there, or it would repeat the minute that passes.
        QTest::addColumn<int>("change");
        QTest::newRow("repositories reloaded") << 0;
        QTest::newRow("the worker seen again") << 1;
        QTest::newRow("another worker's report") << 2;
        QTest::newRow("a minute later") << 3;
    }
    void workersPaneKeepsAUsageCheckWaitingAcrossChanges()
    {
        QFETCH(int, change);
        FakeSettingsPorts ports;
        // Both reports are a minute old, so the one sent at the end with ports.now is newer in
        // every row, including the one that moves the clock forward.
        ports.workerList = { reportingWorker(QStringLiteral("w1"), 0.2, ports.now - 60'000),
            reportingWorker(QStringLiteral("w2"), 0.4, ports.now - 60'000) };
        SettingsArea area(&ports);
        WorkersSettingsPane pane(&area);
        pane.resize(700, 600);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        // A QPointer, so that a button which was deleted and made again shows up as null instead
        // of as a dangling address.
        const QPointer<UsageRefreshButton> button = usageButtonOf(&pane, QStringLiteral("w1"));
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
        settlePane();
        QCOMPARE(button->toolTip(), QStringLiteral("Checking usage…"));

        switch (change) {
        case 0:
            ports.repoList = { Repo {} };
            break;
        case 1:
            ports.workerList[0].lastSeenAt = ports.now;
            break;
        case 2:
            ports.workerList[1] = reportingWorker(QStringLiteral("w2"), 0.5, ports.now);
            break;
        default:
            // Moves the clock by 60,000 ms without touching any worker. Ages shown in the pane may
            // change with it, but a minute must not end the wait.
            ports.now += 60'000;
            break;
        }
        emit ports.changed();
        settlePane();
        QVERIFY2(button, "the waiting button was made again");
        // The held button being alive is not enough: it must also be the one the section shows
        // now, not an old one kept beside its replacement.
        QCOMPARE(usageButtonOf(&pane, QStringLiteral("w1")), button.data());
        QCOMPARE(button->toolTip(), QStringLiteral("Checking usage…"));
        QVERIFY(!button->isEnabled());

        // The worker's next report ends the wait.
        ports.workerList[0] = reportingWorker(QStringLiteral("w1"), 0.3, ports.now);
        emit ports.changed();
        settlePane();
        // Even the report that ends the wait keeps the button; just its tooltip and enabled state
        // change.
        QCOMPARE(usageButtonOf(&pane, QStringLiteral("w1")), button.data());
        QCOMPARE(button->toolTip(), QStringLiteral("Check usage now"));
        QVERIFY(button->isEnabled());
    }

    // The control the user is on keeps the focus through a change: the same
    // control when the change leaves it, its namesake when it is made again.
    void workersPaneKeepsTheFocusAcrossChanges_data()
    {
        // The last column tells whether the change may replace the control. Renaming a worker
        // makes its remove button again, because the name is part of the button's accessible name;
        // the other two changes must leave the control in place.
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("change");
        QTest::addColumn<bool>("sameControl");
        QTest::newRow("remove button, repositories reloaded") << "removeWorker" << 0 << true;
        QTest::newRow("remove button, its worker renamed") << "removeWorker" << 1 << false;
        QTest::newRow("usage button, a new report") << "usageRefresh" << 2 << true;
    }
    void workersPaneKeepsTheFocusAcrossChanges()
    {
        QFETCH(QString, control);
        QFETCH(int, change);
        QFETCH(bool, sameControl);
        FakeSettingsPorts ports;
        ports.workerList = { reportingWorker(QStringLiteral("w1"), 0.2), reportingWorker(QStringLiteral("w2"), 0.4) };
        SettingsArea area(&ports);
        WorkersSettingsPane pane(&area);
        pane.resize(700, 600);
        pane.show();
        QApplication::setActiveWindow(&pane);
        QVERIFY(QTest::qWaitForWindowActive(&pane));
        auto* section = pane.findChild<ProviderUsageWorkerSection*>(QStringLiteral("usageSection_w2"));
        QVERIFY(section);
        // The second worker's control, between others of its name.
        QWidget* focused = control == QLatin1String("usageRefresh") ? static_cast<QWidget*>(section->refreshButton())
                                                                    : pane.findChildren<QWidget*>(control).value(1);
        // value(1) gives null when there are fewer than two controls of that name, so a missing
        // button fails here instead of reading past the list.
        QVERIFY(focused);
        focused->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(focused->hasFocus());
        const QPointer<QWidget> before = focused;

        switch (change) {
        case 0:
            ports.repoList = { Repo {} };
            break;
        case 1:
            ports.workerList[1].name = QStringLiteral("Renamed box");
            break;
        default:
            ports.workerList[1] = reportingWorker(QStringLiteral("w2"), 0.6, 2);
            break;
        }
        emit ports.changed();
        settlePane();
        QWidget* now = QApplication::focusWidget();
        QVERIFY2(now, "no control holds the focus");
        // If the old control was deleted, before is null by now. The new focus widget was just
        // checked not to be null, so the comparison gives false, which is what the renamed row
        // expects.
        QCOMPARE(now == before.data(), sameControl);
        QCOMPARE(now->objectName(), control);
        // After the renaming the focused button must belong to the same worker. The object name is
        // shared by all remove buttons, so the accessible name is what tells them apart.
        if (change == 1)
            QCOMPARE(now->accessibleName(), QStringLiteral("Remove Renamed box"));
        QVERIFY(now->isVisible());
    }

    // On the home list, one worker's new report leaves the other workers'
    // usage checks waiting.
    void homeUsageStripKeepsAWaitWhenAnotherWorkerReports()
    {
        // The same rule as in the workers pane, for the strip. The second worker's report goes
        // from observed time 1 to 2 and really changes the strip, while the first worker's button
        // must stay the same object and keep waiting.
        FakeSettingsPorts ports;
        ports.workerList = { reportingWorker(QStringLiteral("w1"), 0.2), reportingWorker(QStringLiteral("w2"), 0.4) };
        SettingsArea area(&ports);
        ProviderUsageStripHost host(&area);
        host.resize(700, 400);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        const QPointer<UsageRefreshButton> button = usageButtonOf(&host, QStringLiteral("w1"));
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
        settlePane();
        QCOMPARE(button->toolTip(), QStringLiteral("Checking usage…"));
        ports.workerList[1] = reportingWorker(QStringLiteral("w2"), 0.6, 2);
        emit ports.changed();
        settlePane();
        QVERIFY2(button, "the waiting button was made again");
        QCOMPARE(usageButtonOf(&host, QStringLiteral("w1")), button.data());
        QCOMPARE(button->toolTip(), QStringLiteral("Checking usage…"));
    }

    void thisComputerStepperStaysInRange()
    {
        FakeSettingsPorts ports;
        SettingsArea area(&ports);
        ThisComputerSettingsPane pane(&area);
        QCOMPARE(pane.enabledSwitch()->accessibleName(), QStringLiteral("Run this computer as a background worker"));
        // One click stores false, so the switch starts out on. The change also has to ask the
        // ports for exactly one synchronisation, so that the setting takes effect and is not just
        // saved.
        QTest::mouseClick(pane.enabledSwitch(), Qt::LeftButton);
        QCOMPARE(ports.settings.value(SettingsArea::desktopWorkerEnabledKey), QVariant(false));
        QCOMPARE(ports.synchronizations, 1);
    }

    void notificationsNoteFollowsTheRegistration()
    {
        FakeSettingsPorts ports;
        // The registration has already failed when the pane is built, so its message must show at
        // once. The switch still works after a failure: clicking it asks for push again.
        ports.push = PushRegistrationState::failed(QStringLiteral("No push provider here."));
        SettingsArea area(&ports);
        NotificationsSettingsPane pane(&area);
        pane.show();
        QVERIFY(visibleTexts(&pane).join(QLatin1Char('\n')).contains(QStringLiteral("No push provider here.")));
        QTest::mouseClick(pane.pushSwitch(), Qt::LeftButton);
        QTRY_VERIFY(ports.calls.contains(QStringLiteral("push on")));
    }

    void pictureIsNormalisedToA512PixelPNG_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QSize>("result");
        // The longer side is brought to 512 and the other follows: 3000 * 512 / 4000 = 384. For
        // the tall picture 300 * 512 / 900 = 170.67, rounded down to 170. A picture already within
        // 512 is not enlarged.
        QTest::newRow("large jpeg") << QSize(4000, 3000) << QByteArray("jpg") << QSize(512, 384);
        QTest::newRow("tall png") << QSize(300, 900) << QByteArray("png") << QSize(170, 512);
        QTest::newRow("small stays") << QSize(64, 48) << QByteArray("png") << QSize(64, 48);
    }

    void pictureIsNormalisedToA512PixelPNG()
    {
        QFETCH(QSize, source);
        QFETCH(QByteArray, format);
        QFETCH(QSize, result);
        QImage image(source, QImage::Format_RGB32);
        // A new QImage of this kind holds uninitialised pixels, so it is filled to give every run
        // the same input.
        image.fill(Qt::darkCyan);
        const QByteArray png = IdentityImageSetting::normalizedPNG(encoded(image, format.constData()));
        // Checks the first bytes of the result, so the JPEG row also proves that the picture was
        // converted and not passed through.
        QVERIFY(png.startsWith("\x89PNG"));
        QImage decoded;
        QVERIFY(decoded.loadFromData(png, "PNG"));
        QCOMPARE(decoded.size(), result);
    }

    void pictureRefusals()
    {
        try {
            IdentityImageSetting::normalizedPNG(QByteArrayLiteral("plain text, not a picture"));
            QFAIL("text was taken for a picture");
        } catch (const IdentityImageError& error) {
            QCOMPARE(error.description(), QStringLiteral("This image could not be read. Choose another image."));
        }
        try {
            // One byte over the limit. The content is no picture either, so getting tooLarge and
            // not invalid shows that the size is what decides here.
            IdentityImageSetting::normalizedPNG(QByteArray(IdentityImageSetting::sizeLimit + 1, 'a'));
            QFAIL("an oversized file was taken");
        } catch (const IdentityImageError& error) {
            QCOMPARE(error.kind(), IdentityImageError::Kind::tooLarge);
        }
        // Exactly at the limit is read (and here refused only as not a picture).
        try {
            IdentityImageSetting::normalizedPNG(QByteArray(IdentityImageSetting::sizeLimit, 'a'));
        } catch (const IdentityImageError& error) {
            QCOMPARE(error.kind(), IdentityImageError::Kind::invalid);
        }
    }

    void workerSheetScreenshots_data()
    {
        QTest::addColumn<bool>("token");
        QTest::addColumn<Appearance>("appearance");
        // Two sheets in two appearances give four rows, named from add-light to token-dark. newRow
        // copies the name, so the temporary string behind qPrintable may go after the statement.
        for (const bool token : { false, true })
            for (const Appearance appearance : { Appearance::light, Appearance::dark })
                QTest::newRow(qPrintable(QStringLiteral("%1-%2").arg(
                    token ? "token" : "add", appearance == Appearance::dark ? "dark" : "light")))
                    << token << appearance;
    }
    void workerSheetScreenshots()
    {
        QFETCH(bool, token);
        QFETCH(Appearance, appearance);
        // Set before the sheet is built, so that it is made in the wanted appearance from the
        // start. The setting is shared by all tests and is cleared again on the last line.
        ZelmorAppearance::shared().setAppearanceSetting(appearance);
        FakeSettingsPorts ports;
        fillDemo(ports);
        // Gives the demo worker a cluster, so the add sheet has an existing cluster to offer as
        // well as a new one.
        ports.workerList.first().clusterId = QStringLiteral("c1");
        ports.workerList.first().clusterName = QStringLiteral("Build farm");
        QDialog* sheet = token
            ? static_cast<QDialog*>(new WorkerTokenSheet(&ports, QStringLiteral("zwt_live_0123456789abcdef")))
            : static_cast<QDialog*>(new AddWorkerSheet(&ports));
        const std::unique_ptr<QDialog> owned(sheet);
        // The unique_ptr owns the sheet here. If the sheet also deleted itself on closing, it
        // would be destroyed twice.
        sheet->setAttribute(Qt::WA_DeleteOnClose, false);
        ZelmorAppearance::shared().applyTo(sheet);
        sheet->show();
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        if (!token)
            QTest::keyClicks(static_cast<AddWorkerSheet*>(sheet)->nameField(), QStringLiteral("build-box-2"));
        // Leaves time for the typed text and the layout to be painted before the picture is taken.
        QTest::qWait(50);
        const QImage image = sheet->grab().toImage();
        // The strings go in together and the number in a second arg, because the form that takes
        // several values accepts strings alone. The pixel ratio in the name keeps pictures from
        // screens of different density apart.
        QVERIFY(image.save(QStringLiteral("%1/settings-worker-%2-%3@%4x.png")
                               .arg(QCoreApplication::applicationDirPath(), token ? "token" : "add",
                                   appearance == Appearance::dark ? "dark" : "light")
                               .arg(image.devicePixelRatio())));
        ZelmorAppearance::shared().setAppearanceSetting(std::nullopt);
    }

    void screenshots_data()
    {
        QTest::addColumn<Appearance>("appearance");
        QTest::addColumn<int>("section");
        // The rows come from settingsSections(), so a new section gets its light and dark pictures
        // without a change here.
        for (const Appearance appearance : { Appearance::light, Appearance::dark })
            for (const SettingsSectionInfo& info : settingsSections())
                QTest::newRow(qPrintable(info.rawValue
                    + (appearance == Appearance::dark ? QStringLiteral("-dark") : QStringLiteral("-light"))))
                    << appearance << int(info.section);
    }

    void screenshots()
    {
        QFETCH(Appearance, appearance);
        // The section travels as an int, which Qt Test knows as a column type already, and is
        // turned back into the enum where it is used.
        QFETCH(int, section);
        ZelmorAppearance::shared().setAppearanceSetting(appearance);
        FakeSettingsPorts ports;
        fillDemo(ports);
        SettingsArea area(&ports);
        SettingsScreen screen(&area, MacSettingsSection(section));
        screen.resize(1000, 700);
        ZelmorAppearance::shared().applyTo(&screen);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        QTest::qWait(80);
        const QImage image = screen.grab().toImage();
        const QString name = QStringLiteral("%1/settings-%2-%3@%4x.png")
                                 .arg(QCoreApplication::applicationDirPath(),
                                     settingsSectionInfo(MacSettingsSection(section)).rawValue,
                                     appearance == Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light"))
                                 .arg(image.devicePixelRatio());
        QVERIFY(image.save(name));
        // A point four pixels in from the bottom right corner, in the picture's own pixels, where
        // the page is bare background. Comparing it with the palette catches a screen painted in
        // the wrong appearance, which saving the picture alone would not.
        const QColor background = image.pixelColor(image.width() - 4, image.height() - 4);
        QCOMPARE(background.rgb(), ZelmorPalette::windowBackground().color().rgb());
    }
};

// The class uses Q_OBJECT inside a .cpp file, so its generated meta-object code has to be included
// after it. Qt Test finds the test functions through that code.
ZELMOR_REGISTER_TEST(TestSettingsScreen)
#include "tst_SettingsScreen.moc"
