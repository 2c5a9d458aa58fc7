#pragma once

// Runs one command of the worker command-line tool as a child process: with
// an environment written over the app's own, optional bytes on standard
// input, a deadline after which the child is asked to terminate and then
// killed, and both output streams collected (each capped).

#include "core/Cancellation.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>
#include <QStringList>

#include <chrono>
#include <exception>
#include <optional>

namespace zelmor {

// The program that is the worker tool, and the arguments that come before
// every command's own (a script runner's "run" and script, in development).
struct DesktopWorkerCommand {
    QString executable;
    QStringList prefixArguments;

    // The program can still be started: it is an executable file and every
    // absolute prefix argument names an existing file.
    bool isUsable() const;
    bool operator==(const DesktopWorkerCommand&) const = default;
};

struct DesktopWorkerCommandResult {
    QString stdoutText;
    QString stderrText;
};

// Every failure of the desktop worker: a domain, a code and a message fit
// for the user.
class DesktopWorkerError : public std::exception {
public:
    DesktopWorkerError(QString domain, int code, QString message)
        : m_domain(std::move(domain))
        , m_code(code)
        , m_message(std::move(message))
        , m_what(m_message.toUtf8())
    { }
    const QString& domain() const { return m_domain; }
    int code() const { return m_code; }
    const QString& message() const { return m_message; }
    const char* what() const noexcept override { return m_what.constData(); }

    static inline const QString workerDomain = QStringLiteral("ZelmorWorker");
    static constexpr int deadlineCode = 60;

private:
    QString m_domain;
    int m_code = 0;
    QString m_message;
    QByteArray m_what;
};

// The user-facing text of any error a desktop worker flow can meet.
QString describeDesktopWorkerError(std::exception_ptr error);

// How long a run waits after asking the child to end, and how much it keeps
// of each stream. Tests shorten the waits.
struct WorkerRunLimits {
    std::chrono::milliseconds terminateGrace { 3000 };
    std::chrono::milliseconds killGrace { 3000 };
    qsizetype outputCap = 8 * 1024 * 1024;
};

// Runs the command's program with its prefix arguments followed by
// `arguments`. Succeeds when the child exits normally with status 0. A
// cancelled token asks the child to terminate (at once when it has not yet
// started) and the run then ends with the status the child ends with.
// With an `owner`, the child lives no longer than the owner: destroying the
// owner kills a child still running, and the run then ends with
// `OperationCancelled` on the next turn of the event loop instead of waiting
// for a child nobody wants any more.
QCoro::Task<DesktopWorkerCommandResult> runWorkerCommand(DesktopWorkerCommand command, QStringList arguments,
    QMap<QString, QString> environment, std::optional<QByteArray> standardInput, double deadlineSeconds,
    CancellationToken token = {}, WorkerRunLimits limits = {}, QObject* owner = nullptr);

// The message of a failed run: standard error when it holds anything, else
// standard output; its first 2,000 characters, trimmed; a fixed text when
// nothing remains.
QString workerFailureMessage(const QString& stdoutText, const QString& stderrText);

// The message of a run that overran its deadline.
QString workerDeadlineMessage(const QStringList& arguments, double deadlineSeconds);

} // namespace zelmor
