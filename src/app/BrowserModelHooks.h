#pragma once

#include <QObject>
#include <QString>

namespace zelmor {

// What the model's core calls of the in-app browser: closing every tab when
// the organisation changes or the session is erased, closing a worktree's
// tabs when it is archived, and clearing the
// browser selection when another workspace tab comes in front. The feature's
// area implements it and registers on the model; without it these calls do
// nothing.
class BrowserModelHooks : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void closeWorkspaceBrowsers() = 0;
    // Closes every tab of the worktree (it was archived), one by one.
    virtual void closeWorktreeBrowsers(const QString& worktreeId) = 0;
    virtual void clearBrowserSelection() = 0;
    virtual bool isBrowserSelected() const = 0;
};

} // namespace zelmor
