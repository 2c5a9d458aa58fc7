/*
 * Runs small shell scripts through runWorkerCommand and checks how exit status, output, deadline,
 * cancellation and the life of an owner become a result or an error. A test writes its program
 * with script() and usually hands it to run(), which settles the task into a TaskOutcome that
 * holds either the captured texts or the error. The scripts share one temporary folder, and their
 * waits are kept far apart from the limits under test, so that a wrong ending shows up as a wrong
 * code or as lost time.
 */
#include "TaskOutcome.h"
#include "TestRegistry.h"
#include "features/localworker/WorkerCommandRunner.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <signal.h>

namespace zelmor::test {

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Short waits after the terminate request and the kill, so that no test
// waits seconds.
WorkerRunLimits quickLimits()
{
    // Only the two waits change here. The other fields, outputCap among them, keep their defaults
    // until a test sets them.
    WorkerRunLimits limits;
    limits.terminateGrace = 200ms;
    limits.killGrace = 2000ms;
    return limits;
}

} // namespace

// Qt Test runs the private slots and feeds a slot with the rows of the one named like it plus
// _data. The helpers stay above Q_SLOTS so that they are not run as tests.
class WorkerCommandRunnerTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Counts up so that scripts get names of their own, tool1.sh, tool2.sh and so on. The folder
    // lives as long as the test object, and a repeated name would overwrite an earlier script.
    int m_scripts = 0;

    DesktopWorkerCommand script(const QByteArray& body)
    {
        const QString path = m_dir.filePath(u"tool%1.sh"_s.arg(++m_scripts));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write a script");
        file.write("#!/bin/sh\n" + body + "\n");
        // Closing writes out what QFile still buffers, so the shell finds the complete script.
        file.close();
        // A newly written file has no execute permission, and without it the launch itself would
        // fail.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return { path, {} };
    }

    // The deadline is in seconds. Its default of 10 ends a script that hangs, which then shows up
    // as a deadline error instead of a stuck test.
    TaskOutcome<DesktopWorkerCommandResult> run(const DesktopWorkerCommand& command, QStringList arguments = {},
        QMap<QString, QString> environment = {}, std::optional<QByteArray> input = std::nullopt, double deadline = 10,
        CancellationToken token = {}, WorkerRunLimits limits = quickLimits())
    {
        return settle(runWorkerCommand(command, arguments, environment, input, deadline, token, limits));
    }

private Q_SLOTS:
    void exitStatusDecidesTheOutcome_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("success with standard error") << QByteArray("echo out; echo warn >&2; exit 0") << 0 << QString();
        QTest::newRow("failure with standard output only")
            << QByteArray("printf '  broken tool \\n'; exit 1") << 1 << u"broken tool"_s;
        QTest::newRow("standard error wins over standard output")
            << QByteArray("echo out; echo '  err  ' >&2; exit 4") << 4 << u"err"_s;
        // The stream is chosen before trimming: standard error holds two spaces and a newline, so
        // it is not empty and wins over "out". Trimming then leaves nothing, and the general
        // message takes its place.
        QTest::newRow("blank standard error is still chosen")
            << QByteArray("echo out; printf '  \\n' >&2; exit 2") << 2 << u"Worker command failed."_s;
        QTest::newRow("nothing written") << QByteArray("exit 7") << 7 << u"Worker command failed."_s;
    }

    void exitStatusDecidesTheOutcome()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, code);
        QFETCH(QString, message);
        const auto outcome = run(script(body));
        // The texts for success are fixed here and not taken from the row, so another row with
        // code 0 would have to print the same "out" and "warn".
        if (code == 0) {
            QVERIFY(outcome.succeeded());
            QCOMPARE(outcome.value->stdoutText, u"out\n"_s);
            QCOMPARE(outcome.value->stderrText, u"warn\n"_s);
            return;
        }
        const auto error = outcome.errorAs<DesktopWorkerError>();
        QVERIFY(error);
        QCOMPARE(error->domain(), u"ZelmorWorker"_s);
        QCOMPARE(error->code(), code);
        QCOMPARE(error->message(), message);
    }

    void failureMessageKeepsTwoThousandCharacters()
    {
        // Writes 2500 times x to standard error, 500 more than the message may keep.
        const auto outcome = run(script("head -c 2500 /dev/zero | tr '\\0' 'x' >&2; exit 1"));
        const auto error = outcome.errorAs<DesktopWorkerError>();
        QVERIFY(error);
        QCOMPARE(error->message(), QString(2000, u'x'));
        // Characters, not code units: an emoji counts once.
        const QString emoji = u"\U0001F600"_s;
        // This emoji takes two UTF-16 units, so the expected text is 4000 units long. A cut after
        // 2000 units would keep only 1000 emoji.
        QCOMPARE(workerFailureMessage({}, emoji.repeated(2001)), emoji.repeated(2000));
    }

    void deadlineMessage_data()
    {
        QTest::addColumn<double>("deadline");
        QTest::addColumn<QString>("message");
        QTest::newRow("whole")
            << 10.0 << u"The worker command worker status --json did not finish within 10s and was stopped."_s;
        // 10.9 becomes 10 and not 11: the seconds are truncated, not rounded.
        QTest::newRow("fraction is cut")
            << 10.9 << u"The worker command worker status --json did not finish within 10s and was stopped."_s;
    }

    void deadlineMessage()
    {
        QFETCH(double, deadline);
        QFETCH(QString, message);
        QCOMPARE(workerDeadlineMessage({ u"worker"_s, u"status"_s, u"--json"_s }, deadline), message);
    }

    void overrunChildIsStopped_data()
    {
        QTest::addColumn<QByteArray>("body");
        // With exec the sleep takes over the shell's process, so the signal reaches the sleep
        // itself and no grandchild is left holding the output open.
        QTest::newRow("ends on terminate") << QByteArray("exec sleep 30");
        // An ignored signal stays ignored across exec, so the sleep does not react to the
        // terminate request and ends only with the kill after the 200 ms grace.
        QTest::newRow("ignores terminate and is killed") << QByteArray("trap '' TERM\nexec sleep 30");
    }

    void overrunChildIsStopped()
    {
        QFETCH(QByteArray, body);
        QElapsedTimer timer;
        timer.start();
        // The child would sleep for 30 seconds, so an end within 10 shows that it was stopped. The
        // deadline of 0.3 reads as 0s in the message because the fraction is cut.
        const auto outcome = run(script(body), { u"worker"_s, u"status"_s }, {}, std::nullopt, 0.3);
        const auto error = outcome.errorAs<DesktopWorkerError>();
        QVERIFY(error);
        QCOMPARE(error->code(), 60);
        QCOMPARE(error->message(), u"The worker command worker status did not finish within 0s and was stopped."_s);
        QVERIFY2(timer.elapsed() < 10'000, "the child was not stopped");
    }

    void standardInputIsWrittenAndClosed()
    {
        QByteArray input;
        // Makes 208,890 bytes, more than the 64 KiB a Linux pipe holds by default. Input and
        // output therefore have to move at the same time, or cat would block on its output while
        // its input is still being written. Closing the input matters too, since cat ends only at
        // end of file.
        for (int i = 0; i < 20'000; ++i)
            input += "line " + QByteArray::number(i) + '\n';
        const auto outcome = run(script("cat"), {}, {}, input);
        QVERIFY(outcome.succeeded());
        QCOMPARE(outcome.value->stdoutText.toUtf8(), input);
    }

    void withoutInputTheChildReadsNothing()
    {
        // The cat must meet end of file at once. With standard input left open it would wait until
        // the deadline and "done" would never be printed.
        const auto outcome = run(script("cat; echo done"));
        QVERIFY(outcome.succeeded());
        QCOMPARE(outcome.value->stdoutText, u"done\n"_s);
    }

    void outputIsCappedAndTheChildNeverBlocks()
    {
        WorkerRunLimits limits = quickLimits();
        // Both streams write far more than this cap of 65,536 bytes: 4 MiB and 300,000 bytes. The
        // runner has to go on reading and dropping the rest, or the child would block on a full
        // pipe and run into the deadline.
        limits.outputCap = 64 * 1024;
        const auto outcome
            = run(script("head -c 4194304 /dev/zero | tr '\\0' 'a'; head -c 300000 /dev/zero | tr '\\0' 'b' >&2"), {},
                {}, std::nullopt, 10, {}, limits);
        QVERIFY(outcome.succeeded());
        QCOMPARE(outcome.value->stdoutText, QString(64 * 1024, u'a'));
        QCOMPARE(outcome.value->stderrText, QString(64 * 1024, u'b'));
    }

    void invalidUtf8BecomesReplacementCharacters()
    {
        // Octal 377 is the byte 0xFF, which cannot occur in UTF-8. It becomes one U+FFFD while its
        // neighbours stay.
        const auto outcome = run(script("printf 'a\\377b'"));
        QVERIFY(outcome.succeeded());
        QCOMPARE(outcome.value->stdoutText, u"a\uFFFDb"_s);
    }

    void environmentIsWrittenOverTheApps()
    {
        qputenv("ZELMOR_RUNNER_INHERITED", "kept");
        qputenv("ZELMOR_RUNNER_REPLACED", "old");
        // Covers three cases in one line: a variable only the app has, one that both have, where
        // the passed value wins, and one that is only passed.
        const auto outcome = run(script("echo \"$ZELMOR_RUNNER_INHERITED $ZELMOR_RUNNER_REPLACED $ZELMOR_HOME\""), {},
            { { u"ZELMOR_RUNNER_REPLACED"_s, u"new"_s }, { u"ZELMOR_HOME"_s, u"/tmp/h"_s } });
        QVERIFY(outcome.succeeded());
        QCOMPARE(outcome.value->stdoutText, u"kept new /tmp/h\n"_s);
    }

    void argumentsFollowThePrefix()
    {
        DesktopWorkerCommand command = script("echo \"$@\"");
        command.prefixArguments = { u"run"_s, u"two words"_s };
        const auto outcome = run(command, { u"worker"_s, u"status"_s });
        QVERIFY(outcome.succeeded());
        QCOMPARE(outcome.value->stdoutText, u"run two words worker status\n"_s);
    }

    void cancellationTerminatesTheChild()
    {
        CancellationSource source;
        // The timer fires from the event loop while the run is waiting. The sleep of 30 seconds
        // and the deadline of 60 are both later than the 10 second check, so only the cancellation
        // can end the run in time.
        QTimer::singleShot(200ms, [source]() mutable { source.cancel(); });
        QElapsedTimer timer;
        timer.start();
        const auto outcome = run(script("exec sleep 30"), {}, {}, std::nullopt, 60, source.token());
        const auto error = outcome.errorAs<DesktopWorkerError>();
        QVERIFY(error);
        // Code 60 belongs to the deadline, and a cancelled run must not be reported as one.
        QVERIFY(error->code() != 60);
        QVERIFY(timer.elapsed() < 10'000);
    }

    void cancelledBeforeLaunchTerminatesRightAfterStart()
    {
        CancellationSource source;
        source.cancel();
        // Left alone, the sleep would exit with 0 and the run would succeed, so an error shows
        // that the child was stopped.
        const auto outcome = run(script("exec sleep 30"), {}, {}, std::nullopt, 60, source.token());
        QVERIFY(outcome.errorAs<DesktopWorkerError>());
    }

    // A run with an owner ends with it: the child still running is gone as
    // soon as the owner is, and the run ends on the next turn of the event
    // loop instead of staying suspended for a child nobody waits for.
    void aChildGoesWithTheOwnerOfItsRun()
    {
        const QString pidFile = m_dir.filePath(u"child.pid"_s);
        auto owner = std::make_unique<QObject>();
        std::optional<TaskOutcome<DesktopWorkerCommandResult>> outcome;
        // The lambda captures nothing and takes the run and the target as parameters. Parameters
        // live in the coroutine's frame, while captures would be gone with the temporary lambda at
        // the first suspension. The target is a local of this test, which is why the test later
        // waits for it to be filled.
        runDetached(
            [](QCoro::Task<DesktopWorkerCommandResult> run,
                std::optional<TaskOutcome<DesktopWorkerCommandResult>>* into) -> QCoro::Task<> {
                *into = co_await detail::captureOutcome(std::move(run));
            }(runWorkerCommand(script("echo $$ > \"$1\"; exec sleep 30"), { pidFile }, {}, std::nullopt, 60, {},
                                                                                  quickLimits(), owner.get()),
                                                                                  &outcome),
            "owned run");
        // The file gets content only once the shell has run. The number in it is also that of the
        // sleep, because exec keeps the process id.
        QTRY_VERIFY(QFile(pidFile).size() > 0);
        QFile file(pidFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const pid_t child = pid_t(file.readAll().trimmed().toLongLong());
        QVERIFY(child > 0);
        // Signal 0 sends nothing and only asks whether the process exists. A killed child that
        // nobody has reaped still counts as existing, so the -1 expected later proves both.
        QCOMPARE(::kill(child, 0), 0);

        owner.reset();
        // Killed and reaped before the owner's end returned.
        QCOMPARE(::kill(child, 0), -1);
        // The child is gone already, but the awaiting coroutine has not been resumed, so the
        // outcome fills only when QTRY_VERIFY lets the event loop run.
        QVERIFY(!outcome);
        QTRY_VERIFY(outcome);
        QVERIFY(outcome->errorAs<OperationCancelled>());
    }

    void missingProgramFailsToLaunch()
    {
        const auto outcome = run({ m_dir.filePath(u"missing"_s), {} });
        const auto error = outcome.errorAs<DesktopWorkerError>();
        QVERIFY(error);
        // A failed start carries another domain than a program that ran and failed, so the two can
        // be told apart.
        QVERIFY(error->domain() != u"ZelmorWorker"_s);
    }
};

ZELMOR_REGISTER_GUILESS_TEST(WorkerCommandRunnerTest)

} // namespace zelmor::test

#include "tst_WorkerCommandRunner.moc"
