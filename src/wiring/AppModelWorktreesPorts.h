/*
 * Declares the adapter through which the worktrees feature reaches the rest of the application:
 * the session, the organisation, chats and their history, terminals and files. Feature code can
 * hold a WorktreesPorts and need not know AppModel, which is just forward-declared here. The one
 * field is a guarded pointer to that model, so the adapter keeps no copy of its state.
 */
#pragma once

#include "features/worktrees/WorktreesPorts.h"

#include <QPointer>

namespace zelmor {

class AppModel;

// The worktrees area's ports over the model.
class AppModelWorktreesPorts final : public WorktreesPorts {
public:
    explicit AppModelWorktreesPorts(AppModel* model);

    quint64 epoch() const override;
    quint64 nextOptimisticToken() override;
    bool isDemo() const override;
    std::shared_ptr<const APIClient> api() const override;
    qint64 nowMilliseconds() const override;
    DefaultsStore& defaults() const override;
    void showNotice(const QString& message) override;
    // The coroutine ports take their arguments by value because a coroutine can outlive the
    // caller's expression; a reference parameter could dangle after the first suspension. The
    // plain functions can take const references.
    QCoro::Task<> performWithNotice(bool showsLoading, std::function<QCoro::Task<>()> operation) override;
    QCoro::Task<bool> endSessionIfUnauthorized(std::exception_ptr error, quint64 epoch) override;
    void scheduleNavigationRecord() override;
    void beginPerfInterval(int kind, const QString& id) override;

    std::optional<Org> selectedOrg() const override;
    QList<WorkerInfo> workers() const override;
    QCoro::Task<> reconcileOrgState(quint64 epoch, std::optional<QString> reason, bool deferWorktreeRefresh) override;
    QUuid reconciliationID() const override;
    QCoro::Task<> refreshGitHubStatus() override;
    PullRequestStatusModelHooks* pullRequestStatuses() const override;

    const std::optional<Chat>& selectedChat() const override;
    void publishSelectedChat(std::optional<Chat> chat) override;
    QList<Chat> chatsOfWorktree(const QString& worktreeId) const override;
    QList<Chat> applyWorktreeChats(const QList<Chat>& chats, const QString& worktreeId) override;
    bool holdsTranscript(const QString& chatId) override;
    void noteChatActivity(const QString& chatId) override;
    QCoro::Task<> loadChatEvents(QString chatId, quint64 epoch, std::function<bool()> isCurrent) override;
    QCoro::Task<> loadChatHistory(Chat chat, quint64 epoch, QUuid requestId, CancellationToken cancel) override;
    QCoro::Task<> unsubscribePreviousChat(QString chatId) override;

    void suspendWorktreeTerminals(const QString& worktreeId) override;
    void restoreWorktreeTerminals(const QString& worktreeId) override;
    void showWorktreesSection() override;
    FilesModelHooks* files() const override;
    // A reference leaves no way to answer "none", unlike files() above, whose pointer callers can
    // test.
    LocalFeedModelHooks& localFeed() const override;

private:
    // Non-owning: it turns null when the model is destroyed, so test it before use, and again
    // after a suspension.
    QPointer<AppModel> m_model;
};

} // namespace zelmor
