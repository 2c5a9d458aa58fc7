/*
 * Turns records already loaded from the server into the texts, states and choices that settings
 * panes show. ChannelPaneTexts and RepositoriesPageState read their input once, in the
 * constructor, and answer from what they kept, so a changed record needs a new object.
 * LinearDefaultsForm is edited in place: it is filled from a connection's stored defaults, keeps
 * agent, model and effort consistent as they are picked, and is merged with the stored defaults
 * again for saving.
 */
#include "features/settings/IntegrationSettings.h"

#include "features/settings/AgentDefaultsOptions.h"

#include <QUrl>

namespace zelmor {

bool hasOwnerRole(const std::optional<OrgDetailResponse>& detail, const std::optional<Org>& selected)
{
    // A loaded detail decides alone: when it names another role, a selected organisation that
    // still says owner is not asked.
    if (detail)
        return detail->role == OrgRole::owner;
    return selected && selected->role == OrgRole::owner;
}

QString channelConversationHint(const ChannelProvider& provider)
{
    if (provider.rawValue == QStringLiteral("slack"))
        return QStringLiteral("Mention @Zelmor in a channel, or send the Zelmor app a direct message.");
    return QStringLiteral("Mention Zelmor in ") + channelProviderDisplayName(provider)
        + QStringLiteral(" to start a conversation.");
}

std::optional<QString> channelAccountName(const ChannelIdentityLink& link)
{
    // An empty name counts as missing, so a link with the name "" and the id "U1" is called "U1".
    if (link.externalUserName && !link.externalUserName->isEmpty())
        return link.externalUserName;
    if (link.externalUserId && !link.externalUserId->isEmpty())
        return link.externalUserId;
    return std::nullopt;
}

ChannelPaneTexts::ChannelPaneTexts(const ChannelSettingsState& state, const ChannelProvider& provider)
    : m_provider(provider)
    , m_name(channelProviderDisplayName(provider))
    , m_installation(state.installation(provider))
{
    if (const auto found = state.identities.constFind(provider.rawValue); found != state.identities.constEnd())
        m_identity = *found;
    // The order matters: until the state is loaded, an empty set of configured providers would
    // read as notConfigured. An installation that is revoked or in error ends as notConnected but
    // stays in m_installation, which lets statusLine explain it and installButtonTitle offer
    // "Reconnect".
    if (!state.loaded)
        m_form = Form::loading;
    else if (!state.configured.contains(provider))
        m_form = Form::notConfigured;
    else if (!m_installation || m_installation->status != IntegrationConnectionStatus::active)
        m_form = Form::notConnected;
    else
        m_form = Form::connected;
}

QString ChannelPaneTexts::tagline() const
{
    return QStringLiteral("Ask the Zelmor assistant to start, check on and ship tasks without leaving ") + m_name
        + QLatin1Char('.');
}

QString ChannelPaneTexts::notConfiguredText() const
{
    return m_name + QStringLiteral(" is not configured on this Zelmor server.");
}

QString ChannelPaneTexts::statusLine() const
{
    if (m_installation && m_installation->status == IntegrationConnectionStatus::revoked)
        return QStringLiteral("The ") + m_name
            + QStringLiteral(" app was uninstalled from that workspace. Add it again to resume conversations.");
    if (m_installation && m_installation->status == IntegrationConnectionStatus::error)
        return QStringLiteral("The ") + m_name
            + QStringLiteral(" connection needs attention. Add it again to resume conversations.");
    return QStringLiteral("Add Zelmor to a ") + m_name + QStringLiteral(" workspace to talk to the assistant there.");
}

QString ChannelPaneTexts::workspaceName() const
{
    if (!m_installation)
        return m_name;
    // Falls back from the team's name to its id, and above to the provider's name when nothing is
    // installed, so uninstallTitle can still name something.
    if (m_installation->teamName && !m_installation->teamName->isEmpty())
        return *m_installation->teamName;
    return m_installation->externalTeamId;
}

QString ChannelPaneTexts::installButtonTitle() const
{
    return (m_installation ? QStringLiteral("Reconnect ") : QStringLiteral("Add to ")) + m_name;
}

QString ChannelPaneTexts::uninstallTitle() const
{
    return QStringLiteral("Uninstall Zelmor from ") + workspaceName() + QLatin1Char('?');
}

QString ChannelPaneTexts::uninstallMessage() const
{
    return QStringLiteral("Open conversations in ") + m_name
        + QStringLiteral(" stop immediately and the workspace's credential is discarded. Tasks Zelmor already created "
                         "are unaffected.");
}

QString ChannelPaneTexts::ownerNote() const
{
    return QStringLiteral("Only organization owners can add or remove the ") + m_name
        + QStringLiteral(" app. Linking your own account is up to you.");
}

QString ChannelPaneTexts::installedLine(const QString& formattedTime) const
{
    return QStringLiteral("Installed by ") + (m_installation ? m_installation->installedBy : QString())
        + QStringLiteral(" · ") + formattedTime;
}

std::optional<QString> ChannelPaneTexts::accountTitle() const
{
    // No link record for this provider gives no title, unlike a record whose linked flag is off,
    // which says that the account is not linked.
    if (!m_identity)
        return std::nullopt;
    if (!m_identity->linked)
        return QStringLiteral("Your ") + m_name + QStringLiteral(" account is not linked");
    return QStringLiteral("Linked as ")
        + channelAccountName(*m_identity).value_or(QStringLiteral("your ") + m_name + QStringLiteral(" account"));
}

std::optional<QString> ChannelPaneTexts::accountDetail(const QString& formattedLinkTime) const
{
    if (!m_identity)
        return std::nullopt;
    if (!m_identity->linked)
        return QStringLiteral("Zelmor will not act for a sender it cannot name. Message it in ") + m_name
            + QStringLiteral(" once and open the link it posts back to finish linking.");
    const QString acts = QStringLiteral("Zelmor acts as you for anything you ask it there.");
    // formattedLinkTime is used only when the link carries a time; without linkedAt the argument
    // is ignored.
    if (!m_identity->linkedAt)
        return acts;
    return QStringLiteral("Linked ") + formattedLinkTime + QStringLiteral(". ") + acts;
}

LinearPaneState linearPaneState(const std::optional<IntegrationStatusResponse>& status)
{
    if (!status)
        return LinearPaneState::loading;
    // Tested before the connection, so a server without Linear is notConfigured even if the status
    // also carries a connection.
    if (!status->configured)
        return LinearPaneState::notConfigured;
    if (!status->connection)
        return LinearPaneState::notConnected;
    switch (status->connection->status) {
    case IntegrationConnectionStatus::revoked:
        return LinearPaneState::revoked;
    case IntegrationConnectionStatus::error:
        return LinearPaneState::needsAttention;
    case IntegrationConnectionStatus::active:
        break;
    }
    return LinearPaneState::connected;
}

QString linearStateText(LinearPaneState state)
{
    switch (state) {
    case LinearPaneState::notConfigured:
        return QStringLiteral("Linear is not configured on this Zelmor server.");
    case LinearPaneState::notConnected:
    case LinearPaneState::revoked:
        return QStringLiteral(
            "Connect a Linear workspace to create Zelmor tasks by assigning issues to the Zelmor agent.");
    case LinearPaneState::needsAttention:
        return QStringLiteral("The Linear connection needs attention. Connect it again to resume task intake.");
    case LinearPaneState::loading:
    case LinearPaneState::connected:
        break;
    }
    return {};
}

void LinearDefaultsForm::load(const std::optional<IntegrationStatusResponse>& status)
{
    if (!status || !status->connection)
        return;
    const IntegrationTaskDefaults& defaults = status->connection->defaults;
    // Each field is overwritten, with absent values as empty strings, so nothing from an earlier
    // load survives. Stored defaults without a provider empty agent, model and effort together;
    // defaultsToSave turns empty strings back into none.
    repoId = defaults.repoId.value_or(QString());
    baseBranch = defaults.baseBranch.value_or(QString());
    providerId = defaults.provider ? defaults.provider->providerId.rawValue : QString();
    modelId = defaults.provider ? defaults.provider->model.value_or(QString()) : QString();
    effort = defaults.provider ? defaults.provider->reasoningEffort.value_or(QString()) : QString();
}

void LinearDefaultsForm::selectAgent(const QString& provider)
{
    // Picking the current agent again must not reach the clearing below, or the chosen model and
    // effort would be lost.
    if (provider == providerId)
        return;
    providerId = provider;
    // Model and effort were chosen for the former agent. An empty provider unpins the agent, since
    // defaultsToSave then sends no provider.
    modelId.clear();
    effort.clear();
}

void LinearDefaultsForm::selectModel(const QString& model, const ProviderStatusInfo& provider)
{
    modelId = model;
    // With "high" chosen, a model that offers "low" and "high" keeps it and one that offers only
    // "low" clears it. The provider passed in should be the agent held in providerId, as nothing
    // here compares the two.
    if (!effort.isEmpty() && provider.features.reasoningEffort && effortOptions(provider, model).contains(effort))
        return;
    effort.clear();
}

QList<ProviderStatusInfo> LinearDefaultsForm::availableProviders(const QList<WorkerInfo>& workers)
{
    return AgentDefaultsOptions(workers, UserPreferences {}).readyProviders();
}

std::optional<ProviderStatusInfo> LinearDefaultsForm::selectedProvider(const QList<WorkerInfo>& workers) const
{
    // A pinned agent that is not ready at the moment also gives none; defaultsToSave still sends
    // it, because it reads providerId and not this lookup.
    for (const ProviderStatusInfo& provider : availableProviders(workers))
        if (provider.providerId.rawValue == providerId)
            return provider;
    return std::nullopt;
}

QStringList LinearDefaultsForm::effortOptions(const std::optional<ProviderStatusInfo>& provider, const QString& model)
{
    if (!provider || !provider->features.reasoningEffort)
        return {};
    return AgentDefaultsOptions::effortsFor(*provider, model);
}

QString LinearDefaultsForm::agentDefaultsNote(const UserPreferences& preferences, const QList<WorkerInfo>& workers)
{
    const QString tail = QStringLiteral(". Choose an agent to pin Linear to one instead.");
    if (!preferences.defaultProviderId)
        return QStringLiteral("Following your agent defaults — the worker's own agent") + tail;
    std::optional<ProviderStatusInfo> entry;
    // The match is copied, since the list walked here is a temporary that ends with the loop. The
    // entry stays empty when the preferred agent is not among the available ones; the note then
    // shows its title-cased id, and the model as its raw id.
    for (const ProviderStatusInfo& provider : availableProviders(workers))
        if (provider.providerId == *preferences.defaultProviderId)
            entry = provider;
    QStringList parts { entry ? entry->displayName : titleCasedIdentifier(preferences.defaultProviderId->rawValue) };
    if (preferences.defaultModel) {
        QString model = *preferences.defaultModel;
        if (entry)
            for (const ProviderModelInfo& info : entry->models)
                if (info.id == *preferences.defaultModel) {
                    model = info.displayName;
                    break;
                }
        parts.append(model);
    }
    if (preferences.defaultReasoningEffort)
        parts.append(*preferences.defaultReasoningEffort);
    return QStringLiteral("Following your agent defaults — ") + parts.join(QStringLiteral(" · ")) + tail;
}

std::optional<IntegrationTaskDefaults> LinearDefaultsForm::defaultsToSave(
    const std::optional<IntegrationStatusResponse>& status) const
{
    if (!status || !status->connection)
        return std::nullopt;
    const IntegrationTaskDefaults& stored = status->connection->defaults;
    const auto orNone
        = [](const QString& text) { return text.isEmpty() ? std::nullopt : std::optional<QString>(text); };
    IntegrationTaskDefaults defaults;
    defaults.repoId = orNone(repoId);
    // Trimming comes first, so " main " is saved as "main" and a field of spaces as none.
    defaults.baseBranch = orNone(baseBranch.trimmed());
    if (!providerId.isEmpty()) {
        ProviderSelection selection;
        selection.providerId = ProviderID { providerId };
        selection.model = orNone(modelId);
        selection.reasoningEffort = orNone(effort);
        // The form has no fields for the fast and plan modes. They are carried over while the
        // agent stays the same; for a newly pinned one they keep the defaults of
        // ProviderSelection.
        if (stored.provider && stored.provider->providerId.rawValue == providerId) {
            selection.fastMode = stored.provider->fastMode;
            selection.planMode = stored.provider->planMode;
        }
        defaults.provider = selection;
    }
    // Routing is not edited by the form either; without this copy the returned record would lose
    // it.
    defaults.routing = stored.routing;
    return defaults;
}

RepositoriesPageState::RepositoriesPageState(const std::optional<GitHubStatusResponse>& status, bool canAdministerOrg)
{
    // The status is compared exactly, so only the lower-case "active" counts; the capitalised form
    // below is made for display.
    readyToAdd = status && status->installation && status->installation->status == QStringLiteral("active")
        && canAdministerOrg;
    if (status) {
        // An address without a scheme, such as "apps/install", is turned down. installUrl then
        // stays empty, so headerAction reports loading and emptyAction none, unless readyToAdd is
        // set.
        const QUrl url(status->installUrl, QUrl::StrictMode);
        if (!status->installUrl.isEmpty() && url.isValid() && !url.scheme().isEmpty())
            installUrl = url;
        if (status->installation) {
            QString state = status->installation->status.toLower();
            // Becomes true again after each space, so "on hold" turns into "On Hold". Other
            // separators do not start a word: "on_hold" gives "On_hold".
            bool wordStart = true;
            for (QChar& character : state) {
                if (wordStart)
                    character = character.toUpper();
                wordStart = character.isSpace();
            }
            m_connection = qMakePair(QStringLiteral("Connected to ") + status->installation->accountLogin, state);
        }
    }
}

RepositoriesPageState::Action RepositoriesPageState::headerAction() const
{
    if (readyToAdd)
        return Action::addRepository;
    return installUrl ? Action::connectGitHub : Action::loading;
}

QString RepositoriesPageState::emptyMessage() const
{
    return readyToAdd ? QStringLiteral("Add a repository from your connected GitHub account to start creating tasks.")
                      : QStringLiteral("Connect GitHub to bring your repositories into Zelmor.");
}

std::optional<RepositoriesPageState::Action> RepositoriesPageState::emptyAction() const
{
    if (readyToAdd)
        return Action::addRepository;
    if (installUrl)
        return Action::connectGitHub;
    return std::nullopt;
}

QString repositoryRowTitle(const Repo& repo)
{
    return repo.githubFullName ? *repo.githubFullName : repo.name;
}

namespace addRepositoryChoices {

QList<GitHubRepoOption> available(const QList<GitHubRepoOption>& options, const QList<Repo>& repos)
{
    QList<GitHubRepoOption> result;
    for (const GitHubRepoOption& option : options) {
        // Compared by GitHub's id and not by name, so a repository whose name differs between the
        // two lists still counts as connected.
        const bool connected = std::any_of(repos.cbegin(), repos.cend(),
            [&option](const Repo& repo) { return repo.githubRepoId == option.githubRepoId; });
        if (!connected)
            result.append(option);
    }
    return result;
}

QList<GitHubRepoOption> filtered(const QList<GitHubRepoOption>& available, const QString& search)
{
    const QString query = search.trimmed().toLower();
    // A blank search narrows nothing. Otherwise " API " finds "acme/My-api", and the owner's part
    // of the full name is searched as well.
    if (query.isEmpty())
        return available;
    QList<GitHubRepoOption> result;
    for (const GitHubRepoOption& option : available)
        if (option.fullName.toLower().contains(query))
            result.append(option);
    return result;
}

int listHeight(qsizetype rows)
{
    if (rows == 0)
        return 52;
    // Three rows give 29 * 3 - 1 + 8 = 94; ten would need 297 and are held at 288. The minimum is
    // taken before the cast to int, so a large count is not cut off.
    return int(std::min<qsizetype>(288, 29 * rows - 1 + 8));
}

bool listFades(qsizetype rows)
{
    // Must stay in step with listHeight's formula and limit: nine rows need 268 and fit, ten need
    // 297 and fade.
    return 29 * rows - 1 + 8 > 288;
}

QString noMatchText(const QString& search)
{
    return QStringLiteral("No repositories match “") + search.trimmed() + QStringLiteral("”.");
}

QString detailText(const GitHubRepoOption& option)
{
    return (option.isPrivate ? QStringLiteral("Private") : QStringLiteral("Public")) + QStringLiteral(" · ")
        + option.defaultBranch;
}

} // namespace addRepositoryChoices

} // namespace zelmor
