#pragma once

// The create-task sheet's state and rules apart from its widgets: which
// workers can take the task, which agents are ready, the agent, model and
// effort chosen by default and after each change, why a task cannot be
// created, the Create gate and what submitting hands to the model.

#include "features/settings/WorkerClusterOptions.h"
#include "features/tasks/TaskStartSelection.h"
#include "models/AttachmentRef.h"
#include "models/ProviderSelection.h"
#include "models/ProviderStatusInfo.h"
#include "models/Repo.h"
#include "models/UserPreferences.h"
#include "models/WorkerInfo.h"

#include <QList>
#include <QString>

#include <optional>

namespace zelmor {

// What the sheet reads of the model each time it is evaluated.
struct CreateTaskFormContext {
    QList<Repo> repos;
    QList<WorkerInfo> workers;
    UserPreferences preferences;
    bool isCreatingTask = false;
};

// What the sheet reads of its attachment tray.
struct AttachmentTrayStatus {
    bool containsImages = false;
    bool isUploading = false;
    bool hasFailedUploads = false;
};

// A reason that blocks creation, shown as the sheet's banner.
struct AvailabilityIssue {
    QString title;
    QString message;
    bool operator==(const AvailabilityIssue&) const = default;
};

// Why Create is disabled, the first that applies in this order.
enum class CreateBlock {
    creating,
    unavailable,
    noRepository,
    emptyPrompt,
    noAgent,
    imageIssue,
    uploading,
    failedUpload
};

// One entry of the cluster menu.
struct ClusterMenuOption {
    QString id;
    QString title;
    QString detail;
    QString symbol;
    bool isEnabled = true;
    bool operator==(const ClusterMenuOption&) const = default;
};

// The arguments of creating a task, in the order the model takes them.
struct CreateTaskRequest {
    QString repoId;
    QString prompt;
    std::optional<QString> baseBranch;
    std::optional<TaskStart> start;
    std::optional<QString> titleFallback;
    ProviderSelection provider;
    std::optional<QString> clusterId;
    QList<AttachmentRef> attachments;
    bool operator==(const CreateTaskRequest&) const = default;
};

class CreateTaskForm {
public:
    // The sheet's state; `createKind` is "task" or "repository".
    QString repoId;
    QString prompt;
    std::optional<TaskStartSelection> start;
    QString clusterId; // empty: Auto
    QString providerId; // empty: no agent chosen
    QString modelId;
    QString effort;
    bool fastMode = false;
    bool planMode = false;
    QString createKind = QStringLiteral("task");

    // Choosing another repository clears the start point.
    void setRepoId(const QString& id);

    std::optional<Repo> selectedRepo(const CreateTaskFormContext& context) const;
    QList<WorkerInfo> compatibleWorkers(const CreateTaskFormContext& context) const;
    QList<WorkerInfo> clusterWorkers(const CreateTaskFormContext& context) const;
    QList<ProviderStatusInfo> readyProviders(const CreateTaskFormContext& context) const;
    std::optional<ProviderStatusInfo> selectedProvider(const CreateTaskFormContext& context) const;
    std::optional<ProviderModelInfo> selectedModel(const CreateTaskFormContext& context) const;
    QStringList effortsOnOffer(const CreateTaskFormContext& context) const;
    // The user's defaults resolved against the ready agents.
    std::optional<UserPreferences::ResolvedDefaults> agentDefaults(const CreateTaskFormContext& context) const;
    std::optional<ProviderSelection> providerSelection(const CreateTaskFormContext& context) const;

    bool showsEffortControl(const CreateTaskFormContext& context) const;
    bool showsFastMode(const CreateTaskFormContext& context) const;
    bool showsPlanMode(const CreateTaskFormContext& context) const;

    std::optional<AvailabilityIssue> availabilityIssue(const CreateTaskFormContext& context) const;
    std::optional<QString> imageIssue(const CreateTaskFormContext& context, const AttachmentTrayStatus& tray) const;
    std::optional<CreateBlock> createBlock(
        const CreateTaskFormContext& context, const AttachmentTrayStatus& tray) const;
    bool createDisabled(const CreateTaskFormContext& context, const AttachmentTrayStatus& tray) const
    {
        return createBlock(context, tray).has_value();
    }

    QList<ClusterMenuOption> clusterMenuOptions(const CreateTaskFormContext& context) const;
    QString clusterTitle(const CreateTaskFormContext& context) const;
    QString clusterHelp() const;
    // The agent menu's title: the model's name, else the agent's, else "Choose agent".
    QString agentTitle(const CreateTaskFormContext& context) const;
    QString promptPlaceholder() const;

    // Chooses the agent. A different agent than before brings the model and
    // then the effort back to what it offers (`providerIdChanged`); the same
    // agent again changes nothing.
    void setProviderId(const CreateTaskFormContext& context, const QString& id);
    void providerIdChanged(const CreateTaskFormContext& context);
    // Picks an agent when none of the ready ones is chosen; true when it changed.
    bool chooseAgentAutomatically(const CreateTaskFormContext& context);
    void normalizeModel(const CreateTaskFormContext& context);
    void normalizeEffort(const CreateTaskFormContext& context);
    // A choice from the agent and model menu; an unknown agent is ignored.
    void applyAgentChoice(const CreateTaskFormContext& context, const QString& agentId, const QString& chosenModelId);

    // What submitting hands to the model; none while Create is disabled.
    std::optional<CreateTaskRequest> submission(const CreateTaskFormContext& context, const AttachmentTrayStatus& tray,
        const QList<AttachmentRef>& uploaded) const;
};

// The text trimmed of white space and line breaks at both ends.
QString trimmedText(const QString& text);

} // namespace zelmor
