/*
 * Drives the settings screen's logic (sections, invitations, workers, preferences, API tokens and
 * teams) against fake ports instead of a service. The ports hold the state and canned answers a
 * test sets beforehand, and they record what the code under test asked for as short strings in one
 * list. Operations that return a coroutine are run to their end with settle(), while those that
 * return nothing are polled for their effect. Setting a gate on the ports holds a request open, so
 * a test can look at the state in between or let two loads finish in the wrong order. Ports are
 * declared before the object that uses them and so outlive it.
 */
#include "SettingsFixture.h"
#include "TaskOutcome.h"
#include "TestRegistry.h"
#include "features/settings/ApiTokensEditor.h"
#include "features/settings/SettingsArea.h"
#include "features/settings/TeamsEditor.h"

#include <QSignalSpy>
#include <QTest>

using namespace zelmor;
using namespace zelmor::test;

class TestSettingsArea : public QObject {
    Q_OBJECT

private slots:
    void landingSectionIsUsedAndLoadsStart()
    {
        FakeSettingsPorts ports;
        SettingsArea area(&ports);
        area.beginScreen();
        QCOMPARE(area.section(), MacSettingsSection::general);
        // The landing section replaces General, which beginScreen() had selected.
        area.appear(MacSettingsSection::members);
        QCOMPARE(area.section(), MacSettingsSection::members);
        QVERIFY(ports.calls.contains(QStringLiteral("loadNativeDevices")));
        QVERIFY(ports.calls.contains(QStringLiteral("loadPreferences")));
        // Members refreshes the organisation detail, again on an organisation switch.
        QCOMPARE(ports.calls.count(QStringLiteral("refreshOrgDetail")), 1);
        // Members is still the open section, so the switch alone causes the second refresh.
        ports.switchOrg(settingsOrg(QStringLiteral("o2")));
        QCOMPARE(ports.calls.count(QStringLiteral("refreshOrgDetail")), 2);
        // A fresh screen starts on General again.
        area.beginScreen();
        // Without a landing section the screen stays on what beginScreen() chose, not on Members
        // from the visit before.
        area.appear(std::nullopt);
        QCOMPARE(area.section(), MacSettingsSection::general);
        area.close();
        QVERIFY(ports.calls.contains(QStringLiteral("close")));
    }

    // An absent value gives the default of 280; a stored one is held between 240 and 360, and one
    // inside that range keeps its fraction.
    void sidebarWidthIsClamped_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<double>("width");
        QTest::newRow("absent") << QVariant() << 280.0;
        QTest::newRow("narrow") << QVariant(100) << 240.0;
        QTest::newRow("wide") << QVariant(500) << 360.0;
        QTest::newRow("inside") << QVariant(300.5) << 300.5;
    }

    void sidebarWidthIsClamped()
    {
        QFETCH(QVariant, stored);
        QFETCH(double, width);
        FakeSettingsPorts ports;
        // The "absent" row must leave the key out of the store altogether, not store an empty
        // value under it.
        if (stored.isValid())
            ports.settings.insert(SettingsArea::sidebarWidthKey, stored);
        SettingsArea area(&ports);
        // The limits apply on reading: with 500 stored the width is 360, and the store still holds
        // 500 afterwards.
        QCOMPARE(area.sidebarWidth(), width);
        // The store keeps its own value.
        QCOMPARE(ports.settings.value(SettingsArea::sidebarWidthKey), stored);
    }

    void invitationSendsTrimmedAddressAndReportsOutcome()
    {
        FakeSettingsPorts ports;
        SettingsArea area(&ports);
        area.setInviteEmail(QStringLiteral("nobody"));
        QVERIFY(!area.canSendInvite());
        area.setInviteEmail(QStringLiteral("  ann@example.com \n"));
        QVERIFY(area.canSendInvite());
        // The gate has to live until the request has passed it, so it is declared ahead of the
        // task that waits on it.
        Gate gate;
        ports.gate = &gate;
        // A QCoro task starts running when it is called, so the invitation is already waiting at
        // the gate on the next line.
        QCoro::Task<> sending = area.sendInvite();
        QVERIFY(area.inviting());
        // The address is still valid; the running request is what blocks a second one.
        QVERIFY(!area.canSendInvite());
        // The field may change while the request runs; the notice names what was sent.
        area.setInviteEmail(QStringLiteral("other@example.com"));
        gate.open();
        QVERIFY(settle(std::move(sending)).succeeded());
        QVERIFY(ports.calls.contains(QStringLiteral("invite ann@example.com")));
        QCOMPARE(area.inviteNotice(), QStringLiteral("Invited ann@example.com."));
        // Success empties the field even though it was changed to another address in the meantime.
        QVERIFY(area.inviteEmail().isEmpty());
        QVERIFY(!area.inviting());

        ports.gate = nullptr;
        ports.failWith = QStringLiteral("Seat limit reached");
        area.setInviteEmail(QStringLiteral("bob@example.com"));
        // succeeded() says only that the coroutine ended without an exception. The refused
        // invitation shows up in inviteError(), the notice of the earlier success is gone, and the
        // address stays in the field for another try.
        QVERIFY(settle(area.sendInvite()).succeeded());
        QVERIFY(!area.inviteNotice());
        QVERIFY(area.inviteError().has_value());
        QVERIFY(area.inviteError()->contains(QStringLiteral("Seat limit reached")));
        QCOMPARE(area.inviteEmail(), QStringLiteral("bob@example.com"));
    }

    void workerRemovalNeedsAnAdministratorAndAConfirmation()
    {
        FakeSettingsPorts ports;
        SettingsArea area(&ports);
        WorkerInfo worker;
        worker.id = QStringLiteral("w1");
        worker.name = QStringLiteral("box");
        // For someone who is no administrator the request is dropped at once, so no confirmation
        // ever becomes pending.
        ports.admin = false;
        area.requestWorkerRemoval(worker);
        QVERIFY(!area.pendingWorkerRemoval());
        ports.admin = true;
        area.requestWorkerRemoval(worker);
        QVERIFY(area.pendingWorkerRemoval());
        // Declining clears the pending worker without a call, so the removal has to be requested
        // afresh before it can be confirmed.
        area.finishWorkerRemoval(false);
        QVERIFY(!area.pendingWorkerRemoval());
        QVERIFY(!ports.calls.contains(QStringLiteral("removeWorker w1")));
        area.requestWorkerRemoval(worker);
        area.finishWorkerRemoval(true);
        // finishWorkerRemoval() hands back no task to settle, so the call is polled for.
        QTRY_VERIFY(ports.calls.contains(QStringLiteral("removeWorker w1")));
        QVERIFY(!area.pendingWorkerRemoval());
    }

    void desktopWorkerSettingsSynchronise()
    {
        FakeSettingsPorts ports;
        SettingsArea area(&ports);
        QVERIFY(area.desktopWorkerEnabled());
        QCOMPARE(area.desktopWorkerCount(), 12);
        // The count is held between 1 and 32: 40 becomes 32 and 0 becomes 1.
        area.setDesktopWorkerCount(40);
        QCOMPARE(area.desktopWorkerCount(), 32);
        area.setDesktopWorkerCount(0);
        QCOMPARE(area.desktopWorkerCount(), 1);
        area.setDesktopWorkerEnabled(false);
        QCOMPARE(ports.settings.value(SettingsArea::desktopWorkerEnabledKey), QVariant(false));
        // One synchronisation for each of the three changes above: two counts and the switch.
        QCOMPARE(ports.synchronizations, 3);
        // Writing the value it already has starts nothing.
        area.setDesktopWorkerEnabled(false);
        QCOMPARE(ports.synchronizations, 3);
    }

    void pushSwitchStoresAndAsksTheModel()
    {
        FakeSettingsPorts ports;
        SettingsArea area(&ports);
        QVERIFY(!area.pushEnabled());
        area.setPushEnabled(true);
        QCOMPARE(ports.settings.value(SettingsArea::pushEnabledKey), QVariant(true));
        area.setPushEnabled(false);
        // Both changes reach the model in the order they were made, so the last one wins. The
        // blank in "push " keeps the filter to these two calls.
        QTRY_COMPARE(ports.calls.filter(QStringLiteral("push ")),
            (QStringList { QStringLiteral("push on"), QStringLiteral("push off") }));
    }

    // A save repeats the three agent defaults in force but names a composer choice only when it
    // was just made, so that an unrelated save does not write over it.
    void preferenceSavesCarryTheAgentDefaults()
    {
        FakeSettingsPorts ports;
        ports.prefs.defaultProviderId = ProviderID { QStringLiteral("claude") };
        ports.prefs.defaultModel = QStringLiteral("opus");
        ports.prefs.defaultReasoningEffort = QStringLiteral("high");
        ports.prefs.whileWorking = QStringLiteral("queue");
        SettingsArea area(&ports);
        area.chooseSubmitShortcut(SubmitShortcut::modEnter);
        QTRY_COMPARE(ports.savedPreferences.size(), 1);
        UserPreferences saved = ports.savedPreferences.last();
        QCOMPARE(saved.defaultProviderId, ports.prefs.defaultProviderId);
        QCOMPARE(saved.defaultModel, ports.prefs.defaultModel);
        QCOMPARE(saved.defaultReasoningEffort, ports.prefs.defaultReasoningEffort);
        QCOMPARE(saved.submitShortcut, QStringLiteral("modEnter"));
        // The stored "queue" is left out of the save, because only the submit key was chosen.
        QVERIFY(!saved.whileWorking);

        area.chooseDefaultAgent(QStringLiteral("codex"));
        QTRY_COMPARE(ports.savedPreferences.size(), 2);
        saved = ports.savedPreferences.last();
        QCOMPARE(saved.defaultProviderId, ProviderID { QStringLiteral("codex") });
        // A new agent clears the model and effort that went with the old one. The submit key is
        // absent as well, since the save before this one already carried it.
        QVERIFY(!saved.defaultModel && !saved.defaultReasoningEffort && !saved.submitShortcut && !saved.whileWorking);

        // With no defaults stored, the save leaves all three unset and does not fill in values of
        // its own.
        ports.prefs = UserPreferences {};
        area.chooseWhileWorking(WhileWorkingBehavior::steer);
        QTRY_COMPARE(ports.savedPreferences.size(), 3);
        saved = ports.savedPreferences.last();
        QVERIFY(!saved.defaultProviderId && !saved.defaultModel && !saved.defaultReasoningEffort);
        QCOMPARE(saved.whileWorking, QStringLiteral("steer"));
        QVERIFY(!saved.submitShortcut);
    }

    void sessionEndClearsTheScreen()
    {
        FakeSettingsPorts ports;
        SettingsArea area(&ports);
        area.selectSection(MacSettingsSection::tokens);
        area.setInviteEmail(QStringLiteral("a@b"));
        // Ending the session resets the screen through the ports alone; the test calls nothing on
        // the area itself.
        ports.endSession();
        QCOMPARE(area.section(), MacSettingsSection::general);
        QVERIFY(area.inviteEmail().isEmpty());
    }

    // ---- API tokens ----

    void tokenCreationRevealsTheSecretOnceAndResetsTheForm()
    {
        FakeSettingsPorts ports;
        ports.org = settingsOrg(QStringLiteral("o1"));
        ApiTokensEditor editor(&ports);
        QCOMPARE(editor.scopes(), (QSet<QString> { QStringLiteral("tasks:read"), QStringLiteral("tasks:write") }));
        QVERIFY(!editor.canCreate());
        editor.setName(QStringLiteral("  \n "));
        QVERIFY(!editor.canCreate());
        editor.setName(QStringLiteral(" Laptop "));
        editor.setExpiresInDays(QStringLiteral(" 30 "));
        // Starting from tasks:read and tasks:write, adding git:write and removing tasks:read
        // leaves the two scopes seen in the recorded call below.
        editor.setScope(QStringLiteral("git:write"), true);
        editor.setScope(QStringLiteral("tasks:read"), false);
        QVERIFY(editor.canCreate());
        // The answer must be in place before create() runs, since the ports hand it back as the
        // service's reply.
        ports.created
            = CreateApiTokenResponse { ApiToken { QStringLiteral("t1"), QStringLiteral("o1"), {}, {},
                                           QStringLiteral("Laptop"), QStringLiteral("zlm_1"), {}, 1, {}, {}, {} },
                  QStringLiteral("zlm_1secret") };
        QVERIFY(settle(editor.create()).succeeded());
        // The name and the number of days arrive trimmed: " Laptop " as "Laptop" and " 30 " as 30.
        QVERIFY(ports.calls.contains(QStringLiteral("createApiToken Laptop [tasks:write,git:write] 30")));
        // The list is requested again after creation, so the new token can appear in it.
        QVERIFY(ports.calls.contains(QStringLiteral("listApiTokens o1")));
        QVERIFY(editor.revealed());
        QCOMPARE(editor.revealed()->secret, QStringLiteral("zlm_1secret"));
        QVERIFY(editor.name().isEmpty() && editor.expiresInDays().isEmpty());
        QCOMPARE(editor.scopes(), ApiTokensEditor::defaultScopes());
        QVERIFY(!editor.busy());
        editor.markCopied();
        QVERIFY(editor.copied());
        // Dismissing drops the secret and the copied mark together, so the mark cannot carry over
        // to the next secret.
        editor.dismissReveal();
        QVERIFY(!editor.revealed());
        QVERIFY(!editor.copied());
    }

    void tokenFailuresKeepTheFormAndAnEarlierSecret()
    {
        FakeSettingsPorts ports;
        ports.org = settingsOrg(QStringLiteral("o1"));
        ApiTokensEditor editor(&ports);
        ports.created = CreateApiTokenResponse { {}, QStringLiteral("first") };
        editor.setName(QStringLiteral("one"));
        QVERIFY(settle(editor.create()).succeeded());
        // Set only now, so the first creation succeeds and leaves a secret for the second one to
        // preserve.
        ports.failWith = QStringLiteral("Quota exceeded");
        editor.setName(QStringLiteral("two"));
        // The coroutine ends normally although the request failed; the editor turns the error into
        // failure() and leaves the typed name alone.
        QVERIFY(settle(editor.create()).succeeded());
        QVERIFY(editor.failure() && editor.failure()->contains(QStringLiteral("Quota exceeded")));
        QCOMPARE(editor.name(), QStringLiteral("two"));
        QCOMPARE(editor.revealed()->secret, QStringLiteral("first"));
        // A sign-out takes the secret with it.
        ports.endSession();
        QVERIFY(!editor.revealed());
    }

    void tokenLoadWithoutOrganisationRequestsNothing()
    {
        FakeSettingsPorts ports;
        ApiTokensEditor editor(&ports);
        QVERIFY(settle(editor.load()).succeeded());
        QVERIFY(ports.calls.isEmpty());
        // Not marked as loaded, so the empty list is not taken for an organisation without tokens.
        QVERIFY(!editor.loaded());
    }

    void staleTokenLoadIsDropped()
    {
        FakeSettingsPorts ports;
        ports.org = settingsOrg(QStringLiteral("o1"));
        ApiTokensEditor editor(&ports);
        Gate first;
        ports.gate = &first;
        ApiToken old;
        old.id = QStringLiteral("old");
        ports.tokens = { old };
        QCoro::Task<> stale = editor.load();
        // Clearing the pointer affects only later requests. The first load still waits at its own
        // gate, so the second one overtakes it.
        ports.gate = nullptr;
        ApiToken fresh;
        fresh.id = QStringLiteral("fresh");
        ports.tokens = { fresh };
        QVERIFY(settle(editor.load()).succeeded());
        // The older load ends last. Its result must be discarded, or it would replace the newer
        // list.
        first.open();
        QVERIFY(settle(std::move(stale)).succeeded());
        QCOMPARE(editor.tokens().size(), 1);
        QCOMPARE(editor.tokens().first().id, QStringLiteral("fresh"));
    }

    void revocationWaitsForTheConfirmation()
    {
        FakeSettingsPorts ports;
        ports.org = settingsOrg(QStringLiteral("o1"));
        ApiTokensEditor editor(&ports);
        ApiToken token;
        token.id = QStringLiteral("t9");
        // Requesting only records which token is meant; no call is made before finishRevoke(true).
        editor.requestRevoke(token);
        editor.finishRevoke(false);
        QVERIFY(!editor.pendingRevoke());
        QVERIFY(!ports.calls.contains(QStringLiteral("revokeApiToken t9")));
        editor.requestRevoke(token);
        editor.finishRevoke(true);
        QTRY_VERIFY(ports.calls.contains(QStringLiteral("revokeApiToken t9")));
        // The revocation runs on after finishRevoke() has returned, so the test waits for it to
        // end before the editor is destroyed.
        QTRY_VERIFY(!editor.busy());
    }

    void mcpHintNamesTheEndpointTwice()
    {
        FakeSettingsPorts ports;
        ApiTokensEditor editor(&ports);
        // One mention sits inside the command checked below and the other outside it.
        QCOMPARE(editor.mcpHint().count(QStringLiteral("https://zelmor.test/api/mcp")), 2);
        QVERIFY(editor.mcpHint().contains(
            QStringLiteral("`claude mcp add --transport http zelmor https://zelmor.test/api/mcp`")));
    }

    // ---- teams ----

    void teamsLoadOnlyForOwners()
    {
        FakeSettingsPorts ports;
        ports.org = settingsOrg(QStringLiteral("o1"), OrgRole::member);
        ports.detail = settingsDetail(*ports.org, OrgRole::member);
        TeamsEditor editor(&ports);
        QVERIFY(settle(editor.resetAndLoad()).succeeded());
        // The role is checked before the first request, so a member's editor asks for nothing and
        // does not stay in the loading state.
        QVERIFY(ports.calls.isEmpty());
        QVERIFY(!editor.isOwner());
        QVERIFY(!editor.loading());
    }

    void teamActionsNeedTheDetailAndAnActiveOrganisation()
    {
        FakeSettingsPorts ports;
        ports.org = settingsOrg(QStringLiteral("o1"));
        TeamsEditor editor(&ports);
        QVERIFY(settle(editor.resetAndLoad()).succeeded());
        // Ownership is known from the organisation alone, but actions stay off until its detail is
        // there too.
        QVERIFY(editor.isOwner());
        QVERIFY(!editor.actionsEnabled());
        ports.detail = settingsDetail(*ports.org);
        // No reload or signal comes in between: the editor reads the ports anew at each call, for
        // the detail here and for the suspended status below.
        QVERIFY(editor.actionsEnabled());
        ports.org->status = OrgStatus::suspended;
        QVERIFY(!editor.actionsEnabled());
    }

    // The limit is 80 characters inclusive, counted on the untrimmed name, so a blank before 80
    // letters makes 81 and is refused. A name made only of blanks is refused whatever its length.
    void teamNameLimitCountsCharacters_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("savable");
        QTest::newRow("80") << QString(80, QLatin1Char('a')) << true;
        QTest::newRow("81") << QString(81, QLatin1Char('a')) << false;
        QTest::newRow("spaces count") << QStringLiteral(" ") + QString(80, QLatin1Char('a')) << false;
        QTest::newRow("only blanks") << QStringLiteral("  \n") << false;
        // 80 flags, each two code units.
        QString flags;
        // The loop builds 40 flags and the row doubles them to 80. Each flag is two code points
        // and four QChars, so counting QChars would give 320 and refuse a name that is within the
        // limit.
        for (int index = 0; index < 40; ++index)
            flags += QStringLiteral("\U0001F1EB\U0001F1F7");
        QTest::newRow("graphemes") << flags + flags << true;
    }

    void teamNameLimitCountsCharacters()
    {
        QFETCH(QString, name);
        QFETCH(bool, savable);
        FakeSettingsPorts ports;
        ports.org = settingsOrg(QStringLiteral("o1"));
        ports.detail = settingsDetail(*ports.org);
        TeamsEditor editor(&ports);
        TeamDraft draft = TeamDraft::newTeam(QStringLiteral("o1"));
        draft.name = name;
        QCOMPARE(editor.canSaveDraft(draft, false), savable);
    }

    void savedTeamMovesToTheEnd()
    {
        FakeSettingsPorts ports;
        ports.org = settingsOrg(QStringLiteral("o1"));
        ports.detail = settingsDetail(*ports.org);
        OrgTeam a { QStringLiteral("a"), QStringLiteral("o1"), QStringLiteral("A"), QStringLiteral("all"), {}, {}, 1 };
        OrgTeam b { QStringLiteral("b"), QStringLiteral("o1"), QStringLiteral("B"), QStringLiteral("all"), {}, {}, 2 };
        ports.teams = { a, b };
        TeamsEditor editor(&ports);
        QVERIFY(settle(editor.resetAndLoad()).succeeded());
        editor.edit(a);
        QVERIFY(editor.editor());
        // A copy, because the save closes the editor and its own draft with it.
        TeamDraft draft = *editor.editor();
        draft.name = QStringLiteral("A2");
        OrgTeam renamed = a;
        renamed.name = QStringLiteral("A2");
        // The list takes the team as the service answers it, so the fake has to return the renamed
        // one.
        ports.savedTeam = renamed;
        const TaskOutcome<std::optional<QString>> saved = settle(editor.saveDraft(draft));
        // Two results in one: the coroutine ended without an exception, and the optional text it
        // returned is empty, meaning there is no error to show.
        QVERIFY(saved.succeeded() && !*saved.value);
        QCOMPARE(ports.savedBody->name, QStringLiteral("A2"));
        QCOMPARE(editor.teams().size(), 2);
        // The saved team leaves its old place and is added at the end: A, B becomes B, A2, still
        // two entries.
        QCOMPARE(editor.teams().last().name, QStringLiteral("A2"));
        QVERIFY(!editor.editor());
    }

    void teamDeleteFailureShowsAndKeepsTheEntry()
    {
        FakeSettingsPorts ports;
        ports.org = settingsOrg(QStringLiteral("o1"));
        ports.detail = settingsDetail(*ports.org);
        OrgTeam a { QStringLiteral("a"), QStringLiteral("o1"), QStringLiteral("A"), QStringLiteral("all"), {}, {}, 1 };
        ports.teams = { a };
        TeamsEditor editor(&ports);
        QVERIFY(settle(editor.resetAndLoad()).succeeded());
        // Set after the list has loaded, so only the deletion fails.
        ports.failWith = QStringLiteral("Nope");
        QVERIFY(settle(editor.remove(a)).succeeded());
        QCOMPARE(editor.teams().size(), 1);
        QVERIFY(editor.error());
        // The organisation and its detail are unchanged; the error being shown is what turns the
        // actions off.
        QVERIFY(!editor.actionsEnabled());
        ports.failWith.reset();
        // remove() itself still runs while actionsEnabled() is false. This second try succeeds,
        // takes the entry out and clears the error.
        QVERIFY(settle(editor.remove(a)).succeeded());
        QVERIFY(editor.teams().isEmpty());
        QVERIFY(!editor.error());
    }

    void organisationSwitchDropsTheOlderLoad()
    {
        FakeSettingsPorts ports;
        ports.org = settingsOrg(QStringLiteral("o1"));
        ports.detail = settingsDetail(*ports.org);
        OrgTeam a { QStringLiteral("a"), QStringLiteral("o1"), QStringLiteral("A"), QStringLiteral("all"), {}, {}, 1 };
        ports.teams = { a };
        TeamsEditor editor(&ports);
        Gate gate;
        ports.gate = &gate;
        // This load for o1 stops at the gate and stays unfinished across the switch to o2.
        QCoro::Task<> first = editor.resetAndLoad();
        editor.newTeam();
        QVERIFY(editor.editor());
        ports.gate = nullptr;
        ports.teams = {};
        ports.switchOrg(settingsOrg(QStringLiteral("o2")));
        // The draft was begun for o1, so it is dropped during the switch itself, before any load
        // has finished.
        QVERIFY(!editor.editor());
        // The o1 load now ends after the switch, and it must not put its team into the list for
        // o2.
        gate.open();
        QVERIFY(settle(std::move(first)).succeeded());
        // The test holds no task for work begun by the switch, so it polls until loading is over
        // before it looks at the list.
        QTRY_VERIFY(!editor.loading());
        QVERIFY(editor.teams().isEmpty());
    }
};

ZELMOR_REGISTER_TEST(TestSettingsArea)
#include "tst_SettingsArea.moc"
