// Streaming into the app model: 50 chats each receive 20-event batches,
// 10,000 events in all, through the batch application, the fold scheduling
// (folds run off the GUI thread) and the ordered cache writes. Reports events
// per second end to end (until every fold is published and every write has
// landed) and the share of that time the GUI thread spent working (its own
// processor time, so waiting for the fold and cache threads does not count).

#include "app/AppModel.h"
#include "app/SessionScope.h"
#include "auth/TransientCredentialStore.h"
#include "core/DefaultsStore.h"
#include "features/SessionAreas.h"
#include "features/chats/ChatHistoryArea.h"
#include "features/composer/ComposerDraftsArea.h"
#include "features/files/AppModelFilesPort.h"
#include "features/files/FileViewsArea.h"
#include "features/localworker/LocalFeedArea.h"
#include "features/organisation/OrganisationArea.h"
#include "features/organisation/RealtimeArea.h"
#include "features/workspace/AppModelWorkspacePorts.h"
#include "features/workspace/SavedShellArea.h"
#include "features/workspace/WorkspaceArea.h"
#include "features/worktrees/WorktreesArea.h"
#include "models/cache/EventCache.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <ctime>

using namespace zelmor;

namespace {

constexpr int chatCount = 50;
constexpr int batchSize = 20;
constexpr int totalEvents = 10'000;

// The processor time the calling thread has used, in seconds.
double threadSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

class MemoryDefaults final : public DefaultsStore {
public:
    QVariant value(const QString& key) const override { return m_values.value(key); }
    void setValue(const QString& key, const QVariant& value) override { m_values.insert(key, value); }
    void remove(const QString& key) override { m_values.remove(key); }
    QStringList keys() const override { return m_values.keys(); }

private:
    QHash<QString, QVariant> m_values;
};

ChatEvent streamedEvent(const QString& chatId, qint64 seq)
{
    ChatEvent event;
    event.seq = seq;
    event.chatId = chatId;
    event.ts = 1'700'000'000'000 + seq;
    event.turnId = QStringLiteral("turn-%1").arg(seq / 40);
    event.jobId = QStringLiteral("job-1");
    AgentEvent agent;
    agent.type = seq % 40 == 39 ? QStringLiteral("text.done") : QStringLiteral("text.delta");
    agent.text = QStringLiteral("A streamed piece of the agent's answer, number %1. ").arg(seq);
    event.payload = agent;
    return event;
}

void BM_StreamBatchesIntoFiftyChats(benchmark::State& state)
{
    double guiSeconds = 0;
    double wallSeconds = 0;
    qsizetype shown = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir folder;
        auto cache = std::make_shared<EventCache>(folder.path());
        AppModel::Inputs inputs;
        inputs.defaults = std::make_shared<MemoryDefaults>();
        inputs.credentialStore = std::make_shared<TransientCredentialStore>();
        inputs.eventCache = cache;
        inputs.isDemo = false;
        inputs.arguments = QStringList { QStringLiteral("bench") };
        inputs.environment = QProcessEnvironment();
        AppModel model(std::move(inputs));
        installSessionAreas(model);
        QList<QList<ChatEvent>> batches;
        for (int round = 0; round < totalEvents / (chatCount * batchSize); ++round) {
            for (int chat = 0; chat < chatCount; ++chat) {
                const QString chatId = QStringLiteral("chat-%1").arg(chat);
                QList<ChatEvent> batch;
                for (int i = 0; i < batchSize; ++i)
                    batch << streamedEvent(chatId, qint64(round) * batchSize + i + 1);
                batches << batch;
            }
        }
        state.ResumeTiming();

        QElapsedTimer wall;
        wall.start();
        const double guiStart = threadSeconds();
        for (const QList<ChatEvent>& batch : std::as_const(batches)) {
            const QString chatId = batch.first().chatId;
            if (model.area<ChatHistoryArea>().applyEventBatch(batch, chatId, {}))
                model.area<ChatHistoryArea>().persistChatEvents(batch, chatId, {});
            // Let the GUI thread turn over, as the realtime client's frames arrive one by one.
            QCoreApplication::processEvents();
        }
        // Until every fold is published and every write has landed.
        ChatHistoryArea& services = model.area<ChatHistoryArea>();
        for (;;) {
            bool folding = false;
            for (int chat = 0; chat < chatCount && !folding; ++chat)
                folding = services.fold->hasTask(QStringLiteral("chat-%1").arg(chat));
            const bool writing = services.persistTail.isValid() && !services.persistTail.isFinished();
            if (!folding && !writing)
                break;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
        guiSeconds += threadSeconds() - guiStart;
        wallSeconds += wall.nsecsElapsed() / 1e9;
        shown = model.area<ChatHistoryArea>().transcriptBlocks().byChat().size();
    }
    state.SetItemsProcessed(state.iterations() * totalEvents);
    state.counters["events_per_s"] = benchmark::Counter(totalEvents * state.iterations() / wallSeconds);
    state.counters["gui_share"] = guiSeconds / wallSeconds;
    // The chats whose transcript is held at the end (the in-memory limit keeps the 20 most active).
    state.counters["chats_shown"] = double(shown);
}

BENCHMARK(BM_StreamBatchesIntoFiftyChats)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
