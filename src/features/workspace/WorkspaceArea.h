#pragma once

#include "app/NavigationHistory.h"
#include "app/WorkspaceModelHooks.h"
#include "features/workspace/WorkspacePorts.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace zelmor {

// The frame of the workspace window, which outlives a session: the section
// in front, the inspector's tab, settings opened over the section the user
// came from, and the back-and-forward history of places. Lives on the GUI thread.
class WorkspaceArea final : public WorkspaceModelHooks {
    Q_OBJECT
public:
    explicit WorkspaceArea(std::unique_ptr<WorkspacePorts> ports, QObject* parent = nullptr);
    ~WorkspaceArea() override;

    // ---- published fields (the views pick the section and the inspector tab) ----
    PrimarySection selectedSection() const override { return m_selectedSection; }
    void setSelectedSection(PrimarySection value) override;
    InspectorTab inspectorTab() const { return m_inspectorTab; }
    void setInspectorTab(InspectorTab value);

    // ---- navigation and settings ----
    ZelmorLocation currentLocation() const override;
    NavigationHistory& navigationHistory() const override { return *m_navigationHistory; }
    void scheduleNavigationRecord() override;
    // Set once the place shown changed and the history was asked to record it.
    bool navigationRecordScheduled() const { return m_navigationRecordScheduled; }
    // Shows a place of the navigation history again.
    QCoro::Task<> navigateToLocation(ZelmorLocation location) override;
    // Shows settings, on `landing` when given; does nothing while they show.
    void openSettings(std::optional<MacSettingsSection> landing = std::nullopt) override;
    void closeSettings() override;
    void toggleSettings() override;
    // The page settings should open on, once: the settings screen takes it when shown.
    std::optional<MacSettingsSection> takeSettingsLandingSection();
    PrimarySection sectionBeforeSettings() const { return m_sectionBeforeSettings; }
    // Settings return to this section when closed (a test puts a section behind settings).
    void setSectionBeforeSettings(PrimarySection section) { m_sectionBeforeSettings = section; }

signals:
    void inspectorTabChanged();

private:
    std::unique_ptr<WorkspacePorts> m_ports;
    PrimarySection m_selectedSection = PrimarySection::worktrees;
    InspectorTab m_inspectorTab = InspectorTab::changes;
    PrimarySection m_sectionBeforeSettings = PrimarySection::worktrees;
    std::optional<MacSettingsSection> m_settingsLandingSection;
    std::unique_ptr<NavigationHistory> m_navigationHistory;
    bool m_navigationRecordScheduled = false;
};

} // namespace zelmor
