#pragma once

#include "features/workspace/WorkspaceTabsPorts.h"

#include <QObject>

#include <memory>

namespace zelmor {

class AppModel;

// The operations of the workspace tab strip: bringing the conversation, a
// chat or a document tab to the front, closing the new-chat and hand-off
// drafts, and marking chats unread. The tabs' state is the selection's; this
// area changes it through its ports. Lives on the GUI thread.
class WorkspaceTabsArea : public QObject {
    Q_OBJECT
public:
    explicit WorkspaceTabsArea(std::unique_ptr<WorkspaceTabsPorts> ports, QObject* parent = nullptr);
    ~WorkspaceTabsArea() override;

    // Opens a chat from its tab and brings the conversation to the front.
    QCoro::Task<> openChat(Chat chat);
    // Clears the terminal, browser and document selection so the
    // conversation shows in front.
    void showChatTab();
    // Shows an open document tab in front; a tab that is not open is ignored.
    void selectDocumentPreview(const WorkspaceDocumentPreview& preview);
    bool selectedWorktreeHasDraftChat() const;
    bool selectedWorktreeHasReviewDraft() const;
    // Closes the selected worktree's new-chat draft tab.
    void closeDraftChat();
    void closeHandoffDraft(const DraftHandoffState& handoff);
    void closeSelectedHandoffDraft();
    // Clears the shown draft (new chat and hand-off).
    void dismissDraft();
    // Marks a chat unread; true when it was not marked before.
    bool markChatUnread(const QString& chatId);

private:
    bool selectedWorktreeIn(const QSet<QString>& worktreeIds) const;

    std::unique_ptr<WorkspaceTabsPorts> m_ports;
};

// The tab strip's area over the model.
std::unique_ptr<WorkspaceTabsArea> makeWorkspaceTabsArea(AppModel& model);
// The model's tab strip area. It holds no state of its own, so a model made
// without the composition root (a view's test) gets one made on first use.
WorkspaceTabsArea& workspaceTabs(AppModel& model);

} // namespace zelmor
