// Decoding 10,000 "chat.events" frames of 20 events each, against parsing the
// same bytes with QJsonDocument alone.
#include "../BenchFixtures.h"
#include "networking/RealtimeFrame.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <string>

using namespace zelmor;

namespace {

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
            for (int e = 0; e < eventsPerFrame; ++e)
                slice.append(events.at(f * eventsPerFrame + e));
            const QJsonObject frame { { QStringLiteral("type"), QStringLiteral("chat.events") },
                { QStringLiteral("chatId"), slice.first().toObject().value(QLatin1String("chatId")) },
                { QStringLiteral("events"), slice } };
            distinct.append(QJsonDocument(frame).toJson(QJsonDocument::Compact));
        }
        QList<QByteArray> all;
        all.reserve(frameCount);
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

// Keeps each row's best CPU time per iteration over its repetitions, so the
// ratio can be printed at the end.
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

    void printRatio() const
    {
        const auto reference = m_seconds.find("BM_QJsonDocumentFromJson");
        const auto decode = m_seconds.find("BM_DecodeChatEventsFrames");
        if (reference == m_seconds.end() || decode == m_seconds.end() || reference->second <= 0)
            return;
        std::printf("%d chat.events frames of %d events, %lld bytes in all\n", frameCount, eventsPerFrame,
            static_cast<long long>(totalBytes()));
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
        if (decoded.kind != DecodedRealtimeFrame::Kind::frame
            || decoded.frame->frameCase() != RealtimeFrame::Case::chatEvents
            || decoded.frame->get<RealtimeFrame::ChatEvents>()->events.size() != eventsPerFrame) {
            std::fprintf(stderr, "a fixture frame does not decode as %d chat events: %s\n", eventsPerFrame,
                qPrintable(decoded.reason));
            return 1;
        }
    }

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio();
    benchmark::Shutdown();
    return 0;
}
