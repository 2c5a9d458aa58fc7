#pragma once

// The agent runtime a composer sends with: provider, model, reasoning effort,
// fast and plan mode. The composer chooses it by itself (seeding from the
// chat, the parked draft or the user's defaults), keeps it consistent with
// what the worker reports (validation) and lets the user change it. While the
// selection equals the one the composer last chose, the user has not touched
// it and the composer may replace it when its inputs change.

#include "models/ProviderSelection.h"
#include "models/ProviderStatusInfo.h"
#include "models/UserPreferences.h"

#include <QList>
#include <QString>

#include <optional>

namespace zelmor {

// What seeding reads.
struct ComposerRuntimeInputs {
    // The worker's ready providers allowed for what the composer shows.
    QList<ProviderStatusInfo> eligible;
    // The runtime of the hand-off source chat, else of the selected chat.
    std::optional<ProviderSelection> chatSelection;
    // A hand-off draft is shown, or the new-chat draft without a chat selection.
    bool usesParkedSelection = false;
    // The selection parked under the composer key, if any.
    std::optional<ProviderSelection> parkedSelection;
    UserPreferences preferences;
};

class ComposerRuntimeSelection {
public:
    static inline const QString defaultProvider = QStringLiteral("codex");

    ProviderID providerId { defaultProvider };
    QString modelId; // empty: the provider's default model
    QString effort; // empty: none chosen
    bool fastMode = false;
    bool planMode = false;
    std::optional<ProviderSelection> lastSeededSelection;

    // The selection sent with a message.
    ProviderSelection current() const;
    // Provider "codex", no model or effort, both modes off, no seed mark.
    void reset();
    // Whether the user has left the composer's own choice untouched.
    bool isUntouched() const { return lastSeededSelection && *lastSeededSelection == current(); }

    // Chooses the runtime from the inputs.
    void seed(const ComposerRuntimeInputs& inputs);
    // Corrects an effort or mode the chosen provider and model do not offer;
    // returns true when the provider or model is gone and the caller must seed.
    bool validate(const QList<ProviderStatusInfo>& eligible);
    // The model picker's choice: the option id provider + "|" + model.
    void selectModel(const QString& optionId, const QList<ProviderStatusInfo>& eligible);
    void applyModelChoice(const ProviderStatusInfo& provider, const std::optional<ProviderModelInfo>& model);

    // The first provider of the list with the chosen id.
    std::optional<ProviderStatusInfo> chosenProvider(const QList<ProviderStatusInfo>& providers) const;
    QStringList effortOptions(const QList<ProviderStatusInfo>& eligible) const;
    bool fastModeAvailable(const QList<ProviderStatusInfo>& eligible) const;
    bool planModeAvailable(const QList<ProviderStatusInfo>& eligible) const;
    QString modelLabel(const QList<ProviderStatusInfo>& eligible) const;

    // The model with exactly that id; none for an empty id.
    static std::optional<ProviderModelInfo> modelWithId(const ProviderStatusInfo& provider, const QString& modelId);
    // The model's own efforts when it lists any, else the provider's.
    static QStringList effortList(const ProviderStatusInfo& provider, const std::optional<ProviderModelInfo>& model);

private:
    void apply(const ProviderSelection& selection);
};

} // namespace zelmor
