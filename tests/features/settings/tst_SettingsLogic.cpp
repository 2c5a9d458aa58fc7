/*
 * Checks the logic behind the settings screens as plain values and strings, without creating a
 * widget: the section table, the agent default choices, API token texts, team drafts, and worker
 * and composer wording. The small builders at the top make providers, workers and models, which
 * the agent tests hand to AgentDefaultsOptions together with UserPreferences before comparing the
 * ids, titles and flags it derives. Each test builds its own data, so no state passes between them
 * and their order does not matter. Functions that depend on the current time take it as an
 * argument, which keeps the expected texts fixed.
 */
#include "TestRegistry.h"
#include "features/settings/AgentDefaultsOptions.h"
#include "features/settings/ApiTokensEditor.h"
#include "features/settings/SettingsSections.h"
#include "features/settings/SettingsTexts.h"
#include "features/settings/TeamsEditor.h"

#include <QTest>

using namespace zelmor;

namespace {

// The default readiness is the exact lower-case "ready". Models start empty, so a test that needs
// them fills them in afterwards, while the provider's own effort list is low and high.
ProviderStatusInfo provider(const QString& id, const QString& name, const QString& readiness = QStringLiteral("ready"))
{
    ProviderStatusInfo info;
    info.providerId = ProviderID { id };
    info.displayName = name;
    info.readiness = readiness;
    info.features.modelSelection = true;
    info.features.reasoningEffort = true;
    info.reasoningEfforts = { QStringLiteral("low"), QStringLiteral("high") };
    return info;
}

WorkerInfo worker(const QString& id, WorkerStatus status, QList<ProviderStatusInfo> providers)
{
    WorkerInfo info;
    info.id = id;
    info.name = id;
    info.status = status;
    // Capabilities are filled in even when the provider list is empty. A WorkerInfo without them
    // means something else, as workerTexts shows.
    WorkerCapabilities capabilities;
    capabilities.providers = std::move(providers);
    info.capabilities = capabilities;
    return info;
}

// Leaving efforts out keeps the model's list unset, which differs from passing a list. The display
// name is the id in upper case, so "m0" gets "M0".
ProviderModelInfo model(const QString& id, std::optional<QStringList> efforts = std::nullopt, bool isDefault = false)
{
    ProviderModelInfo info;
    info.id = id;
    info.displayName = id.toUpper();
    info.reasoningEfforts = std::move(efforts);
    // Written only for the default model; other models keep the field as WorkerInfo's model type
    // initialises it, not an explicit false.
    if (isDefault)
        info.isDefault = true;
    return info;
}

// Keeps the order of the options, so comparing the result checks order as well as wording.
QStringList titles(const QList<AgentDefaultsOption>& options)
{
    QStringList result;
    for (const AgentDefaultsOption& option : options)
        result << option.title;
    return result;
}

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data is not a test itself: it fills
// the table for the slot of the same name, which then runs once per row.
class TestSettingsLogic : public QObject {
    Q_OBJECT

private slots:
    void twelveSectionsInOrder()
    {
        const QList<SettingsSectionInfo>& sections = settingsSections();
        QCOMPARE(sections.size(), 12);
        for (int index = 0; index < sections.size(); ++index) {
            // Ties each enum value to its position in the list, so adding or moving a section in
            // only one of the two places fails here.
            QCOMPARE(int(sections.at(index).section), index);
            // The raw value must lead back to the same section, which also fails if two sections
            // share one.
            QCOMPARE(settingsSectionFromRaw(sections.at(index).rawValue), sections.at(index).section);
        }
        QCOMPARE(settingsSectionInfo(MacSettingsSection::worker).title, QStringLiteral("This Computer"));
        QCOMPARE(settingsSectionInfo(MacSettingsSection::tokens).title, QStringLiteral("API tokens"));
        QVERIFY(!settingsSectionFromRaw(QStringLiteral("General")));
    }

    void readyProvidersComeFromOnlineWorkersFirstSeen()
    {
        ProviderStatusInfo first = provider(QStringLiteral("codex"), QStringLiteral("codex"));
        first.models = { model(QStringLiteral("a")) };
        ProviderStatusInfo later = provider(QStringLiteral("codex"), QStringLiteral("Codex later"));
        later.models = { model(QStringLiteral("b")) };
        // "codex" is reported by both online workers with different models, "gone" only by the
        // offline one, and "cap" has readiness "Ready", which does not match "ready".
        const QList<WorkerInfo> workers {
            worker(QStringLiteral("off"), WorkerStatus::offline,
                { provider(QStringLiteral("gone"), QStringLiteral("Gone")) }),
            worker(QStringLiteral("w1"), WorkerStatus::online,
                { first, provider(QStringLiteral("cap"), QStringLiteral("Capital"), QStringLiteral("Ready")) }),
            worker(QStringLiteral("w2"), WorkerStatus::online,
                { later, provider(QStringLiteral("claude"), QStringLiteral("Claude")) }),
        };
        const AgentDefaultsOptions options(workers, UserPreferences {});
        // w1 reports codex before w2 reports claude, yet claude is expected first, so the list is
        // sorted and not left in order of arrival.
        QStringList ids;
        for (const ProviderStatusInfo& info : options.readyProviders())
            ids << info.providerId.rawValue;
        // Case-insensitive by display name; the offline worker's and the "Ready" provider are left out.
        QCOMPARE(ids, (QStringList { QStringLiteral("claude"), QStringLiteral("codex") }));
        // Model "a" comes from w1. The later codex entry from w2, with model "b", neither replaces
        // the first nor is merged ahead of it.
        QCOMPARE(options.readyProviders().at(1).models.first().id, QStringLiteral("a"));
    }

    void savedChoicesNobodyOffersStayVisible()
    {
        UserPreferences prefs;
        prefs.defaultProviderId = ProviderID { QStringLiteral("claude") };
        prefs.defaultModel = QStringLiteral("opus");
        prefs.defaultReasoningEffort = QStringLiteral("HIGH");
        // With no workers there is no display name to look up, so the saved agent and model appear
        // under their raw ids with a suffix saying they are unavailable.
        const AgentDefaultsOptions options({}, prefs);
        QCOMPARE(titles(options.agentOptions()),
            (QStringList { QStringLiteral("No default — use the worker's agent"),
                QStringLiteral("claude — not available right now") }));
        QCOMPARE(titles(options.modelOptions()),
            (QStringList {
                QStringLiteral("Agent's default model"), QStringLiteral("opus — not available right now") }));
        // The stored "HIGH" is shown as "High" and, unlike the agent and model, carries no
        // unavailable suffix.
        QCOMPARE(titles(options.effortOptions()),
            (QStringList { QStringLiteral("Agent's default effort"), QStringLiteral("High") }));
        QVERIFY(options.modelAndEffortEnabled());
        QCOMPARE(options.note(),
            QStringLiteral("No online worker is reporting a ready agent, so there is nothing to choose from yet."));
    }

    void modelSearchFromSevenModels_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("search");
        // Six and seven sit on either side of the threshold at which the search field appears.
        QTest::newRow("six") << 6 << false;
        QTest::newRow("seven") << 7 << true;
    }

    void modelSearchFromSevenModels()
    {
        QFETCH(int, count);
        ProviderStatusInfo info = provider(QStringLiteral("codex"), QStringLiteral("Codex"));
        for (int index = 0; index < count; ++index)
            info.models.append(model(QStringLiteral("m%1").arg(index)));
        UserPreferences prefs;
        prefs.defaultProviderId = ProviderID { QStringLiteral("codex") };
        const AgentDefaultsOptions options({ worker(QStringLiteral("w"), WorkerStatus::online, { info }) }, prefs);
        QFETCH(bool, search);
        QCOMPARE(options.modelSearchShown(), search);
        // The extra entry is the "Agent's default model" choice. No model is saved in prefs, so no
        // unavailable entry is added.
        QCOMPARE(options.modelOptions().size(), count + 1);
    }

    void effortKeptOnlyWhenTheNewModelOffersIt_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("effort");
        QTest::newRow("model offers it") << QStringLiteral("fast") << QStringLiteral("high");
        QTest::newRow("model lacks it") << QStringLiteral("small") << QString();
        // An empty choice stands for the agent's default model. Here that is "main", whose list
        // contains high, so the effort stays.
        QTest::newRow("default model falls to the default's list") << QString() << QStringLiteral("high");
    }

    void effortKeptOnlyWhenTheNewModelOffersIt()
    {
        ProviderStatusInfo info = provider(QStringLiteral("codex"), QStringLiteral("Codex"));
        // The provider as a whole offers low and high, but "small" lists only low. Choosing it
        // must therefore clear a saved high: the model's own list wins over the provider's.
        info.models = { model(QStringLiteral("fast"), QStringList { QStringLiteral("high") }),
            model(QStringLiteral("small"), QStringList { QStringLiteral("low") }),
            model(QStringLiteral("main"), QStringList { QStringLiteral("high") }, true) };
        UserPreferences prefs;
        prefs.defaultProviderId = ProviderID { QStringLiteral("codex") };
        // The saved model is "small", which lacks high, so the rows that keep the effort show that
        // the newly chosen model decides, not the saved one.
        prefs.defaultModel = QStringLiteral("small");
        prefs.defaultReasoningEffort = QStringLiteral("high");
        const AgentDefaultsOptions options({ worker(QStringLiteral("w"), WorkerStatus::online, { info }) }, prefs);
        QFETCH(QString, chosen);
        QFETCH(QString, effort);
        QCOMPARE(options.effortAfterChoosingModel(chosen), effort);
    }

    void lifetimeParsing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("days"); // -999 for none
        QTest::newRow("spaces around") << QStringLiteral("  30\t") << qint64(30);
        QTest::newRow("plus") << QStringLiteral("+7") << qint64(7);
        // A negative number parses successfully; the parser checks the form of the number, not
        // whether it makes sense as a lifetime.
        QTest::newRow("minus sent as typed") << QStringLiteral("-3") << qint64(-3);
        QTest::newRow("empty") << QString() << qint64(-999);
        QTest::newRow("decimal point") << QStringLiteral("1.5") << qint64(-999);
        QTest::newRow("letters") << QStringLiteral("ten") << qint64(-999);
        QTest::newRow("sign alone") << QStringLiteral("+") << qint64(-999);
        // Twenty digits exceed the qint64 maximum of about 9.2e18, so the result is empty and not
        // a wrapped or clamped number.
        QTest::newRow("too large") << QStringLiteral("99999999999999999999") << qint64(-999);
        QTest::newRow("inner space") << QStringLiteral("1 0") << qint64(-999);
    }

    void lifetimeParsing()
    {
        QFETCH(QString, text);
        QFETCH(qint64, days);
        const std::optional<qint64> parsed = ApiTokensEditor::parseLifetime(text);
        // An empty result becomes -999 so one column can hold both outcomes. No row may use -999
        // as a real input, since the two would look alike.
        QCOMPARE(parsed.value_or(-999), days);
    }

    void tokenHistory()
    {
        ApiToken token;
        token.createdAt = 1000;
        // One separator means two parts: the creation text and "never used". Without an expiry or
        // revocation no further part is added.
        QCOMPARE(ApiTokensEditor::historySummary(token, 5000).count(QStringLiteral(" · ")), 1);
        QVERIFY(ApiTokensEditor::historySummary(token, 5000).endsWith(QStringLiteral(" · never used")));
        // The expiry instant itself counts as expired: at 5000 the text says "expired", one unit
        // earlier, at 4999, still "expires".
        token.expiresAt = 5000;
        QVERIFY(ApiTokensEditor::historySummary(token, 5000).contains(QStringLiteral("expired ")));
        QVERIFY(ApiTokensEditor::historySummary(token, 4999).contains(QStringLiteral("expires ")));
        token.revokedAt = 3000;
        // Section -1 picks the text after the last separator, so the revocation has to be the
        // final part.
        QVERIFY(ApiTokensEditor::historySummary(token, 4999)
                    .section(QStringLiteral(" · "), -1)
                    .startsWith(QStringLiteral("revoked ")));
        QCOMPARE(ApiTokensEditor::scopeSummary(token), QStringLiteral("No scopes"));
        token.scopes
            = { ApiTokenScope { QStringLiteral("git:write") }, ApiTokenScope { QStringLiteral("tasks:read") } };
        QCOMPARE(ApiTokensEditor::scopeSummary(token), QStringLiteral("git:write, tasks:read"));
        token.name = QStringLiteral("CI");
        token.prefix = QStringLiteral("zlm_1");
        QCOMPARE(ApiTokensEditor::revokeTitle(token), QStringLiteral("Revoke CI?"));
        // Without a token the title falls back to the generic word in place of the name.
        QCOMPARE(ApiTokensEditor::revokeTitle(std::nullopt), QStringLiteral("Revoke token?"));
        QCOMPARE(ApiTokensEditor::revokeMessage(token),
            QStringLiteral("Anything using zlm_1… stops authenticating immediately. This can't be undone."));
    }

    void teamBodySortsAndTrims()
    {
        // A new draft starts with "selected" access, which the body check below relies on, as the
        // test has not set it.
        TeamDraft draft = TeamDraft::newTeam(QStringLiteral("o1"));
        draft.name = QStringLiteral("  Web \n");
        draft.memberIds = { QStringLiteral("u2"), QStringLiteral("u1") };
        draft.repoIds = { QStringLiteral("r9"), QStringLiteral("r1") };
        SaveTeamBody body = draft.body();
        QCOMPARE(body.name, QStringLiteral("Web"));
        QCOMPARE(body.access, QStringLiteral("selected"));
        QCOMPARE(body.memberIds, (QList<QString> { QStringLiteral("u1"), QStringLiteral("u2") }));
        QCOMPARE(body.repoIds, (QList<QString> { QStringLiteral("r1"), QStringLiteral("r9") }));
        // With access "all" the body sends no repositories, but the draft's own repoIds stay
        // untouched.
        draft.access = QStringLiteral("all");
        QVERIFY(draft.body().repoIds.isEmpty());
        // The draft keeps its choices when access goes back to selected.
        draft.access = QStringLiteral("selected");
        QCOMPARE(draft.body().repoIds.size(), 2);
    }

    void teamSubtitle_data()
    {
        QTest::addColumn<QString>("access");
        QTest::addColumn<int>("members");
        QTest::addColumn<int>("repos");
        QTest::addColumn<QString>("subtitle");
        // Only "all" hides the repository count, even though the team lists three.
        QTest::newRow("all") << QStringLiteral("all") << 2 << 3 << QStringLiteral("2 members · Everything");
        QTest::newRow("selected") << QStringLiteral("selected") << 1 << 1
                                  << QStringLiteral("1 members · 1 repositories");
        // An unrecognised access value is worded like "selected", with the repository count.
        QTest::newRow("unknown access") << QStringLiteral("some") << 0 << 2
                                        << QStringLiteral("0 members · 2 repositories");
    }

    void teamSubtitle()
    {
        QFETCH(QString, access);
        QFETCH(int, members);
        QFETCH(int, repos);
        QFETCH(QString, subtitle);
        OrgTeam team;
        team.access = access;
        for (int index = 0; index < members; ++index)
            team.memberIds << QString::number(index);
        for (int index = 0; index < repos; ++index)
            team.repoIds << QString::number(index);
        // The qualifier is needed: inside the class, the test slot of the same name hides the free
        // function.
        QCOMPARE(zelmor::teamSubtitle(team), subtitle);
    }

    void workerTexts()
    {
        WorkerInfo info;
        info.status = WorkerStatus::online;
        QCOMPARE(workerStatusLabel(info, 0), QStringLiteral("Online · Waiting for first connection"));
        // Zero is a real timestamp here, not a missing one, so the label changes from waiting to
        // last seen. Five minutes later is 300000 ms, shown as "5m".
        info.lastSeenAt = 0;
        QCOMPARE(workerStatusLabel(info, 5 * 60 * 1000), QStringLiteral("Online · Last seen 5m"));
        QCOMPARE(workerCapabilityChips(info),
            (QList<WorkerChip> { { QStringLiteral("ellipsis"), QStringLiteral("Awaiting capabilities"), {} } }));
        WorkerCapabilities capabilities;
        // Capabilities that are present but empty give no chips, whereas absent ones gave the
        // "Awaiting capabilities" chip above.
        info.capabilities = capabilities;
        QVERIFY(workerCapabilityChips(info).isEmpty());
        ProviderStatusInfo claude
            = provider(QStringLiteral("claude"), QStringLiteral("Claude"), QStringLiteral("blocked"));
        claude.reason = QStringLiteral("not_logged_in");
        claude.version = QStringLiteral("1.2");
        capabilities.providers = { claude };
        capabilities.gitCredentialHelper = true;
        // The local has changed since it was last assigned, so it must be assigned again for info
        // to see the provider and the Git flag.
        info.capabilities = capabilities;
        const QList<WorkerChip> chips = workerCapabilityChips(info);
        QCOMPARE(chips.size(), 2);
        // The label joins name, version and reason, with the underscores of "not_logged_in" turned
        // into spaces; the readiness goes into the tooltip.
        QCOMPARE(chips.at(0).label, QStringLiteral("Claude 1.2 · not logged in"));
        QCOMPARE(chips.at(0).symbol, QStringLiteral("sparkles"));
        QCOMPARE(chips.at(0).toolTip, QStringLiteral("Blocked"));
        QCOMPARE(chips.at(1).label, QStringLiteral("Secure Git"));
    }

    void composerNotesFollowTheStoredText_data()
    {
        QTest::addColumn<QString>("whileWorking");
        QTest::addColumn<bool>("queue");
        QTest::newRow("absent") << QString() << false;
        QTest::newRow("queue") << QStringLiteral("queue") << true;
        QTest::newRow("capital Q is steer") << QStringLiteral("Queue") << false;
    }

    void composerNotesFollowTheStoredText()
    {
        QFETCH(QString, whileWorking);
        QFETCH(bool, queue);
        UserPreferences prefs;
        // The empty row leaves the preference unset, so it tests an absent value and not a stored
        // empty string.
        if (!whileWorking.isEmpty())
            prefs.whileWorking = whileWorking;
        // Only the exact text "queue" selects queueing; absent and "Queue" both have to give
        // another behaviour.
        QCOMPARE(shownWhileWorking(prefs) == WhileWorkingBehavior::queue, queue);
        QVERIFY(whileWorkingNote(shownWhileWorking(prefs))
                    .endsWith(QStringLiteral(" Applies to every device signed in to this account.")));
    }
};

// Because the Q_OBJECT class is defined in a .cpp file, the moc output must be included below,
// after the class; without it the meta-object code would be missing at link time.
ZELMOR_REGISTER_TEST(TestSettingsLogic)
#include "tst_SettingsLogic.moc"
