#pragma once

// The websocket a local session talks through: started once, pinged once to
// see that the worker is there, then text messages both ways until either
// side closes it.

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

class QWebSocket;

namespace zelmor {

class LocalApiSocket : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Starts the connection.
    virtual void resume() = 0;
    // Completes when the pong of a websocket ping arrives; fails with a
    // `LocalApiFailure` transport error when it does not arrive in time or the
    // connection ends first. The time counts while this thread is free to
    // read the answer, not while it is stalled.
    virtual QCoro::Task<> ping(std::chrono::milliseconds timeout) = 0;
    // Sends one text message; fails with a `LocalApiFailure` when it cannot.
    virtual QCoro::Task<> send(QString text) = 0;
    // Closes with the normal close code and no reason.
    virtual void cancel() = 0;

Q_SIGNALS:
    // A message, text or binary (read as UTF-8 with bad sequences replaced).
    void received(const QString& text);
    // The connection ended or could not be made; emitted once.
    void ended();
};

// The socket over `QWebSocket`.
class WebSocketLocalApiSocket final : public LocalApiSocket {
    Q_OBJECT
public:
    explicit WebSocketLocalApiSocket(QUrl url, QObject* parent = nullptr);
    ~WebSocketLocalApiSocket() override;

    void resume() override;
    QCoro::Task<> ping(std::chrono::milliseconds timeout) override;
    QCoro::Task<> send(QString text) override;
    void cancel() override;

    // The ping's clock ticks this often; a tick counts at most two steps.
    static constexpr std::chrono::milliseconds pingClockStep { 20 };

private:
    void end();

    QUrl m_url;
    QWebSocket* m_socket;
    bool m_ended = false;
};

using LocalApiSocketFactory = std::function<LocalApiSocket*(const QUrl& url)>;

} // namespace zelmor
