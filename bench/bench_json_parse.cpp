// The reference row for every decoding benchmark: parsing chat-like JSON with
// QJsonDocument alone.
#include "BenchFixtures.h"

#include <QJsonDocument>

#include <benchmark/benchmark.h>

static void BM_QJsonDocumentParse1MB(benchmark::State& state)
{
    const QByteArray json = zelmor::bench::chatLikeJson(1024 * 1024);
    for (auto _ : state) {
        QJsonDocument document = QJsonDocument::fromJson(json);
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * json.size());
}
BENCHMARK(BM_QJsonDocumentParse1MB)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
