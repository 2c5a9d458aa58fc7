#pragma once

// The pull-request editor of one worktree: the workspace as last fetched
// from the service folded into local state, the draft saved under revisions
// with a recovery copy on this device, and the git and pull-request actions
// under operation ids of the client's making. Lives on the GUI thread, one
// per origin, user, organisation, repository and worktree for a session.

#include "core/Cancellation.h"
#include "features/pullrequests/PrEditorState.h"
#include "networking/IdempotentRetry.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace zelmor {

class APIClient;
class DefaultsStore;

// What the resolve flow needs of the app model.
class PrAgentServices {
public:
    virtual ~PrAgentServices() = default;
    // Sends the conflict-resolution request to a chat of the worktree; whether it was sent.
    virtual QCoro::Task<bool> askAgentToResolveConflicts(QString worktreeId, GitWorkspaceState git) = 0;
    virtual bool worktreeHasActiveRun(const QString& worktreeId) const = 0;
};

class PrEditor final : public QObject {
    Q_OBJECT
public:
    // The recovery copy kept in the defaults store.
    struct Recovery {
        PrDraft draft;
        bool dirty = false;
        std::optional<QString> metadataRevision;
        std::optional<RunPrActionRequest> action;
        std::optional<UpdatePrMetadataRequest> metadata;
        bool selectedScope = false;
        QList<QString> selectedPaths;

        static constexpr auto jsonFields()
        {
            return std::tuple {
                field("draft", &Recovery::draft),
                field("dirty", &Recovery::dirty),
                field("metadataRevision", &Recovery::metadataRevision),
                field("action", &Recovery::action),
                field("metadata", &Recovery::metadata),
                field("selectedScope", &Recovery::selectedScope),
                field("selectedPaths", &Recovery::selectedPaths),
            };
        }

        QJsonObject toJson() const;
        // The stored bytes: compact JSON with the keys in field order.
        QByteArray toJsonText() const;
        // Throws on a missing required key or a value of the wrong type.
        static Recovery fromJson(const QJsonValue& value);
    };

    PrEditor(QString worktreeId, QString baseBranch, QString scope, std::shared_ptr<const APIClient> api,
        DefaultsStore* defaults, QObject* parent = nullptr);
    ~PrEditor() override;

    const PrEditorState& state() const { return m_state; }
    const QString& worktreeId() const { return m_state.worktreeId; }
    const QString& recoveryKey() const { return m_recoveryKey; }
    // When the last refresh started (monotonic), none before the first.
    std::optional<std::chrono::steady_clock::time_point> lastRefreshAt() const { return m_lastRefreshAt; }

    // Waits and pauses; tests shorten them.
    std::chrono::milliseconds autosaveDelay { 650 };
    std::chrono::milliseconds pollStep { 25 };
    std::chrono::milliseconds agentPollInterval { 5000 };
    std::chrono::milliseconds agentStartGrace { 45000 };
    RetrySleep retrySleep; // the pause between retried attempts; the client's own when empty

    // Loading and refresh.
    QCoro::Task<> refresh(bool refreshGitHub);
    QCoro::Task<> reload();
    QCoro::Task<> refreshWhenIdle(bool refreshGitHub);

    // The local-edit step: `change` edits the draft; `typed` clears `generated`
    // (edits typed by the user and text taken from GitHub).
    void editDraft(const std::function<void(PrDraft&)>& change, bool typed = true);
    void setTitle(const QString& title);
    void setBody(const QString& body);

    // Draft saving.
    void scheduleAutosave();
    QCoro::Task<bool> save();
    void resolveDraftConflict(bool useRemote);
    void resolveMetadataConflict(bool useGitHub);
    void writeRecovery();

    // Preparation.
    QCoro::Task<bool> prepare(bool generate, std::optional<QList<QString>> paths, bool refresh);
    QCoro::Task<> generate();

    // Actions.
    QCoro::Task<bool> runAction(QString action, bool resume);
    QCoro::Task<bool> commitChanges();
    QCoro::Task<> commit();
    QCoro::Task<> push();
    QCoro::Task<> createPullRequest(bool draft);
    QCoro::Task<> setDraft(bool isDraft);
    QCoro::Task<> publishMetadata();
    QCoro::Task<> recoverOperation();
    QCoro::Task<> merge(bool force);
    QCoro::Task<> runSyncAction(QString action);
    // The resolve flow; `agent` must outlive it.
    QCoro::Task<> resolveConflicts(PrAgentServices* agent);

    // The session ended: the editor acts no more, its autosave stops and its
    // recovery copy is written once more.
    void deactivate();
    // Shows a workspace that did not come from the service (demo data).
    void showLocalWorkspace(PrWorkspace workspace);

Q_SIGNALS:
    // Any field of `state()` changed.
    void changed();

private:
    void publish() { Q_EMIT changed(); }
    void setError(std::optional<QString> error);
    bool checkFieldLimits() const;
    QCoro::Task<> autosaveAfterDelay(CancellationToken token);
    QCoro::Task<> waitWhileRefreshing(CancellationToken token);
    static bool applyPreparation(PrDraft& draft, bool generate, const PreparePrResponse& answer);
    void flowStarted(const QString& name);
    void flowEnded();
    QCoro::Task<> resolveSteps(PrAgentServices* agent);

    PrEditorState m_state;
    QString m_recoveryKey;
    std::shared_ptr<const APIClient> m_api;
    DefaultsStore* m_defaults = nullptr;
    std::optional<CancellationSource> m_autosave;
    CancellationSource m_lifetime;
    std::optional<std::chrono::steady_clock::time_point> m_lastRefreshAt;
};

} // namespace zelmor
