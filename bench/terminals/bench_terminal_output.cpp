// 50 MB of mixed terminal output (text, colours, scrolling) in 1 KiB and
// 16 KiB chunks through the model's output path into a live surface,
// against writing the same bytes into libvterm alone; acknowledgements sent
// are counted.
#include "features/terminals/TerminalTimers.h"
#include "features/terminals/TerminalsArea.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <string>
#include <vterm.h>

using namespace zelmor;

namespace {

constexpr qsizetype totalOutputBytes = 50LL * 1000 * 1000;

const QByteArray& mixedOutput()
{
    static const QByteArray bytes = [] {
        QByteArray out;
        out.reserve(totalOutputBytes + 256);
        int line = 0;
        while (out.size() < totalOutputBytes) {
            switch (line % 4) {
            case 0:
                out += "src/features/terminals/TerminalsArea.cpp:" + QByteArray::number(line)
                    + ": plain text of a build log line\r\n";
                break;
            case 1:
                out += "\x1b[32m  PASS\x1b[0m \x1b[1mtest " + QByteArray::number(line)
                    + "\x1b[0m (\x1b[33m12 ms\x1b[0m)\r\n";
                break;
            case 2:
                out += "\x1b[38;5;" + QByteArray::number(line % 256) + "m\xe2\x96\x88\xe2\x96\x88\x1b[48;2;20;40;"
                    + QByteArray::number(line % 200) + "m colour \x1b[0m\xc3\xa9t\xc3\xa9\r\n";
                break;
            default:
                out += "\x1b[2K\r\x1b[36mprogress " + QByteArray::number(line % 100) + "%\x1b[0m\r\n";
                break;
            }
            ++line;
        }
        out.truncate(totalOutputBytes);
        return out;
    }();
    return bytes;
}

struct BenchTerminalPorts final : TerminalsPorts {
    qint64 acks = 0;
    bool isDemo() const override { return false; }
    ConnectionState connection() const override { return ConnectionState::connected; }
    std::optional<Worktree> selectedWorktree() const override
    {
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
        if (frame.value(QLatin1String("type")).toString() == QLatin1String("terminal.ack"))
            ++acks;
    }
    qint64 nowMilliseconds() const override { return 1'700'000'000'000; }
    void showWorkspaceTerminalTab() override { }
    TerminalSessionCache* terminalCache() override { return nullptr; }
    std::optional<QString> terminalCacheScope(const QString&) const override { return std::nullopt; }
    QString organisationCacheScope(const QString&, const QString&) const override { return {}; }
    QStringList signedOutCacheScopePrefixes() const override { return {}; }
    std::shared_ptr<DirectTicketService> directTickets() const override { return nullptr; }
    QByteArray directTransportFingerprint() const override { return {}; }
};

void BM_RawVtermInputWrite(benchmark::State& state)
{
    const QByteArray& bytes = mixedOutput();
    const qsizetype chunk = state.range(0);
    for (auto _ : state) {
        VTerm* vterm = vterm_new(24, 80);
        vterm_set_utf8(vterm, 1);
        VTermScreen* screen = vterm_obtain_screen(vterm);
        vterm_screen_enable_altscreen(screen, 1);
        vterm_screen_reset(screen, 1);
        for (qsizetype offset = 0; offset < bytes.size(); offset += chunk)
            vterm_input_write(vterm, bytes.constData() + offset, size_t(std::min(chunk, bytes.size() - offset)));
        vterm_screen_flush_damage(screen);
        vterm_free(vterm);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}
BENCHMARK(BM_RawVtermInputWrite)->Arg(1024)->Arg(16384)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

qint64 lastAckCount = 0;
qint64 lastWindows = 0;
qint64 lastChunks = 0;

void BM_OutputPath(benchmark::State& state)
{
    const QByteArray& bytes = mixedOutput();
    const qsizetype chunk = state.range(0);
    for (auto _ : state) {
        auto owned = std::make_unique<BenchTerminalPorts>();
        BenchTerminalPorts* ports = owned.get();
        TerminalsArea::Timings timings;
        timings.viewportWait = std::chrono::milliseconds(0);
        TerminalsArea area(std::move(owned), std::make_shared<QtTerminalTimers>(), nullptr, timings);
        auto opening = area.openTerminal(100, 32, std::nullopt, false);
        TerminalWorkspaceSession* session = area.terminalSessions().first();
        session->surface()->session()->measure(TerminalViewport { 80, 24, 0, 0, 0, 0 });
        QCoreApplication::processEvents();
        const QString terminalId = *session->state().terminalId;
        area.handleTerminalFrame({ RealtimeFrame::TerminalCreated { terminalId, 1 } });
        area.handleTerminalFrame({ RealtimeFrame::TerminalAttached {
            terminalId, 1, -1, TerminalResizeLease { QStringLiteral("lease"), 1, 4'102'444'800'000 } } });
        QCoreApplication::processEvents();
        ports->acks = 0;
        QElapsedTimer elapsed;
        elapsed.start();
        qint64 sequence = 0;
        for (qsizetype offset = 0; offset < bytes.size(); offset += chunk, ++sequence) {
            area.handleTerminalFrame({ RealtimeFrame::TerminalV2Data {
                terminalId, 1, sequence, bytes.mid(offset, std::min(chunk, bytes.size() - offset)) } });
            // The event loop turns as it would between socket reads.
            if (sequence % 16 == 15)
                QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
        lastAckCount = ports->acks;
        lastWindows = elapsed.elapsed() / 50 + 1;
        lastChunks = sequence;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
    state.counters["acks"] = double(lastAckCount);
    state.counters["ack_limit"] = double(2 * lastWindows + bytes.size() / 131'072);
}
BENCHMARK(BM_OutputPath)->Arg(1024)->Arg(16384)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

class TerminalRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations <= 0)
                continue;
            const double seconds = run.real_accumulated_time / double(run.iterations);
            const std::string key = run.run_name.function_name + "/" + run.run_name.args;
            const auto [it, inserted] = m_seconds.emplace(key, seconds);
            if (!inserted && seconds < it->second)
                it->second = seconds;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatios() const
    {
        for (const char* chunk : { "1024", "16384" }) {
            const auto raw = m_seconds.find(std::string("BM_RawVtermInputWrite/") + chunk);
            const auto path = m_seconds.find(std::string("BM_OutputPath/") + chunk);
            if (raw == m_seconds.end() || path == m_seconds.end() || path->second <= 0)
                continue;
            std::printf("%s-byte chunks: output path %.1f MB/s, libvterm alone %.1f MB/s, ratio %.2f (goal >= 0.8)\n",
                chunk, totalOutputBytes / path->second / 1e6, totalOutputBytes / raw->second / 1e6,
                raw->second / path->second);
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
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    TerminalRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
