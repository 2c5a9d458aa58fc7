/*
 * Holds the choices of a new-task form and works out what they allow. The choices are kept mostly
 * as ids, and each query resolves them afresh against the context passed in, so a worker or
 * repository that disappears simply stops matching. Queries build on each other: the repository
 * narrows the workers, the cluster narrows them further, and those workers give the ready agents,
 * then the model and its efforts. Changing the agent normalizes model and effort in that order.
 * createBlock names the first obstacle to creating the task, and submission builds the request.
 */
#include "features/tasks/CreateTaskForm.h"

#include <QSet>

namespace zelmor {

namespace {

bool isSet(const std::optional<bool>& flag)
{
    return flag.value_or(false);
}

// Decides whether a worker can take work for the repository. It must be online; a "github-app"
// repository also needs reported capabilities with gitCredentialHelper. With no repository
// selected, being online is enough. For a "github-app" repository, an online worker that has
// reported no capabilities is therefore left out.
bool reachesRepository(const WorkerInfo& worker, const std::optional<Repo>& repo)
{
    if (worker.status != WorkerStatus::online)
        return false;
    if (!repo || repo->auth != QLatin1String("github-app"))
        return true;
    return worker.capabilities && worker.capabilities->gitCredentialHelper;
}

std::optional<ProviderModelInfo> modelWithId(const ProviderStatusInfo& agent, const QString& id)
{
    for (const ProviderModelInfo& model : agent.models) {
        if (model.id == id)
            return model;
    }
    return std::nullopt;
}

// Returns the first model flagged as default. An agent that flags none gives nothing, not its
// first model, so callers have to cope with having no model.
std::optional<ProviderModelInfo> defaultModel(const ProviderStatusInfo& agent)
{
    for (const ProviderModelInfo& model : agent.models) {
        if (isSet(model.isDefault))
            return model;
    }
    return std::nullopt;
}

// Gives "0 workers", "1 worker" and "2 workers".
QString workerCount(qsizetype count)
{
    return QString::number(count) + QStringLiteral(" worker") + (count == 1 ? QString() : QStringLiteral("s"));
}

} // namespace

QString trimmedText(const QString& text)
{
    // QString::trimmed drops Unicode white space and line breaks at both ends.
    return text.trimmed();
}

void CreateTaskForm::setRepoId(const QString& id)
{
    if (id == repoId)
        return;
    repoId = id;
    // A start chosen under one repository does not carry over to another. The agent stays as it
    // is, so it may no longer be among the ready ones until chooseAgentAutomatically runs.
    start.reset();
}

// An empty id or one no longer listed gives nothing, which reachesRepository treats as no
// restriction beyond being online.
std::optional<Repo> CreateTaskForm::selectedRepo(const CreateTaskFormContext& context) const
{
    for (const Repo& repo : context.repos) {
        if (repo.id == repoId)
            return repo;
    }
    return std::nullopt;
}

QList<WorkerInfo> CreateTaskForm::compatibleWorkers(const CreateTaskFormContext& context) const
{
    const std::optional<Repo> repo = selectedRepo(context);
    QList<WorkerInfo> result;
    for (const WorkerInfo& worker : context.workers) {
        if (reachesRepository(worker, repo))
            result.append(worker);
    }
    return result;
}

QList<WorkerInfo> CreateTaskForm::clusterWorkers(const CreateTaskFormContext& context) const
{
    const QList<WorkerInfo> compatible = compatibleWorkers(context);
    // An empty clusterId stands for Auto, so workers of every cluster remain.
    if (clusterId.isEmpty())
        return compatible;
    QList<WorkerInfo> result;
    for (const WorkerInfo& worker : compatible) {
        if (worker.clusterId == clusterId)
            result.append(worker);
    }
    return result;
}

// Lists each ready agent once, in worker order. The entry of the first worker that has it ready
// wins, and with it that worker's models and features. If the first worker has agent A not ready
// and B ready, and the second has both ready, the result is B from the first and then A from the
// second.
QList<ProviderStatusInfo> CreateTaskForm::readyProviders(const CreateTaskFormContext& context) const
{
    QList<ProviderStatusInfo> result;
    QSet<QString> seen;
    for (const WorkerInfo& worker : clusterWorkers(context)) {
        if (!worker.capabilities)
            continue;
        for (const ProviderStatusInfo& provider : worker.capabilities->providers) {
            // An entry that is not ready is skipped without being recorded in seen, so a later
            // worker can still supply the same agent.
            if (provider.readiness != QLatin1String("ready") || seen.contains(provider.providerId.rawValue))
                continue;
            seen.insert(provider.providerId.rawValue);
            result.append(provider);
        }
    }
    return result;
}

std::optional<ProviderStatusInfo> CreateTaskForm::selectedProvider(const CreateTaskFormContext& context) const
{
    for (const ProviderStatusInfo& provider : readyProviders(context)) {
        if (provider.providerId.rawValue == providerId)
            return provider;
    }
    return std::nullopt;
}

std::optional<ProviderModelInfo> CreateTaskForm::selectedModel(const CreateTaskFormContext& context) const
{
    const std::optional<ProviderStatusInfo> agent = selectedProvider(context);
    if (!agent || !agent->features.modelSelection)
        return std::nullopt;
    // An empty or outdated modelId falls back to the agent's default, so the form can show and
    // send a model while modelId itself is empty.
    if (std::optional<ProviderModelInfo> chosen = modelWithId(*agent, modelId))
        return chosen;
    return defaultModel(*agent);
}

QStringList CreateTaskForm::effortsOnOffer(const CreateTaskFormContext& context) const
{
    const std::optional<ProviderModelInfo> model = selectedModel(context);
    // A list given by the model replaces the agent's even when it is empty; an empty one means no
    // efforts on offer, and showsEffortControl then hides the control. The agent's list applies
    // when the model gives none.
    if (model && model->reasoningEfforts)
        return *model->reasoningEfforts;
    if (const std::optional<ProviderStatusInfo> agent = selectedProvider(context))
        return agent->reasoningEfforts;
    return {};
}

std::optional<UserPreferences::ResolvedDefaults> CreateTaskForm::agentDefaults(
    const CreateTaskFormContext& context) const
{
    // The stored preferences are resolved against the agents ready now, under the chosen
    // repository and cluster, not against all known agents.
    return context.preferences.resolvedDefaults(readyProviders(context));
}

// Translates the form into what is sent for the agent, or gives nothing when the chosen agent is
// not ready. Fast and plan mode are copied just where they are supported; elsewhere those fields
// keep their initial state, even if the form's switch is still on.
std::optional<ProviderSelection> CreateTaskForm::providerSelection(const CreateTaskFormContext& context) const
{
    const std::optional<ProviderStatusInfo> agent = selectedProvider(context);
    if (!agent)
        return std::nullopt;
    const std::optional<ProviderModelInfo> model = selectedModel(context);
    ProviderSelection selection;
    selection.providerId = agent->providerId;
    if (agent->features.modelSelection && model)
        selection.model = model->id;
    const QStringList efforts = effortsOnOffer(context);
    // A chosen effort is sent as it stands. With none chosen, the first on offer is used, so "low"
    // and "high" on offer give "low".
    if (!effort.isEmpty())
        selection.reasoningEffort = effort;
    else if (!efforts.isEmpty())
        selection.reasoningEffort = efforts.first();
    if (isSet(agent->features.fastMode) && model && isSet(model->supportsFastMode))
        selection.fastMode = fastMode;
    if (isSet(agent->features.planMode))
        selection.planMode = planMode;
    return selection;
}

bool CreateTaskForm::showsEffortControl(const CreateTaskFormContext& context) const
{
    const std::optional<ProviderStatusInfo> agent = selectedProvider(context);
    return agent && agent->features.reasoningEffort && !effortsOnOffer(context).isEmpty();
}

bool CreateTaskForm::showsFastMode(const CreateTaskFormContext& context) const
{
    const std::optional<ProviderStatusInfo> agent = selectedProvider(context);
    if (!agent || !isSet(agent->features.fastMode))
        return false;
    // Fast mode needs support from both sides: the agent has the feature and the selected model is
    // flagged for it.
    const std::optional<ProviderModelInfo> model = selectedModel(context);
    return model && isSet(model->supportsFastMode);
}

bool CreateTaskForm::showsPlanMode(const CreateTaskFormContext& context) const
{
    const std::optional<ProviderStatusInfo> agent = selectedProvider(context);
    return agent && isSet(agent->features.planMode);
}

// Reports the first thing that makes creating a task impossible, going from the broadest cause to
// the narrowest. The order matters because later messages assume that earlier causes are ruled
// out.
std::optional<AvailabilityIssue> CreateTaskForm::availabilityIssue(const CreateTaskFormContext& context) const
{
    if (context.repos.isEmpty())
        return AvailabilityIssue { QStringLiteral("No repositories available"),
            QStringLiteral("Add a repository before creating a task.") };
    const bool anyOnline = std::any_of(context.workers.begin(), context.workers.end(),
        [](const WorkerInfo& worker) { return worker.status == WorkerStatus::online; });
    if (!anyOnline)
        return AvailabilityIssue { QStringLiteral("No workers connected"),
            QStringLiteral("Connect a worker from Settings before creating a task.") };
    // A pinned cluster is examined before the general checks, so the message can name it. An
    // online worker in it means the repository is out of its reach; otherwise the cluster is
    // offline. An id that matches no listed cluster falls through to the checks below.
    if (!clusterId.isEmpty() && clusterWorkers(context).isEmpty()) {
        for (const WorkerClusterOption& cluster : workerClusterOptions(context.workers)) {
            if (cluster.id != clusterId)
                continue;
            const bool clusterOnline = std::any_of(cluster.workers.begin(), cluster.workers.end(),
                [](const WorkerInfo& worker) { return worker.status == WorkerStatus::online; });
            return AvailabilityIssue { QStringLiteral("Selected cluster unavailable"),
                cluster.name
                    + (clusterOnline ? QStringLiteral(" cannot access this repository. Choose a compatible cluster.")
                                     : QStringLiteral(" is offline. Choose Auto or another online cluster.")) };
        }
    }
    // Some worker is online by now, so an empty list means the selected repository uses
    // "github-app" and no online worker has the credential helper.
    if (compatibleWorkers(context).isEmpty())
        return AvailabilityIssue { QStringLiteral("No compatible clusters"),
            QStringLiteral("No online worker cluster can access this repository.") };
    if (readyProviders(context).isEmpty())
        return AvailabilityIssue { QStringLiteral("No agents ready"),
            QStringLiteral("Install and authenticate Claude Code or Codex on a connected worker.") };
    return std::nullopt;
}

std::optional<QString> CreateTaskForm::imageIssue(
    const CreateTaskFormContext& context, const AttachmentTrayStatus& tray) const
{
    if (!tray.containsImages)
        return std::nullopt;
    const std::optional<ProviderStatusInfo> agent = selectedProvider(context);
    // With no agent selected there is nothing to complain about here; createBlock reports the
    // missing agent before it asks about images.
    if (!agent || isSet(agent->features.imageInput))
        return std::nullopt;
    return agent->displayName + QStringLiteral(" does not accept images \u2014 remove them or pick another agent.");
}

// Gives the first reason the task cannot be created, or nothing when it can. The order decides
// which reason is reported when several hold: a blank prompt comes before a failed upload, for
// example.
std::optional<CreateBlock> CreateTaskForm::createBlock(
    const CreateTaskFormContext& context, const AttachmentTrayStatus& tray) const
{
    if (context.isCreatingTask)
        return CreateBlock::creating;
    if (availabilityIssue(context))
        return CreateBlock::unavailable;
    if (repoId.isEmpty())
        return CreateBlock::noRepository;
    // A Linear issue can stand in for the prompt, so the text may be blank in that case alone.
    const bool fromIssue = start && start->kind() == TaskStartSelection::Kind::linearIssue;
    if (!fromIssue && trimmedText(prompt).isEmpty())
        return CreateBlock::emptyPrompt;
    // availabilityIssue has already made sure that some agent is ready, so this means that the
    // chosen one is not among them.
    if (!providerSelection(context))
        return CreateBlock::noAgent;
    if (imageIssue(context, tray))
        return CreateBlock::imageIssue;
    if (tray.isUploading)
        return CreateBlock::uploading;
    if (tray.hasFailedUploads)
        return CreateBlock::failedUpload;
    return std::nullopt;
}

QList<ClusterMenuOption> CreateTaskForm::clusterMenuOptions(const CreateTaskFormContext& context) const
{
    // Auto comes first and is always selectable. Its empty id is the same value that clusterId
    // uses for Auto.
    QList<ClusterMenuOption> options { { QString(), QStringLiteral("Auto"), QStringLiteral("Best available"),
        QStringLiteral("bolt.horizontal"), true } };
    const std::optional<Repo> repo = selectedRepo(context);
    for (const WorkerClusterOption& cluster : workerClusterOptions(context.workers)) {
        qsizetype usable = 0;
        bool anyOnline = false;
        for (const WorkerInfo& worker : cluster.workers) {
            // Online and usable are tracked apart to explain a zero. Two online workers, one of
            // which reaches the repository, give "1 worker" and a selectable entry; if neither
            // does, the entry reads "Repository unavailable"; with both offline it reads
            // "Offline".
            anyOnline = anyOnline || worker.status == WorkerStatus::online;
            if (reachesRepository(worker, repo))
                ++usable;
        }
        QString detail = workerCount(usable);
        if (usable == 0)
            detail = anyOnline ? QStringLiteral("Repository unavailable") : QStringLiteral("Offline");
        options.append({ cluster.id, cluster.name, detail, QStringLiteral("server.rack"), usable > 0 });
    }
    return options;
}

QString CreateTaskForm::clusterTitle(const CreateTaskFormContext& context) const
{
    if (clusterId.isEmpty())
        return QStringLiteral("Auto");
    for (const WorkerClusterOption& cluster : workerClusterOptions(context.workers)) {
        if (cluster.id == clusterId)
            return cluster.name;
    }
    // A cluster was pinned, but no worker in the context belongs to it now.
    return QStringLiteral("Choose\u2026");
}

QString CreateTaskForm::clusterHelp() const
{
    if (clusterId.isEmpty())
        return QStringLiteral("Worker cluster \u2014 Auto prefers this computer\u2019s worker when it is running, then "
                              "chooses the nearest compatible online worker.");
    return QStringLiteral(
        "Worker cluster \u2014 pinned to this cluster; the task will not route outside its worker pool.");
}

QString CreateTaskForm::agentTitle(const CreateTaskFormContext& context) const
{
    // The model's name is preferred; the agent's own name appears when it has no model selection
    // or no model could be settled.
    if (const std::optional<ProviderModelInfo> model = selectedModel(context))
        return model->displayName;
    if (const std::optional<ProviderStatusInfo> agent = selectedProvider(context))
        return agent->displayName;
    return QStringLiteral("Choose agent");
}

QString CreateTaskForm::promptPlaceholder() const
{
    // Matches createBlock, which accepts a blank prompt for an issue.
    if (start && start->kind() == TaskStartSelection::Kind::linearIssue)
        return QStringLiteral("Optional \u2014 add instructions for this issue\u2026");
    return QStringLiteral("Describe what you want the agent to do\u2026");
}

// Keeps an agent that is still ready; otherwise takes the one from the user's defaults, then the
// first ready one. Returns true when providerId changed.
bool CreateTaskForm::chooseAgentAutomatically(const CreateTaskFormContext& context)
{
    if (selectedProvider(context))
        return false;
    const QList<ProviderStatusInfo> ready = readyProviders(context);
    QString chosen;
    if (const auto defaults = agentDefaults(context))
        chosen = defaults->providerId.rawValue;
    else if (!ready.isEmpty())
        chosen = ready.first().providerId.rawValue;
    // With nothing ready and no agent set, both ids are empty and nothing changes. An outdated id
    // with nothing ready is replaced by the empty one, which also clears the model.
    if (chosen == providerId)
        return false;
    setProviderId(context, chosen);
    return true;
}

void CreateTaskForm::setProviderId(const CreateTaskFormContext& context, const QString& id)
{
    if (id == providerId)
        return;
    providerId = id;
    providerIdChanged(context);
}

void CreateTaskForm::providerIdChanged(const CreateTaskFormContext& context)
{
    // The efforts on offer depend on the model, so the model settles first.
    normalizeModel(context);
    normalizeEffort(context);
}

void CreateTaskForm::normalizeModel(const CreateTaskFormContext& context)
{
    const std::optional<ProviderStatusInfo> agent = selectedProvider(context);
    // A model the agent still offers is kept, so switching the agent does not discard a choice
    // that remains valid.
    if (agent && agent->features.modelSelection && modelWithId(*agent, modelId))
        return;
    if (!agent || !agent->features.modelSelection) {
        modelId.clear();
        return;
    }
    const std::optional<UserPreferences::ResolvedDefaults> defaults = agentDefaults(context);
    std::optional<ProviderModelInfo> model;
    // The stored default counts when it was resolved for this very agent and the agent offers that
    // model. If the defaults name "d" while the agent offers "b" and "c", with "c" flagged,
    // modelId becomes "c"; with no flagged model it ends up empty.
    if (defaults && defaults->providerId == agent->providerId && defaults->model)
        model = modelWithId(*agent, *defaults->model);
    if (!model)
        model = defaultModel(*agent);
    modelId = model ? model->id : QString();
}

void CreateTaskForm::normalizeEffort(const CreateTaskFormContext& context)
{
    const QStringList efforts = effortsOnOffer(context);
    if (efforts.contains(effort))
        return;
    const std::optional<UserPreferences::ResolvedDefaults> defaults = agentDefaults(context);
    // The user's default effort applies if the defaults are for this agent; otherwise the first on
    // offer is taken, or nothing when there are none.
    if (defaults && defaults->providerId.rawValue == providerId && defaults->reasoningEffort)
        effort = *defaults->reasoningEffort;
    else
        effort = efforts.isEmpty() ? QString() : efforts.first();
}

// Applies an agent and model picked together. An agent that is not ready leaves the form
// untouched, and an unknown model id leaves modelId empty for the default to fill in.
void CreateTaskForm::applyAgentChoice(
    const CreateTaskFormContext& context, const QString& agentId, const QString& chosenModelId)
{
    std::optional<ProviderStatusInfo> agent;
    for (const ProviderStatusInfo& provider : readyProviders(context)) {
        if (provider.providerId.rawValue == agentId) {
            agent = provider;
            break;
        }
    }
    if (!agent)
        return;
    const std::optional<ProviderModelInfo> model = modelWithId(*agent, chosenModelId);
    const bool agentChanged = providerId != agent->providerId.rawValue;
    // Set directly instead of through setProviderId, which would normalize against the old
    // modelId. With effort "high", a picked model offering "high" and a default model offering
    // just "low", that detour could lose "high" before the picked model was in place.
    providerId = agent->providerId.rawValue;
    modelId = model ? model->id : QString();
    const QStringList efforts = model && model->reasoningEfforts ? *model->reasoningEfforts : agent->reasoningEfforts;
    if (!efforts.contains(effort))
        effort = efforts.isEmpty() ? QString() : efforts.first();
    // Model and effort already fit the pick, so this mainly settles them when the model id was
    // unknown.
    if (agentChanged)
        providerIdChanged(context);
    // Switched off, not merely hidden, so a mode dropped here does not come back by itself when a
    // later choice supports it.
    if (!model || !isSet(model->supportsFastMode))
        fastMode = false;
    if (!isSet(agent->features.planMode))
        planMode = false;
}

std::optional<CreateTaskRequest> CreateTaskForm::submission(
    const CreateTaskFormContext& context, const AttachmentTrayStatus& tray, const QList<AttachmentRef>& uploaded) const
{
    // Resolved before the check so that the same selection is tested and sent; a request is never
    // built without an agent.
    const std::optional<ProviderSelection> selection = providerSelection(context);
    if (createDisabled(context, tray) || !selection)
        return std::nullopt;
    CreateTaskRequest request;
    request.repoId = repoId;
    // Can be empty when the task starts from a Linear issue, whose title then serves as the
    // fallback.
    request.prompt = trimmedText(prompt);
    if (start && start->kind() == TaskStartSelection::Kind::linearIssue)
        request.titleFallback = start->issueOption()->title;
    request.start = taskStartOf(start);
    request.provider = *selection;
    // Auto leaves the request's clusterId untouched instead of writing an empty id into it.
    if (!clusterId.isEmpty())
        request.clusterId = clusterId;
    request.attachments = uploaded;
    return request;
}

} // namespace zelmor
