// The window's thread under a realtime flood. The real app signs in to a fake
// service running in a child process and opens the chat "c1"; the service
// then sends 5,000 messages a second for 20 s on the organisation socket:
// valid chat events for the open chat, or unreadable text. Reported: the
// longest wait of the window's thread (goal: under 50 ms), how long the app
// took to take in the flood after it ended, and the resident memory before,
// at its peak and after (goal: flat). Beside the resident memory, the
// allocator's own figures at the same three points: what the app holds, what
// it freed that the allocator keeps, and in how many heaps.
//
// bench_realtime_flood [valid|malformed]   both kinds when none is named

#include "HostileRealtimePeer.h"
#include "ResilienceWorld.h"
#include "app/AppModel.h"
#include "features/chats/ChatsArea.h"
#include "features/organisation/RealtimeArea.h"
#include "features/worktrees/WorktreesArea.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <malloc.h>

using namespace zelmor;
using namespace zelmor::test;

namespace {

constexpr int messagesPerSecond = 5000;
constexpr int floodSeconds = 20;
constexpr int tickMs = 10;
constexpr int padding = 100;

QString kindArgument;

// What the C library's allocator holds, in bytes.
struct HeapFigures {
    qint64 inUse = -1; // handed out and not yet freed: the app's own data
    qint64 keptFree = -1; // freed by the app and kept by the allocator
    int arenas = -1; // heaps: the main thread's, and those of threads given one of their own
};

HeapFigures heapFigures()
{
    HeapFigures figures;
    const struct mallinfo2 info = mallinfo2();
    figures.inUse = qint64(info.uordblks + info.hblkhd);
    figures.keptFree = qint64(info.fordblks);
    // The allocator's own report names each heap once, as <heap nr="…">.
    char* text = nullptr;
    size_t length = 0;
    if (FILE* stream = open_memstream(&text, &length)) {
        malloc_info(0, stream);
        std::fclose(stream);
        figures.arenas = int(QByteArray::fromRawData(text, qsizetype(length)).count("<heap nr="));
        std::free(text);
    }
    return figures;
}

qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// The child: the service, which floods the organisation socket once the app
// follows the chat, and reports "done <last seq>" when it has sent it all.
class FloodingService : public QObject {
    Q_OBJECT
private slots:
    void serve()
    {
        ResilienceService world;
        const bool valid = kindArgument != QLatin1String("malformed");
        std::printf("url %s\n", qPrintable(world.service.baseUrl().toString()));
        std::fflush(stdout);
        QTRY_VERIFY_WITH_TIMEOUT(!world.agent->subscriptions().isEmpty(), 60'000);
        QTest::qWait(500);

        qint64 seq = world.agent->latestSeq();
        int sent = 0;
        const int total = messagesPerSecond * floodSeconds;
        const int perTick = messagesPerSecond * tickMs / 1000;
        QElapsedTimer clock;
        clock.start();
        QTimer ticks;
        ticks.setTimerType(Qt::PreciseTimer);
        ticks.setInterval(tickMs);
        QObject::connect(&ticks, &QTimer::timeout, [&] {
            // Catch up with the clock, so that the rate holds however late a tick comes.
            const int due = std::min<qint64>(total, clock.elapsed() * messagesPerSecond / 1000 + perTick);
            for (; sent < due; ++sent) {
                if (valid) {
                    ++seq;
                    const ChatEvent event
                        = resilienceEvent(seq, QStringLiteral("flood %1 ").arg(seq) + QString(padding, u'x'));
                    world.agent->seed({ event });
                    world.peer->sendJson(QJsonObject {
                        { "type", "chat.events" }, { "chatId", "c1" }, { "events", QJsonArray { event.toJson() } } });
                } else {
                    world.peer->sendText(
                        HostileRealtimePeer::message(HostileRealtimePeer::Flood::malformed, sent, "c1", padding));
                }
            }
            if (sent >= total) {
                ticks.stop();
                std::printf("done %lld\n", static_cast<long long>(seq));
                std::fflush(stdout);
            }
        });
        ticks.start();
        // Serves history pages and the rest until the app has gone.
        QTest::qWait((floodSeconds + 120) * 1000);
    }
};

struct Figures {
    qint64 longestWaitMs = 0;
    qint64 takeInMs = -1;
    qint64 residentBeforeKiB = 0;
    qint64 residentPeakKiB = 0;
    qint64 residentAfterKiB = 0;
    qint64 eventsHeld = 0;
    // Resident memory at the end of each quarter of the flood: a bounded app
    // levels off once its windows are full instead of growing to the end.
    QList<qint64> residentByQuarterKiB;
    HeapFigures heapBefore;
    HeapFigures heapAtPeak;
    HeapFigures heapAfter;
};

QString heapLine(const HeapFigures& heap)
{
    return QStringLiteral("%1 MiB held, %2 MiB freed and kept, %3 heaps")
        .arg(heap.inUse / (1024 * 1024))
        .arg(heap.keptFree / (1024 * 1024))
        .arg(heap.arenas);
}

// The parent: the app, watched while the flood lasts.
class FloodedApp : public QObject {
    Q_OBJECT
private slots:
    void flood_data()
    {
        QTest::addColumn<QString>("kind");
        for (const QString& kind : { QStringLiteral("valid"), QStringLiteral("malformed") }) {
            if (kindArgument.isEmpty() || kindArgument == kind)
                QTest::newRow(qPrintable(kind)) << kind;
        }
    }

    void flood()
    {
        QFETCH(QString, kind);
        QProcess service;
        service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        service.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--service"), kind });
        // The service's runner prints its own lines too; the address is on the one that starts "url ".
        QByteArray output;
        const auto urlLine = [&output] {
            const qsizetype at = output.startsWith("url ") ? 0 : output.indexOf("\nurl ") + 1;
            const qsizetype end = at > 0 || output.startsWith("url ") ? output.indexOf('\n', at) : -1;
            return end > at ? output.mid(at + 4, end - at - 4) : QByteArray();
        };
        QTRY_VERIFY_WITH_TIMEOUT(!(output += service.readAllStandardOutput(), urlLine()).isEmpty(), 20'000);
        const QUrl url(QString::fromUtf8(urlLine()));
        output.clear();

        ResilienceComputer computer;
        auto app = computer.launch(url);
        AppModel& model = app->model();
        QTRY_COMPARE_WITH_TIMEOUT(model.phase(), AppPhase::signedOut, 20'000);
        QCoro::Task<> signingIn = model.signIn(QStringLiteral("ada@example.com"), QStringLiteral("correct horse"));
        QCoro::waitFor(std::move(signingIn));
        QTRY_COMPARE_WITH_TIMEOUT(model.area<WorktreesArea>().worktrees().size(), 1, 20'000);
        QTRY_COMPARE_WITH_TIMEOUT(model.area<RealtimeArea>().connection(), ConnectionState::connected, 20'000);
        QCoro::Task<> selecting
            = model.area<WorktreesArea>().selectWorktree(model.area<WorktreesArea>().worktrees().first());
        QCoro::waitFor(std::move(selecting));
        const auto heldEvents = [&model] { return model.area<ChatsArea>().eventsByChat().value(QStringLiteral("c1")); };
        QTRY_VERIFY_WITH_TIMEOUT(!heldEvents().isEmpty(), 20'000);
        QTest::qWait(200);

        Figures figures;
        figures.residentBeforeKiB = residentKiB();
        figures.residentPeakKiB = figures.residentBeforeKiB;
        figures.heapBefore = heapFigures();
        figures.heapAtPeak = figures.heapBefore;
        QElapsedTimer sinceTick;
        sinceTick.start();
        QTimer ticks;
        ticks.setTimerType(Qt::PreciseTimer);
        ticks.setInterval(1);
        QObject::connect(&ticks, &QTimer::timeout,
            [&] { figures.longestWaitMs = std::max(figures.longestWaitMs, sinceTick.restart()); });
        QTimer samples;
        samples.setInterval(250);
        QElapsedTimer sinceFloodStart;
        sinceFloodStart.start();
        QObject::connect(&samples, &QTimer::timeout, [&] {
            const qint64 resident = residentKiB();
            const qsizetype quarter = sinceFloodStart.elapsed() / (floodSeconds * 250);
            if (quarter < 4 && quarter >= figures.residentByQuarterKiB.size())
                figures.residentByQuarterKiB.append(resident);
            else if (quarter < 4)
                figures.residentByQuarterKiB.last() = resident;
            if (resident > figures.residentPeakKiB) {
                figures.residentPeakKiB = resident;
                figures.heapAtPeak = heapFigures();
            }
        });
        ticks.start();
        samples.start();

        qint64 lastSeq = -1;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                output += service.readAllStandardOutput();
                const qsizetype at = output.indexOf("done ");
                if (at >= 0 && output.indexOf('\n', at) > at)
                    lastSeq = output.mid(at + 5, output.indexOf('\n', at) - at - 5).toLongLong();
                return lastSeq >= 0;
            }(),
            (floodSeconds + 60) * 1000);
        QElapsedTimer takeIn;
        takeIn.start();
        if (kind == QLatin1String("valid")) {
            // Reported as -1 when the app has not taken the flood in within two minutes.
            const auto takenIn = [&] { return !heldEvents().isEmpty() && heldEvents().constLast().seq == lastSeq; };
            if (QTest::qWaitFor(takenIn, 120'000))
                figures.takeInMs = takeIn.elapsed();
        } else {
            QTest::qWait(2000);
        }
        QTest::qWait(1000);
        figures.residentAfterKiB = residentKiB();
        figures.heapAfter = heapFigures();
        if (figures.residentAfterKiB > figures.residentPeakKiB) {
            figures.residentPeakKiB = figures.residentAfterKiB;
            figures.heapAtPeak = figures.heapAfter;
        }
        figures.eventsHeld = heldEvents().size();
        ticks.stop();

        std::printf("%-10s longest wait of the window's thread %lld ms; taken in %lld ms after the flood; "
                    "resident %lld MiB before, %lld MiB at peak, %lld MiB after; %lld events held\n",
            qPrintable(kind), static_cast<long long>(figures.longestWaitMs), static_cast<long long>(figures.takeInMs),
            static_cast<long long>(figures.residentBeforeKiB / 1024),
            static_cast<long long>(figures.residentPeakKiB / 1024),
            static_cast<long long>(figures.residentAfterKiB / 1024), static_cast<long long>(figures.eventsHeld));
        QStringList quarters;
        for (const qint64 kib : std::as_const(figures.residentByQuarterKiB))
            quarters.append(QString::number(kib / 1024));
        std::printf("%-10s resident at the end of each quarter of the flood: %s MiB\n", qPrintable(kind),
            qPrintable(quarters.join(QStringLiteral(", "))));
        std::printf("%-10s heap before: %s; at the peak: %s; after: %s\n", qPrintable(kind),
            qPrintable(heapLine(figures.heapBefore)), qPrintable(heapLine(figures.heapAtPeak)),
            qPrintable(heapLine(figures.heapAfter)));
        std::fflush(stdout);

        quitApp(app);
        service.kill();
        service.waitForFinished();
    }
};

} // namespace

int main(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const bool serving = arguments.value(0) == QLatin1String("--service");
    kindArgument = serving ? arguments.value(1) : arguments.value(0);
    if (kindArgument.startsWith(QLatin1String("--")))
        kindArgument.clear();
    // A flood and its aftermath take longer than the runner's usual five minutes.
    qputenv("QTEST_FUNCTION_TIMEOUT", "900000");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The test runner prints only failures and the figures.
    char* runnerArguments[] = { argv[0], const_cast<char*>("-silent") };
    if (serving) {
        QCoreApplication app(argc, argv);
        FloodingService service;
        return QTest::qExec(&service, 2, runnerArguments);
    }
    QApplication app(argc, argv);
    FloodedApp flooded;
    return QTest::qExec(&flooded, 2, runnerArguments);
}

#include "bench_realtime_flood.moc"
