#include "platform/SingleInstance.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QLoggingCategory>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>

namespace zelmor {

namespace {

Q_LOGGING_CATEGORY(lcInstance, "zelmor.instance", QtWarningMsg)

constexpr char acknowledgement = '1';

QByteArray encode(const QStringList& arguments)
{
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out << arguments;
    QByteArray message;
    QDataStream framed(&message, QIODevice::WriteOnly);
    framed << quint32(payload.size());
    message += payload;
    return message;
}

} // namespace

QString SingleInstance::socketPath(const QString& userName, const QUrl& origin)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    const QByteArray digest = QCryptographicHash::hash(
        (userName + u'\n' + origin.toString(QUrl::FullyEncoded)).toUtf8(), QCryptographicHash::Sha256);
    return QDir(folder).filePath(QStringLiteral("zelmor-") + QString::fromLatin1(digest.toHex().left(24)));
}

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent)
    , m_path(std::move(socketPath))
{ }

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
}

bool SingleInstance::claim(const QStringList& arguments, int timeoutMs)
{
    auto lock = std::make_unique<QLockFile>(m_path + QStringLiteral(".lock"));
    // Only the lock of a process that has ended is stale, however old it is.
    lock->setStaleLockTime(0);
    const QDeadlineTimer deadline(std::max(timeoutMs, 0));
    for (;;) {
        if (lock->tryLock(0))
            break;
        if (lock->error() != QLockFile::LockFailedError) {
            qCWarning(lcInstance) << "The instance lock could not be taken.";
            return false;
        }
        // A lock that names no process (left empty or cut short by a crash or
        // a full disk while it was written) belongs to no live instance. A
        // process still writing its lock holds it locked, and then the removal
        // fails and the lock stays.
        qint64 owner = 0;
        QString host;
        QString application;
        if (!lock->getLockInfo(&owner, &host, &application) && lock->removeStaleLockFile())
            continue;
        // A live instance holds the place. It may be too busy to answer, or
        // not listening yet; it is never replaced while it lives.
        switch (handOff(arguments, deadline)) {
        case HandOff::acknowledged:
            return false;
        case HandOff::unanswered:
            qCWarning(lcInstance) << "The running instance has not answered yet; it reads the arguments once it can.";
            return false;
        case HandOff::unreachable:
            break;
        }
        if (deadline.hasExpired()) {
            qCWarning(lcInstance) << "The running instance could not be reached.";
            return false;
        }
        QThread::msleep(20);
    }
    m_lock = std::move(lock);
    // No live instance holds the place: a socket still there was left by one
    // that ended.
    QLocalServer::removeServer(m_path);
    if (!listen()) {
        qCWarning(lcInstance) << "The instance socket could not be opened:" << m_server->errorString();
        m_lock.reset();
        return false;
    }
    return true;
}

SingleInstance::HandOff SingleInstance::handOff(const QStringList& arguments, const QDeadlineTimer& deadline)
{
    const auto remaining = [&deadline] { return int(std::max<qint64>(deadline.remainingTime(), 0)); };
    QLocalSocket socket;
    socket.connectToServer(m_path);
    if (!socket.waitForConnected(remaining()))
        return HandOff::unreachable;
    const QByteArray message = encode(arguments);
    if (socket.write(message) != message.size())
        return HandOff::unreachable;
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(remaining()))
            return socket.bytesToWrite() < message.size() ? HandOff::unanswered : HandOff::unreachable;
    }
    // The running instance answers once it has the arguments; a busy one
    // reads them from its socket later.
    if (!socket.waitForReadyRead(remaining()))
        return HandOff::unanswered;
    char answer = 0;
    return socket.read(&answer, 1) == 1 && answer == acknowledgement ? HandOff::acknowledged : HandOff::unanswered;
}

bool SingleInstance::listen()
{
    if (!m_server) {
        m_server = new QLocalServer(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
    }
    return m_server->listen(m_path);
}

void SingleInstance::accept()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        const QPointer<SingleInstance> self(this);
        connect(socket, &QLocalSocket::readyRead, this, [self, socket] {
            if (socket->bytesAvailable() < qint64(sizeof(quint32)))
                return;
            QByteArray head = socket->peek(sizeof(quint32));
            QDataStream in(head);
            quint32 size = 0;
            in >> size;
            if (size > maxMessageBytes) {
                socket->abort();
                return;
            }
            if (socket->bytesAvailable() < qint64(sizeof(quint32)) + qint64(size))
                return;
            socket->read(sizeof(quint32));
            const QByteArray payload = socket->read(size);
            QDataStream body(payload);
            QStringList arguments;
            body >> arguments;
            if (body.status() != QDataStream::Ok) {
                socket->abort();
                return;
            }
            socket->write(&acknowledgement, 1);
            socket->flush();
            socket->disconnectFromServer();
            if (self)
                Q_EMIT self->argumentsReceived(arguments);
        });
    }
}

} // namespace zelmor
