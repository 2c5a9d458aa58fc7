/*
 * Builds the sharing, worker and naming texts for an automation, and works out which repositories
 * a sharing scope reaches. The functions hold no state and work from their arguments. The sharing
 * functions settle the personal and org scopes in a switch and look the team up only for the team
 * scope, with a generic wording or an empty list when it is not found. Naming chains the two text
 * helpers: trimming finds the first line with content, and cutting by graphemes limits its length.
 */
#include "features/automations/AutomationEditorTexts.h"

#include <QTextBoundaryFinder>

namespace zelmor {

namespace {

// The result points into `teams`, so it may be used only while that list lives unchanged. Null
// stands both for a missing id and for an id that no team carries.
const OrgTeam* findTeam(const std::optional<QString>& teamId, const QList<OrgTeam>& teams)
{
    if (!teamId)
        return nullptr;
    for (const OrgTeam& team : teams) {
        if (team.id == *teamId)
            return &team;
    }
    return nullptr;
}

bool isSpaceOrTab(QChar c)
{
    // The category takes in Unicode spaces such as U+00A0. The separators U+2028 and U+2029 belong
    // to other categories and are left to isLineBreak.
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

bool isLineBreak(QChar c)
{
    // Each break is one UTF-16 unit, so characters can be tested singly. A CR LF pair counts as
    // two breaks with an empty line between them, which the name search skips.
    switch (c.unicode()) {
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0085:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

} // namespace

QString automationTrimSpacesAndTabs(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isSpaceOrTab(text[start]))
        ++start;
    while (end > start && isSpaceOrTab(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

QString automationLeftGraphemes(const QString& text, qsizetype count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype taken = 0;
    qsizetype position = 0;
    while (taken < count) {
        // Counting grapheme boundaries keeps a letter and its combining mark, or an emoji of
        // several code points, in one piece. A result of -1 means that the text ended before
        // `count` was reached, so all of it is returned.
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            return text;
        position = next;
        ++taken;
    }
    return text.left(position);
}

QString automationSharingLabel(AutomationScope scope, const std::optional<QString>& teamId, const QList<OrgTeam>& teams,
    const QString& organisationName)
{
    switch (scope) {
    case AutomationScope::personal:
        return QStringLiteral("Only me");
    case AutomationScope::org:
        return QStringLiteral("Everyone in ") + organisationName;
    case AutomationScope::team:
        break;
    }
    const OrgTeam* team = findTeam(teamId, teams);
    return team ? team->name : QStringLiteral("A team");
}

QString automationSharingDescription(
    AutomationScope scope, const std::optional<QString>& teamId, const QList<OrgTeam>& teams)
{
    switch (scope) {
    case AutomationScope::personal:
        return QStringLiteral("Only you can see this automation.");
    case AutomationScope::org:
        return QStringLiteral("Everyone can see it; owners can edit it.");
    case AutomationScope::team:
        break;
    }
    const OrgTeam* team = findTeam(teamId, teams);
    return QStringLiteral("Anyone in ") + (team ? team->name : QStringLiteral("the team"))
        + QStringLiteral(" can edit it.");
}

QString automationSharingOptionId(AutomationScope scope, const std::optional<QString>& teamId)
{
    switch (scope) {
    case AutomationScope::personal:
        return QStringLiteral("personal");
    case AutomationScope::org:
        return QStringLiteral("org");
    case AutomationScope::team:
        break;
    }
    // The id "a1" gives "team:a1"; a missing or empty id gives the plain "team".
    if (teamId && !teamId->isEmpty())
        return QStringLiteral("team:") + *teamId;
    return QStringLiteral("team");
}

QList<Repo> automationVisibleRepos(
    const QList<Repo>& repos, AutomationScope scope, const std::optional<QString>& teamId, const QList<OrgTeam>& teams)
{
    if (scope != AutomationScope::team)
        return repos;
    const OrgTeam* team = findTeam(teamId, teams);
    if (!team)
        return {};
    // Only the exact text "all" opens the full list. With any other access value the team sees
    // just the repositories in its repoIds, in the order of `repos`.
    if (team->access == QStringLiteral("all"))
        return repos;
    QList<Repo> visible;
    for (const Repo& repo : repos) {
        if (team->repoIds.contains(repo.id))
            visible.append(repo);
    }
    return visible;
}

QString automationWorkerLabel(const std::optional<QString>& clusterId, const QList<AutomationWorkerCluster>& clusters)
{
    if (!clusterId || clusterId->isEmpty())
        return QStringLiteral("Auto");
    for (const AutomationWorkerCluster& cluster : clusters) {
        if (cluster.first == *clusterId)
            return cluster.second;
    }
    // An id that is not in the list is shown as it stands, so the choice remains visible.
    return *clusterId;
}

QString automationWorkerDescription(
    const std::optional<QString>& clusterId, const QList<AutomationWorkerCluster>& clusters)
{
    if (!clusterId || clusterId->isEmpty())
        return QStringLiteral("Zelmor picks an available worker for each run.");
    return QStringLiteral("Runs only on ") + automationWorkerLabel(clusterId, clusters) + QStringLiteral(".");
}

QString automationNameFromPrompt(const QString& prompt)
{
    QString firstLine;
    qsizetype start = 0;
    // The index runs one past the last character, so the end of the text closes the last line as a
    // break would. For "\n  Fix tests\nmore" the first line is empty and is passed over, and the
    // second gives "Fix tests" and ends the search.
    for (qsizetype i = 0; i <= prompt.size(); ++i) {
        if (i < prompt.size() && !isLineBreak(prompt[i]))
            continue;
        const QString line = automationTrimSpacesAndTabs(prompt.mid(start, i - start));
        if (!line.isEmpty()) {
            firstLine = line;
            break;
        }
        start = i + 1;
    }
    // The second trim is needed because the cut at 60 graphemes can leave a space at the end. A
    // blank prompt leaves firstLine empty and gets the fixed name.
    const QString name = automationTrimSpacesAndTabs(automationLeftGraphemes(firstLine, 60));
    return name.isEmpty() ? QStringLiteral("Automation") : name;
}

} // namespace zelmor
