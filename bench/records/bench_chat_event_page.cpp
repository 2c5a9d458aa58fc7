// Decoding and re-encoding a page of 1,000 chat events, against parsing the
// same bytes with QJsonDocument alone.
#include "../BenchFixtures.h"
#include "models/ChatEventsPage.h"

#include <QJsonDocument>

#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <string>

using namespace zelmor;

namespace {

constexpr int eventsPerPage = 1000;

const QByteArray& pageBytes()
{
    static const QByteArray bytes = bench::chatEventPageJson(eventsPerPage);
    return bytes;
}

void setCounters(benchmark::State& state)
{
    state.SetItemsProcessed(int64_t(state.iterations()) * eventsPerPage);
    state.SetBytesProcessed(int64_t(state.iterations()) * pageBytes().size());
}

// The reference: parsing alone.
void BM_QJsonDocumentFromJson(benchmark::State& state)
{
    const QByteArray& bytes = pageBytes();
    for (auto _ : state) {
        QJsonDocument document = QJsonDocument::fromJson(bytes);
        benchmark::DoNotOptimize(document);
    }
    setCounters(state);
}
BENCHMARK(BM_QJsonDocumentFromJson)->Unit(benchmark::kMicrosecond)->Repetitions(5);

// Bytes to records: parsing plus the strict reading of every event.
void BM_DecodeChatEventPage(benchmark::State& state)
{
    const QByteArray& bytes = pageBytes();
    for (auto _ : state) {
        ChatEventsPage page = ChatEventsPage::fromJson(QJsonDocument::fromJson(bytes).object());
        benchmark::DoNotOptimize(page);
    }
    setCounters(state);
}
BENCHMARK(BM_DecodeChatEventPage)->Unit(benchmark::kMicrosecond)->Repetitions(5);

// Records to bytes.
void BM_EncodeChatEventPage(benchmark::State& state)
{
    const ChatEventsPage page = ChatEventsPage::fromJson(QJsonDocument::fromJson(pageBytes()).object());
    for (auto _ : state) {
        QByteArray bytes = QJsonDocument(page.toJson()).toJson(QJsonDocument::Compact);
        benchmark::DoNotOptimize(bytes);
    }
    setCounters(state);
}
BENCHMARK(BM_EncodeChatEventPage)->Unit(benchmark::kMicrosecond);

// The whole trip: bytes to records and back to bytes.
void BM_DecodeThenEncodeChatEventPage(benchmark::State& state)
{
    const QByteArray& bytes = pageBytes();
    for (auto _ : state) {
        const ChatEventsPage page = ChatEventsPage::fromJson(QJsonDocument::fromJson(bytes).object());
        QByteArray written = QJsonDocument(page.toJson()).toJson(QJsonDocument::Compact);
        benchmark::DoNotOptimize(written);
    }
    setCounters(state);
}
BENCHMARK(BM_DecodeThenEncodeChatEventPage)->Unit(benchmark::kMicrosecond);

// Keeps each row's best CPU time per iteration over its repetitions (the
// least disturbed by other work on the machine), so the ratio can be printed
// at the end.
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
        const auto decode = m_seconds.find("BM_DecodeChatEventPage");
        if (reference == m_seconds.end() || decode == m_seconds.end() || reference->second <= 0)
            return;
        std::printf("page: %lld bytes, %d events\n", static_cast<long long>(pageBytes().size()), eventsPerPage);
        std::printf("decode: %.0f events/s (best CPU time); decode / QJsonDocument::fromJson = %.2f\n",
            eventsPerPage / decode->second, decode->second / reference->second);
    }

private:
    std::map<std::string, double> m_seconds;
};

} // namespace

int main(int argc, char** argv)
{
    // The fixture must be a page the records accept, or the figures mean nothing.
    const ChatEventsPage page = ChatEventsPage::fromJson(QJsonDocument::fromJson(pageBytes()).object());
    if (page.events.size() != eventsPerPage) {
        std::fprintf(stderr, "fixture page has %lld events\n", static_cast<long long>(page.events.size()));
        return 1;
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
