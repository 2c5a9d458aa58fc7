/*
 * Tests the keychain store from two sides of a process boundary. The outer class prepares folders,
 * a bus configuration and an environment for one of three modes, starts this executable again
 * under that bus and judges it by its exit and its printed output. The inner class reads the mode
 * from keyringModeVariable: in keyring mode it tests storing and reading, otherwise it tests that
 * each operation fails. Each inner test skips itself in the wrong mode, and one skip message is
 * matched as text by the outer test, so the two must agree on its words.
 */
#include "AuthTests.h"
#include "TaskOutcome.h"
#include "auth/KeychainStore.h"
#include "auth/KeychainThread.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace zelmor;
using zelmor::test::settle;

// The real keychain store against a real Secret Service. This process starts a
// copy of itself inside a private D-Bus session whose home and data folders
// are throwaway; the copy runs `TestKeychainStoreSession` there.
namespace {

// A bus with no service activation, so that nothing answers for the Secret
// Service unless the session starts it.
const char busConfig[] = "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                         "<busconfig>\n"
                         "  <type>session</type>\n"
                         "  <listen>unix:dir=%1</listen>\n"
                         "  <auth>EXTERNAL</auth>\n"
                         "  <policy context=\"default\">\n"
                         "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                         "    <allow eavesdrop=\"true\"/>\n"
                         "    <allow own=\"*\"/>\n"
                         "  </policy>\n"
                         "</busconfig>\n";

// Marks secrets so that a search of the home folder can find any copy kept in the clear.
const QString marker = QStringLiteral("zelmor-secret-7f3a9c");

bool inKeyringMode()
{
    return qEnvironmentVariable(keyringModeVariable) == QLatin1String("keyring");
}

// Files under the home folder whose bytes contain the marker in the clear.
QStringList filesHoldingMarker()
{
    QStringList found;
    // Hidden is needed because the data, configuration and cache folders start with a dot.
    // homePath() follows HOME, which the outer test points at the throwaway folder.
    QDirIterator it(QDir::homePath(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        // The size is looked at first, so files of 4 MiB or more are never loaded; they and files
        // that cannot be opened are passed over.
        if (file.size() < 4 * 1024 * 1024 && file.open(QIODevice::ReadOnly) && file.readAll().contains(marker.toUtf8()))
            found.append(file.fileName());
    }
    return found;
}

KeychainError::Kind kindOf(const std::function<void()>& operation)
{
    try {
        operation();
    } catch (const KeychainError& error) {
        return error.kind();
    }
    // QFAIL would return without a value, which does not compile here, so the function behind it
    // is called. The kind returned next only completes the signature: the test has already failed.
    QTest::qFail("the operation did not fail", __FILE__, __LINE__);
    return KeychainError::Kind::invalidData;
}

} // namespace

class TestKeychainStoreSession : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (!inKeyringMode())
            return;
        try {
            KeychainStore(QStringLiteral("zelmor-test-probe")).read(QStringLiteral("probe"));
        } catch (const KeychainError& error) {
            // The probe item does not exist, so notFound is the answer of a working service. Only
            // a status error means that nothing answered. QSKIP in initTestCase() skips all the
            // tests of the class, and the outer test looks for the opening words of this message.
            if (error.kind() == KeychainError::Kind::status)
                QSKIP(qPrintable(QStringLiteral("no Secret Service could be started: ") + error.errorDescription()));
        }
    }

    void saveReadOverwriteRemove()
    {
        if (!inKeyringMode())
            QSKIP("needs a Secret Service");
        KeychainStore store(QStringLiteral("zelmorapp.session"));
        const QString account = QStringLiteral("bearer-token|https://zelmor.test|u1");
        QCOMPARE(kindOf([&] { store.read(account); }), KeychainError::Kind::notFound);

        store.save(marker + QStringLiteral("-first"), account);
        QCOMPARE(store.read(account), marker + QStringLiteral("-first"));
        store.save(marker + QStringLiteral("-second"), account);
        QCOMPARE(store.read(account), marker + QStringLiteral("-second"));

        store.remove(account);
        QCOMPARE(kindOf([&] { store.read(account); }), KeychainError::Kind::notFound);
        store.remove(account); // an absent item
        // XDG_DATA_HOME lies under the home folder, so files that the service itself writes there
        // are searched as well.
        QVERIFY2(filesHoldingMarker().isEmpty(), qPrintable(filesHoldingMarker().join(", ")));
    }

    void textSurvivesUnchanged()
    {
        if (!inKeyringMode())
            QSKIP("needs a Secret Service");
        KeychainStore store(QStringLiteral("zelmorapp.session"));
        const QString value = QStringLiteral("p\u00e4ss \U0001F511 {\"json\":[1,2]}\n| end");
        store.save(value, QStringLiteral("terminal-cache-key|scope"));
        QCOMPARE(store.read(QStringLiteral("terminal-cache-key|scope")), value);
        store.remove(QStringLiteral("terminal-cache-key|scope"));
    }

    void emptyValueReadsAsUndecodable()
    {
        if (!inKeyringMode())
            QSKIP("needs a Secret Service");
        KeychainStore store(QStringLiteral("zelmorapp.session"));
        store.save(QString(), QStringLiteral("empty"));
        // An item saved without text is found but has nothing to decode, so it is reported as
        // invalidData and can be told from an absent item, which is notFound.
        QCOMPARE(kindOf([&] { store.read(QStringLiteral("empty")); }), KeychainError::Kind::invalidData);
        store.remove(QStringLiteral("empty"));
    }

    void servicesDoNotShareItems()
    {
        if (!inKeyringMode())
            QSKIP("needs a Secret Service");
        KeychainStore one(QStringLiteral("zelmor-test-one"));
        KeychainStore two(QStringLiteral("zelmor-test-two"));
        one.save(QStringLiteral("from one"), QStringLiteral("shared-account"));
        QCOMPARE(kindOf([&] { two.read(QStringLiteral("shared-account")); }), KeychainError::Kind::notFound);
        two.save(QStringLiteral("from two"), QStringLiteral("shared-account"));
        QCOMPARE(one.read(QStringLiteral("shared-account")), QStringLiteral("from one"));
        two.remove(QStringLiteral("shared-account"));
        QCOMPARE(one.read(QStringLiteral("shared-account")), QStringLiteral("from one"));
        one.remove(QStringLiteral("shared-account"));
    }

    // A save whose caller was told it timed out never lands later: once the
    // keychain's thread has drained, a read finds the last value whose save
    // was reported as done, or nothing.
    void timedOutSavesNeverLandLater()
    {
        if (!inKeyringMode())
            QSKIP("needs a Secret Service");
        const QString account = QStringLiteral("ordered");
        auto store = std::make_shared<KeychainStore>(QStringLiteral("zelmorapp.session"));
        for (int round = 0; round < 3; ++round) {
            std::optional<QString> lastReported;
            {
                // With a limit of 0 ms a save is likely to be reported as timed out while it is
                // still queued or running. Which saves make it is left to chance, so the test
                // accepts both outcomes and remembers the last one reported as done.
                KeychainThread impatient(store, std::chrono::milliseconds(0));
                for (int i = 0; i < 5; ++i) {
                    const QString value = QStringLiteral("value %1.%2").arg(round).arg(i);
                    const auto outcome = settle(impatient.save(value, account));
                    if (outcome.succeeded()) {
                        lastReported = value;
                        continue;
                    }
                    const auto error = outcome.errorAs<KeychainError>();
                    QVERIFY(error);
                    QCOMPARE(error->kind(), KeychainError::Kind::status);
                    QVERIFY(error->errorDescription().startsWith(QStringLiteral("Keychain access failed (")));
                }
            } // the keychain's thread ends here, after the call it was running
            // The thread has ended, so nothing can write any more and the store is read directly.
            // Say value 0.1 was reported as done and 0.2 to 0.4 timed out: then 0.1 must be there,
            // and a later value would be a save that landed behind its caller's back.
            if (lastReported)
                QCOMPARE(store->read(account), *lastReported);
            else
                QCOMPARE(kindOf([&] { store->read(account); }), KeychainError::Kind::notFound);
            // Each round has to start without an item, or a value left by the last one would hide
            // a wrong result; removing an absent item is no error.
            store->remove(account);
            QCOMPARE(kindOf([&] { store->read(account); }), KeychainError::Kind::notFound);
        }
    }

    void usableFromManyThreads()
    {
        if (!inKeyringMode())
            QSKIP("needs a Secret Service");
        constexpr int threads = 4;
        QStringList failures;
        QMutex failuresMutex;
        QList<QThread*> workers;
        for (int t = 0; t < threads; ++t) {
            // Each thread has its own store object and account, so what they share is the service
            // and the library behind it. Failures are gathered as text under the mutex, since an
            // exception that left the thread's function would end the process.
            workers.append(QThread::create([t, &failures, &failuresMutex] {
                KeychainStore store(QStringLiteral("zelmorapp.session"));
                const QString account = QStringLiteral("thread-%1").arg(t);
                try {
                    for (int i = 0; i < 4; ++i) {
                        const QString value = QStringLiteral("%1-%2").arg(t).arg(i);
                        store.save(value, account);
                        if (store.read(account) != value)
                            throw std::runtime_error("read back another value");
                    }
                    store.remove(account);
                } catch (const std::exception& error) {
                    QMutexLocker lock(&failuresMutex);
                    failures.append(QString::fromUtf8(error.what()));
                }
            }));
            workers.last()->start();
        }
        for (QThread* worker : workers) {
            QVERIFY(worker->wait(120'000));
            delete worker;
        }
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join("; ")));
    }

    // Without a Secret Service every operation reports a keychain failure and
    // nothing is written anywhere else.
    void withoutSecretServiceEveryOperationFails()
    {
        if (inKeyringMode())
            QSKIP("needs a bus without a Secret Service");
        KeychainStore store(QStringLiteral("zelmorapp.session"));
        QCOMPARE(kindOf([&] { store.save(marker, QStringLiteral("account")); }), KeychainError::Kind::status);
        QCOMPARE(kindOf([&] { store.read(QStringLiteral("account")); }), KeychainError::Kind::status);
        // An absent item is no error to remove while a service answers; here even that has to
        // fail, as nothing can tell whether the item exists.
        QCOMPARE(kindOf([&] { store.remove(QStringLiteral("account")); }), KeychainError::Kind::status);
        try {
            store.read(QStringLiteral("account"));
        } catch (const KeychainError& error) {
            QVERIFY2(error.errorDescription().startsWith(QStringLiteral("Keychain access failed (")),
                qPrintable(error.errorDescription()));
            QVERIFY(error.errorDescription().endsWith(QLatin1Char('.')));
        }
        // A fallback that wrote the secret to a plain file would leave the marker under the home
        // folder; the older KDE mode is the one that invites it.
        QVERIFY2(filesHoldingMarker().isEmpty(), qPrintable(filesHoldingMarker().join(", ")));
    }
};

// Runs in the inner process. qExec() returns the number of failed tests, 0 if none, and the outer
// test expects that 0 as the exit code.
int runKeychainStoreSession(int argc, char** argv)
{
    TestKeychainStoreSession test;
    return QTest::qExec(&test, argc, argv);
}

class TestKeychainStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void inPrivateSecretServiceSession_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("with a running Secret Service") << QStringLiteral("keyring");
        QTest::newRow("bus without a Secret Service") << QStringLiteral("bare");
        // A desktop whose wallet the keychain library would fall back from to a plaintext file.
        QTest::newRow("bus without a wallet, older KDE desktop") << QStringLiteral("bare-kde4");
    }

    void inPrivateSecretServiceSession()
    {
        QFETCH(QString, mode);
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-run-session")).isEmpty())
            QSKIP("dbus-run-session is not installed");
        if (mode == QLatin1String("keyring")
            && QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty())
            QSKIP("gnome-keyring-daemon is not installed");

        QTemporaryDir root;
        QVERIFY(root.isValid());
        QDir dir(root.path());
        // Every folder the keychain or a settings file could write to lies
        // under the home folder, which the session searches for secrets.
        for (const char* sub : { "home/.local/share", "home/.config", "home/.cache", "runtime", "bus" })
            QVERIFY(dir.mkpath(QString::fromLatin1(sub)));
        // The XDG rules want this folder closed to other users, mode 0700, and programs may refuse
        // it otherwise.
        QFile::setPermissions(dir.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile config(dir.filePath("bus.conf"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(QString::fromLatin1(busConfig).arg(dir.filePath("bus")).toUtf8());
        // Closing writes out the buffer, so the bus finds the complete file when it starts.
        config.close();

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // These would lead the inner process back to the real session: the bus address to the
        // user's own keyring, the desktop names to another choice of wallet. The removal comes
        // before the inserts, which set two of them again for the KDE mode.
        for (const char* name : { "DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP",
                 "DESKTOP_SESSION", "GNOME_KEYRING_CONTROL", "KDE_FULL_SESSION", "KDE_SESSION_VERSION" })
            environment.remove(QString::fromLatin1(name));
        environment.insert(QStringLiteral("HOME"), dir.filePath("home"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath("home/.local/share"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath("home/.config"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath("home/.cache"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath("runtime"));
        environment.insert(QString::fromLatin1(keyringModeVariable), mode);
        if (mode == QLatin1String("bare-kde4")) {
            environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("KDE"));
            environment.insert(QStringLiteral("KDE_SESSION_VERSION"), QStringLiteral("4"));
        }

        // With a Secret Service: a throwaway keyring, unlocked with a throwaway password.
        const QString script = mode == QLatin1String("keyring")
            ? QStringLiteral("printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null "
                             "|| echo 'gnome-keyring-daemon did not start' >&2; exec \"$0\"")
            : QStringLiteral("exec \"$0\"");

        QProcess session;
        session.setProcessEnvironment(environment);
        // Error output is merged in because the shell's message about a daemon that did not start
        // goes there.
        session.setProcessChannelMode(QProcess::MergedChannels);
        // After sh -c and the script the next argument becomes $0, here the path of this
        // executable. exec replaces the shell with it, so the exit code seen below is that of the
        // inner tests.
        session.start(QStringLiteral("dbus-run-session"),
            { QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--"), QStringLiteral("sh"),
                QStringLiteral("-c"), script, QCoreApplication::applicationFilePath() });
        QVERIFY2(session.waitForStarted(10'000), qPrintable(session.errorString()));
        QVERIFY2(session.waitForFinished(240'000), "the keychain session did not finish");
        const QString output = QString::fromUtf8(session.readAll());
        // This has to come before the exit code: a session whose tests were all skipped ends with
        // 0 and counts 0 failed, and would pass for a success.
        if (output.contains(QLatin1String("no Secret Service could be started")))
            QSKIP(qPrintable(QStringLiteral("the keychain session could not start a Secret Service:\n") + output));
        if (session.exitStatus() != QProcess::NormalExit || session.exitCode() != 0)
            QFAIL(qPrintable(QStringLiteral("the keychain session failed:\n") + output));
        // An exit code of 0 alone could also come from a process that ran no tests; the totals
        // line shows that QTest reached its end.
        QVERIFY2(output.contains(QLatin1String("0 failed")), qPrintable(output));
    }
};

std::unique_ptr<QObject> makeKeychainStoreTest()
{
    return std::make_unique<TestKeychainStore>();
}

#include "tst_KeychainStore.moc"
