#pragma once

#include "app/ModelValueTypes.h"
#include "app/ZelmorLocation.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <optional>

namespace zelmor {

class NavigationHistory;

// What the model's core and the shell call of the workspace frame: the
// selection, the saved shell and the end of a session bring a section to
// the front, and the history records where the user has been. The workspace
// feature's area implements it and registers on the model.
class WorkspaceModelHooks : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual PrimarySection selectedSection() const = 0;
    virtual void setSelectedSection(PrimarySection value) = 0;
    // The worktree and chat shown in the worktrees section, else the section.
    virtual ZelmorLocation currentLocation() const = 0;
    // Where the user has been; the session's end empties it.
    virtual NavigationHistory& navigationHistory() const = 0;
    // The place shown changed: the history records it once the work in
    // progress is done, one record for a burst of changes.
    virtual void scheduleNavigationRecord() = 0;
    // Shows a place of the navigation history again: selects the worktree and
    // opens the chat the way a click would.
    virtual QCoro::Task<> navigateToLocation(ZelmorLocation location) = 0;
    virtual void openSettings(std::optional<MacSettingsSection> landing = std::nullopt) = 0;
    virtual void closeSettings() = 0;
    virtual void toggleSettings() = 0;

Q_SIGNALS:
    void selectedSectionChanged();
};

// Asks the workspace frame, when the model has one, to record the place shown.
inline void scheduleNavigationRecordOn(WorkspaceModelHooks* workspace)
{
    if (workspace)
        workspace->scheduleNavigationRecord();
}

} // namespace zelmor
