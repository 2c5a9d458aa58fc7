// A page of 200 chat events fetched over loopback through the REST transport
// and read into records, its body sent in gzip against the identity coding:
// bytes on the wire and the time from request to decoded records.
#include "../BenchFixtures.h"
#include "models/ChatEventsPage.h"
#include "networking/NetworkTransport.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QHostAddress>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <string>
#include <zlib.h>

using namespace zelmor;

namespace {

// The fixture is asked for this many events, every fetch must decode to the same number, and the
// items-processed figure multiplies by it.
constexpr int eventsPerPage = 200;

// Built on the first call and kept for the life of the process, so both replies and the final
// comparison refer to the same JSON.
const QByteArray& pageBytes()
{
    static const QByteArray bytes = bench::chatEventPageJson(eventsPerPage);
    return bytes;
}

// The gzip stream of `data`, at zlib's default level, as a service would send it.
QByteArray gzipOf(const QByteArray& data)
{
    z_stream stream {};
    // MAX_WBITS is 15, and adding 16 asks zlib for a gzip header and trailer instead of its own
    // wrapper, which the reply's "gzip" coding requires.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // deflateBound gives the largest size the output can reach, so the single Z_FINISH call below
    // can write the whole stream without growing the buffer.
    QByteArray out(qsizetype(deflateBound(&stream, uLong(data.size()))), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    const int result = deflate(&stream, Z_FINISH);
    // The buffer was sized for the worst case; only the bytes written are kept, or Content-Length
    // would count the zero padding too.
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return result == Z_STREAM_END ? out : QByteArray();
}

// An empty coding leaves the Content-Encoding header out. Content-Length counts the body as sent,
// compressed or not, which is how the client finds the end of a reply on a connection that stays
// open.
QByteArray replyOf(const QByteArray& body, const QByteArray& coding)
{
    QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
    if (!coding.isEmpty())
        head += "Content-Encoding: " + coding + "\r\n";
    return head + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// Answers every GET with the page: "/gzip" in gzip, anything else as it is.
// Connections are kept open between requests, as the service keeps them.
class PageServer : public QObject {
public:
    // Both replies are complete before the server listens, so compressing the page is never part
    // of a measured request; serving one only writes ready bytes.
    PageServer()
        : m_identity(replyOf(pageBytes(), {}))
        , m_gzip(replyOf(gzipOf(pageBytes()), "gzip"))
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several waiting sockets, so the queue is
            // emptied each time.
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QUrl url(const QString& path) const
    {
        // The port fills %1 and the path %2 directly after it, so the path must begin with a
        // slash.
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
    }
    // Counts the status line and headers as well as the body.
    qint64 lastReplyBytes() const { return m_lastReplyBytes; }

private:
    // A read may bring part of a request head or several heads at once. Bytes gather per socket,
    // and each blank line completes one request; this holds because the requests are GETs without
    // a body.
    void serve(QTcpSocket* socket)
    {
        QByteArray& pending = m_pending[socket];
        pending += socket->readAll();
        for (qsizetype end = pending.indexOf("\r\n\r\n"); end >= 0; end = pending.indexOf("\r\n\r\n")) {
            const QByteArray head = pending.left(end);
            pending.remove(0, end + 4);
            // "GET /gzip HTTP/1.1" split at spaces gives "/gzip" at index 1. A line without a
            // second word gives an empty target, which gets the identity reply.
            const QByteArray target = head.split(' ').value(1);
            const QByteArray& reply = target == "/gzip" ? m_gzip : m_identity;
            m_lastReplyBytes = reply.size();
            socket->write(reply);
        }
    }

    QTcpServer m_server;
    std::map<QTcpSocket*, QByteArray> m_pending;
    const QByteArray m_identity;
    const QByteArray m_gzip;
    qint64 m_lastReplyBytes = 0;
};

// Set by main before the benchmarks run, because a benchmark function receives only its State. It
// points to a local of main.
PageServer* server = nullptr;

// Request to records, once.
qsizetype fetchPage(NetworkTransport& transport, const QUrl& url, qint64& bodyBytes)
{
    HttpRequest request;
    request.method = "GET";
    request.url = url;
    request.timeoutSeconds = 10;
    // waitFor runs an event loop on this thread, and the server lives on the same thread, so its
    // slots answer the request during this wait.
    const HttpResponse response = QCoro::waitFor(transport.send(request, {}));
    bodyBytes = response.body.size();
    const ChatEventsPage page = ChatEventsPage::fromJson(QJsonDocument::fromJson(response.body).object());
    return page.events.size();
}

void BM_FetchChatEventPage(benchmark::State& state)
{
    const bool gzip = state.range(0) != 0;
    const QUrl url = server->url(gzip ? QStringLiteral("/gzip") : QStringLiteral("/identity"));
    NetworkTransport transport;
    qint64 bodyBytes = 0;
    // The first request opens the connection; it is not counted.
    if (fetchPage(transport, url, bodyBytes) != eventsPerPage) {
        state.SkipWithError("the page did not decode to its events");
        return;
    }
    for (auto _ : state) {
        const qsizetype events = fetchPage(transport, url, bodyBytes);
        if (events != eventsPerPage) {
            state.SkipWithError("the page did not decode to its events");
            return;
        }
    }
    // CodingReporter files its rows under this label and looks up the "wire_bytes" counter by
    // name, so these strings must match the ones there.
    state.SetLabel(gzip ? "gzip" : "identity");
    state.counters["wire_bytes"] = double(server->lastReplyBytes());
    state.counters["body_bytes"] = double(bodyBytes);
    state.SetItemsProcessed(int64_t(state.iterations()) * eventsPerPage);
}
// Argument 0 selects identity and 1 selects gzip. Real time is used because a fetch includes
// waiting on sockets, which CPU time would miss.
BENCHMARK(BM_FetchChatEventPage)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(5);

// Keeps each row's best time per request over its repetitions and its bytes
// on the wire, to print them side by side at the end.
class CodingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            // Aggregates such as the mean and median arrive here as runs too; only single
            // repetitions that succeeded may compete for the best time.
            if (run.run_type != Run::RT_Iteration || run.iterations <= 0 || run.error_occurred)
                continue;
            Row& row = m_rows[run.report_label];
            // The accumulated time is in seconds over all iterations: 0.5 s over 1000 iterations
            // is 0.0005 s, printed later as 500 us.
            const double seconds = run.real_accumulated_time / double(run.iterations);
            if (row.seconds == 0 || seconds < row.seconds)
                row.seconds = seconds;
            if (const auto wire = run.counters.find("wire_bytes"); wire != run.counters.end())
                row.wireBytes = wire->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void printComparison() const
    {
        const auto identity = m_rows.find("identity");
        const auto gzip = m_rows.find("gzip");
        // A benchmark filter can leave one coding out, and then there is nothing to compare.
        if (identity == m_rows.end() || gzip == m_rows.end() || identity->second.seconds <= 0)
            return;
        std::printf(
            "page of %d events, %lld bytes of JSON\n", eventsPerPage, static_cast<long long>(pageBytes().size()));
        std::printf("identity: %.0f bytes on the wire, %.1f us to records (best)\n", identity->second.wireBytes,
            identity->second.seconds * 1e6);
        std::printf("gzip:     %.0f bytes on the wire, %.1f us to records (best)\n", gzip->second.wireBytes,
            gzip->second.seconds * 1e6);
        std::printf("gzip / identity: bytes %.3f, time %.2f\n", gzip->second.wireBytes / identity->second.wireBytes,
            gzip->second.seconds / identity->second.seconds);
    }

private:
    struct Row {
        double seconds = 0;
        double wireBytes = 0;
    };
    std::map<std::string, Row> m_rows;
};

} // namespace

int main(int argc, char** argv)
{
    // The application object must exist before the server's sockets and event handling; declared
    // first, it is also destroyed after them.
    QCoreApplication app(argc, argv);
    PageServer pages;
    server = &pages;

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    CodingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printComparison();
    benchmark::Shutdown();
    return 0;
}
