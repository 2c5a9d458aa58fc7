// Terminals across a relaunch: the shells a run left in the session cache
// come back in the inspector, and stay there while the task's worker goes
// away and comes back, again and again, with the terminal section shown.

#include "ResilienceWorld.h"
#include "TestRegistry.h"
#include "auth/KeychainThread.h"
#include "features/organisation/OrganisationArea.h"
#include "features/terminals/TerminalSessionCache.h"
#include "features/terminals/TerminalsArea.h"
#include "features/terminals/ui/TerminalInspectorSection.h"
#include "features/terminals/ui/TerminalSessionPane.h"
#include "features/terminals/ui/TerminalView.h"
#include "features/workspace/WorkspaceArea.h"

using namespace zelmor;
using namespace zelmor::test;

namespace {

// Two shells of the task "t1", as a run before this one saved them.
void saveShellsOfAnEarlierRun(ResilienceComputer& computer, const QString& origin)
{
    // Number 1 gives "term_1", "producer-1" and the line "built shell 1", number 2 the same with a
    // 2; the two shells differ in nothing else.
    QList<CachedTerminalSession> shells;
    for (qint64 number = 1; number <= 2; ++number) {
        CachedTerminalSession shell;
        shell.terminalId = QStringLiteral("term_") + QString::number(number);
        shell.worktreeId = QStringLiteral("t1");
        shell.number = number;
        shell.createdV2 = true;
        shell.producerId = QStringLiteral("producer-") + QString::number(number);
        shell.nextInputSequence = 4;
        shell.visibleOutput = "$ make\r\nbuilt shell " + QByteArray::number(number) + "\r\n";
        shell.incarnation = 1;
        shell.visibleSequence = 9;
        shells.append(shell);
    }
    TerminalSessionCache cache(*computer.defaults, std::make_shared<KeychainThread>(computer.credentials));
    // The scope is the app's origin with "|u1|o1|t1" after it, its last part matching the
    // worktreeId of both shells. The origin has to be the one the app itself reports, so the
    // caller passes it in.
    cache.save(shells, origin + QStringLiteral("|u1|o1|t1"), false);
    // Blocks until the cache has drained, before the local cache is destroyed and the caller
    // launches the app again.
    QCoro::waitFor(cache.drained());
}

QJsonObject workerStatus(qint64 revision, const QString& status)
{
    return QJsonObject { { QStringLiteral("type"), QStringLiteral("org.update") },
        { QStringLiteral("revision"), revision },
        { QStringLiteral("update"),
            QJsonObject { { QStringLiteral("kind"), QStringLiteral("worker.status") },
                { QStringLiteral("workerId"), QStringLiteral("w1") }, { QStringLiteral("status"), status } } } };
}

// Empty while "w1" is not among the workers. An empty optional equals no status, so a wait that
// compares against one keeps polling instead of passing.
std::optional<WorkerStatus> statusOfTheWorker(AppModel& model)
{
    for (const WorkerInfo& worker : model.area<OrganisationArea>().workers()) {
        if (worker.id == QStringLiteral("w1"))
            return worker.status;
    }
    return std::nullopt;
}

TerminalInspectorSection* shownSection(QWidget& window)
{
    for (TerminalInspectorSection* section : window.findChildren<TerminalInspectorSection*>()) {
        if (section->isVisible())
            return section;
    }
    return nullptr;
}

} // namespace

class TerminalResilienceTest : public QObject {
    Q_OBJECT

private slots:
    void restoredShellsOutliveTheWorkerLeavingAndComingBack()
    {
        ResilienceService world;
        ResilienceComputer computer;
        auto app = computer.launch(world);
        signInAndOpenTheChat(*app, world, computer);
        // Copied while the first run is still up, because the shells are saved under it after that
        // run has quit.
        const QString origin = app->model().origin().string;
        quitApp(app);
        saveShellsOfAnEarlierRun(computer, origin);

        app = computer.launch(world);
        AppModel& model = app->model();
        model.area<WorkspaceArea>().setInspectorTab(InspectorTab::terminal);
        TerminalsArea& terminals = model.area<TerminalsArea>();
        QTRY_COMPARE_WITH_TIMEOUT(model.area<OrganisationArea>().workspaceFreshness(), WorkspaceFreshness::live, 10000);
        QVERIFY(world.peer->waitForConnections(2, 10000));
        QTRY_COMPARE_WITH_TIMEOUT(terminals.inspectorShellSessions().size(), 2, 10000);
        // Polled as one condition: while no section is visible the first half is null, and the
        // second half, which would use it, is not evaluated.
        QTRY_VERIFY_WITH_TIMEOUT(shownSection(app->window()) && shownSection(app->window())->currentPane(), 10000);

        // The worker goes and comes back, with the deletions of each turn run in between.
        qint64 revision = 0;
        // Each status is awaited before the next is sent, so the model is seen to pass through
        // offline in every round. The revision rises with each message, from 1 to 8 over the four
        // rounds.
        for (int round = 0; round < 4; ++round) {
            world.peer->sendJson(workerStatus(++revision, QStringLiteral("offline")));
            QTRY_VERIFY_WITH_TIMEOUT(statusOfTheWorker(model) == WorkerStatus::offline, 10000);
            // A null receiver covers all objects waiting on deleteLater(), so what the offline
            // status dropped is destroyed before the online one arrives.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            world.peer->sendJson(workerStatus(++revision, QStringLiteral("online")));
            QTRY_VERIFY_WITH_TIMEOUT(statusOfTheWorker(model) == WorkerStatus::online, 10000);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }

        QCOMPARE(terminals.inspectorShellSessions().size(), 2);
        // Looked up afresh, since a section found before the rounds may have been deleted during
        // them.
        TerminalInspectorSection* section = shownSection(app->window());
        QVERIFY(section);
        TerminalSessionPane* pane = section->currentPane();
        QVERIFY(pane);
        // The count alone would not notice a pane left on a session that the area no longer holds.
        QVERIFY(terminals.inspectorShellSessions().contains(pane->session()));
        // Both shells saved this text, so the check holds whichever of them is current.
        QTRY_VERIFY_WITH_TIMEOUT(pane->terminalView()->screenText().contains(QLatin1String("built shell")), 10000);
        quitApp(app);
    }
};

ZELMOR_REGISTER_TEST(TerminalResilienceTest)

#include "tst_TerminalResilience.moc"
