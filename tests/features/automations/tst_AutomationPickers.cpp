// The editor's repository and schedule pickers: their texts and rules as
// tables, their panels driven by keyboard and mouse, and the card that opens
// them.

#include "AutomationMetaTypes.h"
#include "AutomationsFixture.h"
#include "TestRegistry.h"
#include "design_system/ZelmorButtons.h"
#include "design_system/ZelmorMenu.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorSegmentedControl.h"
#include "design_system/ZelmorText.h"
#include "features/automations/AutomationPickerLogic.h"
#include "features/automations/ui/AutomationEditor.h"
#include "features/automations/ui/AutomationPickerPanels.h"

#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QtTest>

using namespace zelmor;
using namespace zelmor::test;

namespace {

// Builds a Repo with just the three fields set here. Leaving out fullName keeps githubFullName
// empty, which is how r3 in the offered list comes to have only a plain name to be searched by.
Repo repo(const QString& id, const QString& name, const std::optional<QString>& fullName = std::nullopt)
{
    Repo value;
    value.id = id;
    value.name = name;
    value.githubFullName = fullName;
    return value;
}

// The order matters: tests expect r1 to lead the trigger whenever it is chosen, and filtered
// results to keep this order. The id "gone", used throughout the tests, is deliberately absent and
// plays a chosen repository that is no longer offered. Only r2 has "acme" in its full name, and r3
// has no full name at all.
const QList<Repo> offered { repo(QStringLiteral("r1"), QStringLiteral("desktop"), QStringLiteral("zelmor/desktop")),
    repo(QStringLiteral("r2"), QStringLiteral("service"), QStringLiteral("acme-labs/service")),
    repo(QStringLiteral("r3"), QStringLiteral("docs")) };

// Keeps the order of the list, so comparing the result checks the order of the repositories as
// well as which ones are there.
QStringList idsOf(const QList<Repo>& repos)
{
    QStringList ids;
    for (const Repo& value : repos)
        ids << value.id;
    return ids;
}

// Gives the ids x0 up to x(count - 1), so a count of 20 ends at x19. The tests rely on x0 being
// present for any count above zero, and on "new" and x20 being absent from a set of 20.
QSet<QString> manyIds(int count)
{
    QSet<QString> ids;
    for (int i = 0; i < count; ++i)
        ids.insert(QStringLiteral("x%1").arg(i));
    return ids;
}

// Starts from the default draft, so the days and the time zone keep their default values unless a
// test sets them afterwards. The clock time and the hourly minute are separate fields, which lets
// tests show that changing one leaves the other alone.
AutomationScheduleDraft draftOf(
    AutomationScheduleKind kind, const QString& clock, const QString& minute = QStringLiteral("00"))
{
    AutomationScheduleDraft draft = AutomationScheduleDraft::defaultDraft();
    draft.kind = kind;
    draft.clockTime = clock;
    draft.hourlyMinute = minute;
    return draft;
}

} // namespace

// Qt Test finds the private slots through the meta-object and runs them in the order they are
// declared. A slot whose name ends in _data fills the table for the slot named without that
// ending, which then runs once per row. The time zone and the default locale belong to the whole
// process and are set once for all tests; the widgets are built afresh inside each test.
class TestAutomationPickers : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // The old value must be read before the next line overwrites it, since cleanupTestCase
        // puts it back from this member.
        m_oldTz = qgetenv("TZ");
        qputenv("TZ", "America/New_York");
        // A default locale applies to QLocale objects created after this call, so it is set before
        // any test asks for an hour label. Without it the AM and PM checks would depend on the
        // machine's settings.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void cleanupTestCase()
    {
        qputenv("TZ", m_oldTz);
        QLocale::setDefault(QLocale::system());
    }

    void repositoryTitle_data()
    {
        QTest::addColumn<QStringList>("selection");
        QTest::addColumn<QString>("title");
        QTest::newRow("none") << QStringList {} << "Choose repositories";
        QTest::newRow("one offered") << QStringList { "r2" } << "service";
        // A single choice that is not offered has no name to show, so the title falls back to a
        // count, in the singular.
        QTest::newRow("one not offered") << QStringList { "gone" } << "1 repository";
        // The count covers the whole selection, "gone" included, so the title says 3 although only
        // two of the ids are offered.
        QTest::newRow("three, two offered") << QStringList { "r3", "r1", "gone" } << "3 repositories";
    }
    void repositoryTitle()
    {
        QFETCH(QStringList, selection);
        QFETCH(QString, title);
        const QSet<QString> chosen(selection.begin(), selection.end());
        QCOMPARE(automationRepositoryPickerTitle(offered, chosen), title);
    }

    // The trigger leads with the first offered choice's tile and counts the rest.
    void repositoryTriggerIdentity_data()
    {
        QTest::addColumn<QStringList>("selection");
        QTest::addColumn<QString>("leading");
        // The value -1 stands for no count tile, matching the value_or(-1) in the test. The column
        // is qint64 so that both sides of QCOMPARE have the same type.
        QTest::addColumn<qint64>("count");
        QTest::newRow("none: box symbol") << QStringList {} << QString() << qint64(-1);
        QTest::newRow("one offered: its tile alone") << QStringList { "r2" } << "r2" << qint64(-1);
        QTest::newRow("one not offered: box symbol") << QStringList { "gone" } << QString() << qint64(-1);
        // The selection is a set without an order of its own, so the leading tile follows the
        // offered list: r1 comes before r3. The number is the whole selection less the leading
        // one, 3 - 1 = 2, and so counts "gone" too.
        QTest::newRow("three, two offered: first in list order, +2")
            << QStringList { "r3", "r1", "gone" } << "r1" << qint64(2);
    }
    void repositoryTriggerIdentity()
    {
        QFETCH(QStringList, selection);
        QFETCH(QString, leading);
        QFETCH(qint64, count);
        AutomationRepositoryTrigger trigger;
        trigger.setChoice(offered, QSet<QString>(selection.begin(), selection.end()));
        // No leading repository is turned into an empty string, which is what the box symbol rows
        // hold in their leading column.
        QCOMPARE(trigger.leadingRepo() ? trigger.leadingRepo()->id : QString(), leading);
        QCOMPARE(trigger.countTileValue().value_or(-1), count);
        // The same size is expected in every row, so the trigger must not grow or shrink with the
        // choice.
        QCOMPARE(trigger.sizeHint(), QSize(192, 28));
        QCOMPARE(trigger.accessibleName(),
            QStringLiteral("Repositories: ")
                + automationRepositoryPickerTitle(offered, QSet<QString>(selection.begin(), selection.end())));
    }

    // The tiles are drawn, not only counted: the leading square differs from
    // the box symbol, and the count tile's fill shows after it.
    void repositoryTriggerDrawsItsTiles()
    {
        AutomationRepositoryTrigger trigger;
        trigger.resize(trigger.sizeHint());
        const auto image = [&] { return trigger.grab().toImage(); };
        // Inside the count tile, between its top edge and its number.
        const QPoint countFill(8 + 16 + 2 + 8, 6 + 2);
        const QColor fill = ZelmorPalette::selectedFill().color();
        trigger.setChoice(offered, {});
        // The box symbol drawn for an empty choice is kept as the reference. The copied square, 16
        // by 16 at (8, 6), is the same area in which a repository's tile is drawn later.
        const QImage symbol = image().copy(QRect(8, 6, 16, 16));
        trigger.setChoice(offered, { QStringLiteral("r2") });
        QVERIFY(image().copy(QRect(8, 6, 16, 16)) != symbol);
        // With one repository there is no count tile, so this pixel must not have the fill colour.
        // That makes the matching check after two are chosen meaningful.
        QVERIFY(image().pixelColor(countFill) != fill);
        trigger.setChoice(offered, { QStringLiteral("r2"), QStringLiteral("r3") });
        QCOMPARE(image().pixelColor(countFill), fill);
    }

    void repositoryFilter_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("kept");
        // Blank text counts as no search once it is trimmed, so the full list comes back.
        QTest::newRow("blank") << "   " << QStringList { "r1", "r2", "r3" };
        QTest::newRow("name, any case") << "DOC" << QStringList { "r3" };
        // The name of r2 is "service", so this match can only come from the owner part of its full
        // name.
        QTest::newRow("owner of the full name") << "ACME" << QStringList { "r2" };
        QTest::newRow("inside a word") << "ervi" << QStringList { "r2" };
        QTest::newRow("trimmed") << "  desk \n" << QStringList { "r1" };
        QTest::newRow("nothing") << "zzz" << QStringList {};
    }
    void repositoryFilter()
    {
        QFETCH(QString, search);
        QFETCH(QStringList, kept);
        QCOMPARE(idsOf(automationFilteredRepos(offered, search)), kept);
    }

    void selectionLimit_data()
    {
        QTest::addColumn<int>("already");
        QTest::addColumn<bool>("added");
        QTest::addColumn<QString>("summary");
        QTest::newRow("empty") << 0 << true << "Nothing selected";
        QTest::newRow("nineteen") << 19 << true << "19 selected";
        // The limit is reached at 20: nineteen still accepts one more, twenty does not.
        QTest::newRow("twenty") << 20 << false << "20 selected \u2014 the maximum";
        // A selection already over the limit is neither cut down nor refused. It reports its real
        // size, takes no additions and still allows removals.
        QTest::newRow("over, from a stored automation") << 23 << false << "23 selected \u2014 the maximum";
    }
    void selectionLimit()
    {
        QFETCH(int, already);
        QFETCH(bool, added);
        QFETCH(QString, summary);
        QSet<QString> selection = manyIds(already);
        QCOMPARE(automationRepositorySelectionSummary(selection.size()), summary);
        // One expected value serves three checks: whether the row is enabled, what the toggle
        // returns, and whether the id ended up in the selection. A refused toggle must therefore
        // return false and leave the id out.
        QCOMPARE(automationRepoRowEnabled(selection, QStringLiteral("new")), added);
        QCOMPARE(automationToggleRepo(selection, QStringLiteral("new")), added);
        QCOMPARE(selection.contains(QStringLiteral("new")), added);
        // A chosen repository can always be removed.
        if (already > 0) {
            // The empty row skips this part because x0 is not in that set, so toggling it would
            // add it rather than remove it. In the row with nineteen, "new" has just brought the
            // set to 20, so removal is also tried exactly at the limit.
            QVERIFY(automationRepoRowEnabled(selection, QStringLiteral("x0")));
            QVERIFY(automationToggleRepo(selection, QStringLiteral("x0")));
            QVERIFY(!selection.contains(QStringLiteral("x0")));
        }
    }

    void minuteList_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("third");
        QTest::newRow("on a step") << "15" << 12 << 10;
        // The current minute 7 is put in its sorted place, 0, 5, 7, 10 and so on, which makes 13
        // entries with 7 in third place. In the other rows the third entry is 10 and there are 12
        // entries.
        QTest::newRow("between steps") << "07" << 13 << 7;
        QTest::newRow("not a number") << "ab" << 12 << 10;
    }
    void minuteList()
    {
        QFETCH(QString, current);
        QFETCH(int, count);
        QFETCH(int, third);
        const QList<int> minutes = automationMinuteList(current);
        QCOMPARE(minutes.size(), count);
        // The size is compared first because a failed QCOMPARE leaves the function, so this index
        // is reached only with the expected number of entries.
        QCOMPARE(minutes.at(2), third);
        QVERIFY(std::is_sorted(minutes.begin(), minutes.end()));
    }

    void chooseHourAndMinute_data()
    {
        QTest::addColumn<AutomationScheduleKind>("kind");
        QTest::addColumn<QString>("clock");
        // An empty hour or minute means that this part is not chosen in the row; the test then
        // skips the matching call.
        QTest::addColumn<QString>("hour");
        QTest::addColumn<QString>("minute");
        QTest::addColumn<QString>("clockAfter");
        QTest::addColumn<QString>("hourlyAfter");
        QTest::newRow("daily minute") << AutomationScheduleKind::daily << "09:07"
                                      << ""
                                      << "30"
                                      << "09:30"
                                      << "00";
        // With no clock time to keep a minute from, choosing the hour alone has to supply one: ""
        // with hour 14 becomes "14:00".
        QTest::newRow("empty clock, hour 14") << AutomationScheduleKind::daily << ""
                                              << "14"
                                              << ""
                                              << "14:00"
                                              << "00";
        QTest::newRow("weekly hour keeps minute") << AutomationScheduleKind::weekly << "09:07"
                                                  << "23"
                                                  << ""
                                                  << "23:07"
                                                  << "00";
        // For an hourly schedule the minute goes to hourlyMinute, and the clock stays at 09:07. In
        // the daily row the same call changes the clock and leaves hourlyMinute at 00.
        QTest::newRow("hourly minute leaves the clock") << AutomationScheduleKind::hourly << "09:07"
                                                        << ""
                                                        << "15"
                                                        << "09:07"
                                                        << "15";
    }
    void chooseHourAndMinute()
    {
        QFETCH(AutomationScheduleKind, kind);
        QFETCH(QString, clock);
        QFETCH(QString, hour);
        QFETCH(QString, minute);
        QFETCH(QString, clockAfter);
        QFETCH(QString, hourlyAfter);
        AutomationScheduleDraft draft = draftOf(kind, clock);
        if (!hour.isEmpty())
            draft = automationChooseHour(draft, hour);
        if (!minute.isEmpty())
            draft = automationChooseMinute(draft, minute);
        QCOMPARE(draft.clockTime, clockAfter);
        QCOMPARE(draft.hourlyMinute, hourlyAfter);
    }

    void hourLabelsFollowTheLocale()
    {
        // United States English: the twelve-hour form with its day period.
        QVERIFY(automationHourLabel(0).startsWith(QStringLiteral("12")));
        // Only the start and the end of the label are compared, which keeps the test independent
        // of the kind of space the locale data puts before AM or PM.
        QVERIFY(automationHourLabel(0).endsWith(QStringLiteral("AM")));
        QVERIFY(automationHourLabel(14).startsWith(QStringLiteral("2")));
        QVERIFY(automationHourLabel(14).endsWith(QStringLiteral("PM")));
        // Hours outside 0 to 23 are clamped to the nearest end, so 99 reads as 23 and -3 as 0.
        QCOMPARE(automationHourLabel(99), automationHourLabel(23));
        QCOMPARE(automationHourLabel(-3), automationHourLabel(0));
    }

    void repositoryPanelSearchesTogglesAndClears()
    {
        QSet<QString> written { QStringLiteral("gone") };
        int dismissed = 0;
        AutomationRepositoryPanel::Inputs inputs;
        inputs.repos = offered;
        inputs.selection = written;
        inputs.emptyMessage = QStringLiteral("No repositories are available.");
        // The callback only records the latest selection. The test never hands it back to the
        // panel, so the later summary and check marks show that the panel keeps its own selection
        // up to date.
        inputs.onChange = [&](const QSet<QString>& selection) { written = selection; };
        inputs.onDismiss = [&] { ++dismissed; };
        AutomationRepositoryPanel panel(inputs);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QTRY_VERIFY(panel.searchField()->hasFocus());
        QCOMPARE(panel.rows().size(), 3);
        // The three rows are the offered repositories, while the summary counts "gone", which has
        // no row.
        QCOMPARE(panel.summary()->text(), QStringLiteral("1 selected"));

        QTest::keyClicks(panel.searchField(), QStringLiteral("ACME"));
        QCOMPARE(panel.rows().size(), 1);
        // Return in the search field must neither toggle the only row left nor close the panel;
        // the next two checks compare both results with their starting values.
        QTest::keyClick(panel.searchField(), Qt::Key_Return);
        QCOMPARE(written, QSet<QString> { QStringLiteral("gone") });
        QCOMPARE(dismissed, 0);
        QTest::mouseClick(panel.rows().first(), Qt::LeftButton);
        // Toggling r2 must keep "gone" in the selection, although the panel has no row for it.
        QCOMPARE(written, (QSet<QString> { QStringLiteral("gone"), QStringLiteral("r2") }));
        QVERIFY(panel.rows().first()->isChecked());
        QCOMPARE(panel.summary()->text(), QStringLiteral("2 selected"));

        panel.searchField()->setText(QStringLiteral("zzz"));
        QCOMPARE(panel.listMessage(), QStringLiteral("No matching repositories."));

        // "Clear" empties everything, the repository not offered included.
        QVERIFY(panel.clearButton()->isVisible());
        // The search still matches nothing here, so clearing has to work on the selection itself
        // and not on the rows being listed.
        QTest::mouseClick(panel.clearButton(), Qt::LeftButton);
        QVERIFY(written.isEmpty());
        QVERIFY(!panel.clearButton()->isVisible());
        QCOMPARE(panel.summary()->text(), QStringLiteral("Nothing selected"));

        QTest::keyClick(panel.searchField(), Qt::Key_Escape);
        QCOMPARE(dismissed, 1);
    }

    void repositoryPanelWithNothingOffered()
    {
        AutomationRepositoryPanel::Inputs inputs;
        inputs.emptyMessage = QStringLiteral("This team has no repository access.");
        AutomationRepositoryPanel panel(inputs);
        QCOMPARE(panel.listMessage(), QStringLiteral("This team has no repository access."));
        panel.searchField()->setText(QStringLiteral("x"));
        // With nothing offered, the given message stays even during a search; the message about no
        // matches is for a list that the search has emptied.
        QCOMPARE(panel.listMessage(), QStringLiteral("This team has no repository access."));
    }

    void repositoryPanelAtTheLimit()
    {
        QList<Repo> many;
        // The ids follow the same pattern as manyIds, so of x0 to x20 only x20 is left unselected
        // when twenty are chosen.
        for (int i = 0; i < 21; ++i)
            many.append(repo(QStringLiteral("x%1").arg(i), QStringLiteral("repo %1").arg(i)));
        AutomationRepositoryPanel::Inputs inputs;
        inputs.repos = many;
        inputs.selection = manyIds(20);
        AutomationRepositoryPanel panel(inputs);
        // Looks the row up by id on every call, so the checks after a click read the panel's
        // current rows. The return type is written out because the two return statements, a row
        // pointer and nullptr, would otherwise be deduced as different types.
        const auto rowFor = [&](const QString& id) -> AutomationRepositoryRow* {
            for (AutomationRepositoryRow* row : panel.rows()) {
                if (row->repoId() == id)
                    return row;
            }
            return nullptr;
        };
        QVERIFY(!rowFor(QStringLiteral("x20"))->isEnabled());
        QVERIFY(rowFor(QStringLiteral("x3"))->isEnabled());
        // Removing x3 takes the selection from 20 to 19, which must enable x20 again. No onChange
        // is set, so the new states come from the panel alone.
        rowFor(QStringLiteral("x3"))->click();
        QVERIFY(rowFor(QStringLiteral("x20"))->isEnabled());
        QCOMPARE(panel.summary()->text(), QStringLiteral("19 selected"));
    }

    void schedulePanelFollowsTheKind()
    {
        AutomationScheduleDraft written = draftOf(AutomationScheduleKind::weekly, QStringLiteral("09:07"));
        written.daysOfWeek = { 3 };
        AutomationSchedulePanel::Inputs inputs;
        inputs.draft = written;
        inputs.onChange = [&](const AutomationScheduleDraft& draft) { written = draft; };
        AutomationSchedulePanel panel(inputs);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));

        // Monday first; only Wednesday on, and it cannot be turned off.
        QCOMPARE(panel.dayButtons().size(), 7);
        QCOMPARE(panel.dayButtons().first()->accessibleName(), QStringLiteral("Monday"));
        // Days are numbered from Monday as 1, while the buttons are indexed from 0, so day 3 is
        // the button at index 2.
        QAbstractButton* wednesday = panel.dayButtons().at(2);
        QVERIFY(wednesday->isChecked());
        QCOMPARE(wednesday->toolTip(), QStringLiteral("A weekly schedule needs at least one day"));
        wednesday->click();
        // Lets any queued update run before the state is read. The button is then fetched from the
        // panel again, so the check does not depend on the old pointer still being current.
        QCoreApplication::processEvents();
        QCOMPARE(written.daysOfWeek, QList<qint64> { 3 });
        QVERIFY(panel.dayButtons().at(2)->isChecked());
        panel.dayButtons().first()->click();
        // Monday was added after Wednesday but is listed first, so the days are written in week
        // order and not in the order they were clicked.
        QTRY_COMPARE(written.daysOfWeek, (QList<qint64> { 1, 3 }));
        QTRY_VERIFY(panel.dayButtons().first()->isChecked());

        QCOMPARE(panel.timeSectionTitle(), QStringLiteral("Time"));
        QVERIFY(panel.hourMenu());
        // The minute 07 falls between the steps of five, so it is added to the usual twelve
        // options.
        QCOMPARE(panel.minuteMenu()->options().size(), 13);
        QCOMPARE(panel.minuteMenu()->selectedId(), QStringLiteral("07"));

        // Hourly: no days, no hour, and the minute past the hour.
        panel.frequency()->tabs().first()->click();
        // The new kind has to reach the callback during the click, hence the plain comparison. The
        // hour menu is waited for, as the panel may rebuild itself later.
        QCOMPARE(written.kind, AutomationScheduleKind::hourly);
        QTRY_VERIFY(!panel.hourMenu());
        QCOMPARE(panel.timeSectionTitle(), QStringLiteral("Minute past the hour"));
        QVERIFY(panel.dayButtons().isEmpty());
        // The menu now shows hourlyMinute, set to 00 by draftOf, and no longer the 07 from the
        // clock time.
        QCOMPARE(panel.minuteMenu()->selectedId(), QStringLiteral("00"));
        // The days and the clock wait for weekly to come back.
        QCOMPARE(written.daysOfWeek, (QList<qint64> { 1, 3 }));
        QCOMPARE(written.clockTime, QStringLiteral("09:07"));
    }

    void cardOpensThePickersAndTakesTheirChoice()
    {
        auto ports = std::make_shared<FakeAutomationsPorts>(QUrl(QStringLiteral("http://127.0.0.1:9")));
        QWidget window;
        window.resize(1000, 700);
        // Local objects are destroyed in reverse order, so the presenter goes before the window
        // and the ports it was given.
        AutomationEditorPresenter presenter(*ports, &window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        presenter.present(AutomationEditorPresentation {});
        AutomationEditorCard* card = presenter.overlay()->card();
        auto* trigger = card->findChild<QToolButton*>(QStringLiteral("automationRepositoryPicker"));
        QVERIFY(trigger);
        QCOMPARE(trigger->accessibleName(), QStringLiteral("Repositories: Choose repositories"));
        QTest::mouseClick(trigger, Qt::LeftButton);
        // The picker pointer is tested first because this expression is polled and the pointer may
        // still be null on the early tries.
        QTRY_VERIFY(card->picker() && card->picker()->isVisible());
        auto* panel = card->picker()->findChild<AutomationRepositoryPanel*>();
        QVERIFY(panel);
        QTRY_VERIFY(panel->searchField()->hasFocus());
        panel->rows().first()->click();
        QCOMPARE(card->form().repoIds, QSet<QString> { QStringLiteral("r1") });
        // The name comes from the repositories of the fake ports, not from the offered list above,
        // where r1 is called "desktop". The open panel's choice must reach both the form and the
        // trigger.
        QCOMPARE(trigger->accessibleName(), QStringLiteral("Repositories: repo-r1"));
        // Escape closes the panel and leaves the editor open.
        QTest::keyClick(panel->searchField(), Qt::Key_Escape);
        QTRY_VERIFY(!card->picker());
        QVERIFY(presenter.presentedId());

        auto* schedule = card->findChild<QToolButton*>(QStringLiteral("automationSchedulePicker"));
        QTest::mouseClick(schedule, Qt::LeftButton);
        QTRY_VERIFY(card->picker() && card->picker()->findChild<AutomationSchedulePanel*>());
        // The tab at index 1 is daily; index 0 is hourly, as the panel test above shows.
        card->picker()->findChild<AutomationSchedulePanel*>()->frequency()->tabs().at(1)->click();
        QCOMPARE(card->form().schedule.kind, AutomationScheduleKind::daily);
        QVERIFY(schedule->accessibleName().startsWith(QStringLiteral("Schedule: Daily")));
    }

    // The two panels as they open, light and dark, 1x and 2x.
    void screenshots_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<qreal>("scale");
        QTest::newRow("light") << false << 1.0;
        QTest::newRow("dark") << true << 1.0;
        QTest::newRow("light@2x") << false << 2.0;
        QTest::newRow("dark@2x") << true << 2.0;
    }
    void screenshots()
    {
        QFETCH(bool, dark);
        QFETCH(qreal, scale);
        ZelmorAppearance::shared().setAppearanceSetting(dark ? Appearance::dark : Appearance::light);
        AutomationRepositoryPanel::Inputs repos;
        repos.repos = offered;
        repos.selection = { QStringLiteral("r2") };
        AutomationRepositoryPanel repoPanel(repos);
        AutomationScheduleDraft draft = draftOf(AutomationScheduleKind::weekly, QStringLiteral("09:30"));
        draft.timezone = QStringLiteral("Europe/Berlin");
        AutomationSchedulePanel schedulePanel({ draft, {}, {} });
        AutomationRepositoryTrigger trigger;
        // This choice shows the leading tile together with the count: r1 leads and the tile stands
        // for the other two.
        trigger.setChoice(offered, { QStringLiteral("r3"), QStringLiteral("r1"), QStringLiteral("gone") });
        trigger.resize(trigger.sizeHint());
        QDir().mkpath(QStringLiteral(ZELMOR_SCREENSHOT_DIR));
        // The suffix keeps the four rows apart, for example "-dark@2x", and the object name keeps
        // the three widgets apart. Two widgets with the same object name would overwrite each
        // other's picture.
        const QString suffix = (dark ? QStringLiteral("-dark") : QStringLiteral("-light"))
            + (scale > 1 ? QStringLiteral("@2x") : QString());
        for (QWidget* panel : { static_cast<QWidget*>(&repoPanel), static_cast<QWidget*>(&schedulePanel),
                 static_cast<QWidget*>(&trigger) }) {
            ZelmorAppearance::shared().applyTo(panel);
            panel->show();
            QVERIFY(QTest::qWaitForWindowExposed(panel));
            QImage image(panel->size() * scale, QImage::Format_ARGB32);
            // The ratio must be set before rendering, so that the widget keeps its layout and is
            // painted with more pixels. The trigger, 192 by 28, fills an image of 384 by 56 at a
            // scale of 2.
            image.setDevicePixelRatio(scale);
            panel->render(&image);
            QVERIFY(image.save(
                QStringLiteral(ZELMOR_SCREENSHOT_DIR "/") + panel->objectName() + suffix + QStringLiteral(".png")));
        }
        // The appearance object is shared across the process, so the forced light or dark setting
        // is removed once the pictures are saved.
        ZelmorAppearance::shared().setAppearanceSetting(std::nullopt);
    }

private:
    QByteArray m_oldTz;
};

ZELMOR_REGISTER_TEST(TestAutomationPickers)
#include "tst_AutomationPickers.moc"
