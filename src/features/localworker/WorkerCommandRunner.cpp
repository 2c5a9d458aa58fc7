#include "features/localworker/WorkerCommandRunner.h"

#include "core/Wakeup.h"

#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTextBoundaryFinder>
#include <QTimer>

#include <memory>

namespace zelmor {

bool DesktopWorkerCommand::isUsable() const
{
    const QFileInfo program(executable);
    if (!program.isFile() || !program.isExecutable())
        return false;
    for (const QString& argument : prefixArguments) {
        if (argument.startsWith(QLatin1Char('/')) && !QFileInfo::exists(argument))
            return false;
    }
    return true;
}

QString describeDesktopWorkerError(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const DesktopWorkerError& failure) {
        return failure.message();
    } catch (const std::exception& failure) {
        return QString::fromUtf8(failure.what());
    } catch (...) {
        return QStringLiteral("An unknown error occurred.");
    }
}

namespace {
// The first `count` user-perceived characters of the text.
QString leftGraphemes(const QString& text, int count)
{
    if (text.size() <= count)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    while (seen < count && finder.toNextBoundary() != -1)
        ++seen;
    return finder.position() < 0 ? text : text.left(finder.position());
}
} // namespace

QString workerFailureMessage(const QString& stdoutText, const QString& stderrText)
{
    const QString& chosen = stderrText.isEmpty() ? stdoutText : stderrText;
    const QString message = leftGraphemes(chosen, 2000).trimmed();
    return message.isEmpty() ? QStringLiteral("Worker command failed.") : message;
}

QString workerDeadlineMessage(const QStringList& arguments, double deadlineSeconds)
{
    return QStringLiteral("The worker command ") + arguments.join(QLatin1Char(' '))
        + QStringLiteral(" did not finish within ") + QString::number(static_cast<qint64>(deadlineSeconds))
        + QStringLiteral("s and was stopped.");
}

namespace {

// One child and what it wrote. Lives until the child has ended, even when
// the run gave up waiting for it, unless its owner goes first.
class WorkerRun : public QObject {
public:
    WorkerRun(qsizetype cap, QObject* owner)
        : QObject(owner)
        , m_cap(cap)
    {
        connect(&process, &QProcess::readyReadStandardOutput, this, [this] { collect(QProcess::StandardOutput); });
        connect(&process, &QProcess::readyReadStandardError, this, [this] { collect(QProcess::StandardError); });
    }

    ~WorkerRun() override
    {
        // Gone with its owner while the child still runs: the child goes now,
        // and nothing of the run waits for it.
        if (process.state() == QProcess::NotRunning)
            return;
        QObject::disconnect(&process, nullptr, this, nullptr);
        process.kill();
        process.waitForFinished(int(std::chrono::milliseconds(killWait).count()));
    }

    static constexpr std::chrono::milliseconds killWait { 3000 };

    void collect(QProcess::ProcessChannel channel)
    {
        process.setReadChannel(channel);
        QByteArray& into = channel == QProcess::StandardOutput ? out : err;
        // Everything is read so the child never blocks on a full pipe; what
        // goes past the cap is dropped.
        const QByteArray chunk = process.readAll();
        const qsizetype room = m_cap - into.size();
        if (room > 0)
            into.append(chunk.left(room));
    }

    QProcess process;
    QByteArray out;
    QByteArray err;
    bool finished = false;
    bool overran = false;
    bool terminateAsked = false;
    bool cancelled = false;
    std::optional<QString> launchError;

private:
    qsizetype m_cap;
};

} // namespace

QCoro::Task<DesktopWorkerCommandResult> runWorkerCommand(DesktopWorkerCommand command, QStringList arguments,
    QMap<QString, QString> environment, std::optional<QByteArray> standardInput, double deadlineSeconds,
    CancellationToken token, WorkerRunLimits limits, QObject* owner)
{
    // The run's record belongs to the owner when there is one, else to this frame.
    std::unique_ptr<WorkerRun> owned;
    WorkerRun* run = new WorkerRun(limits.outputCap, owner);
    if (!owner)
        owned.reset(run);
    const QPointer<WorkerRun> alive(run);
    QProcess& process = run->process;
    process.setProgram(command.executable);
    process.setArguments(command.prefixArguments + arguments);
    QProcessEnvironment processEnvironment = QProcessEnvironment::systemEnvironment();
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        processEnvironment.insert(it.key(), it.value());
    process.setProcessEnvironment(processEnvironment);
    if (!standardInput)
        process.setStandardInputFile(QProcess::nullDevice());

    WakeupPtr wakeup(new Wakeup);
    Wakeup* wake = wakeup.get();
    QObject::connect(run, &QObject::destroyed, wake, [wake] { wake->wake(Wakeup::Reason::cancelled); });
    QObject::connect(&process, &QProcess::finished, run, [run, wake] {
        run->finished = true;
        run->collect(QProcess::StandardOutput);
        run->collect(QProcess::StandardError);
        wake->wake(Wakeup::Reason::woken);
    });
    QObject::connect(&process, &QProcess::errorOccurred, run, [run, wake](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        run->launchError = run->process.errorString();
        wake->wake(Wakeup::Reason::woken);
    });
    const auto terminate = [run] {
        run->terminateAsked = true;
        if (run->process.state() == QProcess::Running)
            run->process.terminate();
    };
    QObject::connect(&process, &QProcess::started, run, [run, terminate] {
        // Cancelled before the child started: it is asked to end right away.
        if (run->cancelled)
            terminate();
    });
    const CancellationRegistration cancellation = token.onCancel(run, [run, terminate] {
        run->cancelled = true;
        if (!run->finished)
            terminate();
    });

    const auto deadline = std::chrono::milliseconds(static_cast<qint64>(deadlineSeconds * 1000.0));
    QTimer::singleShot(deadline, run, [run, wake, terminate, limits] {
        if (run->finished)
            return;
        run->overran = true;
        terminate();
        QTimer::singleShot(limits.terminateGrace, run, [run, wake, limits] {
            if (run->finished)
                return;
            run->process.kill();
            QTimer::singleShot(limits.killGrace, run, [wake] { wake->wake(Wakeup::Reason::timedOut); });
        });
    });

    process.start();
    if (standardInput && process.state() != QProcess::NotRunning) {
        // Written in full, then closed, so a tool reading to the end of its
        // input does not wait for more. A child that ends first only makes
        // the write fail; the run still reports how the child ended.
        process.write(*standardInput);
        process.closeWriteChannel();
    }

    const Wakeup::Reason reason = co_await wake->wait();
    if (!alive)
        throw OperationCancelled();
    // From here on the record is this frame's to free.
    if (!owned)
        owned.reset(run);
    if (run->launchError) {
        throw DesktopWorkerError(
            QStringLiteral("QProcess"), static_cast<int>(QProcess::FailedToStart), *run->launchError);
    }
    if (reason == Wakeup::Reason::timedOut || !run->finished) {
        // The child outlived even the kill: it is left to end on its own and
        // its record goes with it.
        QObject::connect(&process, &QProcess::finished, run, &QObject::deleteLater);
        owned.release();
        throw DesktopWorkerError(DesktopWorkerError::workerDomain, DesktopWorkerError::deadlineCode,
            workerDeadlineMessage(arguments, deadlineSeconds));
    }
    const QString stdoutText = QString::fromUtf8(run->out);
    const QString stderrText = QString::fromUtf8(run->err);
    if (run->overran)
        throw DesktopWorkerError(DesktopWorkerError::workerDomain, DesktopWorkerError::deadlineCode,
            workerDeadlineMessage(arguments, deadlineSeconds));
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        co_return DesktopWorkerCommandResult { stdoutText, stderrText };
    // A child ended by a signal reports the terminate request's number when
    // we sent one.
    const int code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : (run->terminateAsked ? 15 : 1);
    throw DesktopWorkerError(DesktopWorkerError::workerDomain, code, workerFailureMessage(stdoutText, stderrText));
}

} // namespace zelmor
