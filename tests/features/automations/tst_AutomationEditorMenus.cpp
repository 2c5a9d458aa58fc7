// The automation editor's sharing, worker cluster and agent menus: their
// options per state as tables, what a choice writes, and the card that hands
// them to the design system's menus.

#include "AutomationMetaTypes.h"
#include "AutomationsFixture.h"
#include "TestRegistry.h"
#include "design_system/ZelmorMenu.h"
#include "design_system/ZelmorRuntimeControls.h"
#include "features/automations/ui/AutomationEditor.h"
#include "features/automations/ui/AutomationEditorMenus.h"
#include "features/automations/ui/AutomationPickerPanels.h"

#include <QPointer>
#include <QToolButton>
#include <QtTest>

using namespace zelmor;
using namespace zelmor::test;

// The tables carry these types as columns, and Qt Test stores columns by meta type. Declaring the
// element type also covers a QList of it, as used for workers and providers. The macro specialises
// a Qt template, so it has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(std::optional<zelmor::OrgRole>)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(zelmor::WorkerInfo)
Q_DECLARE_METATYPE(zelmor::ProviderStatusInfo)

namespace {

// An option as one line: id, title, detail, section, symbol, provider, then
// "off" when it cannot be chosen and "sep" when a separator comes before it.
QString menuLine(const ZelmorMenuOption& option)
{
    // The first six parts have fixed places, and a missing value leaves an empty place. The option
    // "Auto", whose id is empty, therefore starts with a bar: "|Auto|Best
    // available||bolt.horizontal".
    QStringList parts { option.id, option.title, option.detail.value_or(QString()), option.section.value_or(QString()),
        option.symbol.value_or(QString()), option.providerId.value_or(QString()) };
    if (!option.isEnabled)
        parts << QStringLiteral("off");
    if (option.isSeparatorBefore)
        parts << QStringLiteral("sep");
    // Only empty places at the end are dropped, and only after the flags were added. A disabled
    // option keeps the gaps before its flag, as in "gone|Unavailable cluster|||||off", while an
    // enabled one ends at its last filled place.
    while (!parts.isEmpty() && parts.last().isEmpty())
        parts.removeLast();
    return parts.join(QLatin1Char('|'));
}

QStringList menuLines(const QList<ZelmorMenuOption>& options)
{
    // The order of the options is kept, so comparing the lines also checks the order of the menu.
    QStringList result;
    for (const ZelmorMenuOption& option : options)
        result << menuLine(option);
    return result;
}

// Access is "all", so the team itself limits no repository.
OrgTeam menuTeam(const QString& id, const QString& name)
{
    OrgTeam value;
    value.id = id;
    value.name = name;
    value.access = QStringLiteral("all");
    return value;
}

// Teams are numbered from one; menuTeams(2) gives t1 "Team 1" and t2 "Team 2", the names the
// expected lines spell out.
QList<OrgTeam> menuTeams(int count)
{
    QList<OrgTeam> list;
    for (int i = 1; i <= count; ++i)
        list << menuTeam(QStringLiteral("t%1").arg(i), QStringLiteral("Team %1").arg(i));
    return list;
}

Automation menuAutomationBy(const QString& createdBy, AutomationScope scope, const QString& teamId = QString())
{
    Automation automation;
    automation.id = QStringLiteral("a1");
    automation.createdBy = createdBy;
    automation.scope = scope;
    // An empty id leaves the automation's team unset instead of storing an empty string.
    if (!teamId.isEmpty())
        automation.teamId = teamId;
    // Management is granted throughout, so a disabled sharing menu in these tests comes from role,
    // creator or scope.
    automation.canManage = true;
    return automation;
}

// An empty cluster id makes a worker that belongs to no cluster.
WorkerInfo menuWorker(const QString& id, const QString& clusterId, const QString& clusterName, bool online)
{
    WorkerInfo value;
    value.id = id;
    value.clusterId = clusterId;
    value.clusterName = clusterName;
    value.status = online ? WorkerStatus::online : WorkerStatus::offline;
    return value;
}

// No efforts given means that the model has none of its own and the provider's apply; that differs
// from passing an empty list.
ProviderModelInfo menuModel(const QString& id, const QString& name, std::optional<QStringList> efforts = std::nullopt)
{
    ProviderModelInfo value;
    value.id = id;
    value.displayName = name;
    value.reasoningEfforts = std::move(efforts);
    return value;
}

// The provider is ready and supports both model and effort choice, so neither is suppressed for
// lack of a feature.
ProviderStatusInfo menuProvider(const QString& id, const QString& name, QList<ProviderModelInfo> models,
    const QStringList& efforts = { QStringLiteral("low"), QStringLiteral("medium") })
{
    ProviderStatusInfo value;
    value.providerId = ProviderID { id };
    value.displayName = name;
    value.readiness = QStringLiteral("ready");
    value.features.modelSelection = true;
    value.features.reasoningEffort = true;
    value.reasoningEfforts = efforts;
    value.models = std::move(models);
    return value;
}

// Deep Coder offers two models, one with efforts of its own.
const QList<ProviderStatusInfo> deepCoderOffer { menuProvider(QStringLiteral("deep-coder"),
    QStringLiteral("Deep Coder"),
    { menuModel(QStringLiteral("dc-large"), QStringLiteral("DC Large"), QStringList { QStringLiteral("high") }),
        menuModel(QStringLiteral("dc-small"), QStringLiteral("DC Small")) }) };

} // namespace

// Most cases call the menu functions directly with a form and the session's state and compare the
// options as text lines. Only the last two build widgets: one checks that the editor card passes
// the same results to its menus, the other that a repository row survives being clicked.
class TestAutomationEditorMenus : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sharingMenu_data()
    {
        QTest::addColumn<std::optional<OrgRole>>("role");
        QTest::addColumn<QString>("organisation");
        QTest::addColumn<std::optional<QString>>("createdBy"); // none: a new automation
        QTest::addColumn<AutomationScope>("scope");
        QTest::addColumn<QString>("teamId");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("enabled");

        // These lines use the notation of menuLine. In the organisation's line the empty place
        // before "sep" is the missing provider.
        const QString me = QStringLiteral("personal|Only me|||person");
        const QStringList twoTeams { QStringLiteral("team:t1|Team 1||Teams|person.2"),
            QStringLiteral("team:t2|Team 2||Teams|person.2") };
        const QString everyone = QStringLiteral("org|Everyone in Acme|||building.2||sep");
        const std::optional<QString> none;
        // The signed-in user is "u1" in every row, so "mine" is an automation of that user and
        // "theirs" one of somebody else.
        const std::optional<QString> mine = QStringLiteral("u1");
        const std::optional<QString> theirs = QStringLiteral("u2");
        QTest::newRow("owner, new: the organisation last, after a separator")
            << std::optional(OrgRole::owner) << "Acme" << none << AutomationScope::personal << ""
            << (QStringList { me } + twoTeams + QStringList { everyone }) << true;
        // The missing option is the only restriction: a member can still choose between personal
        // and the teams.
        QTest::newRow("member, new: no organisation option, the menu enabled")
            << std::optional(OrgRole::member) << "Acme" << none << AutomationScope::personal << ""
            << (QStringList { me } + twoTeams) << true;
        // While the role is not known, the menu offers no more than a member would get.
        QTest::newRow("role unknown: as a member")
            << std::optional<OrgRole>() << "Acme" << none << AutomationScope::personal << ""
            << (QStringList { me } + twoTeams) << true;
        // The current choice must stay visible, so the organisation is listed although a member
        // could not pick it. The menu is disabled even though the member created the automation.
        QTest::newRow("member, editing an organisation automation: listed, the menu disabled")
            << std::optional(OrgRole::member) << "Acme" << mine << AutomationScope::org << ""
            << (QStringList { me } + twoTeams + QStringList { everyone }) << false;
        // For an automation shared with the organisation, being an owner is enough; the creator is
        // somebody else here.
        QTest::newRow("owner, editing an organisation automation")
            << std::optional(OrgRole::owner) << "Acme" << theirs << AutomationScope::org << ""
            << (QStringList { me } + twoTeams + QStringList { everyone }) << true;
        // The owner's role does not reach into another user's personal automation. The options are
        // still listed in full, and only the menu is disabled.
        QTest::newRow("owner, someone else's personal automation: disabled")
            << std::optional(OrgRole::owner) << "Acme" << theirs << AutomationScope::personal << ""
            << (QStringList { me } + twoTeams + QStringList { everyone }) << false;
        QTest::newRow("member, their own team automation")
            << std::optional(OrgRole::member) << "Acme" << mine << AutomationScope::team << "t2"
            << (QStringList { me } + twoTeams) << true;
        // An empty organisation name is replaced by a general wording, so the title never ends
        // after "in".
        QTest::newRow("no organisation selected")
            << std::optional(OrgRole::owner) << "" << none << AutomationScope::personal << ""
            << (QStringList { me } + twoTeams
                   + QStringList { QStringLiteral("org|Everyone in this organization|||building.2||sep") })
            << true;
        // The entry for "gone" keeps the current choice visible but cannot be picked again. The
        // menu itself stays enabled, so the user can move to a team that exists.
        QTest::newRow("a team no longer listed: a disabled entry for the choice")
            << std::optional(OrgRole::member) << "Acme" << mine << AutomationScope::team << "gone"
            << (QStringList { me } + twoTeams + QStringList { QStringLiteral("team:gone|Unavailable team|||||off") })
            << true;
    }

    void sharingMenu()
    {
        QFETCH(std::optional<OrgRole>, role);
        QFETCH(QString, organisation);
        QFETCH(std::optional<QString>, createdBy);
        QFETCH(AutomationScope, scope);
        QFETCH(QString, teamId);
        QFETCH(QStringList, options);
        QFETCH(bool, enabled);
        AutomationMenuContext context;
        context.organizationName = organisation;
        context.role = role;
        context.userId = QStringLiteral("u1");
        // Without a creator the context holds no automation, which is how the functions recognise
        // a new one.
        if (createdBy)
            context.automation = menuAutomationBy(*createdBy, scope, teamId);
        context.teams = menuTeams(2);
        // Scope and team are written after the form is made, because for a new automation there is
        // no record they could come from.
        AutomationEditorForm form = AutomationEditorForm::initial(context.automation, std::nullopt);
        form.scope = scope;
        form.teamId = teamId;
        QCOMPARE(menuLines(automationSharingOptions(form, context)), options);
        QCOMPARE(automationCanEditSharing(form, context), enabled);
    }

    // An existing automation is shared by its creator only; with no user known, by nobody.
    void sharingOfAnExistingAutomationNeedsItsCreator()
    {
        // The role is owner in both checks and the scope is personal, so only the user id added in
        // between changes the answer. The owner's wider rights over an automation of the whole
        // organisation are covered by a row of sharingMenu.
        AutomationMenuContext context;
        context.role = OrgRole::owner;
        context.automation = menuAutomationBy(QStringLiteral("u1"), AutomationScope::personal);
        const AutomationEditorForm form = AutomationEditorForm::initial(context.automation, std::nullopt);
        QVERIFY(!automationCanEditSharing(form, context));
        context.userId = QStringLiteral("u1");
        QVERIFY(automationCanEditSharing(form, context));
    }

    // The rows sit on both sides of the limit: eight teams give no placeholder, nine give one.
    void teamSearchFromNineTeams_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<std::optional<QString>>("placeholder");
        QTest::newRow("none") << 0 << std::optional<QString>();
        QTest::newRow("8") << 8 << std::optional<QString>();
        QTest::newRow("9") << 9 << std::optional<QString>(QStringLiteral("Search teams\u2026"));
    }
    void teamSearchFromNineTeams()
    {
        QFETCH(int, count);
        QFETCH(std::optional<QString>, placeholder);
        QCOMPARE(automationSharingSearchPlaceholder(menuTeams(count)), placeholder);
    }

    void choosingSharing_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<AutomationScope>("scope");
        QTest::addColumn<QString>("teamId");
        QTest::newRow("a team") << "team:t2" << AutomationScope::team << "t2";
        // Only the prefix up to the first colon is split off, so "team:a:b" yields the team "a:b"
        // and not "a" or "b".
        QTest::newRow("a team id with a colon") << "team:a:b" << AutomationScope::team << "a:b";
        QTest::newRow("the organisation") << "org" << AutomationScope::org << "";
        QTest::newRow("only me") << "personal" << AutomationScope::personal << "";
    }
    void choosingSharing()
    {
        QFETCH(QString, id);
        QFETCH(AutomationScope, scope);
        QFETCH(QString, teamId);
        AutomationEditorForm form;
        // The form starts out shared with t1, so the rows for the organisation and "only me" also
        // prove that the old team id is cleared.
        form.scope = AutomationScope::team;
        form.teamId = QStringLiteral("t1");
        // The title is empty: the choice must be read from the id alone.
        automationSelectSharing(form, ZelmorMenuOption(id, QString()));
        QCOMPARE(form.scope, scope);
        QCOMPARE(form.teamId, teamId);
    }

    void clusterMenu_data()
    {
        QTest::addColumn<QList<WorkerInfo>>("workers");
        QTest::addColumn<QString>("clusterId");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("title");

        // The empty id of this option matches the empty cluster id of a form that pins no cluster.
        const QString autoOption = QStringLiteral("|Auto|Best available||bolt.horizontal");
        // "beta" comes after "Alpha" whatever the case; the first worker's name wins.
        const QList<WorkerInfo> mixed { menuWorker(
                                            QStringLiteral("w1"), QStringLiteral("c2"), QStringLiteral("beta"), true),
            menuWorker(QStringLiteral("w2"), QStringLiteral("c1"), QStringLiteral("Alpha"), false),
            menuWorker(QStringLiteral("w3"), QStringLiteral("c2"), QStringLiteral("Beta renamed"), false),
            menuWorker(QStringLiteral("w4"), QStringLiteral("c2"), QStringLiteral("beta"), false),
            menuWorker(QStringLiteral("w5"), QString(), QString(), true) };
        // Cluster c2 has three workers, of which only w1 is online, hence "1 worker"; c1 has only
        // the offline w2, hence "Offline". The name "Beta renamed" from w3 is ignored because w1
        // came first, and w5, which has no cluster, adds no entry.
        QTest::newRow("sorted by name, counts of online workers")
            << mixed << ""
            << QStringList { autoOption, QStringLiteral("c1|Alpha|Offline||server.rack"),
                   QStringLiteral("c2|beta|1 worker||server.rack") }
            << "Auto";
        // The count changes to the plural from two workers on, and the title is the pinned
        // cluster's name.
        QTest::newRow("two online workers")
            << QList<WorkerInfo> { menuWorker(QStringLiteral("w1"), QStringLiteral("c1"), QStringLiteral("Farm"), true),
                   menuWorker(QStringLiteral("w2"), QStringLiteral("c1"), QStringLiteral("Farm"), true) }
            << "c1" << QStringList { autoOption, QStringLiteral("c1|Farm|2 workers||server.rack") } << "Farm";
        // The unknown cluster is added last and disabled, so the pin remains visible. The expected
        // title is computed with no clusters at all, which requires that the known clusters have
        // no influence on the label of an unknown id.
        QTest::newRow("a pinned cluster no worker reports")
            << mixed << "gone"
            << QStringList { autoOption, QStringLiteral("c1|Alpha|Offline||server.rack"),
                   QStringLiteral("c2|beta|1 worker||server.rack"), QStringLiteral("gone|Unavailable cluster|||||off") }
            << automationWorkerLabel(QStringLiteral("gone"), {});
        // Even without workers the automatic choice remains.
        QTest::newRow("no workers") << QList<WorkerInfo> {} << "" << QStringList { autoOption } << "Auto";
    }

    void clusterMenu()
    {
        QFETCH(QList<WorkerInfo>, workers);
        QFETCH(QString, clusterId);
        QFETCH(QStringList, options);
        QFETCH(QString, title);
        AutomationEditorForm form;
        form.clusterId = clusterId;
        QCOMPARE(menuLines(automationClusterOptions(form, workers)), options);
        // The form writes "no cluster pinned" as an empty string while the label functions take an
        // optional, so it is converted here. Passing the empty string on would ask for a cluster
        // with an empty id.
        const std::optional<QString> pinned = clusterId.isEmpty() ? std::nullopt : std::optional(clusterId);
        QCOMPARE(automationWorkerLabel(pinned, automationWorkerClusters(workers)), title);
        QVERIFY(automationClusterHelp(form, workers).startsWith(QStringLiteral("Worker cluster \u2014 ")));
        // The help text must be the prefix plus the description computed for the same pin and the
        // same workers, so the two cannot drift apart.
        QCOMPARE(automationClusterHelp(form, workers),
            QStringLiteral("Worker cluster \u2014 ")
                + automationWorkerDescription(pinned, automationWorkerClusters(workers)));
    }

    void agentMenu_data()
    {
        QTest::addColumn<QList<ProviderStatusInfo>>("available");
        QTest::addColumn<QString>("providerId");
        QTest::addColumn<QString>("modelId");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("title");

        // An agent option's id is itself "provider|model", so the first bar in these lines belongs
        // to the id: id "deep-coder|dc-large", title "DC Large", section "Deep Coder", provider
        // "deep-coder".
        const QStringList models { QStringLiteral("deep-coder|dc-large|DC Large||Deep Coder||deep-coder"),
            QStringLiteral("deep-coder|dc-small|DC Small||Deep Coder||deep-coder") };
        // The chosen model is on offer, so no extra entry is added and the title is its display
        // name.
        QTest::newRow("an deepCoderOffer model: its name, nothing saved") << deepCoderOffer << "deep-coder"
                                                                          << "dc-small" << models << "DC Small";
        // The saved model is put in front of the offered ones and marked "Saved". No worker
        // supplies a display name for it, so its id stands in as the title.
        QTest::newRow("a saved model no worker offers: first, selected, its id as title")
            << deepCoderOffer << "deep-coder"
            << "gpt-x"
            << (QStringList { QStringLiteral("deep-coder|gpt-x|gpt-x|Saved|Deep Coder||deep-coder") } + models)
            << "gpt-x";
        // With no model the option's id ends in the bar, "codex|", which produces the two bars in
        // a row. The provider is still titled "Codex" although no worker reports it.
        QTest::newRow("a saved provider with no model and none available")
            << QList<ProviderStatusInfo> {} << "codex"
            << "" << QStringList { QStringLiteral("codex||Codex|Saved|Codex||codex") } << "Codex";
        // Without a saved provider there is nothing to keep, so the menu is empty and the title
        // asks for a choice.
        QTest::newRow("nothing chosen, nothing available") << QList<ProviderStatusInfo> {} << ""
                                                           << "" << QStringList {} << "Choose agent";
    }

    void agentMenu()
    {
        QFETCH(QList<ProviderStatusInfo>, available);
        QFETCH(QString, providerId);
        QFETCH(QString, modelId);
        QFETCH(QStringList, options);
        QFETCH(QString, title);
        AutomationEditorForm form;
        form.providerId = ProviderID { providerId };
        form.modelId = modelId;
        // Options and title are computed from the same form and offer, so a row catches the two
        // disagreeing about the current choice.
        QCOMPARE(menuLines(automationAgentOptions(form, available)), options);
        QCOMPARE(automationAgentTitle(form, available), title);
    }

    void choosingAnAgent_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("effortBefore");
        QTest::addColumn<QString>("providerId");
        QTest::addColumn<QString>("modelId");
        QTest::addColumn<QString>("effort");
        // "dc-large" brings its own list, which holds only "high". The earlier "medium" is valid
        // for the provider but not for this model, so it gives way.
        QTest::newRow("a model with efforts of its own, the effort not among them") << "deep-coder|dc-large"
                                                                                    << "medium"
                                                                                    << "deep-coder"
                                                                                    << "dc-large"
                                                                                    << "high";
        // "dc-small" has no list of its own, so the provider's "low" and "medium" apply and
        // "medium" stays.
        QTest::newRow("a model without efforts: the provider's, the effort kept") << "deep-coder|dc-small"
                                                                                  << "medium"
                                                                                  << "deep-coder"
                                                                                  << "dc-small"
                                                                                  << "medium";
        // "codex" is not in the offer passed in, so there is no list to check "max" against and it
        // is left alone.
        QTest::newRow("the saved entry of a provider no worker offers: the effort stays") << "codex|gpt-x"
                                                                                          << "max"
                                                                                          << "codex"
                                                                                          << "gpt-x"
                                                                                          << "max";
        // The whole id is then the provider, and the model becomes empty.
        QTest::newRow("an id without a bar") << "codex"
                                             << "max"
                                             << "codex"
                                             << ""
                                             << "max";
    }
    void choosingAnAgent()
    {
        QFETCH(QString, id);
        QFETCH(QString, effortBefore);
        QFETCH(QString, providerId);
        QFETCH(QString, modelId);
        QFETCH(QString, effort);
        AutomationEditorForm form;
        form.effort = effortBefore;
        // Choosing an agent writes provider and model and settles the effort in the same call; no
        // separate normalising step follows here.
        automationSelectAgent(form, ZelmorMenuOption(id, QString()), deepCoderOffer);
        QCOMPARE(form.providerId.rawValue, providerId);
        QCOMPARE(form.modelId, modelId);
        QCOMPARE(form.effort, effort);
    }

    // The card hands the menus to the design system's menu control: each
    // trigger draws its chevron, no Qt menu button is left, and the state of
    // the session reaches the sharing menu.
    void cardUsesTheDesignSystemsMenus()
    {
        // This test starts no service. What it checks comes from the ports' fields and from the
        // presentation.
        auto ports = std::make_shared<FakeAutomationsPorts>(QUrl(QStringLiteral("http://127.0.0.1:9")));
        // Role and workers are set before the presenter exists, so the card finds them when it is
        // built.
        ports->role = OrgRole::member;
        ports->workerList = { menuWorker(QStringLiteral("w1"), QStringLiteral("c1"), QStringLiteral("Farm"), true) };
        QWidget window;
        window.resize(1000, 700);
        // Objects on the stack are destroyed in reverse order, so the presenter goes before the
        // window and the ports it was given. Keep this order of declarations.
        AutomationEditorPresenter presenter(*ports, &window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        AutomationEditorPresentation presentation;
        Automation shared = menuAutomationBy(QStringLiteral("u1"), AutomationScope::org);
        // The only worker is in "c1", so this pin points to a cluster that no worker reports.
        shared.clusterId = QStringLiteral("gone");
        presentation.automation = shared;
        // Nine teams are the smallest number that brings up the search placeholder checked below.
        presentation.teams = menuTeams(9);
        presenter.present(std::move(presentation));
        // The card is fetched after present(), which is what fills it with this automation.
        AutomationEditorCard* card = presenter.overlay()->card();

        // The search goes through all descendants, and a failure prints the object name of the
        // button that still has a Qt menu.
        for (QToolButton* button : card->findChildren<QToolButton*>())
            QVERIFY2(!button->menu(), qPrintable(button->objectName()));
        for (ZelmorMenu* menu : { card->agentMenu(), card->clusterMenu() }) {
            // The agent and cluster menus share this label type; the sharing menu has its own, so
            // it is checked separately below.
            auto* label = menu->findChild<ZelmorRuntimeControlLabel*>();
            QVERIFY(label);
            QVERIFY(label->fields().showsChevron);
        }
        auto* sharingLabel = card->sharingMenu()->findChild<AutomationSharingLabel*>();
        QVERIFY(sharingLabel);
        // The label shows the organisation's symbol and name because the automation's scope is
        // org, although the user is only a member.
        QCOMPARE(sharingLabel->symbol(), QStringLiteral("building.2"));
        QCOMPARE(sharingLabel->title(), QStringLiteral("Everyone in Acme"));

        // A member editing an organisation automation: listed but not changeable.
        QVERIFY(!card->sharingMenu()->isEnabled());
        // A disabled menu still has to report the current choice.
        QCOMPARE(card->sharingMenu()->selectedId(), QStringLiteral("org"));
        QCOMPARE(
            card->sharingMenu()->searchPlaceholder(), std::optional<QString>(QStringLiteral("Search teams\u2026")));
        QCOMPARE(card->sharingMenu()->accessibleName(), QStringLiteral("Sharing: Everyone in Acme"));
        // The pinned cluster that is gone is shown as the current choice.
        QCOMPARE(card->clusterMenu()->selectedId(), QStringLiteral("gone"));
        // The disabled entry comes last, after "Auto" and the cluster "c1", in the same form as in
        // the clusterMenu table.
        QCOMPARE(menuLine(card->clusterMenu()->options().last()), QStringLiteral("gone|Unavailable cluster|||||off"));
        QVERIFY(card->clusterMenu()->toolTip().startsWith(QStringLiteral("Worker cluster \u2014 ")));
    }

    // A click on a repository row leaves the row in place: only its mark and
    // the others' state change.
    void repositoryRowSurvivesItsOwnClick()
    {
        AutomationRepositoryPanel::Inputs inputs;
        for (int i = 1; i <= 2; ++i) {
            Repo repo;
            repo.id = QStringLiteral("r%1").arg(i);
            repo.name = QStringLiteral("repo-%1").arg(i);
            inputs.repos << repo;
        }
        // The callback captures this set by reference, so it is declared before the panel and
        // outlives it.
        QSet<QString> written;
        // The callback receives the whole selection and not just the row that changed, so the last
        // call tells the full state.
        inputs.onChange = [&written](const QSet<QString>& selection) { written = selection; };
        AutomationRepositoryPanel panel(inputs);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        // A QPointer turns null when its object is deleted. If a click rebuilt the rows, the check
        // after it would fail cleanly, where a raw pointer would dangle.
        QPointer<AutomationRepositoryRow> row = panel.rows().first();
        QTest::mouseClick(row, Qt::LeftButton);
        QVERIFY(row);
        QVERIFY(row->isChecked());
        QCOMPARE(written, QSet<QString> { QStringLiteral("r1") });
        // The panel still lists the very same object first, so the row was not swapped for a new
        // one while the old one lingered.
        QCOMPARE(panel.rows().first(), row.data());
        // The second click takes the choice back. The set held r1 before, so finding it empty
        // proves that the callback also ran for the removal.
        QTest::mouseClick(row, Qt::LeftButton);
        QVERIFY(row);
        QVERIFY(!row->isChecked());
        QVERIFY(written.isEmpty());
        // With nothing selected there is nothing to clear, so the button is hidden.
        QVERIFY(!panel.clearButton()->isVisible());
    }
};

// This class shows real windows, so it uses the registration with a GUI, unlike the form's tests.
ZELMOR_REGISTER_TEST(TestAutomationEditorMenus)
#include "tst_AutomationEditorMenus.moc"
