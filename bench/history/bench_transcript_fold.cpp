// Folding: one streamed delta folded onto a 5,000-event chat's kept state,
// against a full refold of the same chat.

#include "HistoryBenchEvents.h"
#include "models/transcript/ChatBlock.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <string>

using namespace zelmor;

namespace {

constexpr int chatEvents = 5000;
const QString chatId = QStringLiteral("bench-chat");

// 5,000 events whose last turn is still streaming (seqs 3 to 5002), and the same with one more delta.
const QList<ChatEvent>& history()
{
    static const QList<ChatEvent> events = bench::historyEvents(chatId, 3, chatEvents + 25).mid(0, chatEvents);
    return events;
}

const QList<ChatEvent>& historyPlusDelta()
{
    static const QList<ChatEvent> events = bench::historyEvents(chatId, 3, chatEvents + 25).mid(0, chatEvents + 1);
    return events;
}

void BM_FullRefold(benchmark::State& state)
{
    for (auto _ : state) {
        ChatBlock::FoldState folded = ChatBlock::foldEvents(ChatBlock::FoldState(), historyPlusDelta());
        benchmark::DoNotOptimize(folded);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * historyPlusDelta().size());
}
BENCHMARK(BM_FullRefold)->Unit(benchmark::kMicrosecond)->Repetitions(3);

// The kept state stays with its owner (as the model keeps it), so each fold
// works on a shared copy: only what the delta touches is copied.
void BM_FoldOneDelta(benchmark::State& state)
{
    const ChatBlock::FoldState kept = ChatBlock::foldEvents(ChatBlock::FoldState(), history());
    for (auto _ : state) {
        ChatBlock::FoldState folded = ChatBlock::foldEvents(kept, historyPlusDelta());
        benchmark::DoNotOptimize(folded);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_FoldOneDelta)->Unit(benchmark::kMicrosecond)->Repetitions(3);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations <= 0)
                continue;
            const double seconds = run.cpu_accumulated_time / double(run.iterations);
            const auto [it, inserted] = m_seconds.emplace(run.run_name.function_name, seconds);
            if (!inserted && seconds < it->second)
                it->second = seconds;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void printSummary() const
    {
        const auto full = m_seconds.find("BM_FullRefold");
        const auto delta = m_seconds.find("BM_FoldOneDelta");
        if (full == m_seconds.end() || delta == m_seconds.end() || full->second <= 0)
            return;
        std::printf("full refold of %d events: %.0f us; one delta: %.2f us; ratio delta / refold = %.4f (goal <= "
                    "0.01)\n",
            chatEvents + 1, full->second * 1e6, delta->second * 1e6, delta->second / full->second);
    }

private:
    std::map<std::string, double> m_seconds;
};

} // namespace

int main(int argc, char** argv)
{
    // The delta must extend the open reply of the last turn, or the figure measures something else.
    const ChatBlock::FoldState before = ChatBlock::foldEvents(ChatBlock::FoldState(), history());
    const ChatBlock::FoldState after = ChatBlock::foldEvents(before, historyPlusDelta());
    if (after.blocks.size() != before.blocks.size() || !after.blocks.last().as<ChatBlock::Assistant>()) {
        std::fprintf(stderr, "the fixture's last event does not extend an open reply\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printSummary();
    benchmark::Shutdown();
    return 0;
}
