// The local worker feed's ports over the model.

#include "app/AppModel.h"
#include "app/AssistantModelHooks.h"
#include "app/FilesModelHooks.h"
#include "app/LocalApiPort.h"
#include "app/LocalWorkerModelHooks.h"
#include "core/Clock.h"
#include "features/chats/ChatHistoryArea.h"
#include "features/chats/ChatsArea.h"
#include "features/localworker/LocalFeedArea.h"
#include "features/organisation/OrganisationArea.h"
#include "features/worktrees/WorktreesArea.h"
#include "networking/SessionEpochBox.h"

#include <QPointer>

namespace zelmor {

namespace {

// Lets the local feed read the model and write into its areas. Required areas are reached by
// reference through area(), while optional features are looked up with find(), which can give
// null, and have a fallback here.
class AppModelLocalFeedPorts final : public LocalFeedPorts {
public:
    explicit AppModelLocalFeedPorts(AppModel* model)
        : m_model(model)
    { }

    // The epoch, demo and client getters answer without a model, with 0, false and null.
    quint64 epoch() const override { return m_model ? m_model->epochBox()->read() : 0; }
    bool isDemo() const override { return m_model && m_model->isDemo(); }
    qint64 nowMilliseconds() const override { return m_model->clock().nowMilliseconds(); }
    std::shared_ptr<const APIClient> api() const override { return m_model ? m_model->api() : nullptr; }
    std::shared_ptr<LocalApiDirectoryPort> makeLocalApiDirectory() override
    {
        // Without the local worker hooks a NoLocalApiDirectory object is returned instead of a
        // null pointer, so the feed can use the directory in the same way.
        if (LocalWorkerModelHooks* localWorker = m_model->areaRegistry().find<LocalWorkerModelHooks>())
            return localWorker->makeLocalApiDirectory();
        return std::make_shared<NoLocalApiDirectory>();
    }

    const QList<Worktree>& worktrees() const override { return m_model->area<WorktreesArea>().worktrees(); }
    std::optional<Worktree> selectedWorktree() const override
    {
        return m_model->area<WorktreesArea>().selectedWorktree();
    }
    std::optional<Chat> selectedChat() const override { return m_model->area<WorktreesArea>().selectedChat(); }
    std::optional<QString> assistantSelectedChatId() const override
    {
        // A model without the assistant feature gives the same answer as one where no assistant
        // chat is selected.
        if (AssistantModelHooks* assistant = m_model->areaRegistry().find<AssistantModelHooks>())
            return assistant->selectedAssistantChatId();
        return std::nullopt;
    }
    const QList<WorkerInfo>& workers() const override { return m_model->area<OrganisationArea>().workers(); }
    std::optional<WorkerInfo> worktreeWorker(const Worktree& worktree) const override
    {
        return m_model->area<WorktreesArea>().worktreeWorker(worktree);
    }

    // Returns the path of a file to read again, if there is one, and leaves the reload to the
    // caller. The files port's method of the same name reloads it itself.
    std::optional<QString> applySnapshotSummary(const SnapshotSummary& summary, const QString& worktreeId) override
    {
        return m_model->area<WorktreesArea>().applySnapshotSummary(summary, worktreeId);
    }
    QCoro::Task<> reloadFile(QString path) override
    {
        // Nothing to reload when the files feature is not part of this model.
        if (FilesModelHooks* files = m_model->areaRegistry().find<FilesModelHooks>()) {
            // Quiet, like the other reloads that follow a snapshot change. The path is moved into
            // the call, so it must not be used afterwards.
            QCoro::Task<> load = files->loadFileContent(std::move(path), true);
            co_await std::move(load);
        }
    }
    QCoro::Task<> refreshWorktree(QString worktreeId) override
    {
        // Not a coroutine: the area's task is returned directly. It passes 0 as the epoch and true
        // for the flag, where the file ports pass their caller's epoch and false.
        return m_model->area<WorktreesArea>().refreshAfterGitChange(std::move(worktreeId), 0, true, std::nullopt);
    }

    // A reference into the chats area, so later record, forget and expire calls can change what it
    // shows. Copy it to keep a fixed state.
    const ProvisionalTranscript& provisional() const override { return m_model->area<ChatsArea>().provisional(); }
    bool recordProvisionalEvents(
        const QString& chatId, const QList<ProvisionalChatEvent>& events, qint64 receivedAtMilliseconds) override
    {
        return m_model->area<ChatsArea>().recordProvisionalEvents(chatId, events, receivedAtMilliseconds);
    }
    bool forgetProvisionalEvents(const QString& chatId) override
    {
        return m_model->area<ChatsArea>().forgetProvisionalEvents(chatId);
    }
    // The two times use different units: now is in milliseconds, the time to live in seconds. A
    // lifetime of 30 seconds is passed as 30, not 30000.
    QSet<QString> expireProvisionalEvents(qint64 nowMilliseconds, double timeToLiveSeconds) override
    {
        return m_model->area<ChatsArea>().expireProvisionalEvents(nowMilliseconds, timeToLiveSeconds);
    }
    bool isReplaying(const QString& chatId) const override
    {
        return m_model->area<ChatsArea>().isReplayingChat(chatId);
    }
    // Goes to the chat history area, unlike the provisional event calls around it, which go to the
    // chats area.
    void scheduleTranscriptFold(const QString& chatId) override
    {
        m_model->area<ChatHistoryArea>().scheduleTranscriptFold(chatId);
    }
    void forgetPrefetchedWorktrees() override { m_model->area<ChatsArea>().forgetPrefetchedWorktrees(); }

private:
    // Weak, so the feed's ports do not keep the model alive.
    QPointer<AppModel> m_model;
};

} // namespace

std::unique_ptr<LocalFeedArea> makeLocalFeedArea(AppModel& model)
{
    // The ports are handed over at construction and no pointer to them is kept here.
    auto area = std::make_unique<LocalFeedArea>(new AppModelLocalFeedPorts(&model));
    // Ending the session resets the feed, but the area and its ports stay in use for the next one.
    QObject::connect(&model, &AppModel::sessionEnded, area.get(), &LocalFeedArea::resetSession);
    // A worker that comes online (or is first listed) after its task was opened.
    QObject::connect(&model.area<OrganisationArea>(), &OrganisationArea::workersChanged, area.get(),
        &LocalFeedArea::watchSelectedWorktreeWhenReachable);
    return area;
}

} // namespace zelmor
