#pragma once

#include "app/AppModel.h"
#include "app/ModelValueTypes.h"
#include "app/NavigationHistory.h"
#include "app/Published.h"

#include <optional>

namespace zelmor {

// The frame of the workspace window, which outlives a session: the section
// in front and the inspector's tab.
class WorkspaceArea final : public ModelArea {
public:
    using ModelArea::ModelArea;

    Published<PrimarySection> selectedSection { this, &AppModel::selectedSectionChanged, PrimarySection::worktrees };
    Published<InspectorTab> inspectorTab { this, &AppModel::inspectorTabChanged, InspectorTab::changes };

    // Set once the selection changed and the navigation history was asked to record it.
    bool navigationRecordScheduled = false;
    // The section settings return to when closed, and the page settings open on once.
    PrimarySection sectionBeforeSettings = PrimarySection::worktrees;
    std::optional<MacSettingsSection> settingsLandingSection;
    // Moves on with every activation of the window; a reconcile of an earlier activation stops applying.
    qint64 lifecycleGeneration = 0;
    bool applicationActive = true;
    // Where the user has been; emptied by the erasure of a session.
    NavigationHistory navigationHistory;
};

} // namespace zelmor
