#pragma once

// The automations of the selected organisation as the automations screen and
// the detail view show them: the list, the teams the editor offers, the
// loading and failure state, per-row busy marks and errors, the selection and
// the revision that makes the run history reload. Lives on the GUI thread.

#include "features/automations/AutomationsPorts.h"
#include "models/Automation.h"
#include "models/OrgTeam.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QUuid>

#include <memory>
#include <optional>

namespace zelmor {

// Posted by the sidebar when Automations is chosen while already shown.
inline constexpr const char* automationsHomeNotification = "zelmorapp.automations-home";

class AutomationsStore : public QObject {
    Q_OBJECT
public:
    explicit AutomationsStore(std::shared_ptr<AutomationsPorts> ports, QObject* parent = nullptr);
    ~AutomationsStore() override;

    AutomationsPorts& ports() const { return *m_ports; }

    const QList<Automation>& automations() const { return m_state.automations; }
    const QList<OrgTeam>& teams() const { return m_state.teams; }
    bool loading() const { return m_state.loading; }
    const std::optional<QString>& failure() const { return m_state.failure; }
    const QSet<QString>& busyIds() const { return m_state.busyIds; }
    const QHash<QString, QString>& rowFailures() const { return m_state.rowFailures; }
    const std::optional<QString>& selectedId() const { return m_state.selectedId; }
    qint64 historyRevision() const { return m_state.historyRevision; }

    void setSelectedId(std::optional<QString> id);

    // The first automation with that id.
    std::optional<Automation> automation(const QString& id) const;

    // Fetches the list and the options together; applies them while still current.
    QCoro::Task<> load(bool showSpinner);
    // Creates (no id) or updates; throws the save's error to the caller.
    QCoro::Task<> save(SaveAutomationRequest request, std::optional<QString> id);
    QCoro::Task<> rename(Automation automation, QString name);
    QCoro::Task<> setEnabled(Automation automation, bool enabled);
    QCoro::Task<> runNow(Automation automation);
    QCoro::Task<> deleteAutomation(Automation automation);

    // Drops everything of the session (sign-out).
    void reset();

Q_SIGNALS:
    void automationsChanged();
    void teamsChanged();
    void loadingChanged();
    void failureChanged();
    void busyIdsChanged();
    void rowFailuresChanged();
    void selectedIdChanged();
    void historyRevisionChanged();

private:
    struct State {
        QList<Automation> automations;
        QList<OrgTeam> teams;
        bool loading = true;
        std::optional<QString> failure;
        QSet<QString> busyIds;
        QHash<QString, QString> rowFailures;
        std::optional<QString> selectedId;
        qint64 historyRevision = 0;
        std::optional<QString> loadedOrgId;
        QUuid loadId = QUuid::createUuid();
    };

    enum class RowAction { rename, setEnabled, runNow, remove };

    bool isCurrent(const QUuid& token, const QString& orgId) const;
    void replace(const Automation& automation);
    void removeAutomation(const QString& id);
    // The frame every row action shares: busy mark, request, error, and the mark's removal.
    QCoro::Task<> rowAction(RowAction action, Automation automation, bool enabled, SaveAutomationRequest rename);
    void finishRowAction(const QString& id, const std::optional<QString>& orgId);
    void emitAll();

    std::shared_ptr<AutomationsPorts> m_ports;
    State m_state;
};

} // namespace zelmor
