/*
 * Checks the rules of the editor's form on plain values, with no window and no service. The tests
 * cover what a new or loaded form holds, when it may be saved, the request it builds, and how
 * repositories, agent, model and effort give way when they are no longer on offer. Several start
 * from savable(), a form that passes canSave(), and change one thing, so the result hangs on that
 * change. Where the form needs to know what exists, the lists of repositories, teams, workers or
 * providers are handed in by the test.
 */
#include "TestRegistry.h"
#include "features/automations/AutomationEditorForm.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace zelmor;

namespace {

// The id doubles as the name.
Repo editorRepo(const QString& id)
{
    Repo value;
    value.id = id;
    value.name = id;
    return value;
}

// Ids count from one: repos(3) holds r1, r2 and r3, in that order, which the request's repository
// order depends on.
QList<Repo> repos(int count)
{
    QList<Repo> list;
    for (int i = 1; i <= count; ++i)
        list.append(editorRepo(QStringLiteral("r%1").arg(i)));
    return list;
}

// Readiness is a plain string, so a test can pass a spelling other than "ready" and see whether it
// is accepted.
ProviderStatusInfo provider(const QString& id, const QString& displayName, const QString& readiness = "ready")
{
    ProviderStatusInfo value;
    value.providerId = ProviderID { id };
    value.displayName = displayName;
    value.readiness = readiness;
    return value;
}

// By default the worker is online in cluster "c1"; the provider test overrides one of these at a
// time to have a worker ignored.
WorkerInfo worker(const QString& id, const QList<ProviderStatusInfo>& providers,
    WorkerStatus status = WorkerStatus::online, const QString& cluster = QStringLiteral("c1"))
{
    WorkerInfo value;
    value.id = id;
    value.status = status;
    value.clusterId = cluster;
    WorkerCapabilities capabilities;
    capabilities.providers = providers;
    value.capabilities = capabilities;
    return value;
}

// A form that may be saved: a prompt, one repository and an agent.
AutomationEditorForm savable()
{
    AutomationEditorForm form = AutomationEditorForm::initial(std::nullopt, std::nullopt);
    form.prompt = QStringLiteral("Check the build");
    form.repoIds = { QStringLiteral("r1") };
    form.providerId = ProviderID { QStringLiteral("claude-code") };
    return form;
}

} // namespace

// Qt Test calls a slot ending in _data to fill the table for the slot of the same name, then runs
// that slot once per row. The two names must stay in step.
class TestAutomationEditorForm : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initialForNewAutomation();
    void initialHidesADerivedName();
    void canSave_data();
    void canSave();
    void saveBodyIsExact();
    void nameIsCutOrDerived();
    void teamSwitchPrunesRepositories();
    void providersAreReadyFirstWinsByName();
    void agentDefaultsFromPreferences();
    void offeredChoicesAreKeptOthersGiveWay_data();
    void offeredChoicesAreKeptOthersGiveWay();
};

void TestAutomationEditorForm::initialForNewAutomation()
{
    // Neither an existing automation nor a starter is given, so these are the form's own defaults.
    const AutomationEditorForm form = AutomationEditorForm::initial(std::nullopt, std::nullopt);
    QVERIFY(form.name.isEmpty());
    QVERIFY(form.prompt.isEmpty());
    QVERIFY(form.repoIds.isEmpty());
    QCOMPARE(form.scope, AutomationScope::personal);
    QVERIFY(form.clusterId.isEmpty());
    QCOMPARE(form.schedule.kind, AutomationScheduleKind::weekly);
    QCOMPARE(form.schedule.daysOfWeek, (QList<qint64> { 1, 2, 3, 4, 5 }));
    QVERIFY(form.enabled);
    // The defaults alone cannot be saved, since prompt and repositories are still empty.
    QVERIFY(!form.canSave());

    // The starter is picked by position, so reordering the list of starters breaks this check even
    // if their texts stay the same.
    const AutomationEditorForm started = AutomationEditorForm::initial(std::nullopt, AutomationStarter::all().at(1));
    QCOMPARE(started.name, QStringLiteral("Test health"));
    QCOMPARE(started.prompt, AutomationStarter::all().at(1).prompt);
}

void TestAutomationEditorForm::initialHidesADerivedName()
{
    // The name equals the first line of the prompt, so the form treats it as derived and shows an
    // empty field. Building the request derives "Update dependencies" again, so an untouched form
    // saves the name it was loaded with. Keeping the text in the field would freeze the name when
    // the prompt is edited later.
    Automation automation;
    automation.id = QStringLiteral("a1");
    automation.prompt = QStringLiteral("Update dependencies\nthen test");
    automation.name = QStringLiteral("Update dependencies");
    automation.repoIds = { QStringLiteral("r1") };
    automation.provider.providerId = ProviderID { QStringLiteral("claude-code") };
    automation.schedule = AutomationSchedule { AutomationScheduleKind::daily, "08:30", { 1 }, "UTC" };
    automation.canManage = true;
    const AutomationEditorForm form = AutomationEditorForm::initial(automation, std::nullopt);
    QVERIFY(form.name.isEmpty());
    QCOMPARE(form.buildRequest(repos(2)).name, QStringLiteral("Update dependencies"));
}

// Each row stores a copy of the form, so the same variable can be changed further for the next row
// without touching the earlier ones.
void TestAutomationEditorForm::canSave_data()
{
    QTest::addColumn<AutomationEditorForm>("form");
    QTest::addColumn<bool>("expected");

    QTest::newRow("complete") << savable() << true;
    AutomationEditorForm form = savable();
    // Spaces, tabs and line breaks alone count as no prompt.
    form.prompt = QStringLiteral(" \n\t ");
    QTest::newRow("blank prompt") << form << false;
    form = savable();
    form.repoIds.clear();
    QTest::newRow("no repository") << form << false;
    form = savable();
    // savable() already holds r1 and the selection is a set, so inserting r1 to r20 gives twenty
    // repositories and not twenty-one.
    for (int i = 1; i <= 20; ++i)
        form.repoIds.insert(QStringLiteral("r%1").arg(i));
    QTest::newRow("twenty repositories") << form << true;
    // One more crosses the limit: twenty may be saved, twenty-one may not.
    form.repoIds.insert(QStringLiteral("r21"));
    QTest::newRow("twenty-one repositories") << form << false;
    form = savable();
    // Team scope needs a team id as well; the same form becomes savable once "t1" is set.
    form.scope = AutomationScope::team;
    QTest::newRow("team without a team") << form << false;
    form.teamId = QStringLiteral("t1");
    QTest::newRow("team with a team") << form << true;
    form = savable();
    form.schedule.kind = AutomationScheduleKind::hourly;
    // The minute must be written with two digits, so "5" is refused although it is a valid number;
    // "60" has two digits but lies past the last minute of an hour.
    form.schedule.hourlyMinute = QStringLiteral("5");
    QTest::newRow("hourly single digit") << form << false;
    form.schedule.hourlyMinute = QStringLiteral("60");
    QTest::newRow("hourly sixty") << form << false;
    form = savable();
    form.schedule.kind = AutomationScheduleKind::daily;
    // Midnight written as the end of the day is refused.
    form.schedule.clockTime = QStringLiteral("24:00");
    QTest::newRow("daily at 24") << form << false;
    form = savable();
    form.providerId = ProviderID {};
    QTest::newRow("no agent") << form << false;
}

void TestAutomationEditorForm::canSave()
{
    QFETCH(AutomationEditorForm, form);
    // QTEST compares the result with the row's "expected" column and names the row on failure.
    QTEST(form.canSave(), "expected");
}

void TestAutomationEditorForm::saveBodyIsExact()
{
    AutomationEditorForm form = savable();
    form.prompt = QStringLiteral("  Check the build\n");
    // The selection is a set without an order. The request follows the order of the repositories
    // passed in, r1 before r3, and drops "gone" because it is not among them.
    form.repoIds = { QStringLiteral("r3"), QStringLiteral("r1"), QStringLiteral("gone") };
    form.modelId = QStringLiteral("opus");
    // For an hourly schedule only the minute counts: "15" becomes the time "00:15", and the clock
    // time "09:00" is not sent.
    form.schedule = AutomationScheduleDraft { AutomationScheduleKind::hourly, "09:00", "15", { 1, 2, 3, 4, 5 }, "UTC" };
    const QJsonObject body = form.buildRequest(repos(3)).toJson();
    // The whole object is compared, so an extra key fails the test too. An absent team and cluster
    // must be sent as null, not left out, while no effort key is expected here. The prompt loses
    // its surrounding whitespace, and the name is derived from it.
    const QJsonObject expected = QJsonDocument::fromJson(R"({
        "name": "Check the build",
        "prompt": "Check the build",
        "repoIds": ["r1", "r3"],
        "scope": "personal",
        "teamId": null,
        "clusterId": null,
        "provider": {"providerId": "claude-code", "model": "opus"},
        "schedule": {"kind": "hourly", "time": "00:15", "daysOfWeek": [1, 2, 3, 4, 5], "timezone": "UTC"},
        "enabled": true
    })")
                                     .object();
    QCOMPARE(body, expected);

    // The same form shared with a team and pinned to a cluster: both nulls turn into ids.
    form.scope = AutomationScope::team;
    form.teamId = QStringLiteral("t1");
    form.clusterId = QStringLiteral("c1");
    const QJsonObject teamBody = form.buildRequest(repos(3)).toJson();
    QCOMPARE(teamBody.value("teamId").toString(), QStringLiteral("t1"));
    QCOMPARE(teamBody.value("clusterId").toString(), QStringLiteral("c1"));
}

void TestAutomationEditorForm::nameIsCutOrDerived()
{
    AutomationEditorForm form = savable();
    // A name longer than 100 characters is cut on building the request, not refused: 150
    // characters become the first 100.
    form.name = QString(150, QLatin1Char('n'));
    QCOMPARE(form.buildRequest(repos(1)).name, QString(100, QLatin1Char('n')));
    // A name of spaces counts as empty, so it falls back to the prompt like an empty one.
    form.name = QStringLiteral("   ");
    QCOMPARE(form.buildRequest(repos(1)).name, QStringLiteral("Check the build"));
}

void TestAutomationEditorForm::teamSwitchPrunesRepositories()
{
    OrgTeam team;
    team.id = QStringLiteral("t1");
    // With "selected" access the team reaches only the repositories it lists, here r2, so r1
    // leaves the selection.
    team.access = QStringLiteral("selected");
    team.repoIds = { QStringLiteral("r2") };
    AutomationEditorForm form = savable();
    form.repoIds = { QStringLiteral("r1"), QStringLiteral("r2") };
    form.scope = AutomationScope::team;
    form.teamId = QStringLiteral("t1");
    form.pruneRepoSelection(repos(3), { team });
    QCOMPARE(form.repoIds, QSet<QString> { QStringLiteral("r2") });
    // Pruning only ever removes: back in personal scope r1 would be allowed again, but it is not
    // restored.
    form.scope = AutomationScope::personal;
    form.pruneRepoSelection(repos(3), { team });
    QCOMPARE(form.repoIds, QSet<QString> { QStringLiteral("r2") });
}

// Five different providers are reported, and two remain. The rest fall out for one reason each:
// Amp's readiness is "Ready" and the comparison is case-sensitive, Gemini's worker is offline, and
// Aider's worker is in cluster "c2" while the form is pinned to "c1".
void TestAutomationEditorForm::providersAreReadyFirstWinsByName()
{
    ProviderStatusInfo first = provider("codex", "Codex");
    first.reasoningEfforts = { "low" };
    ProviderStatusInfo second = provider("codex", "Codex");
    second.reasoningEfforts = { "high" };
    const QList<WorkerInfo> workers {
        worker("w1", { first, provider("claude-code", "Claude Code"), provider("amp", "Amp", "Ready") }),
        worker("w2", { second }),
        worker("w3", { provider("gemini", "Gemini") }, WorkerStatus::offline),
        worker("w4", { provider("aider", "Aider") }, WorkerStatus::online, QStringLiteral("c2")),
    };
    AutomationEditorForm form = savable();
    form.clusterId = QStringLiteral("c1");
    const QList<ProviderStatusInfo> available = form.availableProviders(workers);
    QCOMPARE(available.size(), 2);
    // Sorted by display name, "Claude Code" precedes "Codex", although w1 reports them the other
    // way round.
    QCOMPARE(available[0].displayName, QStringLiteral("Claude Code"));
    // Both w1 and w2 report Codex; the entry with "low" shows that the first worker's report is
    // kept and that the two are not merged.
    QCOMPARE(available[1].reasoningEfforts, QStringList { "low" });
}

void TestAutomationEditorForm::agentDefaultsFromPreferences()
{
    ProviderStatusInfo codex = provider("codex", "Codex");
    codex.reasoningEfforts = { "medium", "high" };
    const QList<ProviderStatusInfo> available { provider("amp", "Amp"), codex };

    AutomationEditorForm form = AutomationEditorForm::initial(std::nullopt, std::nullopt);
    UserPreferences preferences;
    // A preferred provider that is not on offer is passed over for the first available one, "amp".
    preferences.defaultProviderId = ProviderID { QStringLiteral("missing") };
    form.seedAgentDefaults(available, preferences);
    QCOMPARE(form.providerId.rawValue, QStringLiteral("amp"));

    // With no preference at all the outcome is the same.
    form = AutomationEditorForm::initial(std::nullopt, std::nullopt);
    form.seedAgentDefaults(available, UserPreferences {});
    QCOMPARE(form.providerId.rawValue, QStringLiteral("amp"));

    // A provider chosen before seeding is kept, even though "amp" comes first in the offer.
    form.providerId = ProviderID { QStringLiteral("codex") };
    form.seedAgentDefaults(available, UserPreferences {});
    QCOMPARE(form.providerId.rawValue, QStringLiteral("codex"));
}

void TestAutomationEditorForm::offeredChoicesAreKeptOthersGiveWay_data()
{
    // The provider "codex" offers `models` (a leading "*" marks the default)
    // when `selection` is on, and `efforts` for models without their own.
    QTest::addColumn<bool>("selection");
    // The columns up to "effort" set up the offer and the form's choice; the last two hold what
    // must remain after normalising.
    QTest::addColumn<QStringList>("models");
    QTest::addColumn<QStringList>("efforts");
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("effort");
    QTest::addColumn<QString>("expectedModel");
    QTest::addColumn<QString>("expectedEffort");

    const QStringList efforts { "low", "high" };
    QTest::newRow("offered model and effort stay") << true << QStringList { "gpt-a", "*gpt-b" } << efforts << "codex"
                                                   << "gpt-a"
                                                   << "high"
                                                   << "gpt-a"
                                                   << "high";
    // "gpt-x" is not offered, so the marked "gpt-b" replaces it although "gpt-a" comes first. The
    // effort "low" is still offered and stays.
    QTest::newRow("a model gone gives way to the default")
        << true << QStringList { "gpt-a", "*gpt-b" } << efforts << "codex"
        << "gpt-x"
        << "low"
        << "gpt-b"
        << "low";
    // No entry carries a star, so the first in the list is taken.
    QTest::newRow("without a default the first model") << true << QStringList { "gpt-a", "gpt-b" } << efforts << "codex"
                                                       << "gpt-x"
                                                       << "low"
                                                       << "gpt-a"
                                                       << "low";
    // "gpt-a" is offered, yet it is replaced: a provider without model selection runs its default
    // model, so a saved choice does not count.
    QTest::newRow("no model selection takes the default")
        << false << QStringList { "gpt-a", "*gpt-b" } << efforts << "codex"
        << "gpt-a"
        << "low"
        << "gpt-b"
        << "low";
    // An empty model is a valid outcome. The effort does not depend on it here and is checked
    // against the provider's own list.
    QTest::newRow("no models at all leave none") << true << QStringList {} << efforts << "codex"
                                                 << "gpt-a"
                                                 << "low"
                                                 << ""
                                                 << "low";
    // "max" is not in the list, so its first entry, "low", takes over.
    QTest::newRow("an effort gone gives way to the first") << true << QStringList { "*gpt-a" } << efforts << "codex"
                                                           << "gpt-a"
                                                           << "max"
                                                           << "gpt-a"
                                                           << "low";
    // With nothing to fall back to, the effort becomes empty.
    QTest::newRow("no efforts leave none") << true << QStringList { "*gpt-a" } << QStringList {} << "codex"
                                           << "gpt-a"
                                           << "max"
                                           << "gpt-a"
                                           << "";
    // The form names "amp" while only "codex" is passed in. Nothing is known about what "amp"
    // offers, so model and effort are left as saved instead of being cleared.
    QTest::newRow("a provider not offered keeps its saved choice")
        << true << QStringList { "*gpt-a" } << efforts << "amp"
        << "amp-1"
        << "max"
        << "amp-1"
        << "max";
}

void TestAutomationEditorForm::offeredChoicesAreKeptOthersGiveWay()
{
    QFETCH(bool, selection);
    QFETCH(QStringList, models);
    QFETCH(QStringList, efforts);
    QFETCH(QString, provider);
    QFETCH(QString, model);
    QFETCH(QString, effort);
    QFETCH(QString, expectedModel);
    QFETCH(QString, expectedEffort);

    // The qualified name is needed: QFETCH has just declared a local string called provider, which
    // hides the builder function.
    ProviderStatusInfo codex = ::provider("codex", "Codex");
    codex.features.modelSelection = selection;
    codex.reasoningEfforts = efforts;
    for (const QString& entry : models) {
        ProviderModelInfo info;
        // The star is only the table's notation and must not end up in the id: "*gpt-b" becomes
        // the model "gpt-b", marked as default.
        info.id = entry.startsWith(u'*') ? entry.mid(1) : entry;
        info.displayName = info.id;
        if (entry.startsWith(u'*'))
            info.isDefault = true;
        codex.models.append(info);
    }
    AutomationEditorForm form = savable();
    form.providerId = ProviderID { provider };
    form.modelId = model;
    form.effort = effort;
    // The model is settled first, because a model can bring efforts of its own and so decides
    // which efforts are valid.
    form.normalizeModel({ codex });
    form.normalizeEffort({ codex });
    QCOMPARE(form.modelId, expectedModel);
    QCOMPARE(form.effort, expectedEffort);
    // Normalising never switches the provider, not even when it is not on offer.
    QCOMPARE(form.providerId.rawValue, provider);
}

// No test here creates a widget, so the guiless registration is enough. The moc output is included
// below because the Q_OBJECT class is declared in this source file.
ZELMOR_REGISTER_GUILESS_TEST(TestAutomationEditorForm)
#include "tst_AutomationEditorForm.moc"
