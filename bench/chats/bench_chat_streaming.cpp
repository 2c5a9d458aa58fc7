// Streaming into the app model: 50 chats each receive 20-event batches,
// 10,000 events in all, through the batch application, the fold scheduling
// (folds run off the GUI thread) and the ordered cache writes. Reports events
// per second end to end (until every fold is published and every write has
// landed) and the share of that time the GUI thread spent working (its own
// processor time, so waiting for the fold and cache threads does not count).
//
// Then one streamed event in a chat of 2,000 rows while 20 other chats are
// open, each shown by its own transcript view (a widget, drawn offscreen):
// the event is folded and published, the views its chat's signals wake
// derive and lay out the rows it changed, and the window is drawn. Counts
// the views woken, the rows derived and laid out again and the views drawn,
// printed beside the goal: one view, one row.

#include "app/AppModel.h"
#include "app/SessionScope.h"
#include "auth/TransientCredentialStore.h"
#include "core/DefaultsStore.h"
#include "features/chats/ChatHistoryArea.h"
#include "features/composer/ComposerDraftsArea.h"
#include "features/conversation/ui/ChatTranscriptView.h"
#include "features/files/FileViewsArea.h"
#include "features/localworker/LocalFeedArea.h"
#include "features/organisation/OrganisationArea.h"
#include "features/organisation/RealtimeArea.h"
#include "features/workspace/SavedShellArea.h"
#include "features/workspace/WorkspaceArea.h"
#include "features/worktrees/WorktreesArea.h"
#include "models/cache/EventCache.h"
#include "models/transcript/TranscriptBlockStore.h"
#include "wiring/AppModelFilesPort.h"
#include "wiring/AppModelWorkspacePorts.h"
#include "wiring/SessionAreas.h"
#include "wiring/ui/AppModelConversationSource.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QHash>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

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

// Counts the paint events a widget is sent.
class PaintCounter final : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    qint64 paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// What the open chats' views did for the streamed events.
struct ViewCounts {
    qint64 woken = 0;
    qint64 derived = 0;
    qint64 laidOut = 0;
    qint64 painted = 0;
};

// Each open chat's view: the widget and what it had done before the event.
struct OpenView {
    std::unique_ptr<ChatTranscriptView> view;
    std::unique_ptr<PaintCounter> paints;
    qint64 rebuilds = 0;
    qint64 derived = 0;
    qint64 laidOut = 0;
    qint64 painted = 0;

    void mark()
    {
        rebuilds = view->rebuildCount();
        derived = view->derivedRowCount();
        laidOut = view->layoutBuildCount();
        painted = paints->paints;
    }
    void addTo(ViewCounts& counts) const
    {
        counts.woken += view->rebuildCount() > rebuilds ? 1 : 0;
        counts.derived += view->derivedRowCount() - derived;
        counts.laidOut += view->layoutBuildCount() - laidOut;
        counts.painted += paints->paints > painted ? 1 : 0;
    }
};

// Lets every view apply what is pending and draw, until none has anything left to draw.
void settleViews(const std::vector<OpenView>& views)
{
    for (int round = 0; round < 50; ++round) {
        for (const OpenView& open : views)
            open.view->flush();
        qint64 paintsBefore = 0;
        for (const OpenView& open : views)
            paintsBefore += open.paints->paints;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        qint64 paintsAfter = 0;
        for (const OpenView& open : views)
            paintsAfter += open.paints->paints;
        if (round > 2 && paintsAfter == paintsBefore)
            return;
    }
}

void BM_OneEventAmongTwentyOneOpenChats(benchmark::State& state)
{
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
        auto model = std::make_unique<AppModel>(std::move(inputs));
        installSessionAreas(*model);
        ChatHistoryArea& history = model->area<ChatHistoryArea>();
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

        // One view a chat, each in its own window, drawn and settled before the event.
        auto source = std::make_unique<AppModelConversationSource>(model.get());
        std::vector<OpenView> views;
        for (int chat = 0; chat < openChats; ++chat) {
            OpenView open;
            open.view = std::make_unique<ChatTranscriptView>(source.get());
            open.paints = std::make_unique<PaintCounter>(open.view->viewport());
            open.view->resize(900, 700);
            open.view->setChatId(QStringLiteral("chat-%1").arg(chat));
            open.view->show();
            views.push_back(std::move(open));
        }
        settleViews(views);
        for (OpenView& open : views)
            open.mark();
        state.ResumeTiming();

        // The streamed event: a delta onto the live reply, folded and
        // published; then what the view's zero-delay timer and the window's
        // update request would do at the next turns of the event loop.
        QElapsedTimer wall;
        wall.start();
        history.applyEventBatch({ streamedEvent(streamed, streamedRows + 1) }, streamed, {});
        while (history.fold->hasTask(streamed))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
        for (const OpenView& open : views)
            open.view->flush();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        wallSeconds += double(wall.nsecsElapsed()) / 1e9;
        ++events;

        state.PauseTiming();
        for (const OpenView& open : views)
            open.addTo(counts);
        views.clear();
        source.reset();
        model.reset();
        state.ResumeTiming();
    }
    const double perEvent = 1.0 / double(events);
    state.counters["views_woken"] = double(counts.woken) * perEvent;
    state.counters["rows_derived"] = double(counts.derived) * perEvent;
    state.counters["rows_laid_out"] = double(counts.laidOut) * perEvent;
    state.counters["views_drawn"] = double(counts.painted) * perEvent;
    state.counters["ms_per_event"] = wallSeconds * 1000 * perEvent;
    std::printf("one streamed delta among %d open chats: %.1f views woken, %.1f rows derived, %.1f rows laid out, "
                "%.1f views drawn, %.2f ms (goal: 1 view, 1 row)\n",
        openChats, double(counts.woken) * perEvent, double(counts.derived) * perEvent,
        double(counts.laidOut) * perEvent, double(counts.painted) * perEvent, wallSeconds * 1000 * perEvent);
}

BENCHMARK(BM_OneEventAmongTwentyOneOpenChats)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // Streamed text shows whole at once: the reveal would lay the row out
    // again on its own ticks, after the event.
    ChatTranscriptView::setUiTestingForTests(true);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
