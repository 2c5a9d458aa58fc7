/*
 * Brings the chat or a document preview to the front of the workspace tabs, and closes chat and
 * handoff drafts. The state it reads and changes sits behind the ports, on the GUI thread. A tab
 * comes to the front by clearing the selections that compete with it, so openChat goes through
 * showChatTab before it selects the chat. The handoff closers share closeHandoffDraft, which
 * forgets the stored draft as well as the one on show.
 */
#include "features/workspace/WorkspaceTabsArea.h"

#include "core/GuiThread.h"

namespace zelmor {

WorkspaceTabsArea::WorkspaceTabsArea(std::unique_ptr<WorkspaceTabsPorts> ports, QObject* parent)
    : QObject(parent)
    , m_ports(std::move(ports))
{
    ZELMOR_ASSERT_GUI_THREAD();
    Q_ASSERT(m_ports);
}

WorkspaceTabsArea::~WorkspaceTabsArea() = default;

QCoro::Task<> WorkspaceTabsArea::openChat(Chat chat)
{
    ZELMOR_ASSERT_GUI_THREAD();
    // Done before the wait, so the chat tab is in front while the selection still runs.
    showChatTab();
    QCoro::Task<> selecting = m_ports->selectChat(std::move(chat));
    co_await std::move(selecting);
}

void WorkspaceTabsArea::showChatTab()
{
    ZELMOR_ASSERT_GUI_THREAD();
    m_ports->clearTerminalSelection();
    m_ports->clearBrowserSelection();
    if (m_ports->isDocumentPreviewSelected())
        m_ports->setDocumentPreviewSelected(false);
}

void WorkspaceTabsArea::selectDocumentPreview(const WorkspaceDocumentPreview& preview)
{
    ZELMOR_ASSERT_GUI_THREAD();
    const QString id = preview.id();
    bool open = false;
    for (const WorkspaceDocumentPreview& tab : m_ports->documentPreviews())
        open = open || tab.id() == id;
    // A preview whose tab has been closed is ignored, and the current tab keeps its selection.
    if (!open)
        return;
    m_ports->clearTerminalSelection();
    m_ports->clearBrowserSelection();
    m_ports->setSelectedDocumentPreviewID(id);
    m_ports->setDocumentPreviewSelected(true);
}

bool WorkspaceTabsArea::selectedWorktreeIn(const QSet<QString>& worktreeIds) const
{
    const std::optional<Worktree> selected = m_ports->selectedWorktree();
    return selected && worktreeIds.contains(selected->id);
}

bool WorkspaceTabsArea::selectedWorktreeHasDraftChat() const
{
    return selectedWorktreeIn(m_ports->openDraftChatWorktreeIds());
}

bool WorkspaceTabsArea::selectedWorktreeHasReviewDraft() const
{
    return selectedWorktreeIn(m_ports->reviewDraftWorktreeIds());
}

void WorkspaceTabsArea::closeDraftChat()
{
    ZELMOR_ASSERT_GUI_THREAD();
    const std::optional<Worktree> selected = m_ports->selectedWorktree();
    if (!selected)
        return;
    const QString worktreeId = selected->id;
    // The draft on show may belong to another worktree and then stays; the selected worktree's own
    // draft is retired either way.
    if (m_ports->draftWorktreeId() == worktreeId)
        m_ports->setDraftWorktreeId(std::nullopt);
    m_ports->retireDraftChat(worktreeId);
}

void WorkspaceTabsArea::closeHandoffDraft(const DraftHandoffState& handoff)
{
    ZELMOR_ASSERT_GUI_THREAD();
    m_ports->forgetHandoffDraft(handoff.worktreeId, handoff.sourceChatId);
    // Only the handoff on show is taken down; closing a different one leaves it in place.
    if (m_ports->draftHandoff() == handoff)
        m_ports->setDraftHandoff(std::nullopt);
}

void WorkspaceTabsArea::closeSelectedHandoffDraft()
{
    const std::optional<DraftHandoffState> handoff = m_ports->draftHandoff();
    const std::optional<Worktree> selected = m_ports->selectedWorktree();
    if (handoff && selected && handoff->worktreeId == selected->id)
        closeHandoffDraft(*handoff);
}

void WorkspaceTabsArea::dismissDraft()
{
    ZELMOR_ASSERT_GUI_THREAD();
    // Unlike closeDraftChat, this does not retire the chat draft, while a handoff on show is
    // forgotten for good.
    m_ports->setDraftWorktreeId(std::nullopt);
    if (const std::optional<DraftHandoffState> handoff = m_ports->draftHandoff())
        closeHandoffDraft(*handoff);
}

bool WorkspaceTabsArea::markChatUnread(const QString& chatId)
{
    ZELMOR_ASSERT_GUI_THREAD();
    QSet<QString> unread = m_ports->unreadChatIds();
    // Returns false without writing the set back, so the caller can tell that nothing changed.
    if (unread.contains(chatId))
        return false;
    unread.insert(chatId);
    m_ports->setUnreadChatIds(unread);
    return true;
}

} // namespace zelmor
