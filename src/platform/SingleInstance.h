#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

class QDeadlineTimer;
class QLocalServer;
class QLockFile;

namespace zelmor {

// One running copy of the app per user and service: the first launch holds a
// lock file beside a local socket under the user's runtime folder and listens
// on the socket; a later launch hands its arguments (links among them) to it
// and exits, so that two processes never write one cache. The place of an
// instance is taken over only when its process has ended, never because it
// was too busy to answer.
class SingleInstance final : public QObject {
    Q_OBJECT
public:
    // The socket's path for a user and a service origin: in the user's
    // runtime folder, named by a digest of the two.
    static QString socketPath(const QString& userName, const QUrl& origin);

    explicit SingleInstance(QString socketPath, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Makes this process the one instance, or hands the arguments to the
    // running one. True when this process is now the instance. False when
    // this process should exit: the arguments went to the running instance
    // (or wait in its socket while it is busy), or this process could not
    // become the instance (the lock or the socket could not be had).
    bool claim(const QStringList& arguments, int timeoutMs = 2000);

    // The largest hand-over accepted, in bytes.
    static constexpr qint64 maxMessageBytes = 64 * 1024;

Q_SIGNALS:
    // Another launch handed over its arguments.
    void argumentsReceived(const QStringList& arguments);

private:
    enum class HandOff {
        acknowledged, // the running instance took the arguments
        unanswered, // they were sent, and it has not answered yet
        unreachable, // nothing was sent: no one listens on the socket
    };

    HandOff handOff(const QStringList& arguments, const QDeadlineTimer& deadline);
    bool listen();
    void accept();

    QString m_path;
    // Held for as long as this process is the instance.
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
};

} // namespace zelmor
