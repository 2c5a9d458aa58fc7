#pragma once

// What the editor's repository and schedule pickers show and do, apart from
// their widgets: titles, filtering, the selection limit, hour labels and the
// minute list, and how a chosen hour or minute changes the schedule draft.

#include "features/automations/AutomationScheduleDraft.h"
#include "models/Repo.h"

#include <QList>
#include <QSet>
#include <QString>

namespace zelmor {

// ---- repositories ----

// The offered repositories that are chosen, in the order offered.
QList<Repo> automationChosenRepos(const QList<Repo>& repos, const QSet<QString>& selection);
// The trigger's title: "Choose repositories", the one chosen repository's
// name ("1 repository" when it is not offered), or "N repositories".
QString automationRepositoryPickerTitle(const QList<Repo>& repos, const QSet<QString>& selection);
// The offered repositories whose name or GitHub full name contains the
// trimmed search, ignoring case; all of them for a blank search.
QList<Repo> automationFilteredRepos(const QList<Repo>& repos, const QString& search);
// Removes a chosen repository, or adds one while the selection is under the
// limit. Whether the selection changed.
bool automationToggleRepo(QSet<QString>& selection, const QString& repoId);
// Whether a repository's row can be pressed: chosen rows always can.
bool automationRepoRowEnabled(const QSet<QString>& selection, const QString& repoId);
// "Nothing selected", "N selected", or "N selected — the maximum".
QString automationRepositorySelectionSummary(qsizetype count);

// ---- schedule ----

// The minutes offered: every fifth, and the current one when it is not.
QList<int> automationMinuteList(const QString& currentMinuteText);
// The minute shown: the clock's minute as two digits, or the hourly minute as stored.
QString automationCurrentMinuteText(const AutomationScheduleDraft& draft);
// An hour in the locale's preferred hour form ("9 AM", "09").
QString automationHourLabel(int hour);
// The draft after choosing the hour or minute option `id`.
AutomationScheduleDraft automationChooseHour(AutomationScheduleDraft draft, const QString& id);
AutomationScheduleDraft automationChooseMinute(AutomationScheduleDraft draft, const QString& id);

} // namespace zelmor
