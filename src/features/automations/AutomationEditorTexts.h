#pragma once

// The words with which the automation editor and detail view describe and
// choose who shares an automation, which worker runs it and what it is called
// when the user gives it no name.

#include "models/Automation.h"
#include "models/OrgTeam.h"
#include "models/Repo.h"

#include <QList>
#include <QPair>
#include <QString>

namespace zelmor {

// A worker cluster as (identifier, name).
using AutomationWorkerCluster = QPair<QString, QString>;

QString automationSharingLabel(AutomationScope scope, const std::optional<QString>& teamId, const QList<OrgTeam>& teams,
    const QString& organisationName);
QString automationSharingDescription(
    AutomationScope scope, const std::optional<QString>& teamId, const QList<OrgTeam>& teams);
QString automationSharingOptionId(AutomationScope scope, const std::optional<QString>& teamId);
QList<Repo> automationVisibleRepos(
    const QList<Repo>& repos, AutomationScope scope, const std::optional<QString>& teamId, const QList<OrgTeam>& teams);
QString automationWorkerLabel(const std::optional<QString>& clusterId, const QList<AutomationWorkerCluster>& clusters);
QString automationWorkerDescription(
    const std::optional<QString>& clusterId, const QList<AutomationWorkerCluster>& clusters);
QString automationNameFromPrompt(const QString& prompt);

// The first `count` user-perceived characters of `text`.
QString automationLeftGraphemes(const QString& text, qsizetype count);
// `text` without spaces and tabs at either end (line breaks stay).
QString automationTrimSpacesAndTabs(const QString& text);

} // namespace zelmor
