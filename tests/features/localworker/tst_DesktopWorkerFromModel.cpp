// This computer's worker started and stopped from the signed-in model: the
// model registers the worker with the service once, and the manager runs the
// fake worker tool with what the registration gave.

#include "LocalWorkerModelWorld.h"
#include "ModelTestDoubles.h"
#include "TaskOutcome.h"
#include "TestRegistry.h"
#include "app/AppModel.h"
#include "features/localworker/DesktopWorkerManager.h"
#include "features/localworker/WorkerExecutable.h"
#include "features/orgadmin/OrganizationAdminArea.h"
#include "features/organisation/OrganisationArea.h"
#include "wiring/AppModelDesktopWorkerPort.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

namespace zelmor::test {

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

// The single test drives a DesktopWorkerManager through a port onto a real AppModel, with the
// service's answers faked and the worker tool replaced by a stand-alone program. That program
// leaves its traces in the state directory, and the test reads them back to learn which commands
// ran and what they were fed. Start, stop and second start follow each other in one method because
// the last step relies on what the first one registered.
class DesktopWorkerFromModelTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // An empty name gives the state directory itself, with a trailing slash.
    QString statePath(const QString& name) const { return m_dir.filePath(u"state/"_s + name); }
    QString home() const { return m_dir.filePath(u"home"_s); }
    // What the fake tool was asked to do, status queries left out.
    QStringList commands() const
    {
        QFile file(statePath(u"calls.log"_s));
        // No log yet means that nothing was called, so the list is empty.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList result;
        for (const QString& call : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts))
            if (!call.startsWith(u"worker status"))
                result << call;
        return result;
    }

private Q_SLOTS:
    void startedAndStoppedFromTheModel()
    {
        const QString plist = home() + u'/' + launchAgentRelativePath;
        // QFile creates no missing directories, so both must exist before anything is written in
        // them.
        QVERIFY(QDir().mkpath(statePath({})));
        QVERIFY(QDir().mkpath(QFileInfo(plist).path()));
        // Child processes inherit the environment, so this has to be set before the manager runs
        // the tool.
        qputenv("FAKE_WORKER_STATE", statePath({}).toUtf8());
        QFile plistState(statePath(u"plist"_s));
        QVERIFY(plistState.open(QIODevice::WriteOnly));
        plistState.write(plist.toUtf8());
        // Closing flushes the path to disk before another process may look for it.
        plistState.close();
        resetWorkerCommandCache();

        ModelFixture fixture;
        WorkerInfo registered;
        registered.id = u"wk-desk"_s;
        registered.orgId = u"o1"_s;
        registered.name = u"box Desktop"_s;
        registered.status = WorkerStatus::offline;
        // The route gives the same answer each time, so a second registration would go unnoticed
        // but for the request count checked below.
        fixture.service.route("POST", u"/api/orgs/o1/workers"_s,
            FakeReply::json(QJsonObject { { "worker"_L1, registered.toJson() }, { "token"_L1, u"zwk_secret"_s } }));
        std::unique_ptr<AppModel> model = fixture.makeModel();
        model->areaRegistry().add(makeOrganizationAdminArea(*model));
        signInToFirstOrg(*model);
        // Only an owner may add this computer as a worker.
        Org owned = *model->area<OrganisationArea>().selectedOrg();
        owned.role = OrgRole::owner;
        model->area<OrganisationArea>().setSelectedOrg(owned);
        model->setPhase(AppPhase::workspace);

        DesktopWorkerManager::Options options;
        options.search = WorkerToolSearch {};
        options.search.executableOverride = QStringLiteral(FAKE_WORKER_TOOL);
        options.search.homePath = home();
        options.homePath = home();
        // Short intervals keep the test quick, since it waits for state changes in real time.
        options.monitorInterval = 60ms;
        options.stopWait = 2000ms;
        // A fixed host name keeps the expected worker name independent of the computer running the
        // test.
        options.hostName = [] { return u"box"_s; };
        DesktopWorkerManager manager(fixture.defaults, options);
        // The port is given a bare pointer, so the model must live until the manager has finished
        // its work with it.
        const auto port = std::make_shared<AppModelDesktopWorkerPort>(model.get());

        QVERIFY(settle(manager.synchronize(port)).succeeded());
        // Polls, since the ready state may arrive after synchronize has completed.
        QTRY_COMPARE(manager.state().kind, DesktopWorkerManager::State::Kind::ready);
        // The last path part is the id from the service's reply, so the comparison also shows that
        // the registration was used.
        const QString workerHome = u" home="_s + home() + u"/.zelmor/desktop/wk-desk"_s;
        // The whole list is compared, so order counts and any additional command fails the test:
        // configure comes first, then install.
        QCOMPARE(commands(),
            (QStringList { u"worker configure --name box Desktop --max-workers 12"_s + workerHome,
                u"worker install"_s + workerHome }));
        // The tool got the registration's token on its input, never on its command line.
        QFile input(statePath(u"configure-input"_s));
        QVERIFY(input.open(QIODevice::ReadOnly));
        QCOMPARE(QJsonDocument::fromJson(input.readAll()).object().value("token"_L1).toString(), u"zwk_secret"_s);
        QCOMPARE(fixture.service.requests("POST", u"/api/orgs/o1/workers"_s).size(), 1);
        const QList<WorkerInfo> workers = model->area<OrganisationArea>().workers();
        QVERIFY(std::any_of(
            workers.cbegin(), workers.cend(), [](const WorkerInfo& worker) { return worker.id == u"wk-desk"_s; }));

        QVERIFY(settle(manager.stopService(false)).succeeded());
        QCOMPARE(commands().constLast(), u"worker stop"_s + workerHome);
        QCOMPARE(manager.state().kind, DesktopWorkerManager::State::Kind::stopped);

        // Started again, the worker registered before is reused.
        QVERIFY(settle(manager.synchronize(port)).succeeded());
        QTRY_COMPARE(manager.state().kind, DesktopWorkerManager::State::Kind::ready);
        QCOMPARE(fixture.service.requests("POST", u"/api/orgs/o1/workers"_s).size(), 1);
        // Positions 0 to 2 hold configure, install and stop, so the second start begins at 3.
        // value() gives an empty string when the entry is absent, which fails the comparison
        // instead of reading past the end.
        QCOMPARE(commands().value(3), u"worker configure --name box Desktop --max-workers 12"_s + workerHome);
        // Stopped before the model goes, as the manager still works with a port that points to it.
        QVERIFY(settle(manager.stopService(false)).succeeded());
        model.reset();
        // Runs the event loop for a while so that work left pending by the model can finish while
        // the manager and the fixture still exist.
        QTest::qWait(100);
    }
};

ZELMOR_REGISTER_GUILESS_TEST(DesktopWorkerFromModelTest)

} // namespace zelmor::test

#include "tst_DesktopWorkerFromModel.moc"
