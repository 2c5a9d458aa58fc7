/*
 * Keeps the state behind the teams pane and runs its load, delete and save requests through the
 * settings ports. Requests are coroutines, and while one is suspended the object may be destroyed,
 * the organisation switched or the user's role changed, so each checks again after its await
 * before touching state. Loads carry a reset generation and a request id, which let a newer load
 * discard an older one's result. State changes are announced through the single changed() signal.
 * Constructing the object does not load; resetAndLoad() or load() must be called for the list to
 * fill.
 */
#include "features/settings/TeamsEditor.h"

#include "app/DetachedTask.h"
#include "app/ModelErrors.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace zelmor {

namespace {

// A set has no defined iteration order, so sorting makes equal selections produce equal request
// bodies.
QList<QString> sorted(const QSet<QString>& ids)
{
    QList<QString> list(ids.begin(), ids.end());
    std::sort(list.begin(), list.end());
    return list;
}

// Counts characters as a reader sees them rather than UTF-16 units: an "e" followed by a combining
// accent counts as one. Empty text gives 0.
int graphemeCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

// None means the detail is not loaded, which roleChanged() treats like any role other than owner.
std::optional<OrgRole> detailRole(const SettingsPorts& ports)
{
    const std::optional<OrgDetailResponse> detail = ports.orgDetail();
    return detail ? std::optional<OrgRole>(detail->role) : std::nullopt;
}

bool suspended(const std::optional<Org>& org)
{
    return org && org->status == OrgStatus::suspended;
}

} // namespace

TeamDraft TeamDraft::newTeam(const QString& orgId)
{
    TeamDraft draft;
    // The id belongs to this opening of the editor, not to the team. An absent teamId is what
    // marks the draft as a new team.
    draft.id = QUuid::createUuid();
    draft.orgId = orgId;
    return draft;
}

TeamDraft TeamDraft::of(const OrgTeam& team)
{
    TeamDraft draft;
    draft.id = QUuid::createUuid();
    draft.orgId = team.orgId;
    draft.teamId = team.id;
    draft.name = team.name;
    draft.access = team.access;
    draft.memberIds = QSet<QString>(team.memberIds.begin(), team.memberIds.end());
    draft.repoIds = QSet<QString>(team.repoIds.begin(), team.repoIds.end());
    return draft;
}

SaveTeamBody TeamDraft::body() const
{
    // Only the request leaves the repositories out for "all"; the draft keeps its selection, so
    // switching access back before saving still has it.
    return SaveTeamBody { name.trimmed(), access, sorted(memberIds),
        access == QStringLiteral("all") ? QList<QString> {} : sorted(repoIds) };
}

QString teamSubtitle(const OrgTeam& team)
{
    const QString access = team.access == QStringLiteral("all")
        ? QStringLiteral("Everything")
        : QString::number(team.repoIds.size()) + QStringLiteral(" repositories");
    return QString::number(team.memberIds.size()) + QStringLiteral(" members · ") + access;
}

TeamsEditor::TeamsEditor(SettingsPorts* ports, QObject* parent)
    : QObject(parent)
    , m_ports(ports)
    , m_lastRole(detailRole(*ports))
{
    connect(ports, &SettingsPorts::selectedOrgChanged, this, [this] { detachTask(resetAndLoad()); });
    // The ports' changed signal can come without a role change, so the role is compared with the
    // last one seen. The constructor seeds m_lastRole, which keeps the first signal from counting
    // as a change by itself.
    connect(ports, &SettingsPorts::changed, this, [this] {
        if (m_ports && detailRole(*m_ports) != m_lastRole)
            roleChanged();
    });
}

bool TeamsEditor::isOwner() const
{
    if (!m_ports)
        return false;
    // The loaded detail decides when there is one; the selected organisation's own role only
    // stands in until then.
    if (const std::optional<OrgDetailResponse> detail = m_ports->orgDetail())
        return detail->role == OrgRole::owner;
    const std::optional<Org> org = m_ports->selectedOrg();
    return org && org->role == OrgRole::owner;
}

bool TeamsEditor::canManage() const
{
    // isOwner() is false without ports, so the dereference on the right is reached only when they
    // exist.
    return isOwner() && !suspended(m_ports->selectedOrg());
}

bool TeamsEditor::actionsEnabled() const
{
    // An error left by a failed load or delete also disables the actions until it is reset, which
    // the next load that gets past its owner check does.
    return canManage() && !m_loading && !m_error && m_ports->orgDetail().has_value() && !m_busy;
}

bool TeamsEditor::sameOrg(const QString& orgId) const
{
    const std::optional<Org> org = m_ports ? m_ports->selectedOrg() : std::nullopt;
    return org && org->id == orgId;
}

QCoro::Task<> TeamsEditor::resetAndLoad()
{
    // Makes a load that is still waiting fail its generation check, so it cannot fill the list
    // just emptied here.
    ++m_resetGeneration;
    m_editor.reset();
    m_deleting.reset();
    m_teams.clear();
    emit changed();
    co_await load();
}

QCoro::Task<> TeamsEditor::load()
{
    // The new id is stored before the ownership check, so even a call that returns early cancels
    // the result of an earlier load.
    const QUuid request = QUuid::createUuid();
    m_loadRequestID = request;
    const std::optional<Org> org = m_ports ? m_ports->selectedOrg() : std::nullopt;
    if (!isOwner() || !org) {
        m_loading = false;
        emit changed();
        co_return;
    }
    const QString orgId = org->id;
    const quint64 generation = m_resetGeneration;
    m_loading = true;
    m_error.reset();
    emit changed();
    // The members are gone if the object is destroyed during the await, so the check afterwards
    // must test this pointer before it reads anything else.
    const QPointer<TeamsEditor> self = this;
    std::optional<QList<OrgTeam>> teams;
    std::exception_ptr failure;
    try {
        teams = co_await m_ports->loadTeams(orgId);
    } catch (...) {
        failure = std::current_exception();
    }
    // Applied only while nothing newer or different has come since.
    if (!self || generation != m_resetGeneration || m_loadRequestID != request || !isOwner() || !sameOrg(orgId))
        co_return;
    // A failed load sets the error and leaves the previous list in place.
    if (teams)
        m_teams = *teams;
    else
        m_error = localizedDescription(failure);
    m_loading = false;
    emit changed();
}

void TeamsEditor::roleChanged()
{
    m_lastRole = detailRole(*m_ports);
    if (m_lastRole == OrgRole::owner) {
        detachTask(load());
        return;
    }
    // A fresh id orphans any load in flight, whose answer was requested under the former role.
    m_loadRequestID = QUuid::createUuid();
    m_editor.reset();
    m_deleting.reset();
    emit changed();
}

void TeamsEditor::newTeam()
{
    const std::optional<Org> org = m_ports->selectedOrg();
    if (!org)
        return;
    m_editor = TeamDraft::newTeam(org->id);
    emit changed();
}

void TeamsEditor::edit(const OrgTeam& team)
{
    m_editor = TeamDraft::of(team);
    emit changed();
}

void TeamsEditor::closeEditor()
{
    m_editor.reset();
    emit changed();
}

void TeamsEditor::requestDelete(const OrgTeam& team)
{
    m_deleting = team;
    emit changed();
}

void TeamsEditor::finishDelete(bool confirmed)
{
    // Taking the team out first closes the confirmation for either answer, and a second call finds
    // nothing to delete.
    const std::optional<OrgTeam> team = std::exchange(m_deleting, std::nullopt);
    emit changed();
    if (confirmed && team)
        detachTask(remove(*team));
}

// The team is taken by value so that the coroutine owns it; finishDelete() passes a local that is
// gone before the request completes.
QCoro::Task<> TeamsEditor::remove(OrgTeam team)
{
    m_busy = true;
    emit changed();
    const QPointer<TeamsEditor> self = this;
    std::exception_ptr failure;
    try {
        co_await m_ports->deleteTeam(team.orgId, team.id);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // After a switch of organisation the list and error belong to the new one, so the outcome is
    // dropped, but the busy flag is still cleared below.
    if (sameOrg(team.orgId)) {
        if (failure) {
            m_error = localizedDescription(failure);
        } else {
            m_teams.removeIf([&team](const OrgTeam& entry) { return entry.id == team.id; });
            m_error.reset();
        }
    }
    m_busy = false;
    emit changed();
}

void TeamsEditor::applySaved(const OrgTeam& team)
{
    if (sameOrg(team.orgId)) {
        // Removing by id before appending avoids a duplicate; an edited team therefore moves to
        // the end of the list.
        m_teams.removeIf([&team](const OrgTeam& entry) { return entry.id == team.id; });
        m_teams.append(team);
    }
    m_editor.reset();
    emit changed();
}

bool TeamsEditor::canManageDraft(const TeamDraft& draft) const
{
    if (!m_ports)
        return false;
    const std::optional<Org> org = m_ports->selectedOrg();
    const std::optional<OrgDetailResponse> detail = m_ports->orgDetail();
    // Stricter than canManage(): the detail must be loaded, and the draft's organisation must
    // still be the selected one.
    return org && org->id == draft.orgId && detail && detail->role == OrgRole::owner && !suspended(org);
}

bool TeamsEditor::canSaveDraft(const TeamDraft& draft, bool saving) const
{
    // Blank names are judged after trimming, but the limit counts the name as typed, spaces
    // included; exactly 80 characters pass.
    return !saving && canManageDraft(draft) && !draft.name.trimmed().isEmpty()
        && graphemeCount(draft.name) <= nameLimit;
}

QCoro::Task<std::optional<QString>> TeamsEditor::saveDraft(TeamDraft draft)
{
    if (!canManageDraft(draft))
        co_return std::nullopt;
    const QPointer<TeamsEditor> self = this;
    std::optional<OrgTeam> saved;
    std::exception_ptr failure;
    try {
        QCoro::Task<OrgTeam> request = m_ports->saveTeam(draft.orgId, draft.teamId, draft.body());
        saved = co_await std::move(request);
    } catch (...) {
        failure = std::current_exception();
    }
    // Rights are checked again because they may have changed during the request. If so, success
    // and failure are both dropped, so an empty result means only that there is no failure to
    // show.
    if (!self || !canManageDraft(draft))
        co_return std::nullopt;
    if (saved) {
        applySaved(*saved);
        co_return std::nullopt;
    }
    co_return localizedDescription(failure);
}

} // namespace zelmor
