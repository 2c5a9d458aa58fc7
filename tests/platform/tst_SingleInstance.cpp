// One instance per user: a second launch hands its arguments to the running
// one instead of opening the app (and its cache) a second time.
#include "TestRegistry.h"
#include "platform/SingleInstance.h"

#include <QFile>
#include <QMutex>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

using namespace zelmor;

namespace {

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

    void socketLeftBehindIsTakenOver()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("instance"));
        QFile leftover(path);
        QVERIFY(leftover.open(QIODevice::WriteOnly));
        leftover.close();
        SingleInstance instance(path);
        QVERIFY(instance.claim({}, 300));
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
