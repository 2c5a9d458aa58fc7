/*
 * Turns the form and what the session knows into menu options, and writes a picked option back
 * into the form. The option id links the two directions: sharing ids are "personal", "org" or
 * "team:" with a team's id, and agent ids join provider and model with a bar, so the code that
 * builds an id and the code that parses it must change together. A saved value that is no longer
 * offered still gets a row, disabled for a team or cluster and left enabled for an agent. No state
 * is kept here; only the two select functions change the form.
 */
#include "features/automations/ui/AutomationEditorMenus.h"

#include "design_system/ZelmorModelMenu.h"

#include <QCollator>

#include <algorithm>

namespace zelmor {

QString automationOrganizationName(const AutomationMenuContext& context)
{
    return context.organizationName.isEmpty() ? QStringLiteral("this organization") : context.organizationName;
}

bool automationIsOrganizationOwner(const AutomationMenuContext& context)
{
    return context.role == OrgRole::owner;
}

// For organisation-wide sharing the role alone decides, before the creator is looked at: someone
// who created the automation but is not an owner gets false while the form's scope is org.
bool automationCanEditSharing(const AutomationEditorForm& form, const AutomationMenuContext& context)
{
    if (form.scope == AutomationScope::org)
        return automationIsOrganizationOwner(context);
    // A new automation has no creator to compare with, so its sharing is open to whoever makes it.
    if (!context.automation)
        return true;
    // An unknown user id counts as not being the creator. The test must come before the
    // dereference.
    return context.userId && *context.userId == context.automation->createdBy;
}

QList<ZelmorMenuOption> automationSharingOptions(const AutomationEditorForm& form, const AutomationMenuContext& context)
{
    QList<ZelmorMenuOption> options;
    options.append(
        ZelmorMenuOption(QStringLiteral("personal"), QStringLiteral("Only me")).withSymbol(QStringLiteral("person")));
    // The prefix keeps team ids apart from the fixed ones: a team whose id is "org" becomes
    // "team:org" and cannot be taken for the organisation.
    for (const OrgTeam& team : context.teams)
        options.append(ZelmorMenuOption(QStringLiteral("team:") + team.id, team.name)
                           .withSection(QStringLiteral("Teams"))
                           .withSymbol(QStringLiteral("person.2")));
    // Someone who is not an owner also gets this row while the form already has that scope, so the
    // current choice has an option to match.
    if (automationIsOrganizationOwner(context) || form.scope == AutomationScope::org)
        options.append(ZelmorMenuOption(
            QStringLiteral("org"), QStringLiteral("Everyone in ") + automationOrganizationName(context))
                           .withSymbol(QStringLiteral("building.2"))
                           .withSeparatorBefore());
    const bool teamListed = std::any_of(
        context.teams.cbegin(), context.teams.cend(), [&form](const OrgTeam& team) { return team.id == form.teamId; });
    // A chosen team missing from the list still gets a row, disabled so that it cannot be picked
    // again. Team scope with an empty id adds nothing.
    if (form.scope == AutomationScope::team && !form.teamId.isEmpty() && !teamListed)
        options.append(
            ZelmorMenuOption(QStringLiteral("team:") + form.teamId, QStringLiteral("Unavailable team")).enabled(false));
    return options;
}

std::optional<QString> automationSharingSearchPlaceholder(const QList<OrgTeam>& teams)
{
    if (teams.size() >= 9)
        return QStringLiteral("Search teams\u2026");
    return std::nullopt;
}

void automationSelectSharing(AutomationEditorForm& form, const ZelmorMenuOption& option)
{
    const QString prefix = QStringLiteral("team:");
    if (option.id.startsWith(prefix)) {
        form.scope = AutomationScope::team;
        // "team:42" gives "42". The rest is taken whole, so an id that itself contains a colon
        // survives.
        form.teamId = option.id.mid(prefix.size());
        return;
    }
    // Both remaining scopes drop the team id, so no earlier team lingers in the form. An id other
    // than "org" falls back to personal.
    form.teamId.clear();
    form.scope = option.id == QLatin1String("org") ? AutomationScope::org : AutomationScope::personal;
}

QList<AutomationWorkerCluster> automationWorkerClusters(const QList<WorkerInfo>& workers)
{
    QList<AutomationWorkerCluster> clusters;
    for (const WorkerInfo& worker : workers) {
        // A worker outside any cluster adds none (the empty id is "Auto").
        if (worker.clusterId.isEmpty())
            continue;
        const bool known = std::any_of(clusters.cbegin(), clusters.cend(),
            [&worker](const AutomationWorkerCluster& cluster) { return cluster.first == worker.clusterId; });
        if (!known)
            clusters.append({ worker.clusterId, worker.clusterName });
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Names that differ only in case compare as equal, and the stable sort leaves such clusters in
    // the order their workers came.
    std::stable_sort(clusters.begin(), clusters.end(),
        [&collator](const AutomationWorkerCluster& a, const AutomationWorkerCluster& b) {
            return collator.compare(a.second, b.second) < 0;
        });
    return clusters;
}

QList<ZelmorMenuOption> automationClusterOptions(const AutomationEditorForm& form, const QList<WorkerInfo>& workers)
{
    QList<ZelmorMenuOption> options;
    // The empty id equals the form's cluster id when no cluster is fixed, so that state selects
    // this row.
    options.append(ZelmorMenuOption(QString(), QStringLiteral("Auto"))
                       .withDetail(QStringLiteral("Best available"))
                       .withSymbol(QStringLiteral("bolt.horizontal")));
    const QList<AutomationWorkerCluster> clusters = automationWorkerClusters(workers);
    for (const AutomationWorkerCluster& cluster : clusters) {
        // Only online workers are counted: with three workers of which one is online the detail
        // reads "1 worker", with two online "2 workers", with none "Offline".
        const auto online = std::count_if(workers.cbegin(), workers.cend(), [&cluster](const WorkerInfo& worker) {
            return worker.clusterId == cluster.first && worker.status == WorkerStatus::online;
        });
        const QString detail = online == 0
            ? QStringLiteral("Offline")
            : QString::number(online) + QStringLiteral(" worker") + (online == 1 ? QString() : QStringLiteral("s"));
        options.append(ZelmorMenuOption(cluster.first, cluster.second)
                           .withSymbol(QStringLiteral("server.rack"))
                           .withDetail(detail));
    }
    const bool listed = std::any_of(clusters.cbegin(), clusters.cend(),
        [&form](const AutomationWorkerCluster& cluster) { return cluster.first == form.clusterId; });
    // A saved cluster that no listed worker belongs to stays visible but cannot be picked.
    if (!form.clusterId.isEmpty() && !listed)
        options.append(ZelmorMenuOption(form.clusterId, QStringLiteral("Unavailable cluster")).enabled(false));
    return options;
}

QString automationClusterHelp(const AutomationEditorForm& form, const QList<WorkerInfo>& workers)
{
    const std::optional<QString> clusterId
        = form.clusterId.isEmpty() ? std::nullopt : std::optional<QString>(form.clusterId);
    return QStringLiteral("Worker cluster \u2014 ")
        + automationWorkerDescription(clusterId, automationWorkerClusters(workers));
}

QList<ZelmorMenuOption> automationAgentOptions(
    const AutomationEditorForm& form, const QList<ProviderStatusInfo>& available)
{
    QList<ZelmorMenuOption> options = modelMenuOptions(available);
    const QString provider = form.providerId.rawValue;
    // Has to follow the id format of the model menu's options, because the saved choice is looked
    // up by id. Provider "p" with model "m" gives "p|m"; without a model it is "p|".
    const QString current = provider + QLatin1Char('|') + form.modelId;
    const bool offered = std::any_of(
        options.cbegin(), options.cend(), [&current](const ZelmorMenuOption& option) { return option.id == current; });
    if (!provider.isEmpty() && !offered) {
        // The saved choice stays visible and chosen while no worker offers it.
        ZelmorMenuOption saved(current, form.modelId.isEmpty() ? titleCasedIdentifier(provider) : form.modelId);
        saved.detail = QStringLiteral("Saved");
        saved.section = titleCasedIdentifier(provider);
        saved.providerId = provider;
        options.prepend(std::move(saved));
    }
    return options;
}

QString automationAgentTitle(const AutomationEditorForm& form, const QList<ProviderStatusInfo>& available)
{
    // The most exact name wins: the offered model's display name, then the raw model id, then the
    // provider's display name, then its id in title case. A saved model that is no longer offered
    // therefore shows its id, not its provider's name.
    if (const std::optional<ProviderModelInfo> model = form.selectedModel(available))
        return model->displayName;
    if (!form.modelId.isEmpty())
        return form.modelId;
    if (const std::optional<ProviderStatusInfo> provider = form.selectedProvider(available))
        return provider->displayName;
    if (!form.providerId.rawValue.isEmpty())
        return titleCasedIdentifier(form.providerId.rawValue);
    return QStringLiteral("Choose agent");
}

void automationSelectAgent(
    AutomationEditorForm& form, const ZelmorMenuOption& option, const QList<ProviderStatusInfo>& available)
{
    if (const auto choice = modelMenuSelection(option.id, available)) {
        const auto& [provider, model] = *choice;
        form.providerId = provider.providerId;
        form.modelId = model ? model->id : QString();
        // The model's own list wins whenever it is present, even if it is empty; the provider's
        // list is used when there is no model or the model has no list.
        const QStringList efforts
            = model && model->reasoningEfforts ? *model->reasoningEfforts : provider.reasoningEfforts;
        // An effort the new choice lacks becomes the first one listed: "max" against low and high
        // turns into "low". An empty list leaves an empty effort.
        if (!efforts.contains(form.effort))
            form.effort = efforts.value(0, QString());
        return;
    }
    // Reached when the id matches nothing available, as with the saved row. It is split at the
    // first bar: "a|b" gives provider "a" and model "b", plain "a" gives no model. The effort
    // stays as it was, since there is no list to check it against.
    const qsizetype bar = option.id.indexOf(QLatin1Char('|'));
    form.providerId = ProviderID { bar < 0 ? option.id : option.id.left(bar) };
    form.modelId = bar < 0 ? QString() : option.id.mid(bar + 1);
}

} // namespace zelmor
