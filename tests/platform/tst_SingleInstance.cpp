// One instance per user: a second launch hands its arguments to the running
// one instead of opening the app (and its cache) a second time.
#include "TestRegistry.h"
#include "platform/SingleInstance.h"

#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMutex>
#include <QProcess>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <functional>

using namespace zelmor;

namespace {

// What a launch finds beside the socket of an instance that has ended.
enum class LeftLock { none, ofEndedProcess, empty, withoutProcessId };

// The running instance, on a thread of its own so that a launch in the
// test's thread can wait for its answer.
class RunningInstance {
public:
    explicit RunningInstance(const QString& path)
    {
        m_thread.start();
        m_instance = new SingleInstance(path);
        m_instance->moveToThread(&m_thread);
        QObject::connect(m_instance, &SingleInstance::argumentsReceived, m_instance, [this](const QStringList& args) {
            QMutexLocker lock(&m_mutex);
            m_received.append(args);
        });
        QMetaObject::invokeMethod(
            m_instance, [this] { m_claimed = m_instance->claim({}, 300); }, Qt::BlockingQueuedConnection);
    }

    ~RunningInstance()
    {
        QMetaObject::invokeMethod(
            m_instance, [this] { delete m_instance; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

    // Keeps the instance's thread, and so its event loop, busy until the
    // returned release runs.
    std::function<void()> holdBusy()
    {
        auto release = std::make_shared<QSemaphore>();
        QSemaphore started;
        QMetaObject::invokeMethod(m_instance, [release, &started] {
            started.release();
            release->acquire();
        });
        started.acquire();
        return [release] { release->release(); };
    }

    bool claimed() const { return m_claimed; }
    QList<QStringList> received()
    {
        QMutexLocker lock(&m_mutex);
        return m_received;
    }

private:
    QThread m_thread;
    SingleInstance* m_instance = nullptr;
    bool m_claimed = false;
    QMutex m_mutex;
    QList<QStringList> m_received;
};

} // namespace

Q_DECLARE_METATYPE(LeftLock)

class SingleInstanceTest : public QObject {
    Q_OBJECT

private slots:
    void secondLaunchHandsOverItsArguments()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("instance"));
        RunningInstance first(path);
        QVERIFY(first.claimed());

        const QStringList arguments { QStringLiteral("https://zelmor.test/invite/x"), QStringLiteral("--flag") };
        SingleInstance second(path);
        QVERIFY(!second.claim(arguments));
        QTRY_COMPARE(first.received(), QList<QStringList> { arguments });

        SingleInstance third(path);
        QVERIFY(!third.claim({}));
        QTRY_COMPARE(first.received().size(), 2);
    }

    // A first instance too busy to answer is alive: a second launch leaves
    // its place, and its socket, alone, and the arguments reach it once it
    // is free again.
    void busyInstanceKeepsItsPlace()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("instance"));
        RunningInstance first(path);
        QVERIFY(first.claimed());
        const std::function<void()> release = first.holdBusy();

        const QStringList arguments { QStringLiteral("https://zelmor.test/invite/y") };
        SingleInstance second(path);
        const bool secondRuns = second.claim(arguments, 300);
        release();
        QVERIFY(!secondRuns);
        QTRY_COMPARE(first.received(), QList<QStringList> { arguments });

        // The first still listens on its own socket.
        SingleInstance third(path);
        QVERIFY(!third.claim({}, 300));
        QTRY_COMPARE(first.received().size(), 2);
    }

    void leftoversOfAnEndedInstanceAreTakenOver_data()
    {
        QTest::addColumn<LeftLock>("lock");
        QTest::newRow("socket left behind") << LeftLock::none;
        QTest::newRow("socket and lock of a process that ended") << LeftLock::ofEndedProcess;
        // A crash or a full disk while the lock was written.
        QTest::newRow("socket and an empty lock") << LeftLock::empty;
        QTest::newRow("socket and a lock without a process id") << LeftLock::withoutProcessId;
    }

    void leftoversOfAnEndedInstanceAreTakenOver()
    {
        QFETCH(LeftLock, lock);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("instance"));
        QFile leftover(path);
        QVERIFY(leftover.open(QIODevice::WriteOnly));
        leftover.close();
        QByteArray contents;
        if (lock == LeftLock::ofEndedProcess) {
            // The lock a process writes, with the id of one that has ended.
            QProcess ended;
            ended.start(QStringLiteral("true"), {});
            QVERIFY(ended.waitForStarted());
            const qint64 pid = ended.processId();
            QVERIFY(ended.waitForFinished());
            {
                QLockFile own(path + QStringLiteral(".lock"));
                QVERIFY(own.tryLock(0));
                QFile written(path + QStringLiteral(".lock"));
                QVERIFY(written.open(QIODevice::ReadOnly));
                contents = written.readAll();
            }
            contents = QByteArray::number(pid) + contents.mid(contents.indexOf('\n'));
        } else if (lock == LeftLock::withoutProcessId) {
            contents = "\nzelmor\nhost\n";
        }
        if (lock != LeftLock::none) {
            QFile written(path + QStringLiteral(".lock"));
            QVERIFY(written.open(QIODevice::WriteOnly));
            QCOMPARE(written.write(contents), contents.size());
            written.close();
        }
        SingleInstance instance(path);
        QVERIFY(instance.claim({}, 300));
        SingleInstance next(path);
        QVERIFY(!next.claim({}, 300));
    }

    // A live process that has not written its lock yet holds it: its empty
    // lock is left alone.
    void emptyLockOfALiveProcessIsLeftAlone()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("instance"));
        QLockFile held(path + QStringLiteral(".lock"));
        QVERIFY(held.tryLock(0));
        QFile emptied(path + QStringLiteral(".lock"));
        QVERIFY(emptied.resize(0));

        SingleInstance instance(path);
        QVERIFY(!instance.claim({}, 300));
        QVERIFY(QFile::exists(path + QStringLiteral(".lock")));
        QCOMPARE(QFileInfo(path + QStringLiteral(".lock")).size(), 0);
    }

    // A socket that cannot be opened leaves this launch without the place,
    // and the place free for the next.
    void socketThatCannotBeOpenedFailsTheClaim()
    {
        QTemporaryDir dir;
        // Longer than a local socket's name may be.
        const QString path = dir.filePath(QString(120, u'x'));
        SingleInstance instance(path);
        QVERIFY(!instance.claim({}, 300));
        QVERIFY(!QFile::exists(path + QStringLiteral(".lock")));
    }

    void instanceEndsThenNextLaunchRuns()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("instance"));
        {
            RunningInstance first(path);
            QVERIFY(first.claimed());
        }
        SingleInstance next(path);
        QVERIFY(next.claim({}, 300));
    }

    void socketPathsDifferByUserAndService()
    {
        const QUrl service(QStringLiteral("https://zelmor.test"));
        const QString mine = SingleInstance::socketPath(QStringLiteral("1000"), service);
        QCOMPARE(SingleInstance::socketPath(QStringLiteral("1000"), service), mine);
        QVERIFY(SingleInstance::socketPath(QStringLiteral("1001"), service) != mine);
        QVERIFY(SingleInstance::socketPath(QStringLiteral("1000"), QUrl(QStringLiteral("https://other.test"))) != mine);
    }
};

ZELMOR_REGISTER_GUILESS_TEST(SingleInstanceTest)

#include "tst_SingleInstance.moc"
