#include "features/chats/TranscriptFoldTask.h"

#include "core/CancellableSleep.h"
#include "models/cache/EventCacheEngine.h"

#include <QCoro/QCoroFuture>
#include <QThreadPool>
#include <QtConcurrent/qtconcurrenttask.h>

#include <utility>

namespace zelmor {

std::optional<TokenUsage> latestTokenUsage(const BlockList& blocks)
{
    for (qsizetype i = blocks.size() - 1; i >= 0; --i)
        if (const ChatBlock::Assistant* assistant = blocks.at(i).as<ChatBlock::Assistant>())
            if (assistant->usage)
                return assistant->usage;
    return std::nullopt;
}

TranscriptFoldTask::TranscriptFoldTask(
    TranscriptFoldInputs& inputs, std::chrono::milliseconds pause, SteadyClock clock, QObject* parent)
    : QObject(parent)
    , m_inputs(inputs)
    , m_pause(pause)
    , m_clock(clock ? std::move(clock) : SteadyClock(steadyMilliseconds))
{ }

TranscriptFoldTask::~TranscriptFoldTask()
{
    for (Running& running : m_foldTasks)
        running.cancellation.cancel();
}

std::optional<ChatBlock::FoldState> TranscriptFoldTask::foldState(const QString& chatId) const
{
    const auto it = m_foldStates.constFind(chatId);
    if (it == m_foldStates.constEnd())
        return std::nullopt;
    return *it;
}

void TranscriptFoldTask::scheduleTranscriptFold(const QString& chatId)
{
    if (m_foldTasks.contains(chatId))
        return;
    const auto last = m_lastFoldAt.constFind(chatId);
    const bool immediate = last == m_lastFoldAt.constEnd() || m_clock() - *last >= recentFoldMilliseconds;
    Running running;
    running.id = ++m_nextTaskId;
    const CancellationToken token = running.cancellation.token();
    m_foldTasks.insert(chatId, running);
    const QPointer<TranscriptFoldTask> self(this);
    run(self, chatId, immediate, running.id, token, m_pause);
}

void TranscriptFoldTask::resetFold(const QString& chatId)
{
    m_foldGenerations[chatId] += 1;
    m_foldStates.insert(chatId, ChatBlock::FoldState());
}

void TranscriptFoldTask::cancelTask(const QString& chatId)
{
    const auto it = m_foldTasks.find(chatId);
    if (it == m_foldTasks.end())
        return;
    it->cancellation.cancel();
    m_foldTasks.erase(it);
}

void TranscriptFoldTask::forgetChat(const QString& chatId)
{
    cancelTask(chatId);
    m_foldStates.remove(chatId);
    m_lastFoldAt.remove(chatId);
}

void TranscriptFoldTask::reset()
{
    for (Running& running : m_foldTasks)
        running.cancellation.cancel();
    m_foldTasks.clear();
    m_foldStates.clear();
    m_foldGenerations.clear();
    m_lastFoldAt.clear();
    m_spareInput = {};
}

TranscriptFoldTask::FoldResult TranscriptFoldTask::fold(
    ChatBlock::FoldState state, const QList<ChatEvent>& events, const QList<ProvisionalChatEvent>& provisional)
{
    FoldResult result;
    result.state = ChatBlock::foldEvents(std::move(state), events);
    result.blocks = provisional.isEmpty() ? result.state.blocks
                                          : ChatBlock::foldProvisionalEvents(result.state, provisional).blocks;
    result.usage = latestTokenUsage(result.state.blocks);
    return result;
}

QCoro::Task<> TranscriptFoldTask::run(QPointer<TranscriptFoldTask> self, QString chatId, bool immediate, quint64 id,
    CancellationToken token, std::chrono::milliseconds pause)
{
    try {
        // 1-2. Wait, so that a burst is folded once.
        co_await sleepFor(immediate ? std::chrono::milliseconds(0) : pause, token);
        if (!self || token.isCancelled())
            co_return;

        // 3. Snapshot the chat's inputs. The kept state is taken out while the
        // fold runs, so the fold extends it without copying it; every path
        // that drops this fold also replaces or removes the entry.
        const int generation = self->m_foldGenerations.value(chatId, 0);
        ChatBlock::FoldState state = self->m_foldStates.take(chatId);
        // The fold reads a copy of its own: a window it shared would be
        // copied whole by the next event appended to it, once per event for
        // as long as the fold runs. The copy goes into the room the last fold
        // gave back, so a chat that keeps receiving events is not given a new
        // window-sized block for every fold.
        QList<ChatEvent> events = std::exchange(self->m_spareInput, {});
        {
            const QList<ChatEvent> window = self->m_inputs.events(chatId);
            events.reserve(window.size());
            events.append(window.cbegin(), window.cend());
        }
        const qsizetype foldedCount = events.size();
        const qint64 foldedLastSeq = events.isEmpty() ? 0 : events.constLast().seq;
        const QList<ProvisionalChatEvent> provisional = self->m_inputs.provisionalEvents(chatId);
        const QSet<QString> echoed = self->m_inputs.echoedRequestIds(chatId);

        // 4. Fold off the main thread. The input comes back with the result,
        // and the result is taken out of the future rather than copied, so
        // nothing else holds the input's room once it is back here.
        QFuture<FoldResult> future
            = QtConcurrent::task([state = std::move(state), events = std::move(events), provisional]() mutable {
                  FoldResult folded = fold(std::move(state), events, provisional);
                  folded.input = std::move(events);
                  return folded;
              })
                  .withPriority(QThread::HighPriority)
                  .spawn();
        co_await QFuture<void>(future);
        FoldResult result = future.takeResult();

        // 5. A cancelled task drops its result.
        if (!self || token.isCancelled())
            co_return;
        TranscriptFoldTask* model = self.data();
        // Keep the input's room for the next fold, without its events.
        result.input.clear();
        if (result.input.capacity() > model->m_spareInput.capacity())
            model->m_spareInput = std::move(result.input);

        // 6.
        const auto task = model->m_foldTasks.constFind(chatId);
        if (task != model->m_foldTasks.constEnd() && task->id == id)
            model->m_foldTasks.erase(task);

        // 7. Reset while folding: fold again from the reset state.
        if (model->m_foldGenerations.value(chatId, 0) != generation) {
            model->scheduleTranscriptFold(chatId);
            co_return;
        }

        // 8. Publish.
        model->m_foldStates.insert(chatId, result.state);
        model->m_lastFoldAt.insert(chatId, model->m_clock());
        model->m_inputs.publishTranscriptBlocks(result.blocks, result.usage, chatId, echoed);
        emit model->folded(chatId);

        // 9. Fold again when the inputs moved on meanwhile.
        const QList<ChatEvent> current = model->m_inputs.events(chatId);
        bool stale = current.size() != foldedCount;
        if (!stale && !current.isEmpty() && foldedCount > 0)
            stale = current.last().seq != foldedLastSeq;
        if (!stale)
            stale = model->m_inputs.provisionalEvents(chatId) != provisional;
        if (stale)
            model->scheduleTranscriptFold(chatId);
        else if (model->m_foldTasks.isEmpty())
            // Events stopped coming: the room is kept only while folds follow
            // one another.
            model->m_spareInput = {};
    } catch (const OperationCancelled&) { }
}

} // namespace zelmor
