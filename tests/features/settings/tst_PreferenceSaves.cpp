// Choices on the preferences made faster than the service answers, through
// the settings screen's operations over the real model and a fake service
// that is slow to answer: the saves reach the service one after another,
// each after the one before it was answered, and the last one carries every
// choice, so nothing the user chose is undone by a save built before it.

#include "ModelTestWorld.h"
#include "TestRegistry.h"
#include "features/orgadmin/OrganizationAdminArea.h"
#include "features/settings/SettingsArea.h"
#include "wiring/AppModelSettingsPorts.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

Q_DECLARE_METATYPE(zelmor::UserPreferences)

using namespace zelmor;
using namespace zelmor::test;

namespace {

// The service's side of "api/me/preferences": the stored document, changed
// by each PUT as the service does (the three defaults always, null clearing
// them; the composer choices only when sent), answered after a pause.
struct PreferencesService {
    explicit PreferencesService(ModelWorld& world)
    {
        stored = QJsonObject { { "defaultProviderId", "claude" }, { "defaultModel", "opus" },
            { "defaultReasoningEffort", "high" }, { "submitShortcut", "enter" }, { "whileWorking", "steer" } };
        world.fixture.service.route(
            "PUT", QStringLiteral("/api/me/preferences"), [this, &world](const RecordedRequest& request) {
                publishedAtArrival << world.model->preferences();
                const QJsonObject body = request.json().toObject();
                for (const char* key : { "defaultProviderId", "defaultModel", "defaultReasoningEffort" })
                    stored.insert(QLatin1String(key), body.value(QLatin1String(key)));
                for (const char* key : { "submitShortcut", "whileWorking" }) {
                    if (body.contains(QLatin1String(key)))
                        stored.insert(QLatin1String(key), body.value(QLatin1String(key)));
                }
                answers << UserPreferences::fromJson(stored);
                return FakeReply::json(QJsonObject { { "preferences", stored } }).withDelay(150);
            });
    }

    QJsonObject stored;
    // What the model showed when each save arrived, and each save's answer.
    QList<UserPreferences> publishedAtArrival;
    QList<UserPreferences> answers;
};

UserPreferences withoutTime(UserPreferences preferences)
{
    preferences.updatedAt.reset();
    return preferences;
}

UserPreferences document(const QString& agent, std::optional<QString> model, std::optional<QString> effort,
    const QString& shortcut, const QString& whileWorking)
{
    UserPreferences value;
    value.defaultProviderId = ProviderID { agent };
    value.defaultModel = std::move(model);
    value.defaultReasoningEffort = std::move(effort);
    value.submitShortcut = shortcut;
    value.whileWorking = whileWorking;
    return value;
}

void choose(SettingsArea& area, const QString& choice)
{
    const QString kind = choice.section(QLatin1Char(' '), 0, 0);
    const QString value = choice.section(QLatin1Char(' '), 1);
    if (kind == QStringLiteral("agent"))
        area.chooseDefaultAgent(value);
    else if (kind == QStringLiteral("effort"))
        area.chooseDefaultEffort(value);
    else if (kind == QStringLiteral("shortcut"))
        area.chooseSubmitShortcut(
            value == QStringLiteral("modEnter") ? SubmitShortcut::modEnter : SubmitShortcut::enter);
    else if (kind == QStringLiteral("while"))
        area.chooseWhileWorking(
            value == QStringLiteral("queue") ? WhileWorkingBehavior::queue : WhileWorkingBehavior::steer);
    else
        QFAIL("unknown choice");
}

} // namespace

class TestPreferenceSaves : public QObject {
    Q_OBJECT

private slots:
    void choicesMadeBeforeAnAnswerLandInOrderWithTheLastChoice_data()
    {
        QTest::addColumn<QStringList>("choices");
        QTest::addColumn<UserPreferences>("expected");

        QTest::newRow("an agent, then the submit key") << QStringList { "agent codex",
            "shortcut modEnter" } << document("codex", std::nullopt, std::nullopt, "modEnter", "steer");
        QTest::newRow("the submit key, then an agent") << QStringList { "shortcut modEnter",
            "agent codex" } << document("codex", std::nullopt, std::nullopt, "modEnter", "steer");
        QTest::newRow("four choices before the first answer") << QStringList { "agent codex", "shortcut modEnter",
            "while queue", "effort low" } << document("codex", std::nullopt, "low", "modEnter", "queue");
        QTest::newRow("a choice taken back") << QStringList { "while queue", "effort low", "while steer" }
                                             << document("claude", "opus", "low", "enter", "steer");
    }

    void choicesMadeBeforeAnAnswerLandInOrderWithTheLastChoice()
    {
        QFETCH(QStringList, choices);
        QFETCH(UserPreferences, expected);

        ModelWorld world;
        world.model->areaRegistry().add(makeOrganizationAdminArea(*world.model));
        PreferencesService service(world);
        world.model->setPreferences(UserPreferences::fromJson(service.stored));
        AppModelSettingsPorts ports(world.model.get());
        SettingsArea area(&ports);

        for (const QString& choice : std::as_const(choices))
            choose(area, choice);

        QTRY_COMPARE_WITH_TIMEOUT(withoutTime(world.model->preferences()), expected, 10000);
        // The choices that waited for their turn end once the event loop resumes
        // them; the model is torn down only after they have.
        QTRY_VERIFY(!world.model->area<OrganizationAdminArea>().isDocumentBusy(QStringLiteral("preferences")));
        // The first save goes alone; every later choice waits and goes in one save.
        const QList<RecordedRequest> saves
            = world.fixture.service.requests("PUT", QStringLiteral("/api/me/preferences"));
        QCOMPARE(saves.size(), qsizetype(2));
        QCOMPARE(UserPreferences::fromJson(service.stored), expected);
        // The second left only after the first answer was shown.
        QCOMPARE(service.publishedAtArrival.at(1), service.answers.at(0));
    }

    // Each save carries the three agent defaults and only the composer
    // choices made since the save before it: a choice of one computer never
    // writes over a composer preference another one chose. "answered" waits
    // for every save so far to be answered before the next choice.
    void eachSaveSendsOnlyWhatWasChosen_data()
    {
        QTest::addColumn<QStringList>("choices");
        QTest::addColumn<QStringList>("bodies");

        const QString stored = R"("defaultProviderId":"claude","defaultModel":"opus","defaultReasoningEffort":"high")";
        const QString codex = R"("defaultProviderId":"codex","defaultModel":null,"defaultReasoningEffort":null)";
        QTest::newRow("an agent") << QStringList { "agent codex" } << QStringList { "{" + codex + "}" };
        QTest::newRow("the submit key") << QStringList { "shortcut modEnter" }
                                        << QStringList { "{" + stored + R"(,"submitShortcut":"modEnter"})" };
        QTest::newRow("while working") << QStringList { "while queue" }
                                       << QStringList { "{" + stored + R"(,"whileWorking":"queue"})" };
        QTest::newRow("an effort after a while-working choice was answered")
            << QStringList { "while queue", "answered", "effort low" }
            << QStringList { "{" + stored + R"(,"whileWorking":"queue"})",
                   R"({"defaultProviderId":"claude","defaultModel":"opus","defaultReasoningEffort":"low"})" };
        QTest::newRow("an agent while the submit key is in flight") << QStringList { "shortcut modEnter",
            "agent codex" } << QStringList { "{" + stored + R"(,"submitShortcut":"modEnter"})", "{" + codex + "}" };
        QTest::newRow("both composer choices waiting behind an agent") << QStringList {
            "agent codex", "shortcut modEnter", "while queue"
        } << QStringList { "{" + codex + "}", "{" + codex + R"(,"submitShortcut":"modEnter","whileWorking":"queue"})" };
        QTest::newRow("an agent and an effort waiting behind the submit key")
            << QStringList { "shortcut modEnter", "agent codex", "effort low" }
            << QStringList { "{" + stored + R"(,"submitShortcut":"modEnter"})",
                   R"({"defaultProviderId":"codex","defaultModel":null,"defaultReasoningEffort":"low"})" };
    }

    void eachSaveSendsOnlyWhatWasChosen()
    {
        QFETCH(QStringList, choices);
        QFETCH(QStringList, bodies);

        ModelWorld world;
        world.model->areaRegistry().add(makeOrganizationAdminArea(*world.model));
        PreferencesService service(world);
        world.model->setPreferences(UserPreferences::fromJson(service.stored));
        AppModelSettingsPorts ports(world.model.get());
        SettingsArea area(&ports);
        const OrganizationAdminArea& admin = world.model->area<OrganizationAdminArea>();

        for (const QString& choice : std::as_const(choices)) {
            if (choice == QStringLiteral("answered"))
                QTRY_VERIFY(!admin.isDocumentBusy(QStringLiteral("preferences")));
            else
                choose(area, choice);
        }
        QTRY_COMPARE(world.fixture.service.requests("PUT", QStringLiteral("/api/me/preferences")).size(),
            qsizetype(bodies.size()));
        QTRY_VERIFY(!admin.isDocumentBusy(QStringLiteral("preferences")));

        const QList<RecordedRequest> saves
            = world.fixture.service.requests("PUT", QStringLiteral("/api/me/preferences"));
        QCOMPARE(saves.size(), qsizetype(bodies.size()));
        for (qsizetype i = 0; i < saves.size(); ++i)
            QCOMPARE(saves.at(i).json().toObject(), QJsonDocument::fromJson(bodies.at(i).toUtf8()).object());
    }
};

ZELMOR_REGISTER_GUILESS_TEST(TestPreferenceSaves)
#include "tst_PreferenceSaves.moc"
