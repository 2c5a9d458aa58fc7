#pragma once

// What the model's core calls of the saved shell: its restore during launch,
// a save after the organisation's lists or the navigation record changed,
// and the end of the pending save when the session ends. The workspace
// feature's saved shell area implements it and registers on the model;
// without it nothing is restored or saved.

#include <QCoro/QCoroTask>
#include <QObject>

namespace zelmor {

class SavedShellModelHooks : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Shows the user's saved workspace during launch, before any request
    // answers; silent when there is none or it no longer fits. Never throws.
    virtual QCoro::Task<> restoreCachedShell(quint64 epoch) = 0;
    // Saves the shell one second after the last of a burst of requests.
    virtual void scheduleShellSave() = 0;
    // The session ended: its pending save writes nothing.
    virtual void resetSession() = 0;
};

} // namespace zelmor
