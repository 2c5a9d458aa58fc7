/*
 * Declares what the chats area may ask of the app, from session facts and event storage to
 * selecting chats and worktrees. Reads are const and return at once, while work that has to wait
 * comes back as a task. The object is a plain relay: its one field points to the model, and the
 * state lives in the model and its areas.
 */
#pragma once

#include "features/chats/ChatsPorts.h"

#include <QPointer>

namespace zelmor {

class AppModel;

// The chats' ports over the model.
class AppModelChatsPorts : public ChatsPorts {
    Q_OBJECT
public:
    // The ports connect no signals, so changes in the model have to be read through the methods.
    explicit AppModelChatsPorts(AppModel* model, QObject* parent = nullptr);

    quint64 epoch() const override;
    quint64 nextOptimisticToken() override;
    bool isDemo() const override;
    std::shared_ptr<const APIClient> api() const override;
    qint64 nowMilliseconds() const override;
    std::optional<QString> userId() const override;
    std::optional<Org> selectedOrg() const override;
    // Give it the epoch read when the request began, not the one current when the error arrives;
    // otherwise an old session's error would be taken for one of the present session.
    QCoro::Task<bool> endSessionIfUnauthorized(std::exception_ptr error, quint64 epoch) override;
    void showNotice(const QString& message) override;
    QCoro::Task<> performWithNotice(std::function<QCoro::Task<>()> operation) override;
    QString clientRequestID(const QString& seed) override;
    void removePendingMutationID(const QString& clientRequestId) override;
    void beginPerfInterval(int kind, const QString& id) override;

    // Returns a reference, so there is no empty answer to fall back on: call it only while the
    // model lives.
    TranscriptBlockStore& transcriptBlocks() const override;
    RetrySleep retrySleep() const override;
    bool applyEventBatch(QList<ChatEvent> events, QString chatId) override;
    SharedTask<bool> persistChatEvents(QList<ChatEvent> events, QString chatId) override;
    void cancelRunLocally(const Chat& chat, const QString& jobId) override;

    std::optional<Worktree> selectedWorktree() const override;
    std::optional<QString> draftWorktreeId() const override;
    std::optional<DraftHandoffState> draftHandoff() const override;
    QCoro::Task<> selectChat(Chat chat) override;
    QCoro::Task<> selectWorktree(Worktree worktree) override;
    void presentCreatedChat(const Chat& chat) override;
    void putWorktreeFirst(const Worktree& worktree) override;
    void retireDraftChat(const QString& worktreeId) override;
    void closeHandoffDraft(const QString& worktreeId, const QString& sourceChatId) override;
    void scheduleNavigationRecord() override;
    bool isInWorkspace() const override;
    QList<Worktree> worktrees() const override;
    bool isTaskPending(const QString& worktreeId) const override;
    std::optional<QString> lastSelectedChatId(const QString& worktreeId) const override;
    std::optional<WorkerInfo> worktreeWorker(const Worktree& worktree) const override;
    QCoro::Task<> enrichSidebarWorktree(Worktree worktree) override;

    std::shared_ptr<EventCaching> eventCaching() const override;
    bool canUseEventCache() const override;
    quint64 cacheGeneration() const override;
    SharedTask<bool> cacheWriteTail() const override;

private:
    // Not an owning pointer. It becomes null when the model is destroyed, which is what the
    // fallback answers in the reads depend on.
    QPointer<AppModel> m_model;
};

} // namespace zelmor
