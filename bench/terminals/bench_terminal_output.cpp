// 50 MB of mixed terminal output (text, colours, scrolling) in 1 KiB and
// 16 KiB chunks through the model's output path into a live surface,
// against writing the same bytes into libvterm alone; acknowledgements sent
// are counted. Also what a terminal's lines keep after rounds of narrowing
// and widening.
#include "features/terminals/TerminalEmulator.h"
#include "features/terminals/TerminalScreenBuffer.h"
#include "features/terminals/TerminalTimers.h"
#include "features/terminals/TerminalsArea.h"
#include "terminals/MixedTerminalOutput.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <string>
#include <vterm.h>

using namespace zelmor;

namespace {

// printRatios divides this by a run's seconds to get MB/s, so it has to be the size of what the
// benchmarks write.
constexpr qsizetype totalOutputBytes = bench::mixedTerminalOutputBytes;

const QByteArray& mixedOutput()
{
    return bench::mixedTerminalOutput();
}

// Stands in for the application around TerminalsArea: a ready worktree on an online worker that
// has every terminal capability set here, with realtime on and neither a session cache nor direct
// tickets. Frames sent through it go nowhere; acknowledgements are counted on the way.
struct BenchTerminalPorts final : TerminalsPorts {
    qint64 acks = 0;
    bool isDemo() const override { return false; }
    ConnectionState connection() const override { return ConnectionState::connected; }
    std::optional<Worktree> selectedWorktree() const override
    {
        // The worktree's workerId has to equal the id that selectedWorker gives below.
        Worktree worktree;
        worktree.id = QStringLiteral("wt-1");
        worktree.workerId = QStringLiteral("worker-1");
        worktree.status = WorktreeStatus::ready;
        return worktree;
    }
    std::optional<WorkerInfo> selectedWorker() const override
    {
        WorkerInfo worker;
        worker.id = QStringLiteral("worker-1");
        worker.status = WorkerStatus::online;
        WorkerCapabilities capabilities;
        WorkerCapabilities::Terminal terminal;
        // One chained assignment gives all six capabilities the same value.
        terminal.lifecycleV2 = terminal.binaryFramesV1 = terminal.ansiSnapshotV1 = terminal.ackCreditV1
            = terminal.resizeLeaseV1 = terminal.encryptedHistoryV1 = true;
        capabilities.terminal = terminal;
        worker.capabilities = capabilities;
        return worker;
    }
    bool isPendingTaskWorktree(const QString&) const override { return false; }
    bool serverTerminalV2() const override { return true; }
    bool hasRealtime() const override { return true; }
    void sendRealtime(const QJsonObject& frame) override
    {
        // Other frame types are dropped without being counted.
        if (frame.value(QLatin1String("type")).toString() == QLatin1String("terminal.ack"))
            ++acks;
    }
    // Time stands still for whatever asks the ports; the benchmark measures with its own timers.
    qint64 nowMilliseconds() const override { return 1'700'000'000'000; }
    void leaveDocumentPreview() override { }
    void clearBrowserSelection() override { }
    TerminalSessionCache* terminalCache() override { return nullptr; }
    std::optional<QString> terminalCacheScope(const QString&) const override { return std::nullopt; }
    QString organisationCacheScope(const QString&, const QString&) const override { return {}; }
    QStringList signedOutCacheScopePrefixes() const override { return {}; }
    std::shared_ptr<DirectTicketService> directTickets() const override { return nullptr; }
    QByteArray directTransportFingerprint() const override { return {}; }
};

// The reference for the output path's ratio. Every pass makes a new terminal, so no scroll
// position or colour carries over from the pass before.
void BM_RawVtermInputWrite(benchmark::State& state)
{
    const QByteArray& bytes = mixedOutput();
    const qsizetype chunk = state.range(0);
    for (auto _ : state) {
        // vterm_new takes rows before columns, while the TerminalViewport in BM_OutputPath starts
        // with the columns: both are grids of 80 by 24.
        VTerm* vterm = vterm_new(24, 80);
        // Set before any byte is written, or multi-byte characters would be read byte by byte.
        vterm_set_utf8(vterm, 1);
        VTermScreen* screen = vterm_obtain_screen(vterm);
        vterm_screen_enable_altscreen(screen, 1);
        // libvterm wants the screen reset before its first use; the 1 asks for a hard reset.
        vterm_screen_reset(screen, 1);
        // The last piece may be shorter: 40,000 bytes in chunks of 16,384 would go in as 16,384,
        // 16,384 and 7,232.
        for (qsizetype offset = 0; offset < bytes.size(); offset += chunk)
            vterm_input_write(vterm, bytes.constData() + offset, size_t(std::min(chunk, bytes.size() - offset)));
        vterm_screen_flush_damage(screen);
        vterm_free(vterm);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}
// One iteration writes the whole output, and the three repetitions give the reporter a fastest run
// to choose.
BENCHMARK(BM_RawVtermInputWrite)->Arg(1024)->Arg(16384)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

int ignoreScrolledLine(int, const VTermScreenCell*, void*)
{
    return 1;
}

// libvterm alone again, but handing every line that scrolls off to a hook
// that drops it: what libvterm itself spends on a scrollback (it reads each
// cell of the line out before calling the hook). Shown beside the goal's
// reference, not in place of it.
void BM_VtermWithScrollbackHook(benchmark::State& state)
{
    const QByteArray& bytes = mixedOutput();
    const qsizetype chunk = state.range(0);
    // libvterm keeps the pointer it is given, not a copy, so the table is static and outlives each
    // terminal. The hook sits in the seventh place, sb_pushline; the null entries are events
    // nobody listens to.
    static const VTermScreenCallbacks callbacks
        = { nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, ignoreScrolledLine, nullptr };
    for (auto _ : state) {
        VTerm* vterm = vterm_new(24, 80);
        vterm_set_utf8(vterm, 1);
        VTermScreen* screen = vterm_obtain_screen(vterm);
        // Installed before the first write, so that no scrolled line is missed.
        vterm_screen_set_callbacks(screen, &callbacks, nullptr);
        vterm_screen_enable_altscreen(screen, 1);
        vterm_screen_reset(screen, 1);
        for (qsizetype offset = 0; offset < bytes.size(); offset += chunk)
            vterm_input_write(vterm, bytes.constData() + offset, size_t(std::min(chunk, bytes.size() - offset)));
        vterm_screen_flush_damage(screen);
        vterm_free(vterm);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}
// The arguments have to match the other two benchmarks', as the reporter pairs results by chunk
// size.
BENCHMARK(BM_VtermWithScrollbackHook)
    ->Arg(1024)
    ->Arg(16384)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3);

// Filled at the end of each pass and overwritten by the next, so the counters describe the last
// pass.
qint64 lastAckCount = 0;
qint64 lastWindows = 0;
qint64 lastChunks = 0;

// Opens a terminal on a TerminalsArea, plays the relay's part by handing it the created and
// attached frames, then feeds the output as numbered data frames. The benchmark's own time covers
// this opening as well; the inner timer starts at the first chunk.
void BM_OutputPath(benchmark::State& state)
{
    const QByteArray& bytes = mixedOutput();
    const qsizetype chunk = state.range(0);
    for (auto _ : state) {
        auto owned = std::make_unique<BenchTerminalPorts>();
        // The area takes ownership of the ports, so this pointer is good only while the area
        // lives; the count is read before the pass ends.
        BenchTerminalPorts* ports = owned.get();
        TerminalsArea::Timings timings;
        timings.viewportWait = std::chrono::milliseconds(0);
        TerminalsArea area(std::move(owned), std::make_shared<QtTerminalTimers>(), nullptr, timings);
        auto opening = area.openTerminal(100, 32, std::nullopt, false);
        // first() needs a session in the list, so openTerminal has to add it before it first
        // waits.
        TerminalWorkspaceSession* session = area.terminalSessions().first();
        session->surface()->session()->measure(TerminalViewport { 80, 24, 0, 0, 0, 0 });
        QCoreApplication::processEvents();
        // Read only after the events have been processed: the optional is dereferenced unchecked,
        // so the opening must have given the terminal its id by now.
        const QString terminalId = *session->state().terminalId;
        // Created comes before attached, and both carry the id and incarnation 1 that the data
        // frames repeat.
        area.handleTerminalFrame({ RealtimeFrame::TerminalCreated { terminalId, 1 } });
        area.handleTerminalFrame({ RealtimeFrame::TerminalAttached {
            terminalId, 1, -1, TerminalResizeLease { QStringLiteral("lease"), 1, 4'102'444'800'000 } } });
        QCoreApplication::processEvents();
        // Acknowledgements sent while opening don't count against the limit.
        ports->acks = 0;
        QElapsedTimer elapsed;
        elapsed.start();
        qint64 sequence = 0;
        // Sequences start at 0, one above the -1 in the attached frame, and rise by one per chunk
        // without gaps.
        for (qsizetype offset = 0; offset < bytes.size(); offset += chunk, ++sequence) {
            area.handleTerminalFrame({ RealtimeFrame::TerminalV2Data {
                terminalId, 1, sequence, bytes.mid(offset, std::min(chunk, bytes.size() - offset)) } });
            // The event loop turns as it would between socket reads.
            if (sequence % 16 == 15)
                QCoreApplication::processEvents();
        }
        // Lets work queued by the last chunks finish before the acknowledgements and the time are
        // read.
        QCoreApplication::processEvents();
        lastAckCount = ports->acks;
        // Counts 50 ms windows, including the one begun: 1,230 ms gives 24 + 1 = 25.
        lastWindows = elapsed.elapsed() / 50 + 1;
        lastChunks = sequence;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
    state.counters["acks"] = double(lastAckCount);
    // Two sends for each window and one for every full 131,072 bytes. With 25 windows and
    // 50,000,000 bytes that is 50 + 381 = 431; counting the bytes twice, as below, gives 50 + 762
    // = 812.
    state.counters["ack_limit"] = double(2 * lastWindows + bytes.size() / 131'072);
    // The acknowledgement window counts a chunk's bytes when the relay
    // delivers it and again when it is applied, so its immediate sends
    // follow twice the output's size.
    state.counters["ack_limit_counted"] = double(2 * lastWindows + 2 * bytes.size() / 131'072);
}
BENCHMARK(BM_OutputPath)->Arg(1024)->Arg(16384)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

// Bytes a terminal's lines keep: every screen line's and scrollback line's
// cells, tail and marks, by the room their buffers hold.
double keptLineBytes(TerminalEmulator& emulator)
{
    const TerminalScreenBuffer& buffer = emulator.screenBuffer();
    const auto lineBytes = [](const TerminalScreenBuffer::Line& line) {
        // Capacity is counted, not size: a line cut to 80 cells whose buffer still has room for
        // 4,000 counts as 4,000.
        return double(line.cells.capacity() + line.tail.capacity()) * sizeof(TerminalScreenBuffer::Cell)
            + double(line.marks.capacity()) * sizeof(char32_t);
    };
    double bytes = 0;
    for (int row = 0; row < buffer.rows(); ++row)
        bytes += lineBytes(buffer.screenLine(row));
    for (int index = 0; index < buffer.scrollbackCount(); ++index)
        bytes += lineBytes(buffer.scrollbackLine(index));
    return bytes;
}

// Rounds of a grid narrowed from 4,000 columns to 80 and widened again, with
// a page of short lines each round (the scrollback fills): what the lines
// keep follows the text they hold, not the widest grid they were ever on.
void BM_NarrowAndWidenRounds(benchmark::State& state)
{
    const int rounds = int(state.range(0));
    double kept = 0;
    for (auto _ : state) {
        TerminalEmulator emulator(std::make_shared<TerminalSessionRelay>());
        for (int round = 0; round < rounds; ++round) {
            // The page is written on the wide grid first and narrowed afterwards, so its lines go
            // through the narrowing. The next round's measure does the widening.
            emulator.measure(TerminalViewport { 4000, 50, 0, 0, 0, 0 });
            QByteArray page;
            for (int line = 0; line < 50; ++line)
                page += "round " + QByteArray::number(round) + " line " + QByteArray::number(line) + "\r\n";
            emulator.write(page);
            emulator.measure(TerminalViewport { 80, 50, 0, 0, 0, 0 });
            emulator.write(page);
        }
        // Taken while the emulator still exists; it is destroyed at the end of the pass.
        kept = keptLineBytes(emulator);
    }
    state.counters["kept_MB"] = kept / 1e6;
    // Text held: at most 50 + 100 * rounds lines of under 30 characters.
    state.counters["held_text_MB"] = double(50 + 100 * rounds) * 30 * sizeof(TerminalScreenBuffer::Cell) / 1e6;
}
BENCHMARK(BM_NarrowAndWidenRounds)->Arg(150)->Unit(benchmark::kMillisecond)->Iterations(1);

// Prints the usual console table and remembers the fastest time of each benchmark and chunk size,
// from which printRatios works out the rates once the runs are over.
class TerminalRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            // Mean, median and deviation rows are not runs and would spoil the minimum; a run
            // without iterations would divide by zero.
            if (run.run_type != Run::RT_Iteration || run.iterations <= 0)
                continue;
            // The accumulated time covers all iterations of the run, in seconds.
            const double seconds = run.real_accumulated_time / double(run.iterations);
            // Gives keys such as "BM_OutputPath/1024", the form printRatios looks up; the
            // iteration and repetition settings are not part of it.
            const std::string key = run.run_name.function_name + "/" + run.run_name.args;
            // emplace leaves an existing entry alone, so the lower time is then stored by hand:
            // 0.9, 0.7 and 0.8 s leave 0.7.
            const auto [it, inserted] = m_seconds.emplace(key, seconds);
            if (!inserted && seconds < it->second)
                it->second = seconds;
        }
        // The base class does the printing; without this call the table would lose its rows.
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatios() const
    {
        for (const char* chunk : { "1024", "16384" }) {
            const auto raw = m_seconds.find(std::string("BM_RawVtermInputWrite/") + chunk);
            const auto path = m_seconds.find(std::string("BM_OutputPath/") + chunk);
            // A command-line filter may have left one of the pair out, in which case there is no
            // ratio to print.
            if (raw == m_seconds.end() || path == m_seconds.end() || path->second <= 0)
                continue;
            // Both write the same bytes, so the ratio of speeds is the inverse ratio of times:
            // 0.40 s alone against 0.50 s through the path gives 0.80.
            std::printf("%s-byte chunks: output path %.1f MB/s, libvterm alone %.1f MB/s, ratio %.2f (goal >= 0.8)\n",
                chunk, totalOutputBytes / path->second / 1e6, totalOutputBytes / raw->second / 1e6,
                raw->second / path->second);
            const auto hooked = m_seconds.find(std::string("BM_VtermWithScrollbackHook/") + chunk);
            if (hooked != m_seconds.end())
                std::printf("%s-byte chunks: libvterm with a scrollback hook %.1f MB/s, ratio to libvterm alone %.2f, "
                            "output path against it %.2f\n",
                    chunk, totalOutputBytes / hooked->second / 1e6, raw->second / hooked->second,
                    hooked->second / path->second);
        }
    }

private:
    std::map<std::string, double> m_seconds;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Initialize has taken its own options out of argv, so whatever is left is unknown and ends
    // the run.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    TerminalRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
