/*
 * Lets the automations area read the session, the org and its repos and workers, and load, save or
 * open automations, through one object that refers to the app model. The class has no field
 * besides its pointer to the model, so it has nowhere to cache an answer. The factory at the end
 * builds the area's store over the same model.
 */
#pragma once

// The automations area's ports over the app model.

#include "features/automations/AutomationsPorts.h"

#include <QPointer>

namespace zelmor {

class AppModel;

class AppModelAutomationsPorts final : public AutomationsPorts {
public:
    explicit AppModelAutomationsPorts(AppModel& model);

    std::optional<QString> selectedOrgId() const override;
    QString selectedOrgName() const override;
    std::optional<OrgRole> selectedOrgRole() const override;
    std::optional<QString> signedInUserId() const override;
    bool isDemo() const override;
    QCoro::Task<QList<Automation>> loadAutomations() override;
    QCoro::Task<AutomationOptionsResponse> loadAutomationOptions() override;
    QCoro::Task<Automation> saveAutomation(SaveAutomationRequest request, std::optional<QString> id) override;
    QCoro::Task<> openAutomationRun(AutomationRun run) override;
    QCoro::Task<QList<AutomationRun>> loadAutomationRuns(QString orgId, QString automationId) override;
    std::shared_ptr<const APIClient> api() const override;
    QList<Repo> repos() const override;
    QList<WorkerInfo> workers() const override;
    UserPreferences preferences() const override;

private:
    // Does not own the model: a QPointer turns null once the model is destroyed.
    QPointer<AppModel> m_model;
};

} // namespace zelmor

namespace zelmor {

class AutomationsStore;

// The automations area over the model, dropped with each session.
std::unique_ptr<AutomationsStore> makeAutomationsStore(AppModel& model);

} // namespace zelmor
