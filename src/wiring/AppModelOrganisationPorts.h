/*
 * Declares the organisation area's way to the rest of the app, so that the area depends on the
 * OrganisationPorts interface and not on AppModel or its neighbours. The class holds a single
 * guarded pointer and no other state.
 */
#pragma once

#include "features/organisation/OrganisationPorts.h"

#include <QPointer>

namespace zelmor {

class AppModel;

// The organisation area's ports over the model.
class AppModelOrganisationPorts final : public OrganisationPorts {
public:
    explicit AppModelOrganisationPorts(AppModel* model);

    quint64 epoch() const override;
    bool isDemo() const override;
    std::shared_ptr<const APIClient> api() const override;

    void closeWorkspaceBrowsers() override;
    void seedDemoState() override;
    void resetAssistant() override;
    void retireConnections() override;
    bool eventCacheNeedsWipe(const QString& orgId) override;
    void requestEventCacheWipe() override;
    void rememberSelectedOrg(const QString& orgId) override;
    void clearNavigationHistory() override;
    void clearWorkspaceSelection() override;
    void clearOrganisationContent() override;
    void closeOrganisationTasks() override;

    // Refers to the list held by the worktrees area, not to a copy. Take a copy before calling
    // setWorktrees or upsertWorktree if the old contents are still needed.
    const QList<Worktree>& worktrees() const override;
    void setWorktrees(const QList<Worktree>& worktrees) override;
    void upsertWorktree(const Worktree& worktree) override;
    void markWorktreesLoaded() override;
    void reselectOpenWorktree() override;

    void markListsFresh() override;
    void scheduleShellSave() override;
    QCoro::Task<> connectRealtime(QString orgId) override;
    QCoro::Task<> registerPushDevice() override;

    QCoro::Task<bool> endSessionIfUnauthorized(std::exception_ptr error, quint64 epoch) override;
    void showNotice(const QString& message) override;
    void showOffline() override;

private:
    // Does not keep the model alive; it becomes null when the model is destroyed.
    QPointer<AppModel> m_model;
};

} // namespace zelmor
