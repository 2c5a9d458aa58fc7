#pragma once

// What the automations area needs of its neighbours: the selected
// organisation, the model's automation operations (list, options, save,
// opening a run's task) and the REST client for the row actions.

#include "models/Automation.h"
#include "models/Org.h"
#include "models/Repo.h"
#include "models/UserPreferences.h"
#include "models/WorkerInfo.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace zelmor {

class APIClient;

class AutomationsPorts {
public:
    virtual ~AutomationsPorts() = default;

    virtual std::optional<QString> selectedOrgId() const = 0;
    // The selected organisation's name; empty when none is selected.
    virtual QString selectedOrgName() const = 0;
    // The signed-in user's role in the selected organisation: the loaded
    // detail's, else the organisation record's; none when neither is known.
    virtual std::optional<OrgRole> selectedOrgRole() const = 0;
    // The signed-in user's id; none before the user is known.
    virtual std::optional<QString> signedInUserId() const = 0;
    virtual bool isDemo() const = 0;

    virtual QCoro::Task<QList<Automation>> loadAutomations() = 0;
    virtual QCoro::Task<AutomationOptionsResponse> loadAutomationOptions() = 0;
    virtual QCoro::Task<Automation> saveAutomation(SaveAutomationRequest request, std::optional<QString> id) = 0;
    virtual QCoro::Task<> openAutomationRun(AutomationRun run) = 0;
    virtual QCoro::Task<QList<AutomationRun>> loadAutomationRuns(QString orgId, QString automationId) = 0;

    // The REST client of the current session; may be null before sign-in.
    virtual std::shared_ptr<const APIClient> api() const = 0;

    virtual QList<Repo> repos() const = 0;
    virtual QList<WorkerInfo> workers() const = 0;
    virtual UserPreferences preferences() const = 0;
};

} // namespace zelmor
