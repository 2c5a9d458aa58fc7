/*
 * Checks how the shown section and the selected worktree and chat become a location, and how
 * locations build up a back and forward history. The model tests select through the worktrees and
 * chats areas, ask the workspace area to schedule a record, then run the event loop, because a
 * record is written later than it is requested. The history is also driven directly, without a
 * model. Settings, notices, the archived toast and the erasure of a session are checked against
 * the same kind of fresh fixture, so no state passes between tests.
 */
#include "ModelTestDoubles.h"
#include "TestRegistry.h"
#include "app/AppModel.h"
#include "app/NavigationHistory.h"
#include "features/chats/ChatsArea.h"
#include "features/tasks/TasksArea.h"
#include "features/workspace/WorkspaceArea.h"
#include "features/worktrees/WorktreesArea.h"
#include "wiring/AppModelTasksPorts.h"

#include <QSignalSpy>
#include <QTest>

using namespace zelmor;
using namespace zelmor::test;

namespace {

// Each worktree shares r1 and o1, so two of them differ by id alone.
Worktree worktree(const QString& id)
{
    Worktree value;
    value.id = id;
    value.repoId = QStringLiteral("r1");
    value.orgId = QStringLiteral("o1");
    return value;
}

Chat chat(const QString& id, const QString& worktreeId)
{
    Chat value;
    value.id = id;
    value.worktreeId = worktreeId;
    return value;
}

// Sets both selections on each call, so leaving out the chat clears an earlier one instead of
// keeping it. A chat given without a worktree carries an empty worktree id.
void select(AppModel& model, const std::optional<QString>& worktreeId, const std::optional<QString>& chatId = {})
{
    model.area<WorktreesArea>().setSelectedWorktree(
        worktreeId ? std::optional<Worktree>(worktree(*worktreeId)) : std::nullopt);
    model.area<ChatsArea>().setSelectedChat(
        chatId ? std::optional<Chat>(chat(*chatId, worktreeId.value_or(QString()))) : std::nullopt);
}

ZelmorLocation at(const QString& worktreeId, const std::optional<QString>& chatId = {})
{
    return ZelmorLocation::ofWorktree(worktreeId, chatId);
}

// Lets the model's deferred records run.
void turn()
{
    // Handles what is already pending and does not wait, which is enough for a record queued
    // without a delay.
    QCoreApplication::processEvents();
}

} // namespace

// Qt Test runs each private slot as a test, and a slot whose name ends in _data supplies the rows
// for its namesake.
class AppModelNavigationTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void currentLocation_data()
    {
        QTest::addColumn<PrimarySection>("section");
        QTest::addColumn<bool>("worktreeSelected");
        QTest::addColumn<bool>("chatSelected");
        QTest::addColumn<ZelmorLocation>("expected");

        QTest::newRow("worktree and chat")
            << PrimarySection::worktrees << true << true << at(QStringLiteral("w1"), QStringLiteral("c1"));
        QTest::newRow("worktree without chat")
            << PrimarySection::worktrees << true << false << at(QStringLiteral("w1"));
        QTest::newRow("worktrees section, nothing selected")
            << PrimarySection::worktrees << false << false << ZelmorLocation::ofSection(PrimarySection::worktrees);
        // Same selections as the first row with another section, so the result shows that the
        // section decides before the selections count.
        QTest::newRow("another section hides the worktree")
            << PrimarySection::automations << true << true << ZelmorLocation::ofSection(PrimarySection::automations);
    }

    void currentLocation()
    {
        QFETCH(PrimarySection, section);
        QFETCH(bool, worktreeSelected);
        QFETCH(bool, chatSelected);
        ModelFixture fixture;
        auto model = fixture.makeModel();
        model->area<WorkspaceArea>().setSelectedSection(section);
        select(*model, worktreeSelected ? std::optional<QString>(QStringLiteral("w1")) : std::nullopt,
            chatSelected ? std::optional<QString>(QStringLiteral("c1")) : std::nullopt);
        // QTEST compares with the "expected" column of the current row, so that column needs no
        // fetch.
        QTEST(model->area<WorkspaceArea>().currentLocation(), "expected");
    }

    // Three requests fall within one turn of the event loop. Written at once they would leave two
    // entries, w1/c1 (having replaced w1) and w1/c2; deferred, they leave w1/c2 alone.
    void aBurstOfChangesLeavesOneRecordOfWhereItEnded()
    {
        ModelFixture fixture;
        auto model = fixture.makeModel();
        select(*model, QStringLiteral("w1"));
        model->area<WorkspaceArea>().scheduleNavigationRecord();
        select(*model, QStringLiteral("w1"), QStringLiteral("c1"));
        model->area<WorkspaceArea>().scheduleNavigationRecord();
        select(*model, QStringLiteral("w1"), QStringLiteral("c2"));
        model->area<WorkspaceArea>().scheduleNavigationRecord();
        // Still empty, because no event has been processed since the first request.
        QVERIFY(model->area<WorkspaceArea>().navigationHistory().entries().isEmpty());
        turn();
        QCOMPARE(model->area<WorkspaceArea>().navigationHistory().entries(),
            QList<ZelmorLocation> { at(QStringLiteral("w1"), QStringLiteral("c2")) });
        QVERIFY(!model->area<WorkspaceArea>().navigationRecordScheduled());
    }

    // The second request names the location that the cursor already points at. The flag is checked
    // before the loop runs, so the request has to be turned down when it is made, not dropped when
    // the record is written.
    void theLocationAtTheCursorSchedulesNothing()
    {
        ModelFixture fixture;
        auto model = fixture.makeModel();
        select(*model, QStringLiteral("w1"), QStringLiteral("c1"));
        model->area<WorkspaceArea>().scheduleNavigationRecord();
        turn();
        model->area<WorkspaceArea>().scheduleNavigationRecord();
        QVERIFY(!model->area<WorkspaceArea>().navigationRecordScheduled());
        turn();
        QCOMPARE(model->area<WorkspaceArea>().navigationHistory().entries().size(), 1);
    }

    // Exercises the history rules on a bare object: when an entry is replaced, when one is added,
    // what happens at capacity and what clearing leaves.
    void historyRecords()
    {
        NavigationHistory history;
        history.record(at(QStringLiteral("w1")));
        // Only a chat added to the same worktree replaces the entry.
        history.record(at(QStringLiteral("w1"), QStringLiteral("c1")));
        QCOMPARE(history.entries(), QList<ZelmorLocation> { at(QStringLiteral("w1"), QStringLiteral("c1")) });
        history.record(at(QStringLiteral("w1"), QStringLiteral("c2")));
        history.record(ZelmorLocation::ofSection(PrimarySection::repos));
        // Going from c1 to c2 is a move of its own, and so is leaving for a section: w1/c1, w1/c2,
        // repos.
        QCOMPARE(history.entries().size(), 3);
        QVERIFY(history.canGoBack() && !history.canGoForward());

        // Each pass names another worktree, so nothing is merged. With the three entries above, 63
        // are offered and the oldest have to fall off, leaving w59 last.
        for (int i = 0; i < 60; ++i)
            history.record(at(QStringLiteral("w%1").arg(i)));
        QCOMPARE(history.entries().size(), NavigationHistory::capacity);
        QCOMPARE(history.entries().last(), at(QStringLiteral("w59")));
        // The cursor is a zero-based index, so dropping old entries must leave it on the newest
        // one and not past the end.
        QCOMPARE(history.cursor(), NavigationHistory::capacity - 1);
        history.clear();
        // An empty history has its cursor at -1, with nowhere to go in either direction.
        QCOMPARE(history.cursor(), -1);
        QVERIFY(!history.canGoBack() && !history.canGoForward());
    }

    // A turn follows each toggle, because two toggles within one turn would leave a single record.
    // The starting repos section is not an entry of its own, as no turn passed before settings
    // opened.
    void togglingSettingsReturnsToTheSectionAndRecordsBoth()
    {
        ModelFixture fixture;
        auto model = fixture.makeModel();
        model->area<WorkspaceArea>().setSelectedSection(PrimarySection::repos);
        model->area<WorkspaceArea>().toggleSettings();
        turn();
        QCOMPARE(model->area<WorkspaceArea>().selectedSection(), PrimarySection::settings);
        model->area<WorkspaceArea>().toggleSettings();
        turn();
        QCOMPARE(model->area<WorkspaceArea>().selectedSection(), PrimarySection::repos);
        // The outer parentheses keep the comma between the two entries from splitting the macro's
        // arguments.
        QCOMPARE(model->area<WorkspaceArea>().navigationHistory().entries(),
            (QList<ZelmorLocation> { ZelmorLocation::ofSection(PrimarySection::settings),
                ZelmorLocation::ofSection(PrimarySection::repos) }));
    }

    // The second opening happens while settings are already shown. Were it to overwrite the
    // origin, settings would become its own origin and closing could not lead back to workers.
    void openingSettingsTwiceKeepsTheFirstLandingAndOrigin()
    {
        ModelFixture fixture;
        auto model = fixture.makeModel();
        model->area<WorkspaceArea>().setSelectedSection(PrimarySection::workers);
        model->area<WorkspaceArea>().openSettings(MacSettingsSection::general);
        model->area<WorkspaceArea>().openSettings(MacSettingsSection::members);
        QCOMPARE(model->area<WorkspaceArea>().sectionBeforeSettings(), PrimarySection::workers);
        QCOMPARE(model->area<WorkspaceArea>().takeSettingsLandingSection(),
            std::optional<MacSettingsSection>(MacSettingsSection::general));
        // The landing applies once.
        QCOMPARE(model->area<WorkspaceArea>().takeSettingsLandingSection(), std::nullopt);
        model->area<WorkspaceArea>().closeSettings();
        QCOMPARE(model->area<WorkspaceArea>().selectedSection(), PrimarySection::workers);
        // Closing when settings are not shown does nothing.
        model->area<WorkspaceArea>().closeSettings();
        QCOMPARE(model->area<WorkspaceArea>().selectedSection(), PrimarySection::workers);
    }

    // Setting the same text again makes a new notice with a new id, so a repeated message can be
    // told from the one before it.
    void noticeMessage()
    {
        ModelFixture fixture;
        auto model = fixture.makeModel();
        QSignalSpy spy(model.get(), &AppModel::noticeChanged);
        model->setNoticeMessage(QStringLiteral("Saved"));
        const QUuid first = model->notice()->id;
        model->setNoticeMessage(QStringLiteral("Saved"));
        QVERIFY(model->notice()->id != first);
        QCOMPARE(model->noticeMessage(), std::optional<QString>(QStringLiteral("Saved")));
        model->setNoticeMessage(std::nullopt);
        model->setNoticeMessage(std::nullopt);
        QVERIFY(!model->notice());
        // Two sets and one clear are announced. Clearing when there is no notice emits nothing.
        QCOMPARE(spy.count(), 3);
    }

    // The toast on show is that of w1 in both rows; the id passed to the dismissal decides whether
    // it goes.
    void dismissingTheArchivedToast_data()
    {
        QTest::addColumn<QString>("dismissed");
        QTest::addColumn<bool>("stillShown");
        QTest::newRow("the task on show") << QStringLiteral("w1") << false;
        // A toast that expires after another task took its place leaves that one.
        QTest::newRow("an earlier task") << QStringLiteral("w0") << true;
    }

    void dismissingTheArchivedToast()
    {
        QFETCH(QString, dismissed);
        QFETCH(bool, stillShown);
        ModelFixture fixture;
        auto model = fixture.makeModel();
        // The dismissal goes through the tasks area while the toast is held by the worktrees area,
        // so the tasks area is registered first.
        model->areaRegistry().add(makeTasksArea(*model));
        model->area<WorktreesArea>().setArchivedToast(worktree(QStringLiteral("w1")));
        model->area<TasksArea>().dismissArchivedToast(dismissed);
        QCOMPARE(model->area<WorktreesArea>().archivedToast().has_value(), stillShown);
    }

    // One entry is recorded beforehand, so that the cursor at -1 is the result of the erasure and
    // not the starting state.
    void erasureEmptiesTheHistory()
    {
        ModelFixture fixture;
        fixture.fakeNeighbours = false;
        auto model = fixture.makeModel();
        select(*model, QStringLiteral("w1"));
        model->area<WorkspaceArea>().scheduleNavigationRecord();
        turn();
        QCOMPARE(model->area<WorkspaceArea>().navigationHistory().entries().size(), 1);
        model->eraseLocalSession(true, false);
        QCOMPARE(model->area<WorkspaceArea>().navigationHistory().cursor(), -1);
    }
};

// A Q_OBJECT class defined in a .cpp needs the .moc include that follows, or its meta-object is
// not built.
ZELMOR_REGISTER_GUILESS_TEST(AppModelNavigationTest)
#include "tst_AppModelNavigation.moc"
