// Decoding 10,000 "chat.events" frames of 20 events each, against parsing the
// same bytes with QJsonDocument alone.
#include "../BenchFixtures.h"
#include "networking/RealtimeFrame.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <vector>

using namespace zelmor;

namespace {

// Measures decodeRealtimeFrame against QJsonDocument::fromJson over one shared list of frames,
// built on first use and kept for the life of the process. main first decodes every frame and
// returns 1 if one is not a chat events frame of the expected size, so the timings run only on
// input that decodes in full. Two benchmarks time each side alone; a third alternates them within
// one iteration and leaves its median in sideBySideRatio. The reporter gathers the separate rows'
// times as they are reported, so printRatio has figures only after RunSpecifiedBenchmarks.
constexpr int frameCount = 10'000;
constexpr int eventsPerFrame = 20;
constexpr int distinctFrames = 50;

// 10,000 frames cut from a page of 1,000 varied events, 50 distinct ones in turn.
const QList<QByteArray>& frames()
{
    static const QList<QByteArray> result = [] {
        const QJsonArray events = QJsonDocument::fromJson(bench::chatEventPageJson(eventsPerFrame * distinctFrames))
                                      .object()
                                      .value(QLatin1String("events"))
                                      .toArray();
        QList<QByteArray> distinct;
        for (int f = 0; f < distinctFrames; ++f) {
            QJsonArray slice;
            // Each frame takes its own run of 20 events: frame 3 holds events 60 to 79.
            for (int e = 0; e < eventsPerFrame; ++e)
                slice.append(events.at(f * eventsPerFrame + e));
            // The frame's chatId is copied from its first event.
            const QJsonObject frame { { QStringLiteral("type"), QStringLiteral("chat.events") },
                { QStringLiteral("chatId"), slice.first().toObject().value(QLatin1String("chatId")) },
                { QStringLiteral("events"), slice } };
            distinct.append(QJsonDocument(frame).toJson(QJsonDocument::Compact));
        }
        QList<QByteArray> all;
        all.reserve(frameCount);
        // Frame 120 is distinct frame 20 again. QByteArray shares its data on copy, so the 10,000
        // entries refer to only 50 buffers.
        for (int i = 0; i < frameCount; ++i)
            all.append(distinct.at(i % distinctFrames));
        return all;
    }();
    return result;
}

qint64 totalBytes()
{
    qint64 bytes = 0;
    for (const QByteArray& frame : frames())
        bytes += frame.size();
    return bytes;
}

void setCounters(benchmark::State& state)
{
    // One iteration walks the whole list, so 3 iterations count as 30,000 items.
    state.SetItemsProcessed(int64_t(state.iterations()) * frameCount);
    state.SetBytesProcessed(int64_t(state.iterations()) * totalBytes());
}

// The reference: parsing alone.
void BM_QJsonDocumentFromJson(benchmark::State& state)
{
    const QList<QByteArray>& all = frames();
    for (auto _ : state) {
        for (const QByteArray& bytes : all) {
            QJsonDocument document = QJsonDocument::fromJson(bytes);
            // Keeps the compiler from dropping the unused result. The document is destroyed at the
            // end of each pass, so freeing it is part of the time.
            benchmark::DoNotOptimize(document);
        }
    }
    setCounters(state);
}
BENCHMARK(BM_QJsonDocumentFromJson)->Unit(benchmark::kMillisecond)->Repetitions(3);

// Bytes to frames: parsing, the catalogue and the strict reading of every event.
void BM_DecodeChatEventsFrames(benchmark::State& state)
{
    const QList<QByteArray>& all = frames();
    for (auto _ : state) {
        for (const QByteArray& bytes : all) {
            DecodedRealtimeFrame decoded = decodeRealtimeFrame(bytes);
            benchmark::DoNotOptimize(decoded);
        }
    }
    setCounters(state);
}
BENCHMARK(BM_DecodeChatEventsFrames)->Unit(benchmark::kMillisecond)->Repetitions(3);

// The calling thread's processor time in seconds.
double threadSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Both in turn, side by side, each round timed on its own in processor time:
// the median of the rounds' ratios is the figure, steady on a machine busy
// with other work.
double sideBySideRatio = 0;
void BM_DecodeBesideFromJson(benchmark::State& state)
{
    const QList<QByteArray>& all = frames();
    std::vector<double> ratios;
    for (auto _ : state) {
        const double a = threadSeconds();
        for (const QByteArray& bytes : all) {
            QJsonDocument document = QJsonDocument::fromJson(bytes);
            benchmark::DoNotOptimize(document);
        }
        // This one reading ends the parsing part and starts the decoding part, so no work falls
        // between the two.
        const double b = threadSeconds();
        for (const QByteArray& bytes : all) {
            DecodedRealtimeFrame decoded = decodeRealtimeFrame(bytes);
            benchmark::DoNotOptimize(decoded);
        }
        const double c = threadSeconds();
        // A round whose parsing time reads as zero is left out, as it would divide by zero. With a
        // = 0, b = 0.2 and c = 0.5 the round gives 0.3 / 0.2 = 1.5.
        if (b > a)
            ratios.push_back((c - b) / (b - a));
    }
    std::sort(ratios.begin(), ratios.end());
    // With seven ratios this is index 3, the fourth smallest; with an even count it is the upper
    // of the middle two.
    sideBySideRatio = ratios.empty() ? 0.0 : ratios[ratios.size() / 2];
    state.counters["ratio"] = sideBySideRatio;
}
// The count must match the "7 rounds" in the text of printRatio.
BENCHMARK(BM_DecodeBesideFromJson)->Unit(benchmark::kMillisecond)->Iterations(7);

// Keeps each row's best CPU time per iteration over its repetitions, so the
// ratio can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            // Repetitions also bring aggregate rows such as mean and standard deviation, which are
            // not measured runs; a run without iterations would divide by zero below.
            if (run.run_type != Run::RT_Iteration || run.iterations <= 0)
                continue;
            const double seconds = run.cpu_accumulated_time / double(run.iterations);
            // emplace leaves an existing entry as it is, so the first repetition inserts and later
            // ones only lower it: 0.9, 0.8, 0.85 ends as 0.8.
            const auto [it, inserted] = m_seconds.emplace(run.run_name.function_name, seconds);
            if (!inserted && seconds < it->second)
                it->second = seconds;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatio() const
    {
        // Still zero when the side by side benchmark was filtered out on the command line.
        if (sideBySideRatio > 0)
            std::printf("decode / QJsonDocument::fromJson side by side, median of 7 rounds = %.2f (goal <= 2.0)\n",
                sideBySideRatio);
        const auto reference = m_seconds.find("BM_QJsonDocumentFromJson");
        const auto decode = m_seconds.find("BM_DecodeChatEventsFrames");
        if (reference == m_seconds.end() || decode == m_seconds.end() || reference->second <= 0)
            return;
        std::printf("%d chat.events frames of %d events, %lld bytes in all\n", frameCount, eventsPerFrame,
            static_cast<long long>(totalBytes()));
        // The stored time covers all frames of one iteration, so 0.5 s means 20,000 frames/s.
        std::printf("decode: %.0f frames/s (best CPU time); decode / QJsonDocument::fromJson = %.2f (goal <= 2.0)\n",
            frameCount / decode->second, decode->second / reference->second);
    }

private:
    std::map<std::string, double> m_seconds;
};

} // namespace

int main(int argc, char** argv)
{
    // Every fixture frame must decode as chat events, or the figures mean nothing.
    for (const QByteArray& bytes : frames()) {
        const DecodedRealtimeFrame decoded = decodeRealtimeFrame(bytes);
        // The order matters: the frame is dereferenced only once the kind says there is one, and
        // its events are read only once the case is chatEvents.
        if (decoded.kind != DecodedRealtimeFrame::Kind::frame
            || decoded.frame->frameCase() != RealtimeFrame::Case::chatEvents
            || decoded.frame->get<RealtimeFrame::ChatEvents>()->events.size() != eventsPerFrame) {
            std::fprintf(stderr, "a fixture frame does not decode as %d chat events: %s\n", eventsPerFrame,
                qPrintable(decoded.reason));
            return 1;
        }
    }

    // Initialize removes the flags it knows from argv, so what is left afterwards is unrecognized.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio();
    benchmark::Shutdown();
    return 0;
}
