// Colouring a 200 KB TypeScript file with the tree-sitter highlighter, beside
// tree-sitter's own parse and highlight query over the same text (no colours):
// the ratio reference / highlighter is printed (goal >= 0.8).

#include "RenderingFixtures.h"
#include "rendering/GrammarRegistry.h"
#include "rendering/SyntaxHighlighter.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <tree_sitter/api.h>

namespace {

// Compares SyntaxHighlighter::highlightNow with a bare tree-sitter parse and query over one
// generated TypeScript text, which is built once and shared by both benchmarks. RatioReporter
// stores the CPU seconds per iteration of each row as it is reported. main asks for the ratio
// after the run, and nothing is printed unless both rows were measured.
const QString& source()
{
    static const QString text = zelmor::bench::typeScriptSource(200 * 1024);
    return text;
}

void highlightTypeScript(benchmark::State& state)
{
    if (!zelmor::SyntaxHighlighter::supports(QStringLiteral("typescript"))) {
        // A skipped run has no iterations, so the reporter does not store it and no ratio is
        // printed.
        state.SkipWithError("no TypeScript grammar in this build");
        return;
    }
    // The query is compiled once, on first use: not part of the figure.
    zelmor::SyntaxHighlighter::highlightNow(
        QStringLiteral("let a = 1;"), QStringLiteral("typescript"), zelmor::HighlightTheme::githubLight);
    for (auto _ : state) {
        auto result = zelmor::SyntaxHighlighter::highlightNow(
            source(), QStringLiteral("typescript"), zelmor::HighlightTheme::githubLight);
        benchmark::DoNotOptimize(result);
    }
    // Counted in UTF-8 bytes, like the reference, so that the two rates can be compared.
    state.SetBytesProcessed(state.iterations() * source().toUtf8().size());
}
BENCHMARK(highlightTypeScript)->Unit(benchmark::kMillisecond);

// The reference: the file's UTF-8 bytes parsed by the TypeScript grammar and
// every capture of its highlight query visited, with the query compiled once.
void treeSitterParseAndQuery(benchmark::State& state)
{
    const zelmor::GrammarEntry* entry = nullptr;
    for (const zelmor::GrammarEntry& candidate : zelmor::grammarRegistry()) {
        if (std::strcmp(candidate.language, "typescript") == 0) {
            entry = &candidate;
            break;
        }
    }
    if (!entry) {
        state.SkipWithError("no TypeScript grammar in this build");
        return;
    }
    const TSLanguage* language = entry->load();
    uint32_t errorOffset = 0;
    TSQueryError error = TSQueryErrorNone;
    // Returns null when the query does not fit the grammar.
    TSQuery* query = ts_query_new(language, entry->query, uint32_t(std::strlen(entry->query)), &errorOffset, &error);
    if (!query) {
        state.SkipWithError("the highlight query does not compile");
        return;
    }
    // Converted before the loop, so the reference's time holds no conversion from UTF-16.
    const QByteArray bytes = source().toUtf8();
    TSParser* parser = ts_parser_new();
    ts_parser_set_language(parser, language);
    TSQueryCursor* cursor = ts_query_cursor_new();
    uint64_t captures = 0;
    for (auto _ : state) {
        // Passing no old tree makes each iteration a full parse; handing over the previous one
        // would make it incremental.
        TSTree* tree = ts_parser_parse_string(parser, nullptr, bytes.constData(), uint32_t(bytes.size()));
        // Starting the query again resets the cursor, so one cursor serves all iterations.
        ts_query_cursor_exec(cursor, query, ts_tree_root_node(tree));
        TSQueryMatch match;
        uint32_t index = 0;
        // Each call moves on by one capture, setting the match and the capture's index in it,
        // until none are left.
        while (ts_query_cursor_next_capture(cursor, &match, &index))
            ++captures;
        // Deleted only after the cursor has run, since the query walks this tree's nodes. Each
        // iteration makes a new tree, so leaving this out would leak one every time.
        ts_tree_delete(tree);
    }
    benchmark::DoNotOptimize(captures);
    // These are plain C objects, so each one created above has to be freed by hand.
    ts_query_cursor_delete(cursor);
    ts_parser_delete(parser);
    ts_query_delete(query);
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(treeSitterParseAndQuery)->Unit(benchmark::kMillisecond);

// Prints the highlighter's speed as a share of the reference's.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            // Aggregate rows and skipped runs are passed over. With repetitions the last one
            // replaces those before it.
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                m_seconds[run.run_name.function_name] = run.cpu_accumulated_time / double(run.iterations);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatio() const
    {
        const auto ours = m_seconds.find("highlightTypeScript");
        const auto reference = m_seconds.find("treeSitterParseAndQuery");
        if (ours == m_seconds.end() || reference == m_seconds.end() || ours->second <= 0)
            return;
        const double bytes = double(source().toUtf8().size());
        // Speed is the inverse of time, so the ratio is the reference's time over the
        // highlighter's: 20 ms against 25 ms gives 0.80, and a value above 1 means the highlighter
        // is faster.
        std::printf("highlighter %.2f MB/s, tree-sitter parse and query %.2f MB/s, ratio %.2f (goal >= 0.8)\n",
            bytes / ours->second / 1e6, bytes / reference->second / 1e6, reference->second / ours->second);
    }

private:
    std::map<std::string, double> m_seconds;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio();
    benchmark::Shutdown();
    return 0;
}
