// Streaming into the app model: 50 chats each receive 20-event batches,
// 10,000 events in all, through the batch application, the fold scheduling
// (folds run off the GUI thread) and the ordered cache writes. Reports events
// per second end to end (until every fold is published and every write has
// landed) and the share of that time the GUI thread spent working (its own
// processor time, so waiting for the fold and cache threads does not count).
//
// Then one streamed event in a chat of 2,000 rows while 20 other chats are
// open, each shown by a view: how many views the event wakes and how many
// rows they go through, once as views did when they all followed one store
// (every view woken by any chat's change, each comparing its chat's whole
// list to find what changed) and once as they do now (only the chat's own
// view, told which rows changed). Printed beside the goal: one view woken,
// and only the rows the event changed.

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
#include "models/transcript/TranscriptBlockStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <cstdio>
#include <ctime>
#include <memory>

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
        shown = model.area<ChatHistoryArea>().transcriptBlocks().chatsHoldingBlocks().size();
    }
    state.SetItemsProcessed(state.iterations() * totalEvents);
    state.counters["events_per_s"] = benchmark::Counter(totalEvents * state.iterations() / wallSeconds);
    state.counters["gui_share"] = guiSeconds / wallSeconds;
    // The chats whose transcript is held at the end (the in-memory limit keeps the 20 most active).
    state.counters["chats_shown"] = double(shown);
}

BENCHMARK(BM_StreamBatchesIntoFiftyChats)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

constexpr int openChats = 21; // the streamed chat and 20 others
constexpr int streamedRows = 2000;
constexpr int otherRows = 200;

ChatEvent userMessageEvent(const QString& chatId, qint64 seq)
{
    ChatEvent event;
    event.seq = seq;
    event.chatId = chatId;
    event.ts = 1'700'000'000'000 + seq;
    event.userId = QStringLiteral("user-1");
    event.payload = ChatEvent::Payload::UserMessage { QStringLiteral("Message number %1.").arg(seq), {}, std::nullopt };
    return event;
}

// What one view of a chat did for a streamed event.
struct ViewCounts {
    qint64 woken = 0;
    qint64 rows = 0;
};

// A view of one chat as views followed the store before: woken by a change
// of any chat, it compares its chat's whole list with the copy it showed to
// find what changed.
struct StoreWideView {
    QString chatId;
    BlockList shown;
    ViewCounts* counts = nullptr;

    void changed(const TranscriptBlockStore& store)
    {
        ++counts->woken;
        const BlockList now = store.blocks(chatId);
        const qsizetype common = std::min(now.size(), shown.size());
        qsizetype changedRows = std::max(now.size(), shown.size()) - common;
        for (qsizetype i = 0; i < common; ++i)
            changedRows += now.at(i) == shown.at(i) ? 0 : 1;
        benchmark::DoNotOptimize(changedRows);
        counts->rows += std::max(now.size(), shown.size());
        shown = now;
    }
};

void BM_OneEventAmongTwentyOneOpenChats(benchmark::State& state)
{
    const bool storeWide = state.range(0) == 0;
    ViewCounts counts;
    qint64 events = 0;
    double wallSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        AppModel::Inputs inputs;
        inputs.defaults = std::make_shared<MemoryDefaults>();
        inputs.credentialStore = std::make_shared<TransientCredentialStore>();
        inputs.isDemo = false;
        inputs.arguments = QStringList { QStringLiteral("bench") };
        inputs.environment = QProcessEnvironment();
        AppModel model(std::move(inputs));
        installSessionAreas(model);
        ChatHistoryArea& history = model.area<ChatHistoryArea>();
        TranscriptBlockStore& store = history.transcriptBlocks();
        const QString streamed = QStringLiteral("chat-0");

        // The streamed chat's 2,000 rows end in a live reply; the others are published as they stand.
        QList<ChatEvent> opening;
        for (int i = 1; i < streamedRows; ++i)
            opening << userMessageEvent(streamed, i);
        opening << streamedEvent(streamed, streamedRows);
        history.applyEventBatch(opening, streamed, {});
        while (history.fold->hasTask(streamed))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        for (int chat = 1; chat < openChats; ++chat) {
            BlockList blocks;
            for (int i = 0; i < otherRows; ++i)
                blocks.append(ChatBlock::User { QStringLiteral("u-%1").arg(i), i + 1, QStringLiteral("user-1"),
                    QStringLiteral("Message number %1.").arg(i), 1'700'000'000'000 + i, {}, {} });
            history.publishTranscriptBlocks(blocks, std::nullopt, QStringLiteral("chat-%1").arg(chat), {});
        }

        // One view a chat.
        std::vector<std::unique_ptr<StoreWideView>> wide;
        std::vector<std::unique_ptr<ChatTranscriptFollower>> followers;
        for (int chat = 0; chat < openChats; ++chat) {
            const QString chatId = QStringLiteral("chat-%1").arg(chat);
            if (storeWide) {
                auto view = std::make_unique<StoreWideView>(StoreWideView { chatId, store.blocks(chatId), &counts });
                wide.push_back(std::move(view));
            } else {
                auto follower = std::make_unique<ChatTranscriptFollower>();
                follower->follow(&store, chatId);
                const auto named = [&counts](qsizetype rows) {
                    ++counts.woken;
                    counts.rows += rows;
                };
                QObject::connect(follower.get(), &ChatTranscriptFollower::rowsInserted,
                    [named](qsizetype, qsizetype count) { named(count); });
                QObject::connect(follower.get(), &ChatTranscriptFollower::rowsChanged,
                    [named](qsizetype first, qsizetype last) { named(last - first + 1); });
                QObject::connect(follower.get(), &ChatTranscriptFollower::rowsRemoved,
                    [named](qsizetype, qsizetype count) { named(count); });
                QObject::connect(follower.get(), &ChatTranscriptFollower::reset, [&counts, &store, chatId] {
                    ++counts.woken;
                    counts.rows += store.blocks(chatId).size();
                });
                followers.push_back(std::move(follower));
            }
        }
        // Before, every view followed every chat's change.
        std::vector<QMetaObject::Connection> wakeAll;
        if (storeWide) {
            for (int chat = 0; chat < openChats; ++chat) {
                ChatTranscript* transcript = store.find(QStringLiteral("chat-%1").arg(chat));
                for (const auto& view : wide) {
                    const auto wake = [&store, view = view.get()] { view->changed(store); };
                    wakeAll.push_back(QObject::connect(transcript, &ChatTranscript::rowsInserted, wake));
                    wakeAll.push_back(QObject::connect(transcript, &ChatTranscript::rowsChanged, wake));
                    wakeAll.push_back(QObject::connect(transcript, &ChatTranscript::rowsRemoved, wake));
                    wakeAll.push_back(QObject::connect(transcript, &ChatTranscript::reset, wake));
                }
            }
        }
        state.ResumeTiming();

        // The streamed event: a delta onto the live reply, folded and published.
        QElapsedTimer wall;
        wall.start();
        history.applyEventBatch({ streamedEvent(streamed, streamedRows + 1) }, streamed, {});
        while (history.fold->hasTask(streamed))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
        wallSeconds += wall.nsecsElapsed() / 1e9;
        ++events;
        state.PauseTiming();
        for (const QMetaObject::Connection& connection : wakeAll)
            QObject::disconnect(connection);
        state.ResumeTiming();
    }
    const double viewsWoken = double(counts.woken) / double(events);
    const double rowsTouched = double(counts.rows) / double(events);
    state.counters["views_woken"] = viewsWoken;
    state.counters["rows_touched"] = rowsTouched;
    state.counters["ms_per_event"] = wallSeconds * 1000 / double(events);
    std::printf("%s: %.0f views woken, %.0f rows gone through per event (goal: 1 view, 1 row)\n",
        storeWide ? "before (store-wide)" : "after (per chat)", viewsWoken, rowsTouched);
}

BENCHMARK(BM_OneEventAmongTwentyOneOpenChats)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({ "per_chat" })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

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
