#pragma once

// The automation editor's three menus (sharing, worker cluster, agent): their
// options, what a choice writes into the form, and the texts of their
// triggers, all computed from the form and what the session knows.

#include "design_system/ZelmorMenuOption.h"
#include "features/automations/AutomationEditorForm.h"
#include "features/automations/AutomationEditorTexts.h"
#include "models/Org.h"

#include <optional>

namespace zelmor {

// What the menus read besides the form.
struct AutomationMenuContext {
    // The selected organisation's name; empty when none is selected.
    QString organizationName;
    // The signed-in user's role in the selected organisation, when known.
    std::optional<OrgRole> role;
    // The signed-in user's id, when known.
    std::optional<QString> userId;
    // The automation being edited; none for a new one.
    std::optional<Automation> automation;
    QList<OrgTeam> teams;
    QList<WorkerInfo> workers;
};

// "Everyone in " is followed by this when no organisation is selected.
QString automationOrganizationName(const AutomationMenuContext& context);
bool automationIsOrganizationOwner(const AutomationMenuContext& context);
bool automationCanEditSharing(const AutomationEditorForm& form, const AutomationMenuContext& context);

QList<ZelmorMenuOption> automationSharingOptions(
    const AutomationEditorForm& form, const AutomationMenuContext& context);
// "Search teams…" from nine teams on; none below.
std::optional<QString> automationSharingSearchPlaceholder(const QList<OrgTeam>& teams);
void automationSelectSharing(AutomationEditorForm& form, const ZelmorMenuOption& option);

// Every worker's cluster once (the first worker's name wins), by name.
QList<AutomationWorkerCluster> automationWorkerClusters(const QList<WorkerInfo>& workers);
QList<ZelmorMenuOption> automationClusterOptions(const AutomationEditorForm& form, const QList<WorkerInfo>& workers);
QString automationClusterHelp(const AutomationEditorForm& form, const QList<WorkerInfo>& workers);

QList<ZelmorMenuOption> automationAgentOptions(
    const AutomationEditorForm& form, const QList<ProviderStatusInfo>& available);
QString automationAgentTitle(const AutomationEditorForm& form, const QList<ProviderStatusInfo>& available);
void automationSelectAgent(
    AutomationEditorForm& form, const ZelmorMenuOption& option, const QList<ProviderStatusInfo>& available);

} // namespace zelmor
