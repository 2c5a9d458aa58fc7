// The prompt, git workflow and integration panes over the organisation
// administration and the fake service: what each control sends (nulls
// present, optional keys absent), what the panes show of the answers, and
// pictures of each pane in light and dark.

#include "../orgadmin/OrgAdminFixture.h"
#include "FakeSettingsRoutes.h"
#include "SettingsFixture.h"
#include "TaskOutcome.h"
#include "TestRegistry.h"
#include "design_system/EmptyStateView.h"
#include "design_system/ZelmorButtons.h"
#include "design_system/ZelmorFocusRing.h"
#include "design_system/ZelmorMenu.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorSegmentedControl.h"
#include "design_system/ZelmorSwitch.h"
#include "design_system/ZelmorText.h"
#include "features/settings/SettingsArea.h"
#include "features/settings/ui/IntegrationPanes.h"
#include "features/settings/ui/ManagementPages.h"
#include "features/settings/ui/RepositorySheets.h"
#include "features/settings/ui/WorkflowPanes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QVBoxLayout>

using namespace zelmor;
using namespace zelmor::test;

namespace {

// The administration over the fake service, and the settings ports the panes read.
struct PaneWorld {
    // Declared before ports so that it is destroyed after it: ports.admin_area is a plain pointer
    // to the area this member owns. Tests declare their pane after the world for the same reason,
    // since the pane holds the address of ports.
    OrgAdminWorld admin;
    FakeSettingsPorts ports;

    // Joins the two fakes into one picture: the panes read ports, while the administration reads
    // its own admin.ports. Both must describe the same organisation, so the selected one is copied
    // across before anything else uses it.
    explicit PaneWorld(OrgRole role = OrgRole::owner)
    {
        ports.admin_area = admin.area.get();
        // Has to come before setRole, which dereferences ports.org to build the detail.
        ports.org = admin.ports->selected;
        setRole(role);
    }

    // Writes the same detail to both sets of ports, so that what a pane enables and what the
    // administration believes cannot drift apart. The signal goes out last, when both copies
    // already agree; listeners that read either one during the signal see the new role.
    void setRole(OrgRole role)
    {
        OrgDetailResponse detail;
        detail.org = *ports.org;
        detail.role = role;
        ports.detail = detail;
        admin.ports->detail = detail;
        emit ports.changed();
    }

    // Replaces the list on both sides and then announces it once, as setRole does. Tests that
    // assign ports.repoList themselves change only the panes' side and, unless they emit
    // changed(), tell nobody.
    void setRepos(const QList<Repo>& repos)
    {
        ports.repoList = repos;
        admin.ports->repoList = repos;
        emit ports.changed();
    }

    // Looks up by method and path only, leaving out the query. In the prompt tests the loads with
    // and without a repoId therefore count together under one path.
    QList<RecordedRequest> sent(const QByteArray& method, const QString& path) const
    {
        return admin.service.requests(method, path);
    }
};

// Everything is derived from the id: repo("r1") is named "repo-r1" with the full name "acme/r1"
// and belongs to o1, the organisation whose routes are faked here. Without a method the repository
// has no choice of its own and inherits the organisation's.
Repo repo(const QString& id, std::optional<PullRequestMergeMethod> method = std::nullopt)
{
    Repo value;
    value.id = id;
    value.orgId = QStringLiteral("o1");
    value.name = QStringLiteral("repo-") + id;
    value.githubFullName = QStringLiteral("acme/") + id;
    value.mergeMethod = method;
    return value;
}

// Gives a body as one line to compare with a literal. QJsonObject keeps its keys sorted, so
// expected strings must list them alphabetically, whatever order the sender inserted them in. A
// body that is not an object comes out as "{}".
QByteArray compact(const QJsonValue& value)
{
    return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

// Collects what a user could read or hear: text items, labels and accessible names.
// isVisibleTo(root) asks whether a widget would show if root did, so this works on panes that were
// never shown, while parts the pane has hidden are still left out.
QStringList paneTexts(QWidget* root)
{
    QStringList texts;
    for (ZelmorText* text : root->findChildren<ZelmorText*>())
        if (text->isVisibleTo(root))
            texts << text->text();
    for (QLabel* label : root->findChildren<QLabel*>())
        if (label->isVisibleTo(root))
            texts << label->text();
    for (QWidget* widget : root->findChildren<QWidget*>())
        if (widget->isVisibleTo(root) && !widget->accessibleName().isEmpty())
            texts << widget->accessibleName();
    return texts;
}

// Matches a substring, so part of a sentence is enough, and a short text such as "Active" is also
// found inside a longer one. The newline between items keeps a match from running across two
// neighbouring widgets.
bool shows(QWidget* root, const QString& text)
{
    return paneTexts(root).join(QLatin1Char('\n')).contains(text);
}

// A name may belong to several widgets, some of them hidden, so a plain findChild could return the
// wrong one. Returns null when none is visible; linearStates relies on that to mean "no button
// here".
template <class T> T* visibleChild(QWidget* root, const QString& name)
{
    for (T* child : root->findChildren<T*>(name))
        if (child->isVisibleTo(root))
            return child;
    return nullptr;
}

// Answers the two reads behind the workflow settings. The role in the reply is fixed to owner
// regardless of the world's role, so this suits worlds made with the default role, as its callers
// are.
void routeOrgSettings(PaneWorld& world, const QJsonObject& org, const QJsonArray& repos)
{
    world.admin.service.route("GET", "/api/orgs/o1",
        FakeReply::json(QJsonObject {
            { "org", org }, { "members", QJsonArray {} }, { "invites", QJsonArray {} }, { "role", "owner" } }));
    world.admin.service.route("GET", "/api/orgs/o1/repos", FakeReply::json(QJsonObject { { "repos", repos } }));
}

} // namespace

// The slots share no fixture: each test builds its own PaneWorld, so requests, routes and ports
// start afresh for every data row. The appearance is the state that outlives a test, and init()
// puts it back.
class TestSettingsIntegrations : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before every test function and every data row. The appearance is a shared
    // object which the dark screenshots switch, so without the reset the following tests would run
    // in dark.
    void init() { ZelmorAppearance::shared().setAppearanceSetting(Appearance::light); }

    // ---- git workflow ----

    void workflowChangesSendBothOrganisationSettings()
    {
        PaneWorld world;
        // r1 has a method of its own and r2 has none. The pane starts on the first repository,
        // which is why the override select is expected to read "rebase" below.
        world.setRepos({ repo("r1", PullRequestMergeMethod::rebase), repo("r2") });
        routeOrgSettings(world, settingsOrgJson("o1"), QJsonArray { settingsRepoJson("r1", "rebase") });
        // The stored answer carries auto-archive off, the value the click asks for, so the model
        // can take it over after the request.
        world.admin.service.route(
            "PUT", "/api/orgs/o1/settings", FakeReply::json(settingsOrgJson("o1", "squash", false)));
        world.admin.service.route("PUT", "/api/orgs/o1/repos/r1/settings", FakeReply::json(settingsRepoJson("r1")));
        GitWorkflowPane pane(&world.ports);
        // Waits for the pane's own load to go out first, so that the checks and clicks below act
        // on a pane that has started up.
        QTRY_COMPARE(world.sent("GET", "/api/orgs/o1/repos").size(), 1);
        // An organisation that never chose: squash, auto-archive on, inherit titled from squash.
        QCOMPARE(pane.orgMergeSelect()->selection(), QStringLiteral("squash"));
        QVERIFY(pane.autoArchiveSwitch()->isChecked());
        QCOMPARE(pane.repoMergeSelect()->options().first().title, QStringLiteral("Inherit (Squash and merge)"));
        QCOMPARE(pane.repoMergeSelect()->selection(), QStringLiteral("rebase"));

        pane.autoArchiveSwitch()->click();
        QTRY_COMPARE(world.sent("PUT", "/api/orgs/o1/settings").size(), 1);
        // Only the switch was touched, yet the merge method travels along. The organisation never
        // chose one, so the body carries the "squash" the pane was showing in its place.
        QCOMPARE(compact(world.sent("PUT", "/api/orgs/o1/settings").first().json()),
            QByteArray(R"({"autoArchiveMergedPullRequests":false,"mergeMethod":"squash"})"));
        // The switch shows what the model holds until the answer is applied.
        QVERIFY(pane.autoArchiveSwitch()->isChecked());

        // "inherit" is an option of the select, not a value the service knows; the pane has to
        // turn it into a JSON null.
        pane.repoMergeSelect()->setSelection(QStringLiteral("inherit"));
        QTRY_COMPARE(world.sent("PUT", "/api/orgs/o1/repos/r1/settings").size(), 1);
        const QJsonObject body = world.sent("PUT", "/api/orgs/o1/repos/r1/settings").first().json().toObject();
        // The two checks belong together. The key list shows that nothing but the merge method is
        // sent, and isNull() needs a real null: for an absent key QJsonObject gives an undefined
        // value, which is not null.
        QCOMPARE(body.keys(), QStringList { "mergeMethod" });
        QVERIFY(body.value("mergeMethod").isNull());
    }

    void workflowChangesGoOneAfterAnother()
    {
        // Tests that a second change made while the first is still on its way neither overtakes
        // nor undoes it. The fake has to remember what it was sent for this, otherwise the second
        // body could not show whether the first change survived.
        PaneWorld world;
        // The service answers with the settings it was sent; the model then holds them.
        world.admin.service.route("PUT", "/api/orgs/o1/settings", [&world](const RecordedRequest& request) {
            const QJsonObject body = request.json().toObject();
            const QJsonObject org
                = settingsOrgJson("o1", body.value("mergeMethod"), body.value("autoArchiveMergedPullRequests"));
            // The detail always has a value here, because the world's constructor set one through
            // setRole. Only its organisation is replaced, so the role stays owner.
            OrgDetailResponse detail = *world.ports.detail;
            detail.org = Org::fromJson(org);
            world.ports.detail = detail;
            world.ports.org = detail.org;
            // The model is updated as soon as the request is handled, while the answer takes
            // another 150 ms. That delay keeps the first request open when the second change is
            // made.
            return FakeReply::json(org).withDelay(150);
        });
        GitWorkflowPane pane(&world.ports);
        // No events are processed between these two lines, so the second change is certainly made
        // before the first has been answered.
        pane.autoArchiveSwitch()->click();
        pane.orgMergeSelect()->setSelection(QStringLiteral("rebase"));
        QTRY_COMPARE(world.sent("PUT", "/api/orgs/o1/settings").size(), 2);
        const QList<RecordedRequest> sent = world.sent("PUT", "/api/orgs/o1/settings");
        QCOMPARE(compact(sent.at(0).json()),
            QByteArray(R"({"autoArchiveMergedPullRequests":false,"mergeMethod":"squash"})"));
        // The second change keeps the first: auto-archive stays off.
        QCOMPARE(compact(sent.at(1).json()),
            QByteArray(R"({"autoArchiveMergedPullRequests":false,"mergeMethod":"rebase"})"));
    }

    void workflowForMembersIsReadOnly_data()
    {
        // Two rows because a member's pane differs with the list: with a repository there is a
        // picker to check, without one a hint takes its place.
        QTest::addColumn<bool>("withRepos");
        QTest::newRow("with repositories") << true;
        QTest::newRow("without repositories") << false;
    }

    void workflowForMembersIsReadOnly()
    {
        QFETCH(bool, withRepos);
        PaneWorld world(OrgRole::member);
        if (withRepos)
            world.setRepos({ repo("r1") });
        GitWorkflowPane pane(&world.ports);
        // Lets anything the pane queued while being built run before its state is read.
        QCoreApplication::processEvents();
        QVERIFY(!pane.orgMergeSelect()->isEnabled());
        QVERIFY(!pane.autoArchiveSwitch()->isEnabled());
        QVERIFY(shows(&pane, QStringLiteral("Only organization owners can change these settings.")));
        // The hint is expected exactly when the list is empty, so a single comparison covers both
        // rows: present for false, absent for true.
        QCOMPARE(shows(&pane, QStringLiteral("Add a repository to configure an override.")), !withRepos);
        if (withRepos) {
            // Members may still pick a repository to look at its override; only changing the
            // override is closed to them.
            QVERIFY(pane.repositorySelect()->isEnabled());
            QVERIFY(!pane.repoMergeSelect()->isEnabled());
        }
        // Beyond looking disabled, the switch must have no effect. Events are processed after the
        // click so that a request it had queued would be on record before the list is checked.
        pane.autoArchiveSwitch()->click();
        QCoreApplication::processEvents();
        QVERIFY(world.sent("PUT", "/api/orgs/o1/settings").isEmpty());
    }

    void repositoryPickerSearchesFromSeven_data()
    {
        // The rows sit on either side of the limit: six repositories give a plain list and seven
        // the first one with a search field.
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("search");
        QTest::newRow("six") << 6 << false;
        QTest::newRow("seven") << 7 << true;
    }

    void repositoryPickerSearchesFromSeven()
    {
        QFETCH(int, count);
        QFETCH(bool, search);
        PaneWorld world;
        QList<Repo> repos;
        for (int i = 0; i < count; ++i)
            repos << repo(QStringLiteral("r%1").arg(i));
        world.setRepos(repos);
        GitWorkflowPane pane(&world.ports);
        QCoreApplication::processEvents();
        // The placeholder is optional and its presence stands for the search field: with 6
        // repositories it must be empty, with 7 it must hold a value.
        QCOMPARE(pane.repositorySelect()->searchPlaceholder().has_value(), search);
        // The picker lists the repositories and nothing else, unlike the merge select, which puts
        // an "Inherit" entry first.
        QCOMPARE(pane.repositorySelect()->options().size(), count);
    }

    // ---- prompts ----

    void promptOverridesSaveTrimmedAndClearWithNull()
    {
        PaneWorld world(OrgRole::member);
        // One answer for each load in turn: nothing stored when the pane opens, the saved override
        // after the first PUT, and nothing again after it was cleared. The order must follow the
        // test's steps, as each save makes the pane load again.
        world.admin.service.routeSequence("GET", "/api/orgs/o1/prompts",
            { FakeReply::json(promptSettingsJson()), FakeReply::json(promptSettingsJson("user", "Be kind.", 5)),
                FakeReply::json(promptSettingsJson()) });
        world.admin.service.route("PUT", "/api/me/prompts/workspace", FakeReply::json(QJsonObject { { "ok", true } }));
        PromptSettingsPane pane(&world.ports);
        QTRY_COMPARE(pane.editors().size(), 4);
        // A member edits only their own account.
        QVERIFY(!pane.levelControl()->isVisibleTo(&pane));
        // Starts from the first editor so the pointer is set even before the loop, then settles on
        // the workspace kind without relying on the order of the editors.
        PromptOverrideEditor* workspace = pane.editors().first();
        for (PromptOverrideEditor* editor : pane.editors())
            if (editor->seed().kind == PromptKind::workspace)
                workspace = editor;
        QCOMPARE(workspace->seed().sourceLabel(), QStringLiteral("Inherited from platform"));
        // With nothing stored there is nothing to give up, so no inherit button exists; and since
        // the draft still equals the seed, there is nothing to save either.
        QVERIFY(!workspace->inheritButton());
        QVERIFY(!workspace->saveButton()->isEnabled());
        // Leading spaces and a trailing newline are typed on purpose: the body checked below must
        // hold "Be kind." without them.
        workspace->draftEditor()->setPlainText(QStringLiteral("  Be kind.\n"));
        QVERIFY(workspace->saveButton()->isEnabled());
        workspace->saveButton()->click();
        QTRY_COMPARE(world.sent("PUT", "/api/me/prompts/workspace").size(), 1);
        QCOMPARE(compact(world.sent("PUT", "/api/me/prompts/workspace").first().json()),
            QByteArray(R"({"prompt":"Be kind."})"));

        // The reload brings the stored override: a new editor for the kind.
        PromptOverrideEditor* stored = nullptr;
        // The search is repeated until an editor of this kind with an inherit button turns up, and
        // the result is kept in stored. The older workspace pointer must not be used from here on,
        // because the reload puts new editors in place of the old.
        QTRY_VERIFY((stored = [&pane]() -> PromptOverrideEditor* {
            for (PromptOverrideEditor* editor : pane.editors())
                if (editor->seed().kind == PromptKind::workspace && editor->inheritButton())
                    return editor;
            return nullptr;
        }()));
        QCOMPARE(stored->seed().sourceLabel(), QStringLiteral("User"));
        QCOMPARE(stored->draftEditor()->toPlainText(), QStringLiteral("Be kind."));
        stored->inheritButton()->click();
        QTRY_COMPARE(world.sent("PUT", "/api/me/prompts/workspace").size(), 2);
        // Clearing uses the same PUT as saving, with an explicit null for the prompt. An empty
        // object would not pass, since the key itself has to be there.
        const QJsonObject cleared = world.sent("PUT", "/api/me/prompts/workspace").at(1).json().toObject();
        QCOMPARE(cleared.keys(), QStringList { "prompt" });
        QVERIFY(cleared.value("prompt").isNull());
    }

    void promptLoadForAnotherRepositoryIsDropped()
    {
        PaneWorld world;
        world.setRepos({ repo("r1"), repo("r2") });
        // Answers by the repoId in the query. Without one the reply has no repository layer; with
        // one the layer's prompt names the repository, so the test can tell later whose answer the
        // model kept.
        world.admin.service.route("GET", "/api/orgs/o1/prompts", [](const RecordedRequest& request) {
            const QString repoId = request.query.queryItemValue(QStringLiteral("repoId"));
            QJsonObject reply = promptSettingsJson("user", QString(), 0, !repoId.isEmpty());
            if (!repoId.isEmpty())
                reply.insert("repository", promptLayerJson(promptValueJson("rules of " + repoId, 9)));
            FakeReply answer = FakeReply::json(reply);
            // The first repository's answer comes last.
            if (repoId == QStringLiteral("r1"))
                answer.withDelay(400);
            return answer;
        });
        PromptSettingsPane pane(&world.ports);
        QTRY_COMPARE(pane.editors().size(), 4);
        // Switching the level starts a load for r1, the first repository, whose answer is held
        // back. Choosing r2 straight afterwards makes that load outdated while it is still open.
        pane.levelControl()->selectionWritten(QVariant(QStringLiteral("repository")));
        QVERIFY(pane.repositorySelect()->isVisibleTo(&pane));
        pane.repositorySelect()->setSelection(QStringLiteral("r2"));
        // Three loads in all: the first when the pane opened, one for r1 and one for r2. The r1
        // load is not held back or merged with the next; its answer has to be ignored when it
        // comes.
        QTRY_COMPARE(world.sent("GET", "/api/orgs/o1/prompts").size(), 3);
        QTRY_VERIFY(world.admin.area->promptSettings() && world.admin.area->promptSettings()->repository);
        // Waits past the 400 ms of the r1 answer. Checking as soon as r2 had arrived would pass
        // even if the late answer overwrote it a moment later.
        QTest::qWait(600);
        QCOMPARE(
            world.admin.area->promptSettings()->repository->workspace.prompt, std::optional<QString>("rules of r2"));
        // A dropped load is not a failed one: the pane must show r2's prompts and no error.
        QVERIFY(!pane.loadFailed());
        QCOMPARE(pane.editors().first()->seed().repoId, std::optional<QString>("r2"));
    }

    void failedPromptLoadOffersTryAgain()
    {
        PaneWorld world;
        // The first load gets a 500 and the second succeeds, so the editors at the end can only
        // come from the retry.
        world.admin.service.routeSequence("GET", "/api/orgs/o1/prompts",
            { FakeReply::json(QJsonObject { { "error", "down" } }, 500), FakeReply::json(promptSettingsJson()) });
        PromptSettingsPane pane(&world.ports);
        QTRY_VERIFY(pane.loadFailed());
        QVERIFY(shows(&pane, QStringLiteral("Could not load prompt settings.")));
        auto* retry = pane.findChild<ZelmorCompactButton*>(QStringLiteral("retryPrompts"));
        QVERIFY(retry);
        retry->click();
        // Checked right after the click with no events in between: the pane must replace the error
        // by the loading text at once, not when the answer arrives.
        QVERIFY(shows(&pane, QStringLiteral("Loading prompts…")));
        QTRY_COMPARE(pane.editors().size(), 4);
    }

    void demoSaysPromptsAreUnavailable()
    {
        PaneWorld world;
        // The flag is set on both sides, because the pane and the administration read different
        // ports, and before the pane is built, because it starts loading then.
        world.ports.demo = true;
        world.admin.ports->demo = true;
        PromptSettingsPane pane(&world.ports);
        QTRY_VERIFY(shows(&pane, QStringLiteral("Prompts are unavailable in demo mode.")));
        // Switching the level loads again, and it still says so, without asking the service.
        pane.levelControl()->selectionWritten(QVariant(QStringLiteral("organization")));
        QCoreApplication::processEvents();
        QVERIFY(shows(&pane, QStringLiteral("Prompts are unavailable in demo mode.")));
        QVERIFY(!shows(&pane, QStringLiteral("Loading prompts…")));
        // Demo mode is a state of its own, neither loading nor failed, and it shows no editors.
        // That the request list is empty proves the refusal is made locally.
        QVERIFY(!pane.loadFailed());
        QVERIFY(pane.editors().isEmpty());
        QVERIFY(world.sent("GET", "/api/orgs/o1/prompts").isEmpty());
    }

    // ---- Linear ----

    void linearSaveKeepsStoredDefaultsOfAHeldStatus()
    {
        PaneWorld world;
        world.setRepos({ repo("r1") });
        // These defaults go in with the status and have to come out unchanged in the PUT,
        // including the base branch and the routing, which the user never touches here.
        const QJsonObject defaults { { "repoId", "r1" }, { "baseBranch", "dev" },
            { "routing", QJsonObject { { "mode", "auto" } } } };
        world.admin.service.route(
            "GET", "/api/orgs/o1/integrations/linear", FakeReply::json(linearStatusJson("active", defaults)));
        world.admin.service.route(
            "PUT", "/api/orgs/o1/integrations/linear", FakeReply::json(linearStatusJson("active", defaults)));
        // The status is already held when the pane appears, and the refresh brings the same one.
        QVERIFY(settle(world.admin.area->refreshLinearStatus(false)).succeeded());
        // Makes sure the status really is held before the pane exists; otherwise the form could be
        // filled by the pane's own refresh and the test would miss its point.
        QVERIFY(world.admin.area->linearIntegrationStatus());
        LinearSettingsPane pane(&world.ports);
        // Read directly after construction, without waiting, so the form must be filled from the
        // held status. The refresh brings an equal status and cannot be counted on to fill it
        // later.
        QCOMPARE(pane.form().repoId, QStringLiteral("r1"));
        QCOMPARE(pane.form().baseBranch, QStringLiteral("dev"));
        // One GET is the test's own refresh and the other is the pane's, so the save below comes
        // after the pane has asked again.
        QTRY_COMPARE(world.sent("GET", "/api/orgs/o1/integrations/linear").size(), 2);
        auto* save = visibleChild<ZelmorCompactButton>(&pane, QStringLiteral("saveLinear"));
        QVERIFY(save && save->isEnabled());
        save->click();
        QTRY_COMPARE(world.sent("PUT", "/api/orgs/o1/integrations/linear").size(), 1);
        QCOMPARE(compact(world.sent("PUT", "/api/orgs/o1/integrations/linear").first().json()),
            QByteArray(R"({"defaults":{"baseBranch":"dev","repoId":"r1","routing":{"mode":"auto"}}})"));
    }

    void linearStates_data()
    {
        QTest::addColumn<QString>("connection");
        QTest::addColumn<bool>("configured");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("button");
        // An empty button text means that no connect button may be visible. A server that is not
        // configured has nothing to connect to, so the row expects the explanation alone.
        QTest::newRow("not configured") << "" << false << "Linear is not configured on this Zelmor server."
                                        << "";
        QTest::newRow("not connected")
            << "" << true
            << "Connect a Linear workspace to create Zelmor tasks by assigning issues to the Zelmor agent."
            << "Connect Linear";
        // A revoked connection shows the same invitation as one that never existed; only the
        // button text, "Reconnect Linear", tells them apart.
        QTest::newRow("revoked") << "revoked" << true
                                 << "Connect a Linear workspace to create Zelmor tasks by assigning issues to the "
                                    "Zelmor agent."
                                 << "Reconnect Linear";
        QTest::newRow("needs attention")
            << "error" << true << "The Linear connection needs attention. Connect it again to resume task intake."
            << "Reconnect Linear";
    }

    void linearStates()
    {
        QFETCH(QString, connection);
        QFETCH(bool, configured);
        QFETCH(QString, text);
        QFETCH(QString, button);
        PaneWorld world;
        QJsonObject status
            = linearStatusJson(connection, QJsonObject { { "routing", QJsonObject { { "mode", "auto" } } } });
        // Overwrites the flag in the helper's reply, so that each row sets it separately from the
        // connection.
        status.insert("configured", configured);
        world.admin.service.route("GET", "/api/orgs/o1/integrations/linear", FakeReply::json(status));
        LinearSettingsPane pane(&world.ports);
        QTRY_VERIFY(shows(&pane, text));
        auto* connect = visibleChild<ZelmorCompactButton>(&pane, QStringLiteral("connectLinear"));
        // A missing button is compared as an empty string, which matches the row that expects none
        // and fails with a readable message for the others.
        QCOMPARE(connect ? connect->text() : QString(), button);
        if (connect) {
            connect->click();
            // The page to open is built for the organisation at hand and opened during the click,
            // without a request to wait for.
            QCOMPARE(world.ports.opened, QList<QUrl> { QUrl(QStringLiteral("https://linear.app/connect?o=o1")) });
        }
    }

    // ---- Slack ----

    void slackInstallOpensThePageAndRefreshesOnReturn()
    {
        PaneWorld world;
        // No installation yet, but Slack is offered, so the pane shows the button that starts one.
        routeChannels(world.admin.service, QJsonArray {}, QJsonArray { "slack" });
        world.admin.service.route("POST", "/api/orgs/o1/channels/slack/install",
            FakeReply::json(QJsonObject { { "url", "https://slack.com/oauth/v2/authorize?x=1" } }));
        ChannelSettingsPane pane(&world.ports, ChannelProvider { QStringLiteral("slack") });
        QTRY_VERIFY(shows(&pane, QStringLiteral("Add Zelmor to a Slack workspace to talk to the assistant there.")));
        auto* add = visibleChild<ZelmorCompactButton>(&pane, QStringLiteral("addToSlack"));
        QVERIFY(add && add->isEnabled());
        QCOMPARE(add->text(), QStringLiteral("Add to Slack"));
        add->click();
        QTRY_COMPARE(world.ports.opened.size(), 1);
        // The body tells the service which kind of client asks for the install page.
        QCOMPARE(compact(world.sent("POST", "/api/orgs/o1/channels/slack/install").first().json()),
            QByteArray(R"({"client":"native"})"));
        QVERIFY(pane.awaitingInstall());
        // The pane must be idle before its loads are counted; one still running would be mistaken
        // for the reload caused by the window.
        QTRY_VERIFY(!pane.busy());
        const qsizetype loads = world.sent("GET", "/api/orgs/o1/channels").size();
        // Stands in for the user coming back from the browser. The first return after an install
        // reloads the channels once and uses up the waiting state.
        pane.windowActivated();
        QTRY_COMPARE(world.sent("GET", "/api/orgs/o1/channels").size(), loads + 1);
        // A second return must not load again, so the count stays at loads + 1. The short wait
        // gives an unwanted request time to appear.
        pane.windowActivated();
        QTest::qWait(50);
        QCOMPARE(world.sent("GET", "/api/orgs/o1/channels").size(), loads + 1);
    }

    void slackUninstallAsksFirst()
    {
        PaneWorld world;
        routeChannels(world.admin.service, QJsonArray { channelInstallationJson("slack", "active", "") },
            QJsonArray { "slack" },
            QJsonObject { { "provider", "slack" }, { "linked", true }, { "externalUserName", "ada" } });
        world.admin.service.route("DELETE", "/api/orgs/o1/channels/slack", FakeReply::empty());
        ChannelSettingsPane pane(&world.ports, ChannelProvider { QStringLiteral("slack") });
        QTRY_VERIFY(shows(&pane, QStringLiteral("Connected to T0042")));
        QVERIFY(shows(&pane, QStringLiteral("Linked as ada")));
        // Cancels first and confirms second on the same pane, so the round that sends nothing also
        // shows that cancelling leaves the button working.
        for (const bool confirm : { false, true }) {
            // Looked up anew in each round, since the pane may have replaced the button in the
            // meantime.
            auto* uninstall = visibleChild<ZelmorCompactButton>(&pane, QStringLiteral("uninstallSlack"));
            QVERIFY(uninstall);
            uninstall->click();
            QMessageBox* box = nullptr;
            // The box is looked for after click() has returned, so it must be opened without
            // blocking. A modal exec() would hold the test inside the click.
            QTRY_VERIFY((box = pane.findChild<QMessageBox*>(QStringLiteral("uninstallConfirmation"))));
            QCOMPARE(box->text(), QStringLiteral("Uninstall Zelmor from T0042?"));
            for (QAbstractButton* choice : box->buttons())
                if (choice->text() == (confirm ? QStringLiteral("Uninstall") : QStringLiteral("Cancel")))
                    choice->click();
            // Waits until the box is gone, not merely closed; otherwise the next round would find
            // the old one and answer that.
            QTRY_VERIFY(!pane.findChild<QMessageBox*>(QStringLiteral("uninstallConfirmation")));
            if (confirm) {
                QTRY_COMPARE(world.sent("DELETE", "/api/orgs/o1/channels/slack").size(), 1);
            } else {
                QTest::qWait(50);
                QVERIFY(world.sent("DELETE", "/api/orgs/o1/channels/slack").isEmpty());
            }
        }
    }

    void slackForMembersKeepsTheirAccount()
    {
        // The two halves of the pane have different rights: installing the app belongs to owners,
        // while linking an account is open to every member.
        PaneWorld world(OrgRole::member);
        routeChannels(world.admin.service, QJsonArray {}, QJsonArray { "slack" },
            QJsonObject { { "provider", "slack" }, { "linked", false } });
        ChannelSettingsPane pane(&world.ports, ChannelProvider { QStringLiteral("slack") });
        QTRY_VERIFY(shows(&pane, QStringLiteral("Your Slack account is not linked")));
        QVERIFY(shows(&pane,
            QStringLiteral(
                "Only organization owners can add or remove the Slack app. Linking your own account is up to you.")));
        // The button stays visible for members and is only disabled, so the explanation above has
        // something to refer to.
        QVERIFY(!visibleChild<ZelmorCompactButton>(&pane, QStringLiteral("addToSlack"))->isEnabled());
    }

    // ---- workers and repositories pages ----

    void workersPageFollowsTheRightToAdminister_data()
    {
        QTest::addColumn<bool>("admin");
        QTest::newRow("owner") << true;
        QTest::newRow("member") << false;
    }

    void workersPageFollowsTheRightToAdminister()
    {
        QFETCH(bool, admin);
        PaneWorld world(admin ? OrgRole::owner : OrgRole::member);
        // The right to administer is a separate setting on the ports, so it is set along with the
        // role to keep the two in step.
        world.ports.admin = admin;
        SettingsArea area(&world.ports);
        WorkersView page(&area);
        // Kept for the whole test: the page hides its empty state when a worker arrives and does
        // not delete it, so the pointer is still good at the end.
        auto* empty = page.findChild<EmptyStateView*>();
        QVERIFY(empty && empty->isVisibleTo(&page));
        QVERIFY(shows(&page, QStringLiteral("No workers yet")));
        QCOMPARE(page.addButton()->isEnabled(), admin);
        QCOMPARE(empty->isEnabled(), admin);
        if (admin) {
            // The button opens no window of its own; it sets a state in the area, and that state
            // is what gets checked.
            page.addButton()->click();
            QVERIFY(area.addingWorker());
        }
        WorkerInfo worker;
        worker.id = QStringLiteral("w1");
        worker.name = QStringLiteral("Build box");
        world.ports.workerList = { worker };
        // The list was assigned directly, so the page learns of it only through this signal.
        emit world.ports.changed();
        QCoreApplication::processEvents();
        QVERIFY(!empty->isVisibleTo(&page));
    }

    // The page is rebuilt whenever what it shows changes; the control the
    // user was on is taken out with it, and its namesake takes the focus over
    // in one move, with the ring only when it had one.
    void aRebuiltRepositoriesPageKeepsTheFocus_data()
    {
        // The control is named in two ways: a word without spaces is an object name, anything with
        // a space is a button's text. The empty state's button has no object name and can be found
        // by its text only.
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("withRepository");
        QTest::addColumn<int>("reason");
        QTest::newRow("header's Add repository, Tab") << "addRepository" << true << int(Qt::TabFocusReason);
        QTest::newRow("header's Add repository, click") << "addRepository" << true << int(Qt::MouseFocusReason);
        QTest::newRow("empty state's Add repository, Tab") << "Add repository" << false << int(Qt::TabFocusReason);
        QTest::newRow("empty state's Add repository, click") << "Add repository" << false << int(Qt::MouseFocusReason);
    }
    void aRebuiltRepositoriesPageKeepsTheFocus()
    {
        QFETCH(QString, control);
        QFETCH(bool, withRepository);
        QFETCH(int, reason);
        PaneWorld world;
        // An active installation with no repositories left to offer is enough for both variants of
        // the page to show their "Add repository" button.
        world.admin.service.route("GET", "/api/orgs/o1/github",
            FakeReply::json(QJsonObject { { "installUrl", "https://github.com/apps/zelmor/installations/new" },
                { "installation",
                    QJsonObject { { "installationId", 7 }, { "accountLogin", "acme" }, { "status", "active" },
                        { "createdAt", 1 } } } }));
        world.admin.service.route(
            "GET", "/api/orgs/o1/github/repos", FakeReply::json(QJsonObject { { "repos", QJsonArray {} } }));
        if (withRepository)
            world.ports.repoList = { repo(QStringLiteral("web")) };
        SettingsArea area(&world.ports);
        RepositoriesView page(&area);
        page.resize(900, 600);
        page.show();
        // Keyboard focus exists only in an active window, so hasFocus() and the focus signal below
        // would be meaningless without this.
        QApplication::setActiveWindow(&page);
        QVERIFY(QTest::qWaitForWindowActive(&page));
        // The control of that name (or text) on the page as it stands.
        const auto find = [&page, &control]() -> QWidget* {
            for (QWidget* widget : page.findChildren<QWidget*>()) {
                // Skips hidden widgets and those the Tab key cannot reach, so that parts of the
                // old page waiting to be deleted, or texts of the same name, are not taken for the
                // control.
                if (!widget->isVisible() || !(widget->focusPolicy() & Qt::TabFocus))
                    continue;
                const auto* button = qobject_cast<QAbstractButton*>(widget);
                // Text counts only for buttons without an object name. The header's button may
                // carry the same words, and this keeps it from being found in place of the empty
                // state's.
                if ((widget->objectName() == control && !control.contains(QLatin1Char(' ')))
                    || (button && button->objectName().isEmpty() && button->text() == control))
                    return widget;
            }
            return nullptr;
        };
        QTRY_VERIFY(find() != nullptr);
        // A QPointer turns null when its widget is deleted, which is how the test notices further
        // down that the page really was rebuilt.
        const QPointer<QWidget> before = find();
        before->setFocus(Qt::FocusReason(reason));
        QVERIFY(before->hasFocus());
        // Remembers whether the ring showed, with a missing ring counting as not showing. It is
        // expected after Tab and not after a click, and the new control must repeat the same
        // answer.
        const bool ring = ZelmorFocusRing::of(before) && ZelmorFocusRing::of(before)->isShowing();
        QCOMPARE(ring, reason == Qt::TabFocusReason);

        // Records every new focus widget, null included, so a detour through no widget or through
        // a neighbour would leave an extra entry.
        QList<QWidget*> told;
        const QMetaObject::Connection telling
            = connect(qApp, &QApplication::focusChanged, &page, [&told](QWidget*, QWidget* now) { told.append(now); });
        // The slot writes to told, a local variable. The guard is declared after it and so runs
        // first, which stops focus changes during the page's destruction from reaching a list that
        // no longer exists.
        const auto stopTelling = qScopeGuard([&telling] { disconnect(telling); });
        emit world.ports.changed();
        QTRY_VERIFY(!before);
        // Leaves time for focus changes that come after the deletion, so they would still be
        // recorded in the list.
        QTest::qWait(50);
        QWidget* now = QApplication::focusWidget();
        QVERIFY(now);
        QCOMPARE(now, find());
        // Exactly one entry, the new control: the focus went over in a single step.
        QCOMPARE(told, QList<QWidget*> { now });
        QCOMPARE(ZelmorFocusRing::of(now) && ZelmorFocusRing::of(now)->isShowing(), ring);
    }

    void repositoriesPageOffersWhatGitHubAllows()
    {
        PaneWorld world;
        world.admin.service.route("GET", "/api/orgs/o1/github",
            FakeReply::json(QJsonObject { { "installUrl", "https://github.com/apps/zelmor/installations/new" },
                { "installation",
                    QJsonObject { { "installationId", 7 }, { "accountLogin", "acme" }, { "status", "active" },
                        { "createdAt", 1 } } } }));
        // Two repositories with different ids and names: web is chosen in the first form, api in
        // the second.
        world.admin.service.route("GET", "/api/orgs/o1/github/repos",
            FakeReply::json(QJsonObject { { "repos",
                QJsonArray { QJsonObject { { "githubRepoId", 11 }, { "fullName", "acme/web" }, { "private", true },
                                 { "defaultBranch", "main" } },
                    QJsonObject { { "githubRepoId", 12 }, { "fullName", "acme/api" }, { "private", false },
                        { "defaultBranch", "trunk" } } } } }));
        SettingsArea area(&world.ports);
        RepositoriesView page(&area);
        QTRY_VERIFY(page.findChild<ZelmorCompactButton*>(QStringLiteral("addRepository")));
        QVERIFY(shows(&page, QStringLiteral("Connected to acme")));
        QVERIFY(shows(&page, QStringLiteral("Active")));
        QVERIFY(shows(
            &page, QStringLiteral("Add a repository from your connected GitHub account to start creating tasks.")));

        Repo added = repo("r9");
        // Set before the form is used, because this is the repository the fake ports hand back for
        // the add, and the form is expected to pass it on.
        world.ports.addedRepo = added;
        bool closed = false;
        QList<Repo> received;
        AddGitHubRepositoryForm form(
            &world.ports, true, [&closed] { closed = true; },
            [&received](const Repo& value) { received.append(value); });
        QTRY_VERIFY(form.findChild<QAbstractButton*>(QStringLiteral("githubRepoRow:acme/web")));
        QVERIFY(!form.addButton()->isEnabled());
        form.findChild<QAbstractButton*>(QStringLiteral("githubRepoRow:acme/web"))->click();
        QVERIFY(form.addButton()->isEnabled());
        // A chosen option hidden by the search stays chosen.
        form.searchField()->setText(QStringLiteral("API"));
        // The search is in capitals while the names are in lower case. The check waits for
        // acme/web to leave the list, which puts the chosen row out of sight.
        QTRY_VERIFY(!form.findChild<QAbstractButton*>(QStringLiteral("githubRepoRow:acme/web")));
        QVERIFY(form.addButton()->isEnabled());
        // Return in the search field is the form's default key: it adds.
        form.show();
        // The key press below needs a focused field, and a field can have the focus only in an
        // active window.
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        form.searchField()->setFocus();
        QTest::keyClick(form.searchField(), Qt::Key_Return);
        QTRY_VERIFY(closed);
        // The one recorded call names acme/web, so it is the hidden choice that was added and not
        // the row left visible by the search.
        QCOMPARE(world.ports.calls.filter(QStringLiteral("addGitHubRepository")),
            QStringList { "addGitHubRepository acme/web" });
        QCOMPARE(received.size(), 1);
        // The caller gets the repository the ports returned, r9, and not the GitHub entry that was
        // clicked.
        QCOMPARE(received.first().id, QStringLiteral("r9"));

        // Another client connects the chosen repository: it leaves the list,
        // "Add" stays enabled and does nothing.
        AddGitHubRepositoryForm other(&world.ports, true, {}, {});
        QTRY_VERIFY(other.findChild<QAbstractButton*>(QStringLiteral("githubRepoRow:acme/api")));
        other.findChild<QAbstractButton*>(QStringLiteral("githubRepoRow:acme/api"))->click();
        Repo connectedElsewhere = repo("r12");
        // The id is what links the two: this repository is called acme/r12, yet the row for
        // acme/api, with the GitHub id 12, has to disappear. Matching by name would leave it in
        // the list.
        connectedElsewhere.githubRepoId = 12;
        world.setRepos({ connectedElsewhere });
        QTRY_VERIFY(!other.findChild<QAbstractButton*>(QStringLiteral("githubRepoRow:acme/api")));
        QVERIFY(other.addButton()->isEnabled());
        other.addButton()->click();
        // Still the single call from the first form, so the second button press sent nothing.
        QCOMPARE(world.ports.calls.filter(QStringLiteral("addGitHubRepository")).size(), 1);
    }

    void repositorySheetSendsTheChosenMethod_data()
    {
        // The role is passed as an int because test data columns need a type known to Qt's meta
        // system; it is turned back into an OrgRole below.
        QTest::addColumn<int>("role");
        QTest::newRow("owner") << int(OrgRole::owner);
        QTest::newRow("member") << int(OrgRole::member);
    }

    void repositorySheetSendsTheChosenMethod()
    {
        QFETCH(int, role);
        PaneWorld world { OrgRole(role) };
        world.setRepos({ repo("r1", PullRequestMergeMethod::merge) });
        world.admin.service.route("PUT", "/api/orgs/o1/repos/r1/settings", FakeReply::json(settingsRepoJson("r1")));
        auto* sheet = new RepositorySettingsSheet(&world.ports, world.ports.repoList.first());
        // The sheet has no parent, so this owner deletes it, also on the early return for members.
        const std::unique_ptr<RepositorySettingsSheet> owned(sheet);
        QCOMPARE(sheet->mergeSelect()->selection(), QStringLiteral("merge"));
        QCOMPARE(sheet->mergeSelect()->options().first().title, QStringLiteral("Inherit (Squash and merge)"));
        const bool owner = OrgRole(role) == OrgRole::owner;
        // Owner and member rows share the checks up to here: the select is enabled for the one,
        // and the explanation is shown for the other.
        QCOMPARE(sheet->mergeSelect()->isEnabled(), owner);
        QCOMPARE(shows(sheet, QStringLiteral("Only organization owners can change repository settings.")), !owner);
        if (!owner)
            return;
        sheet->mergeSelect()->setSelection(QStringLiteral("inherit"));
        QTRY_COMPARE(world.sent("PUT", "/api/orgs/o1/repos/r1/settings").size(), 1);
        const QJsonObject body = world.sent("PUT", "/api/orgs/o1/repos/r1/settings").first().json().toObject();
        // The same body as from the workflow pane: the merge method alone, present and null.
        QCOMPARE(body.keys(), QStringList { "mergeMethod" });
        QVERIFY(body.value("mergeMethod").isNull());
        // The select shows what the model holds until it holds the answer.
        QTRY_COMPARE(sheet->mergeSelect()->selection(), QStringLiteral("merge"));
    }

    // ---- pictures ----

    void screenshots_data()
    {
        QTest::addColumn<QString>("pane");
        QTest::addColumn<bool>("dark");
        // Five panes in two appearances give ten rows, named for example "git-dark", which are
        // also the names of the picture files.
        for (const char* pane : { "prompts", "git", "integrations", "repositories", "workers" })
            for (const bool dark : { false, true })
                QTest::newRow(qPrintable(QStringLiteral("%1-%2").arg(pane, dark ? "dark" : "light"))) << pane << dark;
    }

    void screenshots()
    {
        QFETCH(QString, pane);
        QFETCH(bool, dark);
        ZelmorAppearance::shared().setAppearanceSetting(dark ? Appearance::dark : Appearance::light);
        PaneWorld world;
        world.setRepos({ repo("r1", PullRequestMergeMethod::merge), repo("r2") });
        // All routes are set up whichever pane is drawn, so every row starts from the same world
        // and no pane meets an unanswered request.
        routeOrgSettings(world, settingsOrgJson("o1", "rebase", true),
            QJsonArray { settingsRepoJson("r1", "merge"), settingsRepoJson("r2") });
        world.admin.service.route(
            "GET", "/api/orgs/o1/prompts", FakeReply::json(promptSettingsJson("user", "Keep diffs small.", 3)));
        world.admin.service.route("GET", "/api/orgs/o1/integrations/linear",
            FakeReply::json(linearStatusJson(
                "active", QJsonObject { { "repoId", "r1" }, { "routing", QJsonObject { { "mode", "auto" } } } })));
        routeChannels(world.admin.service, QJsonArray { channelInstallationJson("slack", "active", "Acme") },
            QJsonArray { "slack" }, QJsonObject { { "provider", "slack" }, { "linked", true } });
        QWidget window;
        window.resize(760, 900);
        ZelmorAppearance::shared().applyTo(&window);
        // The window paints its own background from the palette colour set below. The corner check
        // at the end depends on it.
        window.setAutoFillBackground(true);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, ZelmorPalette::windowBackground().color());
        window.setPalette(palette);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(24, 24, 24, 24);
        world.admin.service.route("GET", "/api/orgs/o1/github",
            FakeReply::json(QJsonObject { { "installUrl", "https://github.com/apps/zelmor" },
                { "installation",
                    QJsonObject { { "installationId", 7 }, { "accountLogin", "acme" }, { "status", "active" },
                        { "createdAt", 1 } } } }));
        world.admin.service.route(
            "GET", "/api/orgs/o1/github/repos", FakeReply::json(QJsonObject { { "repos", QJsonArray {} } }));
        WorkerInfo worker;
        worker.id = QStringLiteral("w1");
        worker.name = QStringLiteral("Build box");
        worker.status = WorkerStatus::online;
        WorkerCapabilities capabilities;
        capabilities.usageRefresh = true;
        ProviderStatusInfo codex;
        codex.providerId = ProviderID { QStringLiteral("codex") };
        codex.displayName = QStringLiteral("Codex");
        codex.readiness = QStringLiteral("ready");
        ProviderAccountUsage usage;
        // The times are reckoned from ports.now and not from the system clock, the observation
        // before it and the two resets after it, so their distance from it is the same in every
        // run.
        usage.observedAt = world.ports.now - 300'000;
        usage.session = ProviderUsageWindow { 0.42, world.ports.now + 11'100'000, 300 };
        usage.weekly = ProviderUsageWindow { 0.81, world.ports.now + 3 * 86'400'000LL, 10'080 };
        usage.planName = QStringLiteral("pro");
        codex.usage = usage;
        capabilities.providers = { codex };
        worker.capabilities = capabilities;
        world.ports.workerList = { worker };
        SettingsArea area(&world.ports);
        // Created without a parent; addWidget then hands it to the window, which deletes it. The
        // last branch takes every remaining name, which for these rows is "integrations".
        QWidget* content = nullptr;
        if (pane == QStringLiteral("repositories"))
            content = new RepositoriesView(&area);
        else if (pane == QStringLiteral("workers"))
            content = new WorkersView(&area);
        else if (pane == QStringLiteral("prompts"))
            content = new PromptSettingsPane(&world.ports);
        else if (pane == QStringLiteral("git"))
            content = new GitWorkflowPane(&world.ports);
        else
            content = new IntegrationsSettingsPane(&world.ports);
        layout->addWidget(content);
        // Takes up the spare height below the pane, so a short pane stays at its natural size at
        // the top instead of being stretched.
        layout->addStretch(1);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Exposed only means that the window is on screen. The panes load their contents through
        // the fake service, and this gives the answers time to arrive before the picture is taken.
        QTest::qWait(400);
        const QImage image = window.grab().toImage();
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots/settings");
        QDir().mkpath(folder);
        QVERIFY(image.save(QStringLiteral("%1/%2-%3@%4x.png")
                               .arg(folder, pane, dark ? "dark" : "light")
                               .arg(image.devicePixelRatio())));
        // A pixel four in from the bottom right corner lies within the 24-wide margin, where no
        // pane draws. It must have the window colour of the chosen appearance, which catches a
        // picture taken in the wrong one or left blank.
        QCOMPARE(image.pixelColor(image.width() - 4, image.height() - 4).rgb(),
            ZelmorPalette::windowBackground().color().rgb());
    }
};

// Adds the class to the tests the runner knows. The moc include after it is needed because a class
// with Q_OBJECT is defined in a source file here, not in a header.
ZELMOR_REGISTER_TEST(TestSettingsIntegrations)
#include "tst_SettingsIntegrations.moc"
