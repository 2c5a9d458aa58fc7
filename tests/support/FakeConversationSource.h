/*
 * Stands in for the app's state behind the conversation views. A test assigns the public fields,
 * the overridden getters hand them back unchanged, and the operations do no work beyond adding a
 * line to one list. Transcript content takes another path: the setters at the end write it into a
 * real block store, which the views read through transcriptBlocks.
 */
#pragma once

#include "features/conversation/ui/ConversationSource.h"

#include <QStringList>

namespace zelmor::test {

// A conversation source over plain values that records the operations the
// views call ("loadOlder:chat", "retry:chat:id" …).
class FakeConversationSource : public ConversationSource {
public:
    TranscriptBlockStore store;
    std::optional<Chat> chat;
    std::optional<Worktree> worktree;
    std::optional<QString> orgId = QStringLiteral("org-1");
    std::optional<QList<OrgMember>> members;
    std::optional<User> signedIn;
    QSet<QString> trimmed;
    bool draftChat = false;
    bool draftHandoff = false;
    bool demo = false;
    bool workerOffline = false;
    // Shared by all operations, so it also shows their order across chats; a test can clear it
    // between steps.
    QStringList calls;

    // The getter is const but hands out a store that can be changed, hence the cast. This holds as
    // long as the source itself is not declared const.
    TranscriptBlockStore* transcriptBlocks() const override { return const_cast<TranscriptBlockStore*>(&store); }
    std::optional<Chat> selectedChat() const override { return chat; }
    std::optional<Worktree> selectedWorktree() const override { return worktree; }
    std::optional<QString> selectedOrgId() const override { return orgId; }
    std::optional<QList<OrgMember>> orgMembers() const override { return members; }
    std::optional<User> user() const override { return signedIn; }
    bool isHistoryTrimmed(const QString& chatId) const override { return trimmed.contains(chatId); }
    bool isDraftChatSelected() const override { return draftChat; }
    bool isDraftHandoffSelected() const override { return draftHandoff; }
    bool isDemo() const override { return demo; }
    bool isSelectedWorkerOffline() const override { return workerOffline; }

    void loadOlderHistory(const QString& chatId) override { calls << QStringLiteral("loadOlder:") + chatId; }
    void retryPendingSend(const QString& chatId, const QString& id) override
    {
        calls << QStringLiteral("retry:%1:%2").arg(chatId, id);
    }
    void discardPendingSend(const QString& chatId, const QString& id) override
    {
        calls << QStringLiteral("discard:%1:%2").arg(chatId, id);
    }
    void selectChat(const QString& chatId) override { calls << QStringLiteral("select:") + chatId; }
    // The flag is not recorded, so both ways of opening a file leave the same entry.
    void openFileLink(const FileLinkTarget& target, bool) override { calls << QStringLiteral("file:") + target.path; }
    void openDraft(const QString& worktreeId) override { calls << QStringLiteral("draft:") + worktreeId; }
    // QCoro tasks start at once, so the call is recorded before the caller gets the task, even if
    // it is never awaited. The co_return makes this a coroutine, and the task comes back already
    // finished.
    QCoro::Task<> reviseQueuedMessage(QString chatId, QString turnId, QString text) override
    {
        // All values are filled in by one arg call, so a message text that contains "%1" is
        // recorded as typed.
        calls << QStringLiteral("revise:%1:%2:%3").arg(chatId, turnId, text);
        co_return;
    }
    QCoro::Task<> withdrawQueuedMessage(QString chatId, QString turnId) override
    {
        calls << QStringLiteral("withdraw:%1:%2").arg(chatId, turnId);
        co_return;
    }
    QCoro::Task<> sendQueuedMessageNow(QString chatId, QString turnId) override
    {
        calls << QStringLiteral("sendNow:%1:%2").arg(chatId, turnId);
        co_return;
    }

    // Goes through the store's transcript for the chat, like the two setters below, so chats keep
    // separate content.
    void setBlocks(const QString& chatId, const BlockList& blocks) { store.transcript(chatId).publishBlocks(blocks); }
    void setPendingSends(const QString& chatId, const QList<PendingSend>& sends)
    {
        store.transcript(chatId).setPendingSends(sends);
    }
    void setOlderHistory(const QString& chatId, const OlderHistoryState& state)
    {
        store.transcript(chatId).setOlderHistory(state);
    }
};

} // namespace zelmor::test
