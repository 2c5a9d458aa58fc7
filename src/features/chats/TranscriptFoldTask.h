#pragma once

#include "core/Cancellation.h"
#include "models/transcript/ChatBlock.h"
#include "models/transcript/ProvisionalChatEvent.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <chrono>
#include <functional>
#include <optional>

namespace zelmor {

// What the fold reads of the model's chat state and how it publishes.
class TranscriptFoldInputs {
public:
    virtual ~TranscriptFoldInputs() = default;
    // The chat's confirmed events in seq order (empty when none are held).
    virtual QList<ChatEvent> events(const QString& chatId) const = 0;
    // The chat's provisional events in arrival order.
    virtual QList<ProvisionalChatEvent> provisionalEvents(const QString& chatId) const = 0;
    // Client request ids of the chat's sends whose echo has arrived.
    virtual QSet<QString> echoedRequestIds(const QString& chatId) const = 0;
    // Stores the blocks and usage in the transcript store and drops the
    // pending sends whose client request id is in `echoed`.
    virtual void publishTranscriptBlocks(const BlockList& blocks, const std::optional<TokenUsage>& usage,
        const QString& chatId, const QSet<QString>& echoed)
        = 0;
};

// The usage of the last assistant block that carries one.
std::optional<TokenUsage> latestTokenUsage(const BlockList& blocks);

// Folds chats' events into transcript blocks off the main thread, at most one
// fold task per chat: a burst of events is folded once, a chat folded less
// than a pause ago waits that pause, and a fold whose inputs moved on while
// it ran is followed by another. Lives on the main thread.
class TranscriptFoldTask final : public QObject {
    Q_OBJECT
public:
    using SteadyClock = std::function<qint64()>;
    static constexpr std::chrono::milliseconds defaultPause { 50 };
    // A chat folded less than this long ago waits the pause before it folds again.
    static constexpr qint64 recentFoldMilliseconds = 50;

    explicit TranscriptFoldTask(TranscriptFoldInputs& inputs, std::chrono::milliseconds pause = defaultPause,
        SteadyClock clock = {}, QObject* parent = nullptr);
    ~TranscriptFoldTask() override;

    // Starts the chat's fold task unless one exists.
    void scheduleTranscriptFold(const QString& chatId);
    // Resets the chat's fold: a fold running now publishes nothing and is
    // followed by another from the empty state.
    void resetFold(const QString& chatId);
    // Cancels the chat's fold task and forgets its fold (the chat left memory).
    void forgetChat(const QString& chatId);
    // Cancels every fold task and forgets every fold (the organisation changed).
    void reset();

    bool hasTask(const QString& chatId) const { return m_foldTasks.contains(chatId); }
    std::optional<ChatBlock::FoldState> foldState(const QString& chatId) const;
    int generation(const QString& chatId) const { return m_foldGenerations.value(chatId, 0); }

signals:
    // A chat's fold was published.
    void folded(const QString& chatId);

private:
    struct Running {
        quint64 id = 0;
        CancellationSource cancellation;
    };
    struct FoldResult {
        ChatBlock::FoldState state;
        BlockList blocks;
        std::optional<TokenUsage> usage;
        QList<ChatEvent> input; // the events folded, handed back for their room
    };

    static QCoro::Task<> run(QPointer<TranscriptFoldTask> self, QString chatId, bool immediate, quint64 id,
        CancellationToken token, std::chrono::milliseconds pause);
    static FoldResult fold(
        ChatBlock::FoldState state, const QList<ChatEvent>& events, const QList<ProvisionalChatEvent>& provisional);
    void cancelTask(const QString& chatId);

    TranscriptFoldInputs& m_inputs;
    std::chrono::milliseconds m_pause;
    SteadyClock m_clock;
    quint64 m_nextTaskId = 0;
    QHash<QString, Running> m_foldTasks;
    QHash<QString, ChatBlock::FoldState> m_foldStates;
    QHash<QString, int> m_foldGenerations;
    QHash<QString, qint64> m_lastFoldAt; // monotonic ms
    // Room for one fold's input, kept empty between folds; at most one
    // chat window's worth (the window's count limit).
    QList<ChatEvent> m_spareInput;
};

} // namespace zelmor
