#pragma once

// Doubles of the model's neighbours for the worktree, sync and chat worlds:
// terminals and the GitHub status that record what they are asked, a chat
// history that records the selection's loads and leaves the rest to the real
// one, and a local worker feature with a scripted directory of sessions. Each
// is registered before the session's areas, so that the model finds it in
// their place.

#include "app/AppModel.h"
#include "app/ChatHistoryModelHooks.h"
#include "app/LocalApiPort.h"
#include "app/LocalWorkerModelHooks.h"
#include "app/OrgAdminModelHooks.h"
#include "app/TerminalModelHooks.h"
#include "features/chats/ChatHistoryArea.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>

namespace zelmor::test {

// What the neighbours were asked, in the order they were asked it.
struct NeighbourLog {
    int count(const QString& call) const { return int(calls.count(call)); }

    QStringList calls;
    // Chats whose transcript the chat history claims to hold; every chat when `holdsEveryTranscript`.
    QSet<QString> heldTranscripts;
    bool holdsEveryTranscript = false;
};

// Terminals that record the worktree switch's suspends and restores.
class RecordingTerminals final : public TerminalModelHooks {
public:
    // `describeSuspend` words a suspend (the worktree shown then, …); "suspend <id>" when none.
    RecordingTerminals(std::shared_ptr<NeighbourLog> log, std::function<QString(const QString&)> describeSuspend = {})
        : m_log(std::move(log))
        , m_describeSuspend(std::move(describeSuspend))
    { }

    void clearPendingTerminalFrames() override { }
    void resetTerminalSessions() override { }
    void suspendWorktreeTerminals(const QString& worktreeId) override
    {
        m_log->calls << (m_describeSuspend ? m_describeSuspend(worktreeId) : QStringLiteral("suspend ") + worktreeId);
    }
    void restoreWorktreeTerminals(const QString& worktreeId) override
    {
        m_log->calls << QStringLiteral("restore ") + worktreeId;
    }
    void handleTerminalFrame(const RealtimeFrame&) override { }
    void failOpeningTerminals(const QString&) override { }
    void terminalCapabilitiesChanged() override { }
    void realtimeConnected() override { }
    void realtimeDisconnected() override { }
    void forgetCachedTerminals(const QStringList&) override { }

private:
    std::shared_ptr<NeighbourLog> m_log;
    std::function<QString(const QString&)> m_describeSuspend;
};

// A chat history that records what a chat selection asks of it (loading the
// cached events and the latest history, noting activity, unsubscribing) and
// does none of it; everything else goes to the model's real chat history.
class SelectionChatHistory final : public ChatHistoryModelHooks {
public:
    // `recordsLoads` false: only the unsubscriptions are recorded.
    SelectionChatHistory(AppModel& model, std::shared_ptr<NeighbourLog> log, bool recordsLoads = true)
        : m_model(model)
        , m_log(std::move(log))
        , m_recordsLoads(recordsLoads)
    { }

    bool applyEventBatch(QList<ChatEvent> events, QString chatId, EventBatchContext scope) override
    {
        return real().applyEventBatch(std::move(events), std::move(chatId), scope);
    }
    SharedTask<bool> persistChatEvents(QList<ChatEvent> events, QString chatId, EventBatchContext scope) override
    {
        return real().persistChatEvents(std::move(events), std::move(chatId), scope);
    }
    void scheduleTranscriptFold(const QString& chatId) override { real().scheduleTranscriptFold(chatId); }
    void noteChatActivity(const QString& chatId) override { recordLoad(QStringLiteral("activity ") + chatId); }
    QCoro::Task<> loadChatHistory(QString chatId, quint64, QUuid, CancellationToken) override
    {
        recordLoad(QStringLiteral("history ") + chatId);
        co_return;
    }
    void subscribeChatUpdates(const QString& chatId) override { real().subscribeChatUpdates(chatId); }
    QCoro::Task<> unsubscribePreviousChat(QString chatId) override
    {
        m_log->calls << QStringLiteral("unsubscribe ") + chatId;
        co_return;
    }
    QCoro::Task<> loadChatEvents(QString chatId, quint64, std::function<bool()>) override
    {
        recordLoad(QStringLiteral("events ") + chatId);
        co_return;
    }
    QCoro::Task<> recoverChatHistory(QString chatId, QString reason) override
    {
        return real().recoverChatHistory(std::move(chatId), std::move(reason));
    }
    bool holdsTranscript(const QString& chatId) const override
    {
        return m_log->holdsEveryTranscript || m_log->heldTranscripts.contains(chatId);
    }
    void clearChatState() override { real().clearChatState(); }
    void showDemoChat(const QString& chatId) override { real().showDemoChat(chatId); }

private:
    // The session's own chat history, registered after this one.
    ChatHistoryArea& real() const { return m_model.area<ChatHistoryArea>(); }
    void recordLoad(const QString& call)
    {
        if (m_recordsLoads)
            m_log->calls << call;
    }

    AppModel& m_model;
    std::shared_ptr<NeighbourLog> m_log;
    bool m_recordsLoads;
};

// The organisation administration, as far as the sync asks it to reload the GitHub status.
class RecordingGitHubStatus final : public OrgAdminModelHooks {
public:
    explicit RecordingGitHubStatus(std::shared_ptr<NeighbourLog> log)
        : m_log(std::move(log))
    { }

    QCoro::Task<> handleDeepLink(QUrl) override { co_return; }
    QCoro::Task<> consumeIntegrationCallbacks() override { co_return; }
    QCoro::Task<bool> openPendingPushRoute() override { co_return false; }
    QCoro::Task<> flushPushCleanupTombstone(quint64) override { co_return; }
    QCoro::Task<> refreshGitHubStatus(bool reportsErrors) override
    {
        m_log->calls << QStringLiteral("github notice=%1").arg(reportsErrors);
        co_return;
    }

private:
    std::shared_ptr<NeighbourLog> m_log;
};

// The local worker's directory of sessions: it makes none, hands out
// `session` (none until the test sets one) as the ready session of every
// worktree, and records the reconnects and the failed requests it is told of.
class ScriptedLocalDirectory final : public LocalApiDirectoryPort {
public:
    void install(LocalApiPolicy) override { }
    std::shared_ptr<LocalApiSessionPort> makeSession(LocalApiSessionSpec) override { return nullptr; }
    QCoro::Task<std::shared_ptr<LocalApiSessionPort>> sessionForWorktree(QString, std::optional<WorkerInfo>) override
    {
        co_return std::shared_ptr<LocalApiSessionPort>();
    }
    std::shared_ptr<LocalApiSessionPort> readySession(const QString&, const std::optional<WorkerInfo>&) const override
    {
        return session;
    }
    QList<std::shared_ptr<LocalApiSessionPort>> sessionsFollowing(const QString&) const override { return {}; }
    void closeAll() override { }
    void reconnectPending() override { ++reconnects; }
    // Recorded as "<worktree id> <worker id>", "none" for no worker.
    QCoro::Task<> handleRequestFailure(std::exception_ptr, QString id, std::optional<WorkerInfo> worker) override
    {
        failures << id + QLatin1Char(' ') + (worker ? worker->id : QStringLiteral("none"));
        co_return;
    }

    std::shared_ptr<LocalApiSessionPort> session;
    int reconnects = 0;
    QStringList failures;
};

// The local worker feature, handing the model its directory of sessions.
class LocalWorkerDouble final : public LocalWorkerModelHooks {
public:
    explicit LocalWorkerDouble(std::shared_ptr<ScriptedLocalDirectory> directory)
        : m_directory(std::move(directory))
    { }
    std::shared_ptr<LocalApiDirectoryPort> makeLocalApiDirectory() override { return m_directory; }

private:
    std::shared_ptr<ScriptedLocalDirectory> m_directory;
};

} // namespace zelmor::test
