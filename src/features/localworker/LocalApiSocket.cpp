#include "features/localworker/LocalApiSocket.h"

#include "core/Wakeup.h"
#include "features/localworker/LocalApiWire.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWebSocket>

#include <algorithm>
#include <memory>

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

WebSocketLocalApiSocket::WebSocketLocalApiSocket(QUrl url, QObject* parent)
    : LocalApiSocket(parent)
    , m_url(std::move(url))
    , m_socket(new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this))
{
    connect(m_socket, &QWebSocket::textMessageReceived, this, &LocalApiSocket::received);
    connect(m_socket, &QWebSocket::binaryMessageReceived, this,
        [this](const QByteArray& bytes) { Q_EMIT received(QString::fromUtf8(bytes)); });
    connect(m_socket, &QWebSocket::disconnected, this, &WebSocketLocalApiSocket::end);
    connect(m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, &WebSocketLocalApiSocket::end);
}

WebSocketLocalApiSocket::~WebSocketLocalApiSocket()
{
    m_socket->disconnect(this);
    m_socket->abort();
}

void WebSocketLocalApiSocket::resume()
{
    m_socket->open(m_url);
}

void WebSocketLocalApiSocket::end()
{
    if (m_ended)
        return;
    m_ended = true;
    Q_EMIT ended();
}

QCoro::Task<> WebSocketLocalApiSocket::ping(std::chrono::milliseconds timeout)
{
    WakeupPtr wakeup(new Wakeup);
    Wakeup* raw = wakeup.get();
    // The connection, the handshake and the pong are all read on this thread:
    // a stretch in which it was busy elsewhere (painting the task just opened,
    // or not scheduled at all) is no silence of the worker. So the time out
    // counts only the time this thread was free to hear it: each tick adds
    // what passed since the one before, but never more than two steps.
    auto* clock = new QTimer(raw);
    clock->setTimerType(Qt::PreciseTimer);
    clock->setInterval(pingClockStep);
    auto since = std::make_shared<QElapsedTimer>();
    since->start();
    auto counted = std::make_shared<qint64>(0);
    connect(clock, &QTimer::timeout, raw, [raw, since, counted, timeout] {
        const qint64 passed = since->restart();
        *counted += std::min<qint64>(passed, 2 * pingClockStep.count());
        if (*counted >= timeout.count())
            raw->wake(Wakeup::Reason::timedOut);
    });
    clock->start();
    connect(m_socket, &QWebSocket::pong, raw, [raw] { raw->wake(Wakeup::Reason::woken); });
    connect(this, &LocalApiSocket::ended, raw, [raw] { raw->wake(Wakeup::Reason::cancelled); });
    if (m_ended)
        raw->wake(Wakeup::Reason::cancelled);
    else if (m_socket->state() == QAbstractSocket::ConnectedState)
        m_socket->ping();
    else
        connect(m_socket, &QWebSocket::connected, raw, [socket = QPointer<QWebSocket>(m_socket)] {
            if (socket)
                socket->ping();
        });
    const Wakeup::Reason reason = co_await raw->wait();
    if (reason == Wakeup::Reason::timedOut)
        throw LocalApiFailure::transport(u"The request timed out."_s);
    if (reason != Wakeup::Reason::woken)
        throw LocalApiFailure::transport(u"The connection to the local worker closed."_s);
}

QCoro::Task<> WebSocketLocalApiSocket::send(QString text)
{
    if (m_ended || m_socket->state() != QAbstractSocket::ConnectedState)
        throw LocalApiFailure::transport(u"The connection to the local worker is not open."_s);
    m_socket->sendTextMessage(text);
    co_return;
}

void WebSocketLocalApiSocket::cancel()
{
    m_socket->close(QWebSocketProtocol::CloseCodeNormal);
}

} // namespace zelmor
