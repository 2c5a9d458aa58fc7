#pragma once

#include "app/BrowserModelHooks.h"
#include "features/browser/BrowserPage.h"
#include "features/browser/WorkspaceBrowserSession.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QUuid>

#include <memory>
#include <optional>

namespace zelmor {

class BrowserPorts;

// The in-app browser tabs of every worktree and the one shown in front.
// Lives on the GUI thread.
class BrowserArea final : public BrowserModelHooks {
    Q_OBJECT
public:
    using Tab = std::shared_ptr<WorkspaceBrowserSession>;

    explicit BrowserArea(BrowserPorts* ports, QObject* parent = nullptr);
    ~BrowserArea() override;

    // Where tabs get their pages; until one is set a tab has none.
    void setPageFactory(BrowserPageFactory factory) { m_makePage = std::move(factory); }
    const BrowserPageFactory& pageFactory() const { return m_makePage; }
    // Removes every tab's website data from the disk; called after the
    // tabs of an ended session closed.
    void setWebsiteDataEraser(std::function<void()> erase) { m_eraseWebsiteData = std::move(erase); }

    const QMap<QString, QList<Tab>>& browsersByWorktree() const { return m_session.browsersByWorktree; }
    const std::optional<QUuid>& selectedWorkspaceBrowserID() const { return m_session.selectedWorkspaceBrowserID; }
    // The selected worktree's tabs in order; empty without a selected worktree.
    QList<Tab> selectedWorktreeBrowsers() const;
    WorkspaceBrowserSession* selectedWorkspaceBrowser() const;
    // The scope of the website data of new tabs: origin, user and organisation.
    QString dataStoreScope() const;

    // Opens a tab in the worktree (with the page of a new window, when
    // given) and selects it when that worktree is selected. Never fails.
    WorkspaceBrowserSession* openWorkspaceBrowser(
        const QString& worktreeId, std::unique_ptr<BrowserPage> configuration = nullptr);
    // Shows the tab in front when it belongs to the selected worktree.
    void selectWorkspaceBrowser(WorkspaceBrowserSession* session);
    void closeBrowser(WorkspaceBrowserSession* session);

    // BrowserModelHooks
    void closeWorkspaceBrowsers() override;
    void closeWorktreeBrowsers(const QString& worktreeId) override;
    void clearBrowserSelection() override;
    bool isBrowserSelected() const override { return selectedWorkspaceBrowser() != nullptr; }

signals:
    void browsersByWorktreeChanged();
    void selectedWorkspaceBrowserIDChanged();

private:
    void setSelected(std::optional<QUuid> id);

    BrowserPorts* m_ports;
    BrowserPageFactory m_makePage;
    std::function<void()> m_eraseWebsiteData;
    // What belongs to one session, replaced as a whole when it ends.
    struct Session {
        QMap<QString, QList<Tab>> browsersByWorktree;
        std::optional<QUuid> selectedWorkspaceBrowserID;
    };
    Session m_session;
};

} // namespace zelmor
