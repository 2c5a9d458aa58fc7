// Inline parsing of one paragraph made of a single marker repeated (the text
// an agent or a pasted log may send): the time per byte must stay flat from
// 1 K to 64 K markers.

#include "rendering/MarkdownDocument.h"

#include <benchmark/benchmark.h>

namespace {

void parseMarkerRun(benchmark::State& state, char16_t marker)
{
    const QString text = QStringLiteral("a ") + QString(qsizetype(state.range(0)), QChar(marker));
    const qint64 bytes = text.toUtf8().size();
    for (auto _ : state) {
        auto runs = zelmor::MarkdownDocument::parseInlines(text);
        benchmark::DoNotOptimize(runs);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["ns per byte"] = benchmark::Counter(
        double(state.iterations()) * double(bytes), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void asterisks(benchmark::State& state)
{
    parseMarkerRun(state, u'*');
}
void underscores(benchmark::State& state)
{
    parseMarkerRun(state, u'_');
}
void backticks(benchmark::State& state)
{
    parseMarkerRun(state, u'`');
}

} // namespace

BENCHMARK(asterisks)->Arg(1 << 10)->Arg(16 << 10)->Arg(64 << 10)->Unit(benchmark::kMicrosecond);
BENCHMARK(underscores)->Arg(1 << 10)->Arg(16 << 10)->Arg(64 << 10)->Unit(benchmark::kMicrosecond);
BENCHMARK(backticks)->Arg(1 << 10)->Arg(16 << 10)->Arg(64 << 10)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
