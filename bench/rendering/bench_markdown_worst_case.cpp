// Inline parsing of one paragraph made of a single marker repeated (the text
// an agent or a pasted log may send): the time per byte must stay flat from
// 1 K to 64 K markers. Runs of backticks that grow by one each, none of them
// closed ("`x``x```x…"), must stay flat too, up to half a million characters,
// and so must strike-throughs and emphasis opened again and again and never
// closed, whose searches for a closing run run until the step budget is spent.

#include "rendering/MarkdownDocument.h"

#include <benchmark/benchmark.h>

namespace {

void parseText(benchmark::State& state, const QString& text)
{
    const qint64 bytes = text.toUtf8().size();
    for (auto _ : state) {
        auto runs = zelmor::MarkdownDocument::parseInlines(text);
        benchmark::DoNotOptimize(runs);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["ns per byte"] = benchmark::Counter(
        double(state.iterations()) * double(bytes), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void parseMarkerRun(benchmark::State& state, char16_t marker)
{
    parseText(state, QStringLiteral("a ") + QString(qsizetype(state.range(0)), QChar(marker)));
}

// `state.range(0)` characters of backtick runs of length 1, 2, 3… each
// followed by an "x".
void growingBacktickRuns(benchmark::State& state)
{
    const qsizetype size = qsizetype(state.range(0));
    QString text;
    text.reserve(size + 1);
    for (qsizetype run = 1; text.size() < size; ++run)
        text += QString(run, u'`') + u'x';
    text.truncate(size);
    parseText(state, text);
}

// `state.range(0)` characters of `piece` repeated.
void repeatedPiece(benchmark::State& state, const QString& piece)
{
    const qsizetype size = qsizetype(state.range(0));
    parseText(state, piece.repeated(size / piece.size() + 1).left(size));
}

// Every " ~~~" opens a strike-through whose content begins with a tilde, and
// no run of exactly two tildes ever closes one.
void unclosedStrikes(benchmark::State& state)
{
    repeatedPiece(state, QStringLiteral(" ~~~a"));
}

// Every " *" opens emphasis, and every later asterisk follows a space, so
// none closes it.
void unclosedEmphasis(benchmark::State& state)
{
    repeatedPiece(state, QStringLiteral(" *a"));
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
BENCHMARK(unclosedStrikes)->Arg(16 << 10)->Arg(64 << 10)->Arg(256 << 10)->Unit(benchmark::kMicrosecond);
BENCHMARK(unclosedEmphasis)->Arg(16 << 10)->Arg(64 << 10)->Arg(256 << 10)->Unit(benchmark::kMicrosecond);
BENCHMARK(growingBacktickRuns)
    ->Arg(16 << 10)
    ->Arg(64 << 10)
    ->Arg(256 << 10)
    ->Arg(512 << 10)
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
