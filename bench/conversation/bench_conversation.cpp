// The transcript view on long chats: first paint of a 10,000-block chat,
// the time per frame while scrolling through it and while a reply streams
// into its last row at 20 deltas a second, and the resident memory after
// loading 100,000 blocks.

#include "FakeConversationSource.h"
#include "features/conversation/ui/ChatTranscriptView.h"
#include "features/conversation/ui/DemoTranscript.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>

#include <algorithm>
#include <benchmark/benchmark.h>
#include <vector>

using namespace zelmor;

namespace {

const QString chatId = QStringLiteral("chat");

struct Harness {
    test::FakeConversationSource source;
    ChatTranscriptView view;
    QImage frame;

    explicit Harness(const BlockList& blocks)
        : view(&source)
    {
        Chat chat;
        chat.id = chatId;
        source.chat = chat;
        source.members = DemoTranscript::members();
        source.setBlocks(chatId, blocks);
        view.resize(1200, 900);
        frame = QImage(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    }
    void paint() { view.viewport()->render(&frame); }
};

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto index = size_t(std::clamp(p * double(values.size() - 1), 0.0, double(values.size() - 1)));
    return values[index];
}

qint64 residentKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

const BlockList& tenThousand()
{
    static const BlockList blocks = DemoTranscript::withBlockCount(10000, true);
    return blocks;
}

// Opening the chat and drawing its first frame (the newest 300 blocks).
void firstPaint(benchmark::State& state)
{
    const BlockList& blocks = tenThousand();
    for (auto _ : state) {
        Harness harness(blocks);
        harness.view.setChatId(chatId);
        harness.paint();
        benchmark::DoNotOptimize(harness.frame.constBits());
    }
    state.counters["blocks"] = double(blocks.size());
}

// The same with every block in the window: only the rows near the view are
// laid out, so the cost does not grow with the chat.
void firstPaintWholeChat(benchmark::State& state)
{
    const BlockList& blocks = tenThousand();
    for (auto _ : state) {
        Harness harness(blocks);
        harness.source.transcriptScrollStates().statesByChat.insert(
            chatId, TranscriptScrollState { 0, 0, true, blocks.size(), {}, 0, {}, 0 });
        harness.view.setChatId(chatId);
        harness.paint();
        benchmark::DoNotOptimize(harness.frame.constBits());
        state.counters["rows laid out"] = double(harness.view.layoutBuildCount());
    }
}

// Scrolling up through the whole chat by 60 points a frame.
void scrollFrames(benchmark::State& state)
{
    const BlockList& blocks = tenThousand();
    Harness harness(blocks);
    harness.source.transcriptScrollStates().statesByChat.insert(
        chatId, TranscriptScrollState { 0, 0, true, blocks.size(), {}, 0, {}, 0 });
    harness.view.setChatId(chatId);
    harness.paint();
    std::vector<double> frames;
    QElapsedTimer timer;
    for (auto _ : state) {
        timer.start();
        harness.view.userScrollBy(harness.view.scrollOffset() <= 0 ? 1e9 : -60);
        harness.paint();
        frames.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    state.counters["p50 ms"] = percentile(frames, 0.5);
    state.counters["p99 ms"] = percentile(frames, 0.99);
    state.counters["max ms"] = percentile(frames, 1.0);
}

// 60 frames a second while a reply grows by a delta every third frame (20 a
// second) in the last row, following the bottom.
void streamingFrames(benchmark::State& state)
{
    BlockList blocks = tenThousand();
    Harness harness(blocks);
    harness.view.setChatId(chatId);
    harness.paint();
    QString text = QStringLiteral("Streaming answer:\n\n");
    const QString delta = QStringLiteral("more words of the answer, with `code` and **bold** text. ");
    qint64 frame = 0;
    std::vector<double> frames;
    QElapsedTimer timer;
    const qint64 buildsBefore = harness.view.layoutBuildCount();
    for (auto _ : state) {
        timer.start();
        if (frame % 3 == 0) {
            text += delta;
            if (frame % 30 == 0)
                text += QStringLiteral("\n\n");
            blocks.replace(blocks.size() - 1,
                ChatBlock::Assistant { blocks.last().id(), blocks.last().seq(), text, false, {}, {}, {} });
            harness.source.setBlocks(chatId, blocks);
            harness.view.flush();
        }
        QCoreApplication::processEvents();
        harness.paint();
        frames.push_back(double(timer.nsecsElapsed()) / 1e6);
        ++frame;
    }
    state.counters["p50 ms"] = percentile(frames, 0.5);
    state.counters["p99 ms"] = percentile(frames, 0.99);
    state.counters["layouts/frame"] = double(harness.view.layoutBuildCount() - buildsBefore) / double(frame);
}

// The process's resident size with a 100,000-block chat loaded and drawn.
void memoryAfterLoad(benchmark::State& state)
{
    for (auto _ : state) {
        const BlockList blocks = DemoTranscript::withBlockCount(100000, false);
        Harness harness(blocks);
        harness.view.setChatId(chatId);
        harness.paint();
        state.counters["blocks"] = double(blocks.size());
        state.counters["resident MB"] = double(residentKilobytes()) / 1024.0;
    }
}

// Building the layout of one row of each kind in the demo chat.
void rowLayouts(benchmark::State& state)
{
    const BlockList blocks = DemoTranscript::build(2, false);
    const QList<TranscriptRow> rows = TranscriptDerivation::buildRows(blocks);
    TranscriptRowContext context;
    context.expansion = [](const QString&) { return std::optional<bool>(); };
    for (auto _ : state) {
        for (const TranscriptRow& row : rows) {
            TranscriptRowLayout layout;
            if (const ChatBlock* block = row.block())
                layout = TranscriptRowBuilder::block(context, *block, row.session, row.isLast, std::nullopt);
            else if (const auto* activity = row.activity())
                layout = TranscriptRowBuilder::activity(context, row.id, activity->nodes);
            else if (const auto* delegation = row.delegation())
                layout = TranscriptRowBuilder::delegation(context, delegation->node);
            benchmark::DoNotOptimize(layout.height);
        }
    }
    state.counters["rows"] = double(rows.size());
    state.counters["rows/s"]
        = benchmark::Counter(double(rows.size() * state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(rowLayouts)->Unit(benchmark::kMillisecond);
BENCHMARK(firstPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(firstPaintWholeChat)->Unit(benchmark::kMillisecond);
BENCHMARK(scrollFrames)->Unit(benchmark::kMillisecond)->Iterations(2000);
BENCHMARK(streamingFrames)->Unit(benchmark::kMillisecond)->Iterations(600);
BENCHMARK(memoryAfterLoad)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ChatTranscriptView::setUiTestingForTests(false);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
