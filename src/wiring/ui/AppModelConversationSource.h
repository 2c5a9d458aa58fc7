/*
 * Lets the conversation views work against the ConversationSource interface without knowing the
 * app model. The object keeps no chat state of its own: its two fields are pointers, one to the
 * model and one to the launcher, so what the views read has to be fetched through them on each
 * call. The model is given at construction, while the launcher is set separately and is null until
 * then. Part of the interface is answered right here with constants, and the rest is defined out
 * of line.
 */
#pragma once

#include "features/conversation/ui/ConversationSource.h"

#include <QPointer>

namespace zelmor {

class DesktopLauncher;

class AppModel;

// The conversation views' source over the app model: the selection, the
// members and the chat's folded blocks are the model's, and the operations
// are the model's chat operations. Follows the model's change signals.
class AppModelConversationSource final : public ConversationSource {
    Q_OBJECT
public:
    explicit AppModelConversationSource(AppModel* model, QObject* parent = nullptr);
    // What the task menu opens folders, editors and links with.
    void setLauncher(DesktopLauncher* launcher) { m_launcher = launcher; }
    // Null until setLauncher has been called, so a caller has to check it before use.
    DesktopLauncher* launcher() const { return m_launcher; }

    TranscriptBlockStore* transcriptBlocks() const override;
    std::optional<Chat> selectedChat() const override;
    std::optional<Worktree> selectedWorktree() const override;
    std::optional<QUrl> localWorktreeURL() const override;
    std::optional<QString> selectedOrgId() const override;
    std::optional<QList<OrgMember>> orgMembers() const override;
    std::optional<User> user() const override;
    bool isHistoryTrimmed(const QString& chatId) const override;
    bool isDraftChatSelected() const override;
    bool isDraftHandoffSelected() const override;
    bool isDemo() const override;
    std::optional<TokenUsage> latestTokenUsage(const QString& chatId) const override;
    QString repositoryName(const QString& repoId) const override;
    QList<Chat> worktreeChats(const QString& worktreeId) const override;
    QStringList recordedParticipantIds(const QString& worktreeId) const override;
    QHash<QString, QList<PresenceUser>> presenceByChat() const override;
    bool canArchiveSelectedWorktree() const override;
    void continueOnAnotherWorker() override;
    void archiveWorktree(const Worktree& worktree) override;
    bool isSelectedWorkerOffline() const override;
    // A constant yes, as with the other inline offers below: it does not depend on the selection
    // or on whether the model still exists, so it says nothing about whether the operation can run
    // at this moment.
    bool offersReview() const override { return true; }
    bool isPreparingReview() const override;
    void prepareReview() override;
    bool offersHandoff() const override { return true; }
    bool offersInspectorToggle() const override { return true; }
    bool offersRename() const override { return true; }
    void openHandoffForSelectedChat() override;
    bool isInspectorCollapsed() const override;
    void setInspectorCollapsed(bool collapsed) override;
    std::optional<QString> renamingWorktreeId() const override;
    void setRenamingWorktreeId(const std::optional<QString>& worktreeId) override;
    QLineEdit* createRenameField(const Worktree& worktree, QWidget* parent) override;
    bool populateTaskMenu(QMenu* menu, const Worktree& worktree) override;

    void loadOlderHistory(const QString& chatId) override;
    void retryPendingSend(const QString& chatId, const QString& clientRequestId) override;
    void discardPendingSend(const QString& chatId, const QString& clientRequestId) override;
    void selectChat(const QString& chatId) override;
    void openFileLink(const FileLinkTarget& target, bool newTab) override;
    void openDraft(const QString& worktreeId) override;
    void openDocumentPreview(const WorkspaceDocumentPreview& preview) override;
    std::optional<PullRequestInfo> selectedPullRequest() const override;
    std::optional<PullRequestStatus> selectedPullRequestStatus() const override;
    const DefaultsStore* preferences() const override;
    // The ids and the text are taken by value here, unlike the synchronous calls above. A
    // coroutine may go on after its caller's strings are gone, and reference parameters would then
    // dangle.
    QCoro::Task<> reviseQueuedMessage(QString chatId, QString turnId, QString text) override;
    QCoro::Task<> withdrawQueuedMessage(QString chatId, QString turnId) override;
    QCoro::Task<> sendQueuedMessageNow(QString chatId, QString turnId) override;

private:
    // Not owned. The QPointer turns null when the model is destroyed, so this source may outlive
    // it, but each use must check for null first.
    QPointer<AppModel> m_model;
    // Not owned and, unlike m_model, not cleared when its target is destroyed: whoever sets it
    // must keep the launcher alive for as long as this source may use it, or set it back to null.
    DesktopLauncher* m_launcher = nullptr;
};

} // namespace zelmor
