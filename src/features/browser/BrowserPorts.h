#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace zelmor {

// What the browser needs of the rest of the model: whose website data a tab
// uses, which worktree is selected, and the workspace's other tabs.
class BrowserPorts : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The service origin's text form.
    virtual QString originText() const = 0;
    virtual std::optional<QString> userId() const = 0;
    virtual std::optional<QString> selectedOrgId() const = 0;
    // Demo mode: every tab keeps its website data in memory only.
    virtual bool isDemo() const = 0;
    virtual std::optional<QString> selectedWorktreeId() const = 0;
    // Clears the document selection so that a workspace tab comes in front.
    virtual void showChatTab() = 0;

signals:
    void selectedWorktreeChanged();
    // The session's state was replaced (sign-out, refused credential, erasure).
    void sessionEnded();
};

} // namespace zelmor
