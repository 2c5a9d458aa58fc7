/*
 * Holds the open browser tabs by worktree id, together with the id of the selected tab, and
 * announces changes to either. The selection is stored as an id and looked up among the selected
 * worktree's tabs, so it can be set and still match nothing. Tabs are shared pointers, and the
 * closing methods hold copies of them while the map changes. Each tab calls back through its
 * openPopup and closeTab functions, which hold only guarded pointers to the area.
 */
#include "features/browser/BrowserArea.h"

#include "features/browser/BrowserPorts.h"

namespace zelmor {

BrowserArea::BrowserArea(BrowserPorts* ports, QObject* parent)
    : BrowserModelHooks(parent)
    , m_ports(ports)
{
    // Without ports the area still opens and closes tabs, but no worktree counts as selected, so
    // no tab can be selected.
    if (!m_ports)
        return;
    // The map and the stored id stay the same here, but what the selected worktree's tabs and the
    // selected tab resolve to has changed, so both signals go out.
    connect(m_ports, &BrowserPorts::selectedWorktreeChanged, this, [this] {
        emit browsersByWorktreeChanged();
        emit selectedWorkspaceBrowserIDChanged();
    });
    // The order matters: every tab stops and detaches its page before the website data is erased.
    connect(m_ports, &BrowserPorts::sessionEnded, this, [this] {
        closeWorkspaceBrowsers();
        m_session = {};
        if (m_eraseWebsiteData)
            m_eraseWebsiteData();
    });
}

BrowserArea::~BrowserArea()
{
    // Closing explicitly releases pages and temporary folders now, as the sessions themselves wait
    // for the event loop to delete them. The deleter's second close does nothing.
    for (const QList<Tab>& tabs : std::as_const(m_session.browsersByWorktree)) {
        for (const Tab& tab : tabs)
            tab->close();
    }
}

QList<BrowserArea::Tab> BrowserArea::selectedWorktreeBrowsers() const
{
    const std::optional<QString> worktree = m_ports ? m_ports->selectedWorktreeId() : std::nullopt;
    return worktree ? m_session.browsersByWorktree.value(*worktree) : QList<Tab>();
}

// After a switch to another worktree this returns null while the id is kept, so switching back
// finds the tab again unless the selection was cleared in between.
WorkspaceBrowserSession* BrowserArea::selectedWorkspaceBrowser() const
{
    if (!m_session.selectedWorkspaceBrowserID)
        return nullptr;
    for (const Tab& tab : selectedWorktreeBrowsers()) {
        if (tab->id == *m_session.selectedWorkspaceBrowserID)
            return tab.get();
    }
    return nullptr;
}

QString BrowserArea::dataStoreScope() const
{
    if (!m_ports)
        return browserDataStoreScope(QString(), std::nullopt, std::nullopt);
    return browserDataStoreScope(m_ports->originText(), m_ports->userId(), m_ports->selectedOrgId());
}

WorkspaceBrowserSession* BrowserArea::openWorkspaceBrowser(
    const QString& worktreeId, std::unique_ptr<BrowserPage> configuration)
{
    // The scope is read once, at opening; a later change of user or organisation does not move an
    // open tab to other data.
    const QUuid identifier = browserDataStoreIdentifier(dataStoreScope());
    const bool demo = m_ports && m_ports->isDemo();
    // Tabs are deleted from the event loop: a page may close its own tab
    // from inside one of its calls.
    Tab tab(new WorkspaceBrowserSession(worktreeId, identifier, demo, std::move(configuration), m_makePage),
        [](WorkspaceBrowserSession* session) {
            session->close();
            session->deleteLater();
        });
    WorkspaceBrowserSession* session = tab.get();
    const QPointer<BrowserArea> self(this);
    session->openPopup = [self, worktreeId](std::unique_ptr<BrowserPage> page) -> WorkspaceBrowserSession* {
        return self ? self->openWorkspaceBrowser(worktreeId, std::move(page)) : nullptr;
    };
    // A guarded pointer and not a Tab: a session whose own callback held a shared pointer to it
    // would keep itself alive.
    const QPointer<WorkspaceBrowserSession> weak(session);
    session->closeTab = [self, weak] {
        if (self && weak)
            self->closeBrowser(weak);
    };
    // The tab must be in the map before it is selected, because selectWorkspaceBrowser only
    // accepts tabs it finds in the selected worktree's list.
    m_session.browsersByWorktree[worktreeId].append(std::move(tab));
    emit browsersByWorktreeChanged();
    if (m_ports && m_ports->selectedWorktreeId() == worktreeId)
        selectWorkspaceBrowser(session);
    return session;
}

void BrowserArea::selectWorkspaceBrowser(WorkspaceBrowserSession* session)
{
    if (!session)
        return;
    for (const Tab& tab : selectedWorktreeBrowsers()) {
        if (tab->id != session->id)
            continue;
        // Runs even when this tab is already the selected one, a case in which setSelected does
        // nothing.
        if (m_ports)
            m_ports->showChatTab();
        setSelected(session->id);
        return;
    }
}

void BrowserArea::closeBrowser(WorkspaceBrowserSession* session)
{
    if (!session)
        return;
    // Taken first, because the list entry that owns the session may be gone by the time the
    // selection is compared.
    const QUuid id = session->id;
    session->close();
    auto entry = m_session.browsersByWorktree.find(session->worktreeId);
    if (entry != m_session.browsersByWorktree.end()) {
        // The list keeps the tab alive until it has left the map.
        const QList<Tab> before = *entry;
        entry->removeIf([&](const Tab& tab) { return tab->id == id; });
        emit browsersByWorktreeChanged();
    }
    if (m_session.selectedWorkspaceBrowserID == id)
        setSelected(std::nullopt);
}

void BrowserArea::closeWorkspaceBrowsers()
{
    // The map is emptied before any tab closes, so code that reacts to a closing tab already sees
    // none open. The local copy keeps the sessions alive until the end of the method.
    const QMap<QString, QList<Tab>> open = std::exchange(m_session.browsersByWorktree, {});
    for (const QList<Tab>& tabs : open) {
        for (const Tab& tab : tabs)
            tab->close();
    }
    emit browsersByWorktreeChanged();
    setSelected(std::nullopt);
}

// Goes through closeBrowser, so the selection is dropped if it was one of these tabs. An unknown
// worktree gives an empty list and no signals.
void BrowserArea::closeWorktreeBrowsers(const QString& worktreeId)
{
    // A copy: each close edits the worktree's list.
    const QList<Tab> tabs = m_session.browsersByWorktree.value(worktreeId);
    for (const Tab& tab : tabs)
        closeBrowser(tab.get());
}

void BrowserArea::clearBrowserSelection()
{
    if (m_session.selectedWorkspaceBrowserID)
        setSelected(std::nullopt);
}

void BrowserArea::setSelected(std::optional<QUuid> id)
{
    if (id == m_session.selectedWorkspaceBrowserID)
        return;
    m_session.selectedWorkspaceBrowserID = id;
    emit selectedWorkspaceBrowserIDChanged();
}

} // namespace zelmor
