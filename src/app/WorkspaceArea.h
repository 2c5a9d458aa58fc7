#pragma once

#include "app/AppModel.h"
#include "app/ModelValueTypes.h"
#include "app/Published.h"

namespace zelmor {

// The frame of the workspace window, which outlives a session: the section
// in front and the inspector's tab.
class WorkspaceArea final : public ModelArea {
public:
    using ModelArea::ModelArea;

    Published<PrimarySection> selectedSection { this, &AppModel::selectedSectionChanged, PrimarySection::worktrees };
    Published<InspectorTab> inspectorTab { this, &AppModel::inspectorTabChanged, InspectorTab::changes };

    // The section to return to when settings close.
    PrimarySection sectionBeforeSettings = PrimarySection::worktrees;
    // Set once the selection changed and the navigation history was asked to record it.
    bool navigationRecordScheduled = false;
};

} // namespace zelmor
