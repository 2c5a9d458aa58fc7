#pragma once

// A signed-in model over the fake service with one organisation selected
// and the doubles of the chat history and terminal hooks, for the worktree
// tests; the world itself and its record builders are the shared ones.

#include "ModelTestWorld.h"

#include <QStringList>

namespace zelmor::test {

// The model's other areas, recording the selection's calls of the chat history and terminals.
class SelectionHooks final : public ModelAreas {
public:
    void suspendWorktreeTerminals(AppModel*, const QString& id) override { calls << QStringLiteral("suspend ") + id; }
    void restoreWorktreeTerminals(AppModel*, const QString& id) override { calls << QStringLiteral("restore ") + id; }
    bool holdsTranscript(AppModel*, const QString& chatId) override { return heldTranscripts.contains(chatId); }
    void noteChatActivity(AppModel*, const QString& chatId) override { calls << QStringLiteral("activity ") + chatId; }
    QCoro::Task<> loadChatEvents(AppModel*, QString chatId, quint64, std::function<bool()>) override
    {
        calls << QStringLiteral("events ") + chatId;
        co_return;
    }
    QCoro::Task<> loadChatHistory(AppModel*, Chat chat, quint64, QUuid, CancellationToken) override
    {
        calls << QStringLiteral("history ") + chat.id;
        co_return;
    }
    QCoro::Task<> unsubscribePreviousChat(AppModel*, QString chatId) override
    {
        calls << QStringLiteral("unsubscribe ") + chatId;
        co_return;
    }
    void endPerfInterval(int kind, const QString& id) override { calls << QStringLiteral("end %1 ").arg(kind) + id; }

    QSet<QString> heldTranscripts;
    QStringList calls;
};

// The shared world with the selection's hooks as the model's other areas.
struct WorktreeWorld : ModelWorld {
    WorktreeWorld()
        : WorktreeWorld(std::make_shared<SelectionHooks>())
    { }

    std::shared_ptr<SelectionHooks> hooks;

private:
    explicit WorktreeWorld(std::shared_ptr<SelectionHooks> made)
        : ModelWorld(ModelWorldOptions::withAreas(made))
        , hooks(std::move(made))
    { }
};

} // namespace zelmor::test
