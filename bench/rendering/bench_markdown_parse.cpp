// Parsing a 1 MB corpus of agent answers with the app's Markdown parser, and
// with md4c on the same bytes in the same run as the reference.

#include "RenderingFixtures.h"
#include "rendering/MarkdownDocument.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <ctime>
#include <md4c.h>
#include <vector>

namespace {

const QString& corpus()
{
    static const QString text = zelmor::bench::agentAnswersMarkdown(1 << 20);
    return text;
}

const QByteArray& corpusUtf8()
{
    static const QByteArray bytes = corpus().toUtf8();
    return bytes;
}

void parseWithApp(benchmark::State& state)
{
    const QString& text = corpus();
    for (auto _ : state) {
        auto blocks = zelmor::MarkdownDocument::parse(text);
        benchmark::DoNotOptimize(blocks);
    }
    state.SetBytesProcessed(state.iterations() * corpusUtf8().size());
}

int countBlock(MD_BLOCKTYPE, void*, void* data)
{
    ++*static_cast<long*>(data);
    return 0;
}

int countSpan(MD_SPANTYPE, void*, void* data)
{
    ++*static_cast<long*>(data);
    return 0;
}

int countText(MD_TEXTTYPE, const MD_CHAR*, MD_SIZE, void* data)
{
    ++*static_cast<long*>(data);
    return 0;
}

void parseWithMd4c(benchmark::State& state)
{
    const QByteArray& bytes = corpusUtf8();
    MD_PARSER parser {};
    parser.abi_version = 0;
    parser.flags = MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_PERMISSIVEURLAUTOLINKS;
    parser.enter_block = countBlock;
    parser.leave_block = countBlock;
    parser.enter_span = countSpan;
    parser.leave_span = countSpan;
    parser.text = countText;
    for (auto _ : state) {
        long events = 0;
        md_parse(bytes.constData(), MD_SIZE(bytes.size()), &parser, &events);
        benchmark::DoNotOptimize(events);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

// The calling thread's processor time in milliseconds: steadier than the
// wall clock on a machine busy with other work.
double threadMilliseconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Both parsers in turn on the same bytes, each round timed on its own in
// processor time; the medians give the app's speed as a share of md4c's
// ("ratio", goal: at least 1, as fast as md4c), printed beside its goal.
double shareAppMs = 0;
double shareMd4cMs = 0;
void appShareOfMd4c(benchmark::State& state)
{
    const QString& text = corpus();
    const QByteArray& bytes = corpusUtf8();
    MD_PARSER parser {};
    parser.flags = MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_PERMISSIVEURLAUTOLINKS;
    parser.enter_block = countBlock;
    parser.leave_block = countBlock;
    parser.enter_span = countSpan;
    parser.leave_span = countSpan;
    parser.text = countText;
    std::vector<double> app;
    std::vector<double> md4c;
    for (auto _ : state) {
        const double a = threadMilliseconds();
        {
            // The document is freed within the app's time, as md4c keeps none.
            auto blocks = zelmor::MarkdownDocument::parse(text);
            benchmark::DoNotOptimize(blocks);
        }
        const double b = threadMilliseconds();
        long events = 0;
        md_parse(bytes.constData(), MD_SIZE(bytes.size()), &parser, &events);
        benchmark::DoNotOptimize(events);
        const double c = threadMilliseconds();
        app.push_back(b - a);
        md4c.push_back(c - b);
    }
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values.empty() ? 0.0 : values[values.size() / 2];
    };
    const double appMs = median(app);
    const double md4cMs = median(md4c);
    shareAppMs = appMs;
    shareMd4cMs = md4cMs;
    state.counters["app ms"] = appMs;
    state.counters["md4c ms"] = md4cMs;
    state.counters["ratio"] = appMs > 0 ? md4cMs / appMs : 0.0;
}

} // namespace

BENCHMARK(parseWithApp)->Unit(benchmark::kMillisecond);
BENCHMARK(parseWithMd4c)->Unit(benchmark::kMillisecond);
BENCHMARK(appShareOfMd4c)->Unit(benchmark::kMillisecond)->Iterations(30);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    if (shareAppMs > 0)
        std::printf("1 MB of agent answers: app %.2f ms, md4c %.2f ms; the app's speed / md4c's = %.2f (goal >= 1.0)\n",
            shareAppMs, shareMd4cMs, shareMd4cMs / shareAppMs);
    benchmark::Shutdown();
    return 0;
}
