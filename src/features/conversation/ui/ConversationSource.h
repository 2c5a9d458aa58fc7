#pragma once

#include "app/ModelRecordTypes.h"
#include "app/ModelValueTypes.h"
#include "features/conversation/ui/TranscriptScrollStateStore.h"
#include "models/AgentEvent.h"
#include "models/Chat.h"
#include "models/OrgMember.h"
#include "models/PresenceUser.h"
#include "models/PullRequestInfo.h"
#include "models/PullRequestStatus.h"
#include "models/Repo.h"
#include "models/User.h"
#include "models/Worktree.h"
#include "models/transcript/TranscriptBlockStore.h"
#include "rendering/FileLink.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <optional>

class QLineEdit;
class QMenu;
class QWidget;

namespace zelmor {

class AttachmentImageStore;
class DefaultsStore;

// What the conversation views read of the app model and the chat operations
// they call. The app implements it over AppModel; tests and demos implement
// it over plain values. Main thread only.
class ConversationSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The per-chat blocks, pending sends and older-history states.
    virtual TranscriptBlockStore* transcriptBlocks() const = 0;
    virtual std::optional<Chat> selectedChat() const = 0;
    virtual std::optional<Worktree> selectedWorktree() const { return std::nullopt; }
    virtual std::optional<QString> selectedOrgId() const = 0;
    virtual std::optional<QList<OrgMember>> orgMembers() const = 0;
    virtual std::optional<User> user() const = 0;
    virtual bool isHistoryTrimmed(const QString& chatId) const = 0;
    virtual bool isDraftChatSelected() const { return false; }
    virtual bool isDraftHandoffSelected() const { return false; }
    virtual bool isDemo() const { return false; }
    // The latest usage a reply of the chat reported.
    virtual std::optional<TokenUsage> latestTokenUsage(const QString& chatId) const;
    // The repository name the header shows for a worktree.
    virtual QString repositoryName(const QString& repoId) const;
    // The chats of a worktree, the user ids recorded for it and who is present in each chat.
    virtual QList<Chat> worktreeChats(const QString& worktreeId) const
    {
        Q_UNUSED(worktreeId);
        return {};
    }
    virtual QStringList recordedParticipantIds(const QString& worktreeId) const
    {
        Q_UNUSED(worktreeId);
        return {};
    }
    virtual QHash<QString, QList<PresenceUser>> presenceByChat() const { return {}; }
    // The header's task actions.
    virtual bool isPreparingReview() const { return false; }
    virtual bool canArchiveSelectedWorktree() const { return false; }
    virtual bool isInspectorCollapsed() const { return false; }
    virtual void setInspectorCollapsed(bool collapsed) { Q_UNUSED(collapsed); }
    virtual void prepareReview() { }
    virtual void continueOnAnotherWorker() { }
    virtual void openHandoffForSelectedChat() { }
    virtual void archiveWorktree(const Worktree& worktree) { Q_UNUSED(worktree); }
    // Which of the header's task actions the app can carry out; the header
    // shows no control for one it cannot.
    virtual bool offersReview() const { return false; }
    virtual bool offersHandoff() const { return false; }
    virtual bool offersInspectorToggle() const { return false; }
    virtual bool offersRename() const { return false; }
    // Renaming a task in place: the task being renamed, and the field that
    // edits its name (none when renaming is not offered). The field ends the
    // rename itself.
    virtual std::optional<QString> renamingWorktreeId() const { return std::nullopt; }
    virtual void setRenamingWorktreeId(const std::optional<QString>& worktreeId) { Q_UNUSED(worktreeId); }
    virtual QLineEdit* createRenameField(const Worktree& worktree, QWidget* parent)
    {
        Q_UNUSED(worktree);
        Q_UNUSED(parent);
        return nullptr;
    }
    // Fills the task's context menu; false when there is none.
    virtual bool populateTaskMenu(QMenu* menu, const Worktree& worktree)
    {
        Q_UNUSED(menu);
        Q_UNUSED(worktree);
        return false;
    }
    // Whether the selected worktree's worker is known and offline.
    virtual bool isSelectedWorkerOffline() const { return false; }

    // Operations. Each reports its own failure as the app's notice.
    virtual void loadOlderHistory(const QString& chatId) = 0;
    virtual void retryPendingSend(const QString& chatId, const QString& clientRequestId) = 0;
    virtual void discardPendingSend(const QString& chatId, const QString& clientRequestId) = 0;
    // Selects the chat among the selected worktree's chats; nothing when it is not there.
    virtual void selectChat(const QString& chatId) = 0;
    virtual void openFileLink(const FileLinkTarget& target, bool newTab) = 0;
    virtual void openDraft(const QString& worktreeId) { Q_UNUSED(worktreeId); }
    virtual QCoro::Task<> reviseQueuedMessage(QString chatId, QString turnId, QString text);
    virtual QCoro::Task<> withdrawQueuedMessage(QString chatId, QString turnId);
    virtual QCoro::Task<> sendQueuedMessageNow(QString chatId, QString turnId);

    // The messages' attachments: the store their thumbnails load from, and
    // opening one in the workspace's document preview.
    AttachmentImageStore* attachmentImages() const;
    void setAttachmentImages(AttachmentImageStore* store);
    virtual void openDocumentPreview(const WorkspaceDocumentPreview& preview) { Q_UNUSED(preview); }
    // Opens an image a message refers to (by default in the desktop's
    // handler, for web addresses only).
    virtual void openURL(const QUrl& url);
    // The selected task's pull request and its live state, as the app holds them.
    virtual std::optional<PullRequestInfo> selectedPullRequest() const { return std::nullopt; }
    virtual std::optional<PullRequestStatus> selectedPullRequestStatus() const { return std::nullopt; }
    // The store of user settings the header's folder menu reads (the
    // preferred editor), if any.
    virtual const DefaultsStore* preferences() const { return nullptr; }
    // The selected task's folder on this computer (a file URL), when it lives here.
    virtual std::optional<QUrl> localWorktreeURL() const { return std::nullopt; }

    // The per-chat scroll memory, kept as long as the source.
    TranscriptScrollStateStore& transcriptScrollStates() { return m_scrollStates; }

Q_SIGNALS:
    void selectedChatChanged();
    void selectedWorktreeChanged();
    void membersChanged();
    void userChanged();
    void historyTrimmedChanged();
    void draftSelectionChanged();
    void participantsChanged();
    // Review preparation, archiving rights or the inspector setting changed.
    void headerStateChanged();

private:
    TranscriptScrollStateStore m_scrollStates;
    QPointer<AttachmentImageStore> m_attachmentImages;
};

} // namespace zelmor
