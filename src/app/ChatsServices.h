#pragma once

#include "app/AppModel.h"
#include "app/SharedTask.h"
#include "app/TranscriptFoldTask.h"
#include "models/transcript/TranscriptBlockStore.h"
#include "networking/IdempotentRetry.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

namespace zelmor {

class AppModel;

// What the chats of the model keep for the model's whole life: the
// transcript store the conversation views observe, the fold scheduler, and
// the event cache's write queue and health. Lives on the main thread.
class ChatsServices final : public TranscriptFoldInputs {
public:
    // How long a failed cache operation keeps the cache out of use.
    static constexpr qint64 cacheRetryDelayMilliseconds = 30'000;

    explicit ChatsServices(AppModel* model);
    ~ChatsServices() override;
    ChatsServices(const ChatsServices&) = delete;
    ChatsServices& operator=(const ChatsServices&) = delete;

    TranscriptBlockStore blocks;
    std::unique_ptr<TranscriptFoldTask> fold;

    // The newest queued cache write; each write waits for the one before.
    SharedTask<bool> persistTail;
    // What the newest queued write will write, until it starts: live batches
    // of its chat that follow it join it instead of queueing a write each.
    struct QueuedChatWrite {
        QList<ChatEvent> events;
        QString chatId;
        EventBatchContext scope;
        quint64 epoch = 0;
        quint64 generation = 0;
        bool started = false;
    };
    std::shared_ptr<QueuedChatWrite> queuedWrite;
    // Raised whenever the cache is wiped; a write started under another generation is not trusted.
    quint64 cacheGeneration = 0;
    std::optional<qint64> cacheRetryAt; // ms since 1970
    // The pause between attempts of a retried mutation; the shared default when empty.
    RetrySleep retrySleep;

    // TranscriptFoldInputs
    QList<ChatEvent> events(const QString& chatId) const override;
    QList<ProvisionalChatEvent> provisionalEvents(const QString& chatId) const override;
    QSet<QString> echoedRequestIds(const QString& chatId) const override;
    void publishTranscriptBlocks(const BlockList& blocks, const std::optional<TokenUsage>& usage, const QString& chatId,
        const QSet<QString>& echoed) override;

private:
    QPointer<AppModel> m_model;
};

} // namespace zelmor
