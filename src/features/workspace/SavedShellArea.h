#pragma once

#include "app/SavedShellModelHooks.h"
#include "core/Cancellation.h"
#include "features/workspace/SavedShellPorts.h"

#include <chrono>
#include <memory>

namespace zelmor {

class AppModel;

// The workspace the user left, kept in the event cache: restored at launch
// so the window shows the organisation, repositories, worktrees and
// selection before any request answers, and written back, debounced, while
// the workspace is live. Lives on the GUI thread.
//
// What belongs to the session (the pending save) is one value, replaced
// whole when the session ends.
class SavedShellArea final : public SavedShellModelHooks {
    Q_OBJECT
public:
    explicit SavedShellArea(std::unique_ptr<SavedShellPorts> ports, QObject* parent = nullptr);
    ~SavedShellArea() override;

    // Shows the user's saved workspace during launch, before any request
    // answers; silent when there is none or it no longer fits. Never throws.
    QCoro::Task<> restoreCachedShell(quint64 epoch) override;
    // Saves the shell one second after the last of a burst of requests.
    void scheduleShellSave() override;
    void cancelShellSave();
    // Writes the live shell into the event cache; never throws.
    QCoro::Task<> saveShellSnapshot();
    void resetSession() override;

    // How long after the last request the shell is saved (a test shortens it).
    std::chrono::milliseconds saveDelay() const { return m_saveDelay; }
    void setSaveDelay(std::chrono::milliseconds delay) { m_saveDelay = delay; }

private:
    // What one session keeps: the save waiting for its delay.
    struct SessionState {
        CancellationSource saveCancel;
    };

    std::unique_ptr<SavedShellPorts> m_ports;
    std::chrono::milliseconds m_saveDelay { 1000 };
    SessionState m_session;
};

// The saved shell over the model, its ports owned by it.
std::unique_ptr<SavedShellArea> makeSavedShellArea(AppModel& model);

} // namespace zelmor
