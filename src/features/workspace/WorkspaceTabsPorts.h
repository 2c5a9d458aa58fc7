#pragma once

#include "app/ModelRecordTypes.h"
#include "app/ModelValueTypes.h"
#include "models/Chat.h"
#include "models/Worktree.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace zelmor {

// What the workspace tab strip needs of its neighbours: the selection, the
// open document tabs and which one is in front, the new-chat and hand-off
// drafts the composer keeps, the unread marks, and the in-app browser's
// selection.
class WorkspaceTabsPorts {
public:
    virtual ~WorkspaceTabsPorts() = default;

    virtual std::optional<Worktree> selectedWorktree() const = 0;
    virtual QCoro::Task<> selectChat(Chat chat) = 0;

    virtual QList<WorkspaceDocumentPreview> documentPreviews() const = 0;
    virtual bool isDocumentPreviewSelected() const = 0;
    virtual void setDocumentPreviewSelected(bool selected) = 0;
    virtual void setSelectedDocumentPreviewID(const QString& id) = 0;
    // The in-app browser gives up the front (nothing while it is not plugged in).
    virtual void clearBrowserSelection() = 0;
    // The workspace terminal gives up the front (nothing while none is plugged in).
    virtual void clearTerminalSelection() = 0;

    virtual QSet<QString> openDraftChatWorktreeIds() const = 0;
    virtual QSet<QString> reviewDraftWorktreeIds() const = 0;
    virtual std::optional<QString> draftWorktreeId() const = 0;
    virtual void setDraftWorktreeId(const std::optional<QString>& worktreeId) = 0;
    virtual std::optional<DraftHandoffState> draftHandoff() const = 0;
    virtual void setDraftHandoff(const std::optional<DraftHandoffState>& handoff) = 0;
    // Forgets a worktree's new-chat draft (its tab, marks and parked content).
    virtual void retireDraftChat(const QString& worktreeId) = 0;
    // Forgets a hand-off draft's tab and parked content.
    virtual void forgetHandoffDraft(const QString& worktreeId, const QString& sourceChatId) = 0;

    // The unread marks, read from this computer's defaults on first use.
    virtual QSet<QString> unreadChatIds() = 0;
    // Publishes the marks and keeps them on this computer.
    virtual void setUnreadChatIds(const QSet<QString>& chatIds) = 0;
};

} // namespace zelmor
