// Parsing a 1 MB corpus of agent answers with the app's Markdown parser, and
// with md4c on the same bytes in the same run as the reference.

#include "RenderingFixtures.h"
#include "rendering/MarkdownDocument.h"

#include <benchmark/benchmark.h>
#include <md4c.h>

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

} // namespace

BENCHMARK(parseWithApp)->Unit(benchmark::kMillisecond);
BENCHMARK(parseWithMd4c)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
