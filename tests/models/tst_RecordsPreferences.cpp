// Provider usage, user and shortcut preferences, prompt settings, shortcut
// bindings and the local API advertisement.

#include "RecordHarness.h"
#include "TestRegistry.h"
#include "models/KeyboardShortcutPreferences.h"
#include "models/LocalApiAdvertisement.h"
#include "models/PromptSettingsResponse.h"
#include "models/ProviderAccountUsage.h"
#include "models/UserPreferences.h"

#include <QTest>

using namespace zelmor;
using namespace zelmor::test;

namespace {

// Joins the raw texts in list order, so one string comparison in caseLists covers the spelling,
// the order and the number of cases: the two submit cases give "enter,modEnter". An empty list
// gives an empty string.
template <typename E> QString joinedRaw(const QList<E>& cases)
{
    QStringList raw;
    for (E item : cases)
        raw << rawValue(item);
    return raw.join(QLatin1Char(','));
}

// A ready provider as a worker reports it, with the given features and models.
QByteArray provider(const char* id, bool modelSelection, bool reasoningEffort, const QByteArray& models,
    const QByteArray& efforts = R"(["low","medium"])")
{
    // The parts are pasted in without escaping, so id must need no JSON escapes, and models and
    // efforts must already be JSON arrays. The efforts parameter is the provider's own list,
    // separate from the lists inside the models.
    return QByteArray(R"({"providerId":")") + id
        + R"(","displayName":"D","readiness":"ready","reason":"","checkedAt":0,)"
        + R"("features":{"resumeSession":true,"turnSteering":true,"modelSelection":)"
        + (modelSelection ? "true" : "false") + R"(,"reasoningEffort":)" + (reasoningEffort ? "true" : "false")
        + R"(,"linkedHandoff":false},)" + R"("reasoningEfforts":)" + efforts + R"(,"models":)" + models + "}";
}

// Sonnet is the default model and offers medium and high; opus offers high and max. Medium and max
// each belong to one model and low only to the provider's own list, so the effort left in a
// resolvedDefaults result tells which list was used. Changing an effort here changes what those
// rows prove.
const QByteArray twoModels
    = R"([{"id":"sonnet","displayName":"Sonnet","isDefault":true,"reasoningEfforts":["medium","high"]},)"
      R"({"id":"opus","displayName":"Opus","reasoningEfforts":["high","max"]}])";

} // namespace

// The reading and equality slots leave their rows to the harness. peakWindow, behaviourSettings,
// promptTitles and resolvedDefaults add their own columns and work out the result in the slot;
// there the names and types given to addColumn, QFETCH and QTEST must agree, since Qt Test matches
// them only at run time. Slots without a _data partner run once.
class TestRecordsPreferences : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void usage_data();
    void usage();
    void peakWindow_data();
    void peakWindow();
    void preferences_data();
    void preferences();
    void prompts_data();
    void prompts();
    void equality_data();
    void equality();
    void emptyShortcutPreferences();
    void behaviourSettings_data();
    void behaviourSettings();
    void caseLists();
    void promptTitles_data();
    void promptTitles();
    void promptLookups();
    void resolvedDefaults_data();
    void resolvedDefaults();
};

void TestRecordsPreferences::usage_data()
{
    addReadColumns();
    readsRow("only observedAt", "ProviderAccountUsage", R"({"observedAt":5})");
    readsRow("every window", "ProviderAccountUsage", sample("ProviderAccountUsage"));
    // Only null and a missing key mean absent. An empty list is a value and has to come back,
    // unlike the null in the next row.
    readsRow("empty scoped list is kept", "ProviderAccountUsage", R"({"observedAt":5,"scoped":[]})");
    readsRow("nulls read as absent", "ProviderAccountUsage",
        R"({"observedAt":5,"session":null,"weekly":null,"scoped":null,"planName":null})", R"({"observedAt":5})");
    // A key the record does not declare causes no error, but it is not kept either, so the
    // expected JSON is shorter than the input.
    readsRow(
        "undeclared key dropped", "ProviderAccountUsage", R"({"observedAt":5,"credits":3})", R"({"observedAt":5})");
    // A share may be written without a decimal part. The reverse does not hold: a whole-number
    // field such as resetsAt refuses 12.5 further down.
    readsRow("whole number share", "ProviderUsageWindow", R"({"usedFraction":1})");
    failsRow("scoped window without share", "ProviderAccountUsage",
        R"({"observedAt":5,"scoped":[{"label":"a","usedFraction":0.1},{"label":"b"}]})", missing,
        "scoped[1].usedFraction");
    failsRow("scoped window without label", "ProviderAccountUsage",
        R"({"observedAt":5,"scoped":[{"usedFraction":0.1}]})", missing, "scoped[0].label");
    // A null session would read as absent, but once the object is there its usedFraction is
    // required. Being optional applies to the window as a whole, not to what is inside it.
    failsRow("null share", "ProviderAccountUsage", R"({"observedAt":5,"session":{"usedFraction":null}})", null,
        "session.usedFraction");
    failsRow("share as text", "ProviderUsageWindow", R"({"usedFraction":"0.5"})", wrongType, "usedFraction");
    failsRow("fractional reset time", "ProviderAccountUsage",
        R"({"observedAt":5,"weekly":{"usedFraction":0.1,"resetsAt":12.5}})", wrongType, "weekly.resetsAt");
    // The value is 2^63, one past the signed 64-bit range, and is refused instead of wrapping to a
    // negative time.
    failsRow("observedAt beyond 64 bits", "ProviderAccountUsage", R"({"observedAt":9223372036854775808})", wrongType,
        "observedAt");
    failsRow("no observedAt", "ProviderAccountUsage", R"({"session":{"usedFraction":0.1}})", missing, "observedAt");
    failsRow("scoped as object", "ProviderAccountUsage", R"({"observedAt":5,"scoped":{}})", wrongType, "scoped");
}
void TestRecordsPreferences::usage()
{
    runReadRow();
}

void TestRecordsPreferences::peakWindow_data()
{
    QTest::addColumn<QByteArray>("usage");
    QTest::addColumn<QByteArray>("peak"); // empty: none

    QTest::newRow("no windows") << QByteArray(R"({"observedAt":1})") << QByteArray();
    QTest::newRow("empty scoped list") << QByteArray(R"({"observedAt":1,"scoped":[]})") << QByteArray();
    // Equal shares are settled by order, with session before weekly and weekly before scoped. The
    // reset times 10 and 20 show which window was picked, which the shared 0.5 could not.
    QTest::newRow("session wins a tie with weekly") << QByteArray(
        R"({"observedAt":1,"session":{"usedFraction":0.5,"resetsAt":10},"weekly":{"usedFraction":0.5,"resetsAt":20}})")
                                                    << QByteArray(R"({"usedFraction":0.5,"resetsAt":10})");
    QTest::newRow("weekly above session") << QByteArray(
        R"({"observedAt":1,"session":{"usedFraction":0.2},"weekly":{"usedFraction":0.6,"windowMinutes":10080}})")
                                          << QByteArray(R"({"usedFraction":0.6,"windowMinutes":10080})");
    // 0.9 beats 0.3 and 0.2. The result is a plain ProviderUsageWindow, so the label is gone while
    // the reset time and the window length are carried over.
    QTest::newRow("scoped above both, label dropped")
        << QByteArray(R"({"observedAt":1,"session":{"usedFraction":0.2},"weekly":{"usedFraction":0.3},)"
                      R"("scoped":[{"label":"Opus","usedFraction":0.9,"resetsAt":30,"windowMinutes":60}]})")
        << QByteArray(R"({"usedFraction":0.9,"resetsAt":30,"windowMinutes":60})");
    // The scoped window has no resetsAt, so picking it by mistake would fail the comparison.
    QTest::newRow("weekly wins a tie with scoped") << QByteArray(
        R"({"observedAt":1,"weekly":{"usedFraction":0.7,"resetsAt":1},"scoped":[{"label":"a","usedFraction":0.7}]})")
                                                   << QByteArray(R"({"usedFraction":0.7,"resetsAt":1})");
    // After a with 0.1, b and c tie at 0.4. The expected reset time 2 belongs to b, so only a
    // strictly larger share may replace the best one found so far.
    QTest::newRow("first of equal scoped windows") << QByteArray(
        R"({"observedAt":1,"scoped":[{"label":"a","usedFraction":0.1},{"label":"b","usedFraction":0.4,"resetsAt":2},)"
        R"({"label":"c","usedFraction":0.4,"resetsAt":3}]})")
                                                   << QByteArray(R"({"usedFraction":0.4,"resetsAt":2})");
    // A share of 0 still counts as a window. A search that starts at 0 and asks for more would
    // wrongly find none; the first window, with reset time 7, is expected.
    QTest::newRow("only scoped, all zero") << QByteArray(
        R"({"observedAt":1,"scoped":[{"label":"a","usedFraction":0,"resetsAt":7},{"label":"b","usedFraction":0}]})")
                                           << QByteArray(R"({"usedFraction":0,"resetsAt":7})");
}
void TestRecordsPreferences::peakWindow()
{
    QFETCH(QByteArray, usage);
    QFETCH(QByteArray, peak);
    // The usage record is a temporary that ends with this statement, so the window is held by
    // value and not as a reference into it.
    const std::optional<ProviderUsageWindow> window = read<ProviderAccountUsage>(usage).peakWindow();
    // The return keeps the empty text from being read as JSON and the empty optional from being
    // dereferenced.
    if (peak.isEmpty()) {
        QVERIFY(!window);
        return;
    }
    // QVERIFY leaves the slot when it fails, so the dereference below is reached only with a
    // value.
    QVERIFY(window);
    QCOMPARE(*window, read<ProviderUsageWindow>(peak));
}

void TestRecordsPreferences::preferences_data()
{
    addReadColumns();
    readsRow("empty object", "UserPreferences", "{}");
    readsRow("every field", "UserPreferences", sample("UserPreferences"));
    // The submit key and the working behaviour are kept as the text that was read, so unknown
    // words survive. Falling back to a known case is left to the resolved getters tested in
    // behaviourSettings.
    readsRow("unknown submit key kept", "UserPreferences", R"({"submitShortcut":"ctrlEnter","whileWorking":"pause"})");
    readsRow("nulls read as absent", "UserPreferences",
        R"({"defaultProviderId":null,"defaultModel":null,"updatedAt":null})", "{}");
    // An empty identifier is a value of its own and is not dropped like null.
    readsRow("empty provider identifier", "UserPreferences", R"({"defaultProviderId":""})");
    failsRow("provider identifier as number", "UserPreferences", R"({"defaultProviderId":1})", wrongType,
        "defaultProviderId");
    failsRow("submit key as flag", "UserPreferences", R"({"submitShortcut":true})", wrongType, "submitShortcut");
    failsRow("reply without preferences", "UserPreferencesResponse", "{}", missing, "preferences");
    failsRow("reply with null preferences", "UserPreferencesResponse", R"({"preferences":null})", null, "preferences");

    readsRow("bindings in any order", "KeyboardShortcutPreferences", sample("KeyboardShortcutPreferences"));
    readsRow("no overrides", "KeyboardShortcutPreferences", R"({"bindings":{},"updatedAt":0})");
    failsRow("no bindings", "KeyboardShortcutPreferences", R"({"updatedAt":0})", missing, "bindings");
    failsRow("no update time", "KeyboardShortcutPreferences", R"({"bindings":{}})", missing, "updatedAt");
    // The map key app.find contains a dot itself, so the path cannot be split at dots to find the
    // member. Command at index 0 is valid; hyper at index 1 fails the whole record.
    failsRow("unknown modifier in a binding", "KeyboardShortcutPreferences",
        R"({"bindings":{"app.find":{"key":"f","modifiers":["command","hyper"]}},"updatedAt":0})", corrupt,
        "bindings.app.find.modifiers[1]");
    // Null cannot stand for a removed shortcut: a key in the map must have a full binding.
    failsRow("null binding", "KeyboardShortcutPreferences", R"({"bindings":{"app.find":null},"updatedAt":0})", null,
        "bindings.app.find");
    failsRow("reply without record", "KeyboardShortcutPreferencesResponse", "{}", missing, "keyboardShortcuts");

    // Holds all four modifiers in an order other than that of the enum, command, option, shift,
    // control. The order read is the order kept.
    readsRow("binding", "ZelmorShortcutBinding", R"({"key":"k","modifiers":["control","option","shift","command"]})");
    // An empty list says there are no modifiers and is accepted; leaving the member out is an
    // error, as a row below expects.
    readsRow("binding without modifiers", "ZelmorShortcutBinding", R"({"key":"Enter","modifiers":[]})");
    failsRow("capitalised modifier", "ZelmorShortcutBinding", R"({"key":"k","modifiers":["Shift"]})", corrupt,
        "modifiers[0]");
    failsRow(
        "modifier as number", "ZelmorShortcutBinding", R"({"key":"k","modifiers":[1]})", wrongType, "modifiers[0]");
    failsRow("null modifier", "ZelmorShortcutBinding", R"({"key":"k","modifiers":[null]})", null, "modifiers[0]");
    failsRow("no modifiers", "ZelmorShortcutBinding", R"({"key":"k"})", missing, "modifiers");
    failsRow("null key", "ZelmorShortcutBinding", R"({"key":null,"modifiers":[]})", null, "key");
    failsRow("key as number", "ZelmorShortcutBinding", R"({"key":7,"modifiers":[]})", wrongType, "key");

    readsRow("advertisement", "LocalApiAdvertisement", R"({"version":1,"basePath":"/v1"})");
    failsRow("advertisement without path", "LocalApiAdvertisement", R"({"version":1})", missing, "basePath");
    failsRow("advertisement with null version", "LocalApiAdvertisement", R"({"version":null,"basePath":""})", null,
        "version");
    failsRow("fractional version", "LocalApiAdvertisement", R"({"version":1.5,"basePath":""})", wrongType, "version");
}
void TestRecordsPreferences::preferences()
{
    runReadRow();
}

void TestRecordsPreferences::prompts_data()
{
    addReadColumns();
    readsRow("every layer", "PromptSettingsResponse", sample("PromptSettingsResponse"));
    readsRow("kind", "PromptKind", R"("review")");
    // The kind is the whole document here, with no member around it, so the expected error path is
    // empty.
    failsRow("capitalised kind", "PromptKind", R"("Review")", corrupt, "");
    failsRow("kind as number", "PromptKind", "3", wrongType, "");
    readsRow("layer without review", "PromptLayer", sample("PromptLayer", false));
    // The kinds of a layer are fixed members, so an unknown one is dropped like any undeclared
    // key. A PromptKind read as a value, in contrast, fails on unknown text.
    readsRow("unknown kind in a layer ignored", "PromptLayer",
        R"({"workspace":{},"taskIdentity":{},"commitMessage":{},"pullRequest":{},"release":{"prompt":"x"}})",
        R"({"workspace":{},"taskIdentity":{},"commitMessage":{},"pullRequest":{}})");
    // Review may be null or absent, whereas a layer without pullRequest or commitMessage fails.
    readsRow("null review", "PromptLayer",
        R"({"workspace":{},"taskIdentity":{},"commitMessage":{},"pullRequest":{},"review":null})",
        R"({"workspace":{},"taskIdentity":{},"commitMessage":{},"pullRequest":{}})");
    failsRow("layer without pull requests", "PromptLayer", R"({"workspace":{},"taskIdentity":{},"commitMessage":{}})",
        missing, "pullRequest");
    readsRow("empty kind object", "PromptValue", "{}");
    readsRow("null prompt", "PromptValue", R"({"prompt":null,"updatedAt":3})", R"({"updatedAt":3})");
    failsRow("effective prompt without source", "EffectivePrompt", R"({"prompt":"x"})", missing, "source");
    failsRow(
        "effective prompt with null text", "EffectivePrompt", R"({"prompt":null,"source":"user"})", null, "prompt");

    // The same short layer, without a review, serves as platform, organization and user, so the
    // rows below differ only in the part they test.
    const QByteArray layer = sample("PromptLayer", false);
    const QByteArray effective = sample("EffectivePromptLayer", false);
    // Left without its closing brace: each row that uses it appends its own members and then
    // closes the object.
    const QByteArray settings
        = R"({"builtIn":{},"platform":)" + layer + R"(,"organization":)" + layer + R"(,"user":)" + layer;
    readsRow("null repository", "PromptSettingsResponse",
        settings + R"(,"repository":null,"effective":)" + effective + "}",
        settings + R"(,"effective":)" + effective + "}");
    failsRow("no effective layer", "PromptSettingsResponse", settings + "}", missing, "effective");
    // Here chopped(1) takes off the closing brace of the effective layer so that a review can be
    // added inside it. The braces that follow close the review, the effective layer and the
    // settings in turn, so the sample must end exactly with its brace.
    failsRow("effective review without source", "PromptSettingsResponse",
        settings + R"(,"effective":)" + effective.chopped(1) + R"(,"review":{"prompt":""}})" + "}", missing,
        "effective.review.source");
    // Written out in full because the shared settings text already holds a complete user layer.
    // Platform and organization are complete, so the error must name the user layer.
    failsRow("user layer missing a kind", "PromptSettingsResponse",
        R"({"builtIn":{},"platform":)" + layer + R"(,"organization":)" + layer
            + R"(,"user":{"workspace":{},"taskIdentity":{},"pullRequest":{}},"effective":)" + effective + "}",
        missing, "user.commitMessage");
    failsRow("built-in text as number", "PromptSettingsResponse",
        R"({"builtIn":{"workspace":1},"platform":)" + layer + R"(,"organization":)" + layer + R"(,"user":)" + layer
            + R"(,"effective":)" + effective + "}",
        wrongType, "builtIn.workspace");
}
void TestRecordsPreferences::prompts()
{
    runReadRow();
}

void TestRecordsPreferences::equality_data()
{
    addEqualityColumns();
    equalityRow("modifier order matters", "ZelmorShortcutBinding", R"({"key":"k","modifiers":["command","shift"]})",
        R"({"key":"k","modifiers":["shift","command"]})", false);
    equalityRow("binding key case matters", "ZelmorShortcutBinding", R"({"key":"k","modifiers":[]})",
        R"({"key":"K","modifiers":[]})", false);
    // Both the members and the bindings are in a different order, and the records are still equal
    // because bindings are looked up by key. The modifiers inside one binding are a list, where
    // order counts.
    equalityRow("binding map order irrelevant", "KeyboardShortcutPreferences",
        R"({"bindings":{"a":{"key":"x","modifiers":[]},"b":{"key":"y","modifiers":["shift"]}},"updatedAt":1})",
        R"({"updatedAt":1,"bindings":{"b":{"key":"y","modifiers":["shift"]},"a":{"key":"x","modifiers":[]}}})", true);
    equalityRow("update time differs", "KeyboardShortcutPreferences", R"({"bindings":{},"updatedAt":1})",
        R"({"bindings":{},"updatedAt":2})", false);
    // The replacement needs this exact text in the sample. Keep the two in step: if the text is
    // not found, both sides are the same and the row no longer tests order.
    equalityRow("built-in texts in any order", "PromptSettingsResponse", sample("PromptSettingsResponse"),
        sample("PromptSettingsResponse")
            .replace(
                R"({"workspace":"Built in.","review":"Review."})", R"({"review":"Review.","workspace":"Built in."})"),
        true);
    equalityRow("absent and empty scoped lists differ", "ProviderAccountUsage", R"({"observedAt":1})",
        R"({"observedAt":1,"scoped":[]})", false);
    // The two zeros are equal as floating-point numbers but differ in their sign bit, so a
    // comparison of raw bytes would fail here.
    equalityRow(
        "minus zero equals zero", "ProviderUsageWindow", R"({"usedFraction":-0.0})", R"({"usedFraction":0})", true);
    // Both words are unknown and would resolve to the same fallback, but equality looks at the
    // stored text, not at the resolved case.
    equalityRow("unknown submit keys compare as written", "UserPreferences", R"({"submitShortcut":"a"})",
        R"({"submitShortcut":"b"})", false);
    equalityRow("absent and empty preferences time", "UserPreferences", "{}", R"({"updatedAt":0})", false);
}
void TestRecordsPreferences::equality()
{
    runEqualityRow();
}

void TestRecordsPreferences::emptyShortcutPreferences()
{
    const auto record = read<KeyboardShortcutPreferences>(R"({"bindings":{},"updatedAt":0})");
    QVERIFY(record == KeyboardShortcutPreferences::empty());
    // Equal records must have equal hashes, or a lookup in a QHash or QSet could miss one that is
    // there.
    QCOMPARE(qHash(record), qHash(KeyboardShortcutPreferences::empty()));
    // The update time takes part in equality: a record without bindings but with time 1 is not the
    // empty one.
    QVERIFY(!(
        read<KeyboardShortcutPreferences>(R"({"bindings":{},"updatedAt":1})") == KeyboardShortcutPreferences::empty()));
}

void TestRecordsPreferences::behaviourSettings_data()
{
    QTest::addColumn<QByteArray>("preferences");
    // Qt Test turns a string literal streamed into a row into a QString, which is why the expected
    // values can be written without a wrapper.
    QTest::addColumn<QString>("submit");
    QTest::addColumn<QString>("whileWorking");

    QTest::newRow("both missing") << QByteArray("{}") << "enter"
                                  << "steer";
    QTest::newRow("both null") << QByteArray(R"({"submitShortcut":null,"whileWorking":null})") << "enter"
                               << "steer";
    // The only row that expects something other than enter and steer. Without it, getters that
    // return the fallback for any input would pass.
    QTest::newRow("the other cases") << QByteArray(R"({"submitShortcut":"modEnter","whileWorking":"queue"})")
                                     << "modEnter"
                                     << "queue";
    QTest::newRow("the first cases") << QByteArray(R"({"submitShortcut":"enter","whileWorking":"steer"})") << "enter"
                                     << "steer";
    QTest::newRow("capitalised") << QByteArray(R"({"submitShortcut":"ModEnter","whileWorking":"Queue"})") << "enter"
                                 << "steer";
    QTest::newRow("unknown") << QByteArray(R"({"submitShortcut":"ctrlEnter","whileWorking":"pause"})") << "enter"
                             << "steer";
    QTest::newRow("empty") << QByteArray(R"({"submitShortcut":"","whileWorking":""})") << "enter"
                           << "steer";
    // Text is not trimmed: a space before modEnter or after queue is enough to make the word
    // unknown.
    QTest::newRow("surrounding space") << QByteArray(R"({"submitShortcut":" modEnter","whileWorking":"queue "})")
                                       << "enter"
                                       << "steer";
}
void TestRecordsPreferences::behaviourSettings()
{
    QFETCH(QByteArray, preferences);
    const auto record = read<UserPreferences>(preferences);
    // The enum is turned back into its raw text because QTEST needs the same type as the column,
    // here QString.
    QTEST(rawValue(record.resolvedSubmitShortcut()), "submit");
    QTEST(rawValue(record.resolvedWhileWorking()), "whileWorking");
}

void TestRecordsPreferences::caseLists()
{
    // The lists fix the order as well as the spelling, so adding, renaming or moving a case has to
    // be matched here.
    QCOMPARE(joinedRaw(allCases<SubmitShortcut>()), QStringLiteral("enter,modEnter"));
    QCOMPARE(joinedRaw(allCases<WhileWorkingBehavior>()), QStringLiteral("steer,queue"));
    QCOMPARE(
        joinedRaw(allCases<PromptKind>()), QStringLiteral("workspace,taskIdentity,commitMessage,pullRequest,review"));
    QCOMPARE(joinedRaw(allCases<PromptEditScope>()), QStringLiteral("user,organization,repository"));
    QCOMPARE(joinedRaw(allCases<ZelmorShortcutBinding::Modifier>()), QStringLiteral("command,option,shift,control"));
    // Unknown text gives an empty result, not a default case, and matching respects case. Any
    // fallback is the caller's job, as in the resolved getters of UserPreferences.
    QVERIFY(!enumFromRaw<PromptEditScope>(QStringLiteral("Organization")));
    QVERIFY(!enumFromRaw<SubmitShortcut>(QStringLiteral("modenter")));
    QCOMPARE(enumFromRaw<PromptEditScope>(QStringLiteral("repository")), PromptEditScope::repository);
}

void TestRecordsPreferences::promptTitles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("title");
    QTest::newRow("workspace") << "workspace"
                               << "Workspace instructions";
    QTest::newRow("task naming") << "taskIdentity"
                                 << "Task naming";
    QTest::newRow("commit messages") << "commitMessage"
                                     << "Commit messages";
    QTest::newRow("pull requests") << "pullRequest"
                                   << "Pull requests";
    QTest::newRow("review") << "review"
                            << "Code review";
}
void TestRecordsPreferences::promptTitles()
{
    QFETCH(QString, kind);
    // The result is dereferenced without a check, so the kind in a new row must be spelled as in
    // caseLists.
    QTEST(promptKindTitle(*enumFromRaw<PromptKind>(kind)), "title");
}

void TestRecordsPreferences::promptLookups()
{
    const auto settings = read<PromptSettingsResponse>(sample("PromptSettingsResponse"));
    QCOMPARE(settings.layer(PromptEditScope::user)->value(PromptKind::workspace).prompt, QStringLiteral("Be brief."));
    // This layer has no review of its own. Asking for it gives a default PromptValue and no error,
    // so a caller cannot tell an absent kind from an empty one.
    QCOMPARE(settings.layer(PromptEditScope::organization)->value(PromptKind::review), PromptValue {});
    QCOMPARE(settings.layer(PromptEditScope::user)->value(PromptKind::review).prompt, QStringLiteral("Be strict."));
    QVERIFY(settings.layer(PromptEditScope::repository));

    const auto noRepository = read<PromptSettingsResponse>(sample("PromptSettingsResponse", false));
    // A missing repository layer is reported as no layer at all, so a caller has to test the
    // result before using it.
    QVERIFY(!noRepository.layer(PromptEditScope::repository));
    // The shorter sample has no effective review, so the lookup answers with an empty prompt whose
    // source is builtIn. The pull request source, user, shows that kinds that are present keep
    // their own source.
    const EffectivePrompt review = noRepository.effective.prompt(PromptKind::review);
    QCOMPARE(review.prompt, QString());
    QCOMPARE(review.source, QStringLiteral("builtIn"));
    QCOMPARE(noRepository.effective.prompt(PromptKind::pullRequest).source, QStringLiteral("user"));
}

void TestRecordsPreferences::resolvedDefaults_data()
{
    QTest::addColumn<QByteArray>("preferences");
    QTest::addColumn<QByteArray>("providers");
    QTest::addColumn<QString>("expected"); // provider|model|effort, "-" for none; "none" for no result

    const QByteArray claude = provider("claude", true, true, twoModels);
    // A default model alone gives no result: the provider comes first, and opus is not searched
    // for among the providers on offer.
    QTest::newRow("no default provider") << QByteArray(R"({"defaultModel":"opus"})") << "[" + claude + "]"
                                         << "none";
    QTest::newRow("no providers") << QByteArray(R"({"defaultProviderId":"claude"})") << QByteArray("[]") << "none";
    // A provider that is not on offer gives no result; the first one in the list does not step in.
    QTest::newRow("default provider not offered")
        << QByteArray(R"({"defaultProviderId":"codex"})") << "[" + claude + "]"
        << "none";
    QTest::newRow("provider only") << QByteArray(R"({"defaultProviderId":"claude"})") << "[" + claude + "]"
                                   << "claude|-|-";
    QTest::newRow("model and effort offered")
        << QByteArray(R"({"defaultProviderId":"claude","defaultModel":"opus","defaultReasoningEffort":"max"})")
        << "[" + claude + "]"
        << "claude|opus|max";
    // Haiku is not listed, so the model is dropped and the effort is checked against the default
    // model, sonnet, which offers medium.
    QTest::newRow("unlisted model, effort of the default model")
        << QByteArray(R"({"defaultProviderId":"claude","defaultModel":"haiku","defaultReasoningEffort":"medium"})")
        << "[" + claude + "]"
        << "claude|-|medium";
    // As above, sonnet decides once haiku is dropped. Max is offered by opus alone, so the effort
    // goes too and just the provider is left.
    QTest::newRow("unlisted model, effort only the named model offers")
        << QByteArray(R"({"defaultProviderId":"claude","defaultModel":"haiku","defaultReasoningEffort":"max"})")
        << "[" + claude + "]"
        << "claude|-|-";
    // With model selection off, opus is dropped although it is listed. The effort is then not
    // judged by opus, so max goes as well.
    QTest::newRow("model selection off") << QByteArray(
        R"({"defaultProviderId":"claude","defaultModel":"opus","defaultReasoningEffort":"max"})")
                                         << "[" + provider("claude", false, true, twoModels) + "]"
                                         << "claude|-|-";
    // Opus does offer high, but the provider has effort selection switched off. That drops the
    // effort and leaves the model alone.
    QTest::newRow("effort selection off")
        << QByteArray(R"({"defaultProviderId":"claude","defaultModel":"opus","defaultReasoningEffort":"high"})")
        << "[" + provider("claude", true, false, twoModels) + "]"
        << "claude|opus|-";
    // Low is in the provider's own list, but opus brings a list of its own, high and max, and that
    // one decides. A refused effort does not take the model with it.
    QTest::newRow("effort outside the list")
        << QByteArray(R"({"defaultProviderId":"claude","defaultModel":"opus","defaultReasoningEffort":"low"})")
        << "[" + claude + "]"
        << "claude|opus|-";
    QTest::newRow("effort case must match")
        << QByteArray(R"({"defaultProviderId":"claude","defaultModel":"opus","defaultReasoningEffort":"High"})")
        << "[" + claude + "]"
        << "claude|opus|-";
    // The only model is not marked as default and lists no efforts, so the provider's own list of
    // low and medium applies and low is kept.
    QTest::newRow("provider's own efforts without a default model")
        << QByteArray(R"({"defaultProviderId":"codex","defaultReasoningEffort":"low"})")
        << "[" + provider("codex", true, true, R"([{"id":"gpt","displayName":"G"}])") + "]"
        << "codex|-|low";
    // Both entries are called claude, and the first has model selection off. Losing opus proves
    // the first was used; the second would have given claude|opus|-.
    QTest::newRow("first provider of a repeated identifier")
        << QByteArray(R"({"defaultProviderId":"claude","defaultModel":"opus"})")
        << "[" + provider("claude", false, true, twoModels) + "," + claude + "]"
        << "claude|-|-";
    // The search has to pass codex to reach claude, where sonnet offers high.
    QTest::newRow("provider after another")
        << QByteArray(R"({"defaultProviderId":"claude","defaultModel":"sonnet","defaultReasoningEffort":"high"})")
        << "[" + provider("codex", true, true, "[]") + "," + claude + "]"
        << "claude|sonnet|high";
}
void TestRecordsPreferences::resolvedDefaults()
{
    QFETCH(QByteArray, preferences);
    QFETCH(QByteArray, providers);
    const auto result = read<UserPreferences>(preferences).resolvedDefaults(read<QList<ProviderStatusInfo>>(providers));
    // Flattens the result into one text, so a single comparison covers all three parts and also
    // the case of no result. Provider claude with model opus and no effort becomes claude|opus|-,
    // while no result is the bare word none, without separators.
    const QString text = result ? QStringList { result->providerId.rawValue,
        result->model.value_or(QStringLiteral("-")), result->reasoningEffort.value_or(QStringLiteral("-")) }
                                      .join(QLatin1Char('|'))
                                : QStringLiteral("none");
    QTEST(text, "expected");
}

ZELMOR_REGISTER_GUILESS_TEST(TestRecordsPreferences)
#include "tst_RecordsPreferences.moc"
