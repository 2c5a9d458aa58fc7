#pragma once

// What the chat-channel and Linear panes derive from the model: their texts,
// the owner test they share, and the Linear pane's task-defaults form.

#include "features/orgadmin/OrganizationAdminArea.h"
#include "models/IntegrationConnection.h"
#include "models/OrgDetailResponse.h"
#include "models/Repo.h"
#include "models/UserPreferences.h"
#include "models/WorkerInfo.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <optional>

namespace zelmor {

// The user owns the organisation: by the loaded detail, else by the selected
// organisation's role. Suspension plays no part.
bool hasOwnerRole(const std::optional<OrgDetailResponse>& detail, const std::optional<Org>& selected);

// How a user starts talking to the assistant in a chat provider.
QString channelConversationHint(const ChannelProvider& provider);
// The linked account's name: the user name, else the user id; none when both are empty.
std::optional<QString> channelAccountName(const ChannelIdentityLink& link);

// The texts of one chat provider's pane as the channel state stands.
struct ChannelPaneTexts {
    enum class Form { loading, notConfigured, notConnected, connected };

    ChannelPaneTexts(const ChannelSettingsState& state, const ChannelProvider& provider);

    Form form() const { return m_form; }
    QString name() const { return m_name; }
    QString tagline() const;
    QString notConfiguredText() const;
    QString statusLine() const;
    QString workspaceName() const;
    QString installButtonTitle() const;
    QString uninstallTitle() const;
    QString uninstallMessage() const;
    QString ownerNote() const;
    // The installed line's date and time come from `formatTime`.
    QString installedLine(const QString& formattedTime) const;
    // Absent without a link for the provider.
    std::optional<QString> accountTitle() const;
    std::optional<QString> accountDetail(const QString& formattedLinkTime) const;
    const std::optional<ChannelInstallation>& installation() const { return m_installation; }
    const std::optional<ChannelIdentityLink>& identity() const { return m_identity; }

private:
    ChannelProvider m_provider;
    QString m_name;
    Form m_form = Form::loading;
    std::optional<ChannelInstallation> m_installation;
    std::optional<ChannelIdentityLink> m_identity;
};

// The Linear pane's state block.
enum class LinearPaneState { loading, notConfigured, notConnected, revoked, needsAttention, connected };
LinearPaneState linearPaneState(const std::optional<IntegrationStatusResponse>& status);
// The text of a state without the defaults form; empty for loading and connected.
QString linearStateText(LinearPaneState state);

// The task defaults the Linear pane edits, filled from the stored defaults.
class LinearDefaultsForm {
public:
    QString repoId;
    QString baseBranch;
    QString providerId;
    QString modelId;
    QString effort;

    // The stored defaults of a connected status; nothing changes without a connection.
    void load(const std::optional<IntegrationStatusResponse>& status);
    // A different agent clears the model and effort.
    void selectAgent(const QString& provider);
    // Keeps the effort when the new model offers it.
    void selectModel(const QString& model, const ProviderStatusInfo& provider);

    // The agents ready on online workers, one per id, by name.
    static QList<ProviderStatusInfo> availableProviders(const QList<WorkerInfo>& workers);
    std::optional<ProviderStatusInfo> selectedProvider(const QList<WorkerInfo>& workers) const;
    // The efforts the pinned agent offers for `model`; empty without effort support.
    static QStringList effortOptions(const std::optional<ProviderStatusInfo>& provider, const QString& model);
    // "Following your agent defaults — …" for a form that pins no agent.
    static QString agentDefaultsNote(const UserPreferences& preferences, const QList<WorkerInfo>& workers);

    // The record a save sends; none without a connection.
    std::optional<IntegrationTaskDefaults> defaultsToSave(const std::optional<IntegrationStatusResponse>& status) const;
    bool operator==(const LinearDefaultsForm&) const = default;
};

// What the repositories page offers as GitHub stands.
struct RepositoriesPageState {
    enum class Action { addRepository, connectGitHub, loading };

    // The installation is active and the user may administer the organisation.
    bool readyToAdd = false;
    // The GitHub app's installation page, when the status names a valid one.
    std::optional<QUrl> installUrl;

    RepositoriesPageState(const std::optional<GitHubStatusResponse>& status, bool canAdministerOrg);
    Action headerAction() const;
    // The empty state's message, and its action (none: no action).
    QString emptyMessage() const;
    std::optional<Action> emptyAction() const;
    // "Connected to <account>" and the capitalised status, while an installation is known.
    std::optional<QPair<QString, QString>> connectionBar() const { return m_connection; }

private:
    std::optional<QPair<QString, QString>> m_connection;
};

// What the add-repository sheet lists: the offered GitHub repositories not yet
// connected, narrowed by the search.
namespace addRepositoryChoices {
QList<GitHubRepoOption> available(const QList<GitHubRepoOption>& options, const QList<Repo>& repos);
// The options whose full name contains the trimmed, lower-cased search.
QList<GitHubRepoOption> filtered(const QList<GitHubRepoOption>& available, const QString& search);
// 52 for an empty list, else rows of 28 with 1 between and 4 above and below, at most 288.
int listHeight(qsizetype rows);
// The rows overflow the list: its bottom fades.
bool listFades(qsizetype rows);
QString noMatchText(const QString& search);
// "Private · main" or "Public · main".
QString detailText(const GitHubRepoOption& option);
} // namespace addRepositoryChoices

// The title of a repository row: the GitHub full name when present, else the name.
QString repositoryRowTitle(const Repo& repo);

} // namespace zelmor
