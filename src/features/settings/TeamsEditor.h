#pragma once

#include "features/settings/SettingsPorts.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUuid>

#include <optional>

namespace zelmor {

// The editable copy of a team; never sent anywhere.
struct TeamDraft {
    QUuid id;
    QString orgId;
    std::optional<QString> teamId;
    QString name;
    QString access = QStringLiteral("selected");
    QSet<QString> memberIds;
    QSet<QString> repoIds;

    static TeamDraft newTeam(const QString& orgId);
    static TeamDraft of(const OrgTeam& team);
    // The request body: trimmed name, identifiers sorted, no repositories for "all".
    SaveTeamBody body() const;
    bool operator==(const TeamDraft&) const = default;
};

// "3 members · Everything", "1 members · 2 repositories".
QString teamSubtitle(const OrgTeam& team);

// The teams pane's state: the listed teams, the load and delete in flight,
// the open editor draft and the delete confirmation.
class TeamsEditor : public QObject {
    Q_OBJECT
public:
    static constexpr int nameLimit = 80;

    explicit TeamsEditor(SettingsPorts* ports, QObject* parent = nullptr);

    const QList<OrgTeam>& teams() const { return m_teams; }
    bool loading() const { return m_loading; }
    const std::optional<QString>& error() const { return m_error; }
    const std::optional<TeamDraft>& editor() const { return m_editor; }
    const std::optional<OrgTeam>& deleting() const { return m_deleting; }
    bool busy() const { return m_busy; }

    // What the editor sheet lists.
    QList<Repo> repos() const { return m_ports ? m_ports->repos() : QList<Repo> {}; }
    std::optional<OrgDetailResponse> orgDetail() const { return m_ports ? m_ports->orgDetail() : std::nullopt; }

    bool isOwner() const;
    bool canManage() const;
    bool actionsEnabled() const;

    // The pane showed, or the selected organisation changed: closes the
    // sheet and the confirmation, empties the list and loads.
    QCoro::Task<> resetAndLoad();
    QCoro::Task<> load();
    // The user's role in the organisation detail changed.
    void roleChanged();
    void newTeam();
    void edit(const OrgTeam& team);
    void closeEditor();
    void requestDelete(const OrgTeam& team);
    void finishDelete(bool confirmed);
    QCoro::Task<> remove(OrgTeam team);
    void applySaved(const OrgTeam& team);

    // ---- the editor sheet ----
    // The draft may be saved by this user now.
    bool canManageDraft(const TeamDraft& draft) const;
    bool canSaveDraft(const TeamDraft& draft, bool saving) const;
    // Saves the draft; yields the description of a failure to show, if any.
    QCoro::Task<std::optional<QString>> saveDraft(TeamDraft draft);

signals:
    void changed();

private:
    bool sameOrg(const QString& orgId) const;

    QPointer<SettingsPorts> m_ports;
    QList<OrgTeam> m_teams;
    bool m_loading = true;
    QUuid m_loadRequestID = QUuid::createUuid();
    quint64 m_resetGeneration = 0;
    std::optional<QString> m_error;
    std::optional<TeamDraft> m_editor;
    std::optional<OrgTeam> m_deleting;
    bool m_busy = false;
    std::optional<OrgRole> m_lastRole;
};

} // namespace zelmor
