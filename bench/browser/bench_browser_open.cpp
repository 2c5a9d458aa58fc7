// Opening a browser tab to its first painted page, against a bare web view
// loading the same local page in the same run, round by round (goal: at most
// 1.2 times).
// Every run is a new process with fresh settings and data folders, so both
// sides start the engine; each program starts its clock once its window is
// up (and its engine libraries are loaded or loading: the bare view links
// them, the tab preloads its module as the app does), opens the page and
// reports how long until the page drew itself. The
// page comes from a server on 127.0.0.1 in this process. Both sides run the
// engine without its sandbox and without the GPU, which a benchmark runner
// may not have.

#include "BrowserBenchPage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <benchmark/benchmark.h>
#include <vector>

namespace {

// Serves the page to every request, on its own thread so that it answers
// while the benchmark waits for a program. Made once and kept for the run.
class PageServer {
public:
    PageServer()
    {
        m_server.moveToThread(&m_thread);
        m_thread.start();
        QMetaObject::invokeMethod(
            &m_server,
            [this] {
                m_server.listen(QHostAddress::LocalHost, 0);
                QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] { accept(); });
            },
            Qt::BlockingQueuedConnection);
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(m_server.serverPort()); }

private:
    void accept()
    {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            auto* request = new QByteArray;
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, request] {
                *request += socket->readAll();
                if (!request->contains("\r\n\r\n"))
                    return;
                const bool page = request->startsWith("GET / ");
                request->clear();
                const QByteArray body = page ? zelmor::browserbench::pageBody() : QByteArray();
                socket->write(QByteArray(page ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n")
                    + "Content-Type: text/html\r\nConnection: close\r\nContent-Length: "
                    + QByteArray::number(body.size()) + "\r\n\r\n" + body);
                socket->disconnectFromHost();
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [socket, request] {
                delete request;
                socket->deleteLater();
            });
        }
    }

    QThread m_thread;
    QTcpServer m_server;
};

PageServer& server()
{
    static PageServer* const made = new PageServer;
    return *made;
}

// The program's reported milliseconds to the painted page; -1 when it never
// reported one within 60 seconds.
double openOnce(const QString& program, const QStringList& arguments)
{
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!environment.contains(QStringLiteral("QT_QPA_PLATFORM")))
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    environment.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--disable-gpu"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    double painted = -1;
    QByteArray output;
    while (painted < 0 && timer.elapsed() < 60000) {
        if (!process.waitForReadyRead(int(60000 - timer.elapsed())))
            break;
        output += process.readAllStandardOutput();
        const qsizetype at = output.indexOf("first-paint ");
        const qsizetype end = at < 0 ? -1 : output.indexOf('\n', at);
        if (end > at)
            painted = output.mid(at + 12, end - at - 12).toDouble();
    }
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    return painted;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Each round opens the bare view and then the tab, so that both meet the
// same load on the machine; the figure is the median of the rounds' ratios.
void measureTab(benchmark::State& state, const QStringList& extra)
{
    std::vector<double> runs;
    std::vector<double> bareRuns;
    std::vector<double> ratios;
    for (auto _ : state) {
        const double bare = openOnce(QStringLiteral(ZELMOR_BARE_VIEW_PATH), { server().url() });
        const double ms = openOnce(QStringLiteral(ZELMOR_TAB_VIEW_PATH), QStringList { server().url() } + extra);
        if (bare <= 0 || ms < 0) {
            state.SkipWithError("the bare web view or the browser tab did not paint its page within 60 s");
            return;
        }
        runs.push_back(ms);
        bareRuns.push_back(bare);
        ratios.push_back(ms / bare);
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["tab_ms"] = median(runs);
    state.counters["bare_view_ms"] = median(bareRuns);
    state.counters["ratio_vs_bare"] = median(ratios);
    state.counters["goal_ratio"] = 1.2;
}

void BM_BareWebViewFirstPaint(benchmark::State& state)
{
    std::vector<double> runs;
    for (auto _ : state) {
        const double ms = openOnce(QStringLiteral(ZELMOR_BARE_VIEW_PATH), { server().url() });
        if (ms < 0) {
            state.SkipWithError("the bare web view did not paint its page within 60 s");
            return;
        }
        runs.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["bare_view_ms"] = median(runs);
}

// A signed-in user's tab: website data on disk, under the scope's folder.
void BM_BrowserTabFirstPaint(benchmark::State& state)
{
    measureTab(state, {});
}

// A demo tab: website data in memory only.
void BM_BrowserTabFirstPaintDemo(benchmark::State& state)
{
    measureTab(state, { QStringLiteral("--demo") });
}

} // namespace

BENCHMARK(BM_BareWebViewFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(BM_BrowserTabFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(BM_BrowserTabFirstPaintDemo)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
