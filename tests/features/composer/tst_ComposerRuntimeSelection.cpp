/*
 * Checks how a choice of provider, model and effort is seeded, validated and changed, without any
 * widget. Each case makes a fresh ComposerRuntimeSelection and either calls seed with a
 * ComposerRuntimeInputs or sets the public fields directly, then compares the fields afterwards.
 * The provider list goes in with the call, so a case can change what is on offer between two calls
 * on the same object. Seeding twice shows that the later inputs replace the earlier result.
 */
#include "FakeComposerPort.h"
#include "TestRegistry.h"
#include "features/composer/ui/ComposerRuntimeSelection.h"

#include <QTest>

using namespace zelmor;
using namespace zelmor::test;

namespace {

// Codex with two models (the second with its own efforts and fast mode) and
// Claude with one; both ready.
QList<ProviderStatusInfo> providers()
{
    // The second model passes its own effort list holding just "minimal", so that effort in a
    // result shows it was taken from gpt-5-fast and not from the other models.
    auto codex = providerInfo(QStringLiteral("codex"), QStringLiteral("Codex"),
        { modelInfo(QStringLiteral("gpt-5"), QStringLiteral("GPT-5")),
            modelInfo(
                QStringLiteral("gpt-5-fast"), QStringLiteral("GPT-5 Fast"), { QStringLiteral("minimal") }, true) });
    // Set on the provider, so it holds for both Codex models. When gpt-5 still loses fast mode
    // under validation, that shows the model's own flag counts too.
    codex.features.fastMode = true;
    auto claude = providerInfo(QStringLiteral("claude"), QStringLiteral("Claude"),
        { modelInfo(QStringLiteral("opus"), QStringLiteral("Opus")) });
    // Set for Claude and not for Codex, which gives validation a plan mode to take away when Codex
    // is chosen.
    claude.features.planMode = true;
    // The order matters: Codex comes first, so it is the fallback whenever the wanted provider is
    // not in the list.
    return { codex, claude };
}

// An omitted model or effort stays nullopt, which says "no choice" and is not the same as an empty
// string. Fast and plan mode are left at their defaults.
ProviderSelection selection(
    const QString& provider, std::optional<QString> model = std::nullopt, std::optional<QString> effort = std::nullopt)
{
    ProviderSelection value;
    value.providerId = ProviderID { provider };
    value.model = std::move(model);
    value.reasoningEffort = std::move(effort);
    return value;
}

} // namespace

class ComposerRuntimeSelectionTest : public QObject {
    Q_OBJECT

private slots:
    void chatKeepsItsOwnRuntime()
    {
        ComposerRuntimeSelection runtime;
        ComposerRuntimeInputs inputs;
        inputs.eligible = providers();
        inputs.chatSelection = selection(QStringLiteral("claude"), QStringLiteral("opus"), QStringLiteral("high"));
        runtime.seed(inputs);
        QCOMPARE(runtime.current(), (ProviderSelection { ProviderID { "claude" }, "opus", "high", false, false }));
        // Seeding does not count as a choice by the user. The flag turns false after selectModel,
        // as choosingAModelPicksItsEfforts checks.
        QVERIFY(runtime.isUntouched());

        // A provider no longer eligible: the first eligible one, the chat's model and effort carried over.
        inputs.eligible = { providers().first() };
        runtime.seed(inputs);
        QCOMPARE(runtime.providerId.rawValue, QStringLiteral("codex"));
        // Codex does not offer opus, yet the name stays: a chat's model is not dropped for being
        // unknown to the fallback provider. A parked selection is treated more strictly, see
        // parkedSelectionWinsWhenItStillFits.
        QCOMPARE(runtime.modelId, QStringLiteral("opus"));
        QCOMPARE(runtime.effort, QStringLiteral("high"));
    }

    void newDraftStartsFromTheUsersDefaults_data()
    {
        QTest::addColumn<QString>("defaultProvider");
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("effort");
        QTest::newRow("eligible default") << "claude"
                                          << "claude"
                                          << "opus"
                                          << "medium";
        // gemini is not in providers(), so Codex is taken as the first eligible. The preferred
        // model and effort go with their provider: opus becomes empty and medium becomes low.
        QTest::newRow("default not ready") << "gemini"
                                           << "codex"
                                           << ""
                                           << "low";
    }

    void newDraftStartsFromTheUsersDefaults()
    {
        QFETCH(QString, defaultProvider);
        QFETCH(QString, provider);
        QFETCH(QString, model);
        QFETCH(QString, effort);
        ComposerRuntimeSelection runtime;
        ComposerRuntimeInputs inputs;
        inputs.eligible = providers();
        // No parked selection is given although it is asked for, so seeding goes on to the
        // preferences.
        inputs.usesParkedSelection = true;
        inputs.preferences.defaultProviderId = ProviderID { defaultProvider };
        inputs.preferences.defaultModel = QStringLiteral("opus");
        inputs.preferences.defaultReasoningEffort = QStringLiteral("medium");
        runtime.seed(inputs);
        QCOMPARE(runtime.providerId.rawValue, provider);
        QCOMPARE(runtime.modelId, model);
        QCOMPARE(runtime.effort, effort);
    }

    void parkedSelectionWinsWhenItStillFits()
    {
        ComposerRuntimeSelection runtime;
        ComposerRuntimeInputs inputs;
        inputs.eligible = providers();
        inputs.usesParkedSelection = true;
        // The provider and model exist but the effort does not, so the selection is kept and just
        // its effort is replaced.
        inputs.parkedSelection = selection(QStringLiteral("codex"), QStringLiteral("gpt-5"), QStringLiteral("bogus"));
        runtime.seed(inputs);
        QCOMPARE(runtime.modelId, QStringLiteral("gpt-5"));
        QCOMPARE(runtime.effort, QStringLiteral("low")); // corrected by validation
        QVERIFY(runtime.isUntouched());

        // Here the model itself is unknown, which discards the parked selection as a whole instead
        // of repairing it.
        inputs.parkedSelection = selection(QStringLiteral("codex"), QStringLiteral("retired-model"));
        runtime.seed(inputs);
        QCOMPARE(runtime.modelId, QString()); // fell through to the defaults
    }

    void validationCorrectsWithoutChoosingAnEffort()
    {
        ComposerRuntimeSelection runtime;
        runtime.providerId = ProviderID { "codex" };
        runtime.modelId = QStringLiteral("gpt-5");
        runtime.fastMode = true;
        runtime.planMode = true;
        // False means that provider and model were both found. Clearing the two unsupported modes
        // does not turn the result true, and the empty effort stays empty.
        QVERIFY(!runtime.validate(providers()));
        QCOMPARE(runtime.effort, QString());
        QVERIFY(!runtime.fastMode); // the model does not support it
        QVERIFY(!runtime.planMode); // the provider does not support it

        // True is the answer when the selection cannot be matched: first an unknown model of a
        // known provider, then an unknown provider with no model, then an empty provider list.
        runtime.modelId = QStringLiteral("gone");
        QVERIFY(runtime.validate(providers()));
        runtime.providerId = ProviderID { "other" };
        runtime.modelId.clear();
        QVERIFY(runtime.validate(providers()));
        QVERIFY(runtime.validate({}));
    }

    void choosingAModelPicksItsEfforts()
    {
        ComposerRuntimeSelection runtime;
        runtime.providerId = ProviderID { "codex" };
        runtime.effort = QStringLiteral("high");
        // The key joins provider id and model id with a bar. The earlier effort "high" is not
        // among the efforts of gpt-5-fast, so its own "minimal" takes over.
        runtime.selectModel(QStringLiteral("codex|gpt-5-fast"), providers());
        QCOMPARE(runtime.modelId, QStringLiteral("gpt-5-fast"));
        QCOMPARE(runtime.effort, QStringLiteral("minimal"));
        QVERIFY(runtime.fastModeAvailable(providers()));
        runtime.fastMode = true;
        // Changing provider corrects the rest as well: "minimal" gives way to "low", and the fast
        // mode just switched on is dropped.
        runtime.selectModel(QStringLiteral("claude|opus"), providers());
        QCOMPARE(runtime.providerId.rawValue, QStringLiteral("claude"));
        QCOMPARE(runtime.effort, QStringLiteral("low"));
        QVERIFY(!runtime.fastMode);
        QVERIFY(!runtime.isUntouched());
        // A key naming an unknown provider is ignored, so the provider stays claude.
        runtime.selectModel(QStringLiteral("nobody|x"), providers());
        QCOMPARE(runtime.providerId.rawValue, QStringLiteral("claude"));
    }

    void labels()
    {
        ComposerRuntimeSelection runtime;
        runtime.providerId = ProviderID { "codex" };
        QCOMPARE(runtime.modelLabel(providers()), QStringLiteral("Codex"));
        runtime.modelId = QStringLiteral("gpt-5");
        QCOMPARE(runtime.modelLabel(providers()), QStringLiteral("GPT-5"));
        // With no provider info to take a name from, the label is built from the id: "open-code"
        // becomes "Open Code". The model id is still gpt-5 here but does not show.
        runtime.providerId = ProviderID { "open-code" };
        QCOMPARE(runtime.modelLabel(providers()), QStringLiteral("Open Code"));
        QVERIFY(runtime.effortOptions(providers()).isEmpty());
    }
};

// The Q_OBJECT class lives in a .cpp file, so its moc output has to be included at the end, after
// the class is defined.
ZELMOR_REGISTER_TEST(ComposerRuntimeSelectionTest)
#include "tst_ComposerRuntimeSelection.moc"
