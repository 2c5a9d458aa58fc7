#include "platform/SingleInstance.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QPointer>
#include <QStandardPaths>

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
    if (handOff(arguments, timeoutMs))
        return false;
    if (listen())
        return true;
    // Another launch began listening meanwhile, or a crashed one left its
    // socket behind: hand over to a live one, else take the place.
    if (handOff(arguments, timeoutMs))
        return false;
    QLocalServer::removeServer(m_path);
    if (!listen())
        qCWarning(lcInstance) << "The instance socket could not be opened:" << m_server->errorString();
    return true;
}

bool SingleInstance::handOff(const QStringList& arguments, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(m_path);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(encode(arguments));
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    // The running instance answers once it has the arguments.
    if (!socket.waitForReadyRead(timeoutMs))
        return false;
    char answer = 0;
    return socket.read(&answer, 1) == 1 && answer == acknowledgement;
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
