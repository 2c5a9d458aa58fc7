/*
 * Drives a DesktopWorkerManager against a fake command line tool and a fake model, and checks the
 * commands it runs, the state it reports and the records it keeps. Before a test, init builds a
 * fresh temporary folder, settings store, model and manager; cleanup destroys the manager first.
 * Tests steer the tool by dropping files into the state folder and read back what it did from
 * calls.log there. Synchronising returns before a launch has finished, so most outcomes are
 * awaited with the QTRY macros. A test that needs an already installed service must write its
 * records before it synchronises.
 */
#include "TaskOutcome.h"
#include "TestDoubles.h"
#include "TestRegistry.h"
#include "features/localworker/DesktopWorkerManager.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <signal.h>

// Lets a State travel through a QTest data table column and QFETCH, which store values as
// QVariant.
Q_DECLARE_METATYPE(zelmor::DesktopWorkerManager::State)

namespace QTest {
// Makes a failed QCOMPARE of two states print the kind's number and the message. QTest releases
// the text with delete[], so it has to come from qstrdup.
template <> inline char* toString(const zelmor::DesktopWorkerManager::State& state)
{
    return qstrdup(QByteArray::number(int(state.kind)) + ' ' + state.message.toUtf8());
}
} // namespace QTest

namespace zelmor::test {

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using Kind = DesktopWorkerManager::State::Kind;

namespace {

// Stands in for the model side of the manager. A test sets its public fields before synchronising
// and reads the counters afterwards.
class FakeWorkerModel final : public DesktopWorkerModelPort {
public:
    // Being a coroutine, it delivers the exception through the task, so the manager meets the
    // failure where it awaits the result. A set failure wins over a set configuration.
    QCoro::Task<std::optional<DesktopWorkerLaunchConfiguration>> prepareDesktopWorker(QString name) override
    {
        // This counts in the member; the local declared further down has the same name and hides
        // it from there on.
        ++prepared;
        lastName = name;
        if (failure)
            throw DesktopWorkerError(u"Test"_s, 1, *failure);
        // A copy: the task would move from a member it is handed.
        std::optional<DesktopWorkerLaunchConfiguration> prepared = configuration;
        co_return prepared;
    }
    bool isSignedOut() const override { return signedOut; }

    // Empty means that the model has no worker to offer; init fills it with workerOne.
    std::optional<DesktopWorkerLaunchConfiguration> configuration;
    std::optional<QString> failure;
    bool signedOut = false;
    // Number of preparations asked for, including those that failed. It stays 0 when the manager
    // decides without the model.
    int prepared = 0;
    QString lastName;
};

// The configuration the model offers by default. Its worker id ends up in the path of the worker's
// home folder, see homeOf.
const DesktopWorkerLaunchConfiguration workerOne { u"https://service.test"_s, u"secret-token"_s, u"box Desktop"_s,
    u"w1"_s };

} // namespace

// The manager against the fake worker tool: the tool records its calls and
// answers from files in a state folder.
class DesktopWorkerManagerTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Shared with the manager, so a test can plant records before a synchronisation and inspect
    // them after it.
    std::shared_ptr<MemoryDefaultsStore> m_defaults;
    std::shared_ptr<FakeWorkerModel> m_model;
    std::unique_ptr<DesktopWorkerManager> m_manager;

    // An empty name gives the state folder itself, which init relies on.
    QString statePath(const QString& name) const { return m_dir->filePath(u"state/"_s + name); }
    QString home() const { return m_dir->filePath(u"home"_s); }
    QString plistPath() const { return home() + u'/' + launchAgentRelativePath; }

    // Replaces the whole file. An empty body still creates it, which is enough for files that act
    // as switches, such as hang-configure. A failed write aborts the run, since the tool would
    // then answer differently from what the test set up.
    void writeState(const QString& name, const QByteArray& body)
    {
        QFile file(statePath(name));
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write the fake tool's state");
        file.write(body);
    }
    // One entry per invocation, oldest first. A log that does not exist yet means that the tool
    // has not been called, so the result is empty.
    QStringList calls() const
    {
        QFile file(statePath(u"calls.log"_s));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    // The calls other than status queries.
    QStringList commands() const
    {
        QStringList result;
        for (const QString& call : calls()) {
            if (!call.startsWith(u"worker status"))
                result << call;
        }
        return result;
    }
    // The tail of a logged call, naming the home folder the tool ran with. It begins with a space
    // so that it can be appended to the command's text.
    QString homeOf(const QString& workerId) const { return u" home="_s + home() + u"/.zelmor/desktop/"_s + workerId; }

    // Uses a 60 ms monitor interval so that a changed status file is noticed well within a QTRY
    // timeout, and a fixed host name so that the worker is called "box Desktop" on whatever
    // machine runs the tests.
    void makeManager()
    {
        DesktopWorkerManager::Options options;
        options.search = WorkerToolSearch {};
        options.search.executableOverride = QStringLiteral(FAKE_WORKER_TOOL);
        options.search.homePath = home();
        options.homePath = home();
        options.monitorInterval = 60ms;
        options.stopWait = 2000ms;
        options.hostName = [] { return u"box"_s; };
        m_manager = std::make_unique<DesktopWorkerManager>(m_defaults, options);
    }

    // A service installed by an earlier run, with its record.
    void recordEarlierService(const QString& workerId, int count)
    {
        // The tool takes the service as installed while this file exists;
        // uninstalledServiceIsInstalledAgain removes it again.
        writeState(u"installed"_s, {});
        QFile plist(plistPath());
        // A failing QVERIFY returns from this helper alone; the calling test is marked as failed
        // but runs on.
        QVERIFY(plist.open(QIODevice::WriteOnly));
        plist.write(u"<?xml version=\"1.0\"?><plist><dict><key>ProgramArguments</key><array><string>%1</string>"
                    "</array></dict></plist>"_s.arg(QStringLiteral(FAKE_WORKER_TOOL))
                        .toUtf8());
        plist.close();
        // With id w1 and a count of 12 the service matches what the manager wants and is adopted
        // as it is. Another id gets it retired, another count gets it reconfigured.
        m_defaults->setValue(DesktopWorkerManager::serviceWorkerIdKey, workerId);
        m_defaults->setValue(DesktopWorkerManager::serviceWorkerCountKey, count);
        m_defaults->setValue(
            DesktopWorkerManager::serviceWorkerBuildKey, *workerBuildIdentifier(QStringLiteral(FAKE_WORKER_TOOL)));
    }

    // Waits for the synchronisation task, not for the launch it may start: isManaging can still be
    // true afterwards, and the state may still change.
    void synchronize() { QVERIFY(settle(m_manager->synchronize(m_model)).succeeded()); }

    // The runs of the commands under way: the runner gives each command a
    // run of its own, a bare QObject that belongs to the manager while the
    // command's child runs and goes once the command's answer is in. Any
    // other child of the manager (a timer, a watcher: an object of a class of
    // its own, which does not end with a command) is no run.
    QList<QPointer<QObject>> runsUnderWay() const
    {
        // Guarded pointers turn null when their object is destroyed, so the list can be kept and
        // polled while the runs end.
        QList<QPointer<QObject>> runs;
        for (QObject* child : m_manager->children()) {
            // Compares for the exact class, because qobject_cast or inherits would accept the
            // timers and watchers too.
            if (child->metaObject() == &QObject::staticMetaObject)
                runs.append(child);
        }
        return runs;
    }
    // Also true for an empty list, so a caller has to check first that there was a run to wait
    // for.
    static bool allEnded(const QList<QPointer<QObject>>& runs)
    {
        return std::all_of(runs.cbegin(), runs.cend(), [](const QPointer<QObject>& run) { return run.isNull(); });
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        // QFile does not create missing folders, so both have to exist before the first writeState
        // and before a test writes the plist.
        QDir().mkpath(statePath({}));
        QDir().mkpath(QFileInfo(plistPath()).path());
        // Child processes inherit the environment, which is how the tool finds the state folder of
        // the current test.
        qputenv("FAKE_WORKER_STATE", statePath({}).toUtf8());
        writeState(u"plist"_s, plistPath().toUtf8());
        resetWorkerCommandCache();
        m_defaults = std::make_shared<MemoryDefaultsStore>();
        m_model = std::make_shared<FakeWorkerModel>();
        m_model->configuration = workerOne;
        // Comes last because the manager is handed the settings store created above.
        makeManager();
    }

    // The manager goes while the temporary folder still exists; the folder itself is replaced by
    // the next init.
    void cleanup()
    {
        m_manager.reset();
        // Lets the cancelled tasks and finished children wind down.
        QTest::qWait(100);
    }

    // Follows a first launch from an empty store: configure, then install, then the three records,
    // then the monitor.
    void launchConfiguresInstallsAndRecords()
    {
        synchronize();
        QCOMPARE(m_model->lastName, u"box Desktop"_s);
        QTRY_COMPARE(m_manager->state().kind, Kind::ready);
        // The extra parentheses keep the preprocessor from splitting the braced list at its commas
        // into further macro arguments.
        QCOMPARE(commands(),
            (QStringList { u"worker configure --name box Desktop --max-workers 12"_s + homeOf(u"w1"_s),
                u"worker install"_s + homeOf(u"w1"_s) }));
        // The address and the token arrive in the configure command's input; the command lines
        // compared above contain neither.
        QFile input(statePath(u"configure-input"_s));
        QVERIFY(input.open(QIODevice::ReadOnly));
        QCOMPARE(QJsonDocument::fromJson(input.readAll()).object(),
            (QJsonObject { { u"url"_s, workerOne.baseURL }, { u"token"_s, workerOne.token } }));
        QCOMPARE(m_defaults->stringValue(DesktopWorkerManager::serviceWorkerIdKey), u"w1"_s);
        QCOMPARE(m_defaults->integerValue(DesktopWorkerManager::serviceWorkerCountKey), 12);
        QCOMPARE(m_defaults->stringValue(DesktopWorkerManager::serviceWorkerBuildKey),
            workerBuildIdentifier(QStringLiteral(FAKE_WORKER_TOOL)));
        QVERIFY(m_manager->isMonitoring());
        QTRY_VERIFY(!m_manager->isManaging());
        QCOMPARE(m_manager->statusDescription(0), u"Ready to accept tasks"_s);
    }

    // Recorded id, count and build all match, so a health reading is enough to become ready and
    // neither configure nor install runs.
    void earlierServiceIsAdoptedWithoutCommands()
    {
        recordEarlierService(u"w1"_s, 12);
        synchronize();
        QTRY_COMPARE(m_manager->state().kind, Kind::ready);
        QVERIFY(commands().isEmpty());
    }

    // The record says 5 workers where 12 are wanted, but job "j" is active, so the manager waits
    // and sends no command. Once the job is gone it configures with 12 and records the new count.
    void changedCountReconfiguresOnceIdle()
    {
        recordEarlierService(u"w1"_s, 5);
        writeState(
            u"status.json"_s, R"({"installed":true,"running":true,"healthState":"available","activeJobs":["j"]})");
        synchronize();
        QCOMPARE(m_manager->state().kind, Kind::waitingToReconfigure);
        QTRY_COMPARE(m_manager->activeTaskCount(), 1);
        QCOMPARE(m_manager->statusDescription(0), u"Waiting for 1 task before changing settings"_s);
        QVERIFY(commands().isEmpty());
        // Without this file the tool falls back to its own answer, that of a healthy service with
        // no work.
        QFile::remove(statePath(u"status.json"_s));
        // Compares the whole state, so a message left over from the waiting period would fail the
        // test too.
        QTRY_COMPARE(m_manager->state(), (DesktopWorkerManager::State { Kind::ready, {} }));
        QCOMPARE(commands().first(), u"worker configure --name box Desktop --max-workers 12"_s + homeOf(u"w1"_s));
        // The monitor may report the service ready while the launch still records it.
        QTRY_VERIFY(!m_manager->isManaging());
        QCOMPARE(m_defaults->integerValue(DesktopWorkerManager::serviceWorkerCountKey), 12);
    }

    // The recorded worker is "old" while the model offers w1. The uninstall has to run with the
    // old worker's home and come before the configure for the new one.
    void serviceOfAnotherIdentityIsRetiredThenReplaced()
    {
        recordEarlierService(u"old"_s, 12);
        synchronize();
        QCOMPARE(m_manager->state().kind, Kind::waitingToRetire);
        QTRY_COMPARE(m_manager->state().kind, Kind::ready);
        const QStringList done = commands();
        // Unlike operator[], value() gives an empty string for a missing entry, so a missing
        // command shows up as a failed comparison instead of a crash.
        QCOMPARE(done.value(0), u"worker uninstall"_s + homeOf(u"old"_s));
        QCOMPARE(done.value(1), u"worker configure --name box Desktop --max-workers 12"_s + homeOf(u"w1"_s));
        QCOMPARE(m_defaults->stringValue(DesktopWorkerManager::serviceWorkerIdKey), u"w1"_s);
    }

    // With the worker disabled and no service on record, the manager neither asks the model for a
    // configuration nor starts its monitor.
    void switchedOffWithNothingRecordedStaysStopped()
    {
        m_defaults->setValue(desktopWorkerEnabledKey, false);
        synchronize();
        QCOMPARE(m_manager->state().kind, Kind::stopped);
        QCOMPARE(m_model->prepared, 0);
        QVERIFY(!m_manager->isMonitoring());
    }

    // An open terminal counts as work just as a job does, so switching off holds the uninstall
    // back until the terminal is gone.
    void switchedOffWaitsForWorkThenUninstalls()
    {
        recordEarlierService(u"w1"_s, 12);
        m_defaults->setValue(desktopWorkerEnabledKey, false);
        writeState(
            u"status.json"_s, R"({"installed":true,"running":true,"healthState":"available","activeTerminals":["t"]})");
        synchronize();
        QTRY_COMPARE(m_manager->state().kind, Kind::waitingToReconfigure);
        QFile::remove(statePath(u"status.json"_s));
        QTRY_COMPARE(m_manager->state().kind, Kind::stopped);
        // A status query already under way may ask for the uninstall once more.
        QVERIFY(!commands().isEmpty());
        for (const QString& command : commands())
            QCOMPARE(command, u"worker uninstall"_s + homeOf(u"w1"_s));
        // The records go with the service, so a later synchronisation does not take it for an
        // installed one.
        QVERIFY(!m_defaults->contains(DesktopWorkerManager::serviceWorkerIdKey));
        QVERIFY(!m_defaults->contains(DesktopWorkerManager::serviceWorkerBuildKey));
    }

    // A null string means that this kind of failure is not set up in the row. Configure and
    // install share one prefix, as both belong to starting the service.
    void failuresCarryTheirPrefix_data()
    {
        QTest::addColumn<QString>("prepareFailure");
        QTest::addColumn<QString>("failingCommand");
        QTest::addColumn<QString>("message");
        QTest::newRow("prepare") << u"offline"_s << QString() << u"Could not prepare the background worker: offline"_s;
        QTest::newRow("configure") << QString() << u"configure"_s
                                   << u"The background worker service could not start: bad token"_s;
        QTest::newRow("install") << QString() << u"install"_s
                                 << u"The background worker service could not start: bad token"_s;
    }

    void failuresCarryTheirPrefix()
    {
        QFETCH(QString, prepareFailure);
        QFETCH(QString, failingCommand);
        QFETCH(QString, message);
        if (!prepareFailure.isEmpty())
            m_model->failure = prepareFailure;
        // A file named after the command makes that command fail with the file's text. The line
        // break at the end is expected to be gone from the reported message.
        if (!failingCommand.isEmpty())
            writeState(u"fail-"_s + failingCommand, "bad token\n");
        synchronize();
        QTRY_COMPARE(m_manager->state(), DesktopWorkerManager::State::failed(message));
        QVERIFY(!m_manager->isManaging());
        // A launch that failed at any of these steps must not leave a record, or the next
        // synchronisation could adopt a service that was not set up.
        QVERIFY(!m_defaults->contains(DesktopWorkerManager::serviceWorkerIdKey));
    }

    // Replaces the manager from init with one that has no executable override, while the temporary
    // home holds no tool either, so the search comes up empty.
    void missingToolIsReported()
    {
        DesktopWorkerManager::Options options;
        options.search = WorkerToolSearch {};
        options.homePath = home();
        options.hostName = [] { return u"box"_s; };
        m_manager = std::make_unique<DesktopWorkerManager>(m_defaults, options);
        synchronize();
        QTRY_COMPARE(m_manager->state(),
            DesktopWorkerManager::State::failed(
                u"The background worker service could not start: The bundled Zelmor worker could not be found."_s));
    }

    // Each row pairs a status answer with the state it must lead to. For a stopped service the
    // message is the detail if there is one, then the degraded reason, then a fixed text: with
    // "crashed" and "r" both given, "crashed" wins.
    void healthDecidesTheState_data()
    {
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<DesktopWorkerManager::State>("state");
        using State = DesktopWorkerManager::State;
        QTest::newRow("available") << QByteArray(R"({"installed":true,"running":true,"healthState":"available"})")
                                   << State { Kind::ready, {} };
        QTest::newRow("degraded") << QByteArray(R"({"installed":true,"running":true,"healthState":"degraded"})")
                                  << State { Kind::starting, {} };
        // A missing running member is not the same as false: the service counts as starting, not
        // as failed.
        QTest::newRow("running unknown") << QByteArray(R"({"installed":true,"healthState":"available"})")
                                         << State { Kind::starting, {} };
        QTest::newRow("not running, detail") << QByteArray(
            R"({"installed":true,"running":false,"healthState":"x","detail":"crashed","degradedReason":"r"})")
                                             << State::failed(u"crashed"_s);
        QTest::newRow("not running, reason")
            << QByteArray(R"({"installed":true,"running":false,"healthState":"x","degradedReason":"r"})")
            << State::failed(u"r"_s);
        QTest::newRow("not running") << QByteArray(R"({"installed":true,"running":false,"healthState":"x"})")
                                     << State::failed(u"The background worker service is not running."_s);
        // An incompatible protocol outweighs a service that runs and calls itself available.
        QTest::newRow("incompatible") << QByteArray(
            R"({"installed":true,"running":true,"protocolCompatible":false,"healthState":"available"})")
                                      << State::failed(
                                             u"Zelmor must be updated before its background worker can connect."_s);
        QTest::newRow("unreadable") << QByteArray("not json")
                                    << State::failed(u"Could not read background worker health: The data couldn't be "
                                                     "read because it isn't in the correct format."_s);
    }

    // The earlier service matches the wanted one, so the status answer alone decides the state,
    // and even a failed reading must not trigger a command.
    void healthDecidesTheState()
    {
        QFETCH(QByteArray, status);
        QFETCH(DesktopWorkerManager::State, state);
        recordEarlierService(u"w1"_s, 12);
        writeState(u"status.json"_s, status);
        synchronize();
        QTRY_COMPARE(m_manager->state(), state);
        QVERIFY(commands().isEmpty());
    }

    // The records still match, but the tool no longer finds the service installed, so the manager
    // goes through configure and install again instead of trusting its records.
    void uninstalledServiceIsInstalledAgain()
    {
        recordEarlierService(u"w1"_s, 12);
        QFile::remove(statePath(u"installed"_s));
        synchronize();
        QTRY_COMPARE(m_manager->state().kind, Kind::ready);
        // Index 1, because the configure command precedes the install.
        QCOMPARE(commands().value(1), u"worker install"_s + homeOf(u"w1"_s));
    }

    void stopStopsAndRemembers_data()
    {
        QTest::addColumn<bool>("force");
        QTest::newRow("plain") << false;
        QTest::newRow("forced") << true;
    }

    // Stops a service that a real launch has set up, with and without force, then checks that the
    // stop is remembered until the next synchronisation.
    void stopStopsAndRemembers()
    {
        QFETCH(bool, force);
        synchronize();
        QTRY_COMPARE(m_manager->state().kind, Kind::ready);
        QVERIFY(settle(m_manager->stopService(force)).succeeded());
        QCOMPARE(commands().last(), (force ? u"worker stop --force"_s : u"worker stop"_s) + homeOf(u"w1"_s));
        QCOMPARE(m_manager->state().kind, Kind::stopped);
        QCOMPARE(m_defaults->boolValue(DesktopWorkerManager::serviceStoppedKey), true);
        QVERIFY(!m_manager->isMonitoring());
        // A stopped service is configured afresh on the next synchronisation.
        const qsizetype before = commands().size();
        synchronize();
        QTRY_COMPARE(m_manager->state(), (DesktopWorkerManager::State { Kind::ready, {} }));
        // The number of commands before the restart is also the index of the first one after it.
        // The section keeps the first two words, so "worker configure --name ..." becomes "worker
        // configure".
        QCOMPARE(commands().value(before).section(u' ', 0, 1), u"worker configure"_s);
        QVERIFY(!m_defaults->contains(DesktopWorkerManager::serviceStoppedKey));
    }

    // A health reading under way when the service is stopped answers after
    // the stop: it tells of the service as it was and changes nothing.
    void aHealthReadingOvertakenByTheStopChangesNothing()
    {
        synchronize();
        QTRY_COMPARE(m_manager->state().kind, Kind::ready);
        // From now on status queries block until this file is removed, and a blocked query writes
        // its process id to held-status.
        writeState(u"hold-status"_s, {});
        // A non-empty file proves that a query is under way, which is the situation the stop has
        // to overtake.
        QTRY_VERIFY(QFile(statePath(u"held-status"_s)).size() > 0);
        QVERIFY(settle(m_manager->stopService(false)).succeeded());
        QCOMPARE(m_manager->state().kind, Kind::stopped);
        // Calls minus commands leaves the status queries, here those started up to the stop.
        const qsizetype queries = calls().size() - commands().size();
        QFile held(statePath(u"held-status"_s));
        QVERIFY(held.open(QIODevice::ReadOnly));
        const pid_t query = pid_t(held.readAll().trimmed().toLongLong());
        QVERIFY(query > 0);
        // The spies are created after the stop, so they record just what the late answers cause.
        QSignalSpy changes(m_manager.get(), &DesktopWorkerManager::stateChanged);
        QSignalSpy activity(m_manager.get(), &DesktopWorkerManager::activityChanged);
        // The held queries (the launch's own reading and the monitor's first
        // can both be under way) end with a running service's answer, which
        // reaches the manager as each run ends.
        const QList<QPointer<QObject>> runs = runsUnderWay();
        QVERIFY(!runs.isEmpty());
        QFile::remove(statePath(u"hold-status"_s));
        QTRY_VERIFY(allEnded(runs));
        // Signal 0 delivers nothing and merely tests whether the process exists; -1 means that it
        // is gone.
        QTRY_COMPARE(::kill(query, 0), -1);
        QCOMPARE(m_manager->state().kind, Kind::stopped);
        QVERIFY(changes.isEmpty());
        QVERIFY(activity.isEmpty());
        QVERIFY(!m_manager->isMonitoring());
        // No query started after the stop.
        QCOMPARE(calls().size() - commands().size(), queries);
    }

    // When the tool refuses to stop, the caller gets its message, while the state, the monitor and
    // the stopped flag stay as they were before the attempt.
    void failedStopKeepsTheServiceAndItsMonitor()
    {
        synchronize();
        QTRY_COMPARE(m_manager->state().kind, Kind::ready);
        writeState(u"fail-stop"_s, "busy");
        const auto outcome = settle(m_manager->stopService(false));
        QCOMPARE(outcome.errorAs<DesktopWorkerError>()->message(), u"busy"_s);
        QCOMPARE(m_manager->state().kind, Kind::ready);
        QVERIFY(m_manager->isMonitoring());
        QVERIFY(!m_defaults->contains(DesktopWorkerManager::serviceStoppedKey));
    }

    // Nothing is recorded here, so the stop succeeds without starting the tool, not even for a
    // status query.
    void stopWithoutServiceForgets()
    {
        QVERIFY(settle(m_manager->stopService(false)).succeeded());
        QCOMPARE(m_manager->state().kind, Kind::stopped);
        QVERIFY(calls().isEmpty());
    }

    void stopDuringLaunchDropsItsOutcome()
    {
        // The configure command hangs until it is asked to end.
        writeState(u"hang-configure"_s, {});
        synchronize();
        QVERIFY(m_manager->isManaging());
        // Waits until the tool has logged the configure call, so that the stop meets a running
        // command and not a launch still on its way there.
        QTRY_VERIFY(calls().size() == 1);
        QVERIFY(settle(m_manager->stopService(false)).succeeded());
        QVERIFY(!m_manager->isManaging());
        QCOMPARE(m_manager->state().kind, Kind::stopped);
        // The cancelled launch has ended (the stop waited for it, and its
        // hung command with it): it reported nothing and recorded nothing.
        QVERIFY(runsUnderWay().isEmpty());
        QCOMPARE(m_manager->state().kind, Kind::stopped);
        // The one command is the hung configure: no install followed it and no stop was sent for a
        // service that was not yet there.
        QCOMPARE(commands().size(), 1);
        QVERIFY(!m_defaults->contains(DesktopWorkerManager::serviceWorkerIdKey));
    }

    // Nothing the manager started outlives it: a status query that hangs
    // when the manager goes is ended with it, child and all.
    void theManagerEndsTheChildrenItStarted()
    {
        recordEarlierService(u"w1"_s, 12);
        writeState(u"hang-status"_s, {});
        synchronize();
        // The hanging query writes its process id here; an empty file would give no process to
        // watch.
        QTRY_VERIFY(QFile(statePath(u"pid-status"_s)).size() > 0);
        QFile file(statePath(u"pid-status"_s));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const pid_t child = pid_t(file.readAll().trimmed().toLongLong());
        QVERIFY(child > 0);
        QCOMPARE(::kill(child, 0), 0);

        m_manager.reset();
        // Checked once and without waiting, so the destructor has to end and reap the child before
        // it returns. A process that had ended but was not reaped would still answer signal 0.
        QCOMPARE(::kill(child, 0), -1);
    }

    // Jobs count by distinct id, so a, a, b gives 2, whereas terminals count by entry, so t, t
    // gives 2 as well. With a stall present, the 4 spooled frames read as undelivered updates.
    void activitySnapshotRefreshesTheCounts()
    {
        recordEarlierService(u"w1"_s, 12);
        writeState(u"status.json"_s,
            R"({"installed":true,"running":true,"healthState":"available","activeJobs":["a","a","b"],"activeTerminals":["t","t"],"spoolFrames":4,"deliveryStall":{"reason":"quota"}})");
        const auto outcome = settle(m_manager->activitySnapshot());
        QVERIFY(outcome.succeeded());
        QCOMPARE(outcome.value->taskCount, 2);
        QCOMPARE(outcome.value->terminalCount, 2);
        QCOMPARE(outcome.value->spoolFrameCount, 4);
        QVERIFY(outcome.value->deliveryStall);
        QCOMPARE(m_manager->state().kind, Kind::stopped); // the snapshot never changes the state
        QCOMPARE(outcome.value->summary(), u"2 tasks, 2 terminals, 4 undelivered updates"_s);
    }

    // A service that is not running cannot be working, so the job it still lists is ignored and
    // the count is 0.
    void stoppedStatusClearsTheCounts()
    {
        recordEarlierService(u"w1"_s, 12);
        writeState(u"status.json"_s, R"({"installed":true,"running":false,"healthState":"x","activeJobs":["a"]})");
        const auto outcome = settle(m_manager->activitySnapshot());
        QCOMPARE(outcome.value->taskCount, 0);
        QVERIFY(!outcome.value->hasWork());
    }

    // The stall began at 11:55 and the text is asked for at 12:00, hence "5m". Passing the time in
    // keeps the result independent of the clock.
    void statusTextWithAStall()
    {
        recordEarlierService(u"w1"_s, 12);
        writeState(u"status.json"_s,
            R"({"installed":true,"running":true,"healthState":"available","activeJobs":["a","b"],"deliveryStall":{"since":"2026-03-01T11:55:00Z"}})");
        synchronize();
        QTRY_COMPARE(m_manager->activeTaskCount(), 2);
        QTRY_COMPARE(m_manager->state().kind, Kind::ready);
        const qint64 now = QDateTime::fromString(u"2026-03-01T12:00:00Z"_s, Qt::ISODate).toMSecsSinceEpoch();
        QCOMPARE(m_manager->statusDescription(now),
            u"Active: 2 tasks. Zelmor can't accept this computer's updates. Stuck for 5m."_s);
    }

    // The model has no configuration and reports being signed out, so the service is uninstalled
    // and no replacement is launched.
    void signedOutModelRetiresTheService()
    {
        recordEarlierService(u"w1"_s, 12);
        m_model->configuration.reset();
        m_model->signedOut = true;
        synchronize();
        QCOMPARE(m_manager->state().kind, Kind::waitingToRetire);
        QTRY_COMPARE(m_manager->state().kind, Kind::stopped);
        QVERIFY(!commands().isEmpty());
        for (const QString& command : commands())
            QCOMPARE(command, u"worker uninstall"_s + homeOf(u"w1"_s));
    }

    // The id becomes part of a folder path, and "../escape" would lead out of the desktop folder.
    // The launch must fail before the tool is called at all.
    void workerIdThatCannotNameAFolderIsRefused()
    {
        DesktopWorkerLaunchConfiguration odd = workerOne;
        odd.workerId = u"../escape"_s;
        m_model->configuration = odd;
        synchronize();
        QTRY_COMPARE(m_manager->state().kind, Kind::failed);
        QVERIFY(calls().isEmpty());
    }
};

ZELMOR_REGISTER_GUILESS_TEST(DesktopWorkerManagerTest)

} // namespace zelmor::test

#include "tst_DesktopWorkerManager.moc"
