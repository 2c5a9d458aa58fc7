/*
 * Works out what the repository and schedule pickers show and applies a choice to the selection or
 * the draft. The repository functions compare the offered list with a set of chosen ids; the
 * toggle, the row state and the summary use the same limit, automationMaxRepos, so that they
 * agree. The schedule functions take a draft by value and return the changed one. Except for the
 * hourly kind, hour and minute choices meet in one helper that clamps, formats and checks the
 * clock time before it is stored.
 */
#include "features/automations/AutomationPickerLogic.h"

#include "features/automations/AutomationEditorForm.h"
#include "features/automations/AutomationTexts.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <limits>

namespace zelmor {

QList<Repo> automationChosenRepos(const QList<Repo>& repos, const QSet<QString>& selection)
{
    QList<Repo> chosen;
    // Walks the offered list and not the set, because a QSet has no dependable order. Chosen ids
    // that are not offered drop out here but still count in the selection's size.
    for (const Repo& repo : repos) {
        if (selection.contains(repo.id))
            chosen.append(repo);
    }
    return chosen;
}

QString automationRepositoryPickerTitle(const QList<Repo>& repos, const QSet<QString>& selection)
{
    if (selection.isEmpty())
        return QStringLiteral("Choose repositories");
    if (selection.size() == 1) {
        const QList<Repo> chosen = automationChosenRepos(repos, selection);
        return chosen.isEmpty() ? QStringLiteral("1 repository") : chosen.first().name;
    }
    return QString::number(selection.size()) + QStringLiteral(" repositories");
}

QList<Repo> automationFilteredRepos(const QList<Repo>& repos, const QString& search)
{
    const QString needle = search.trimmed();
    if (needle.isEmpty())
        return repos;
    // Case is folded by the user's locale, as the list is read.
    const QLocale locale;
    const QString folded = locale.toLower(needle);
    QList<Repo> kept;
    for (const Repo& repo : repos) {
        // A repository without a GitHub full name is matched by its name alone.
        if (locale.toLower(repo.name).contains(folded)
            || (repo.githubFullName && locale.toLower(*repo.githubFullName).contains(folded)))
            kept.append(repo);
    }
    return kept;
}

bool automationToggleRepo(QSet<QString>& selection, const QString& repoId)
{
    // Removal comes before the limit check, so a chosen repository can still be dropped when the
    // selection is full.
    if (selection.remove(repoId))
        return true;
    if (selection.size() >= automationMaxRepos)
        return false;
    selection.insert(repoId);
    return true;
}

bool automationRepoRowEnabled(const QSet<QString>& selection, const QString& repoId)
{
    // Mirrors automationToggleRepo: a row is enabled exactly when toggling it would change the
    // selection.
    return selection.contains(repoId) || selection.size() < automationMaxRepos;
}

QString automationRepositorySelectionSummary(qsizetype count)
{
    if (count <= 0)
        return QStringLiteral("Nothing selected");
    if (count < automationMaxRepos)
        return QString::number(count) + QStringLiteral(" selected");
    return QString::number(count) + QStringLiteral(" selected \u2014 the maximum");
}

QList<int> automationMinuteList(const QString& currentMinuteText)
{
    QList<int> minutes;
    for (int minute = 0; minute < 60; minute += 5)
        minutes.append(minute);
    // Text that is no integer counts as 0, which is already listed. The range check keeps the
    // narrowing to int from altering the value. A current minute of 7 is appended after 55, and
    // the sort turns the list into 0, 5, 7, 10 and so on.
    const std::optional<qint64> parsed = parseAutomationInteger(currentMinuteText);
    const qint64 current = parsed.value_or(0);
    if (!minutes.contains(current) && current >= std::numeric_limits<int>::min()
        && current <= std::numeric_limits<int>::max()) {
        minutes.append(int(current));
        std::sort(minutes.begin(), minutes.end());
    }
    return minutes;
}

QString automationCurrentMinuteText(const AutomationScheduleDraft& draft)
{
    if (draft.kind == AutomationScheduleKind::hourly)
        return draft.hourlyMinute;
    return QStringLiteral("%1").arg(draft.clockMinute(), 2, 10, QLatin1Char('0'));
}

QString automationHourLabel(int hour)
{
    const int clamped = std::clamp(hour, 0, 23);
    // The date merely carries the hour. Local time has to match the formatter below, which gets no
    // zone and so uses the system's.
    const QDateTime at(QDate(2020, 1, 1), QTime(clamped, 0), Qt::LocalTime);
    if (!at.isValid())
        return QString::number(clamped);
    const QString label
        = AutomationFormatters::shared().formatter(QStringLiteral("j"), std::nullopt)->format(at.toMSecsSinceEpoch());
    return label.isEmpty() ? QString::number(clamped) : label;
}

namespace {

AutomationScheduleDraft withClock(AutomationScheduleDraft draft, qint64 hour, qint64 minute)
{
    // An hour of 30 with a minute of 5 is clamped and padded to "23:05", which has the five
    // characters that isValidClockTime asks for.
    const QString candidate = QStringLiteral("%1:%2")
                                  .arg(std::clamp<qint64>(hour, 0, 23), 2, 10, QLatin1Char('0'))
                                  .arg(std::clamp<qint64>(minute, 0, 59), 2, 10, QLatin1Char('0'));
    if (AutomationScheduleDraft::isValidClockTime(candidate))
        draft.clockTime = candidate;
    return draft;
}

} // namespace

AutomationScheduleDraft automationChooseHour(AutomationScheduleDraft draft, const QString& id)
{
    const qint64 hour = parseAutomationInteger(id).value_or(draft.clockHour());
    // Read before the draft is moved from, as its strings cannot be relied on afterwards. An id
    // that is no integer keeps the current hour.
    const qint64 minute = draft.clockMinute();
    return withClock(std::move(draft), hour, minute);
}

AutomationScheduleDraft automationChooseMinute(AutomationScheduleDraft draft, const QString& id)
{
    if (draft.kind == AutomationScheduleKind::hourly) {
        // The id is stored as text without parsing; toSchedule later puts it behind "00:".
        draft.hourlyMinute = id;
        return draft;
    }
    const qint64 minute = parseAutomationInteger(id).value_or(0);
    const qint64 hour = draft.clockHour();
    return withClock(std::move(draft), hour, minute);
}

} // namespace zelmor
