// Colouring a 200 KB TypeScript file with the tree-sitter highlighter.

#include "RenderingFixtures.h"
#include "rendering/SyntaxHighlighter.h"

#include <benchmark/benchmark.h>

namespace {

void highlightTypeScript(benchmark::State& state)
{
    const QString source = zelmor::bench::typeScriptSource(200 * 1024);
    if (!zelmor::SyntaxHighlighter::supports(QStringLiteral("typescript"))) {
        state.SkipWithError("no TypeScript grammar in this build");
        return;
    }
    // The query is compiled once, on first use: not part of the figure.
    zelmor::SyntaxHighlighter::highlightNow(
        QStringLiteral("let a = 1;"), QStringLiteral("typescript"), zelmor::HighlightTheme::githubLight);
    for (auto _ : state) {
        auto result = zelmor::SyntaxHighlighter::highlightNow(
            source, QStringLiteral("typescript"), zelmor::HighlightTheme::githubLight);
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(state.iterations() * source.toUtf8().size());
}

} // namespace

BENCHMARK(highlightTypeScript)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
