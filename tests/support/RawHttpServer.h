#pragma once

// An HTTP server on 127.0.0.1 that answers with bytes exactly as scripted,
// for replies a well-behaved service never sends: bodies that trickle, break
// their chunking, never end, announce more than they carry, or a connection
// closed right after the request was read.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QUrl>

#include <functional>
#include <utility>

class QTcpSocket;

namespace zelmor::test {

// One request as it arrived: the head as sent, and the body.
struct RawRequest {
    QByteArray method;
    QByteArray target; // path and query, as sent
    QList<std::pair<QByteArray, QByteArray>> headers; // in order, names as sent
    QByteArray body;
    // The connection it came on: 1 for the first the server accepted, and so on.
    int connection = 0;

    // The first value of a header, names compared without regard to case.
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
};

// One step of a scripted reply.
struct RawStep {
    enum class Kind { write, pause, close, abort, flood, resetOnNextRequest };
    Kind kind = Kind::write;
    QByteArray bytes;
    int milliseconds = 0;

    static RawStep write(QByteArray bytes) { return { Kind::write, std::move(bytes), 0 }; }
    static RawStep pause(int milliseconds) { return { Kind::pause, {}, milliseconds }; }
    // Closes the connection in good order, after what was written.
    static RawStep close() { return { Kind::close, {}, 0 }; }
    // Resets the connection at once.
    static RawStep abort() { return { Kind::abort, {}, 0 }; }
    // Writes `bytes` again and again for as long as the client reads them.
    static RawStep flood(QByteArray bytes) { return { Kind::flood, std::move(bytes), 0 }; }
    // Leaves the connection open, and resets it, unread, as soon as the client
    // sends anything more on it: a server that closed a kept-alive connection
    // just as the client sent its next request, which never reached it.
    static RawStep resetOnNextRequest() { return { Kind::resetOnNextRequest, {}, 0 }; }
    // `bytes` one byte at a time, `milliseconds` apart.
    static QList<RawStep> trickle(const QByteArray& bytes, int milliseconds);
};

class RawHttpServer : public QObject {
    Q_OBJECT
public:
    using Script = std::function<QList<RawStep>(const RawRequest&)>;

    explicit RawHttpServer(QObject* parent = nullptr);
    ~RawHttpServer() override;

    bool start();
    QUrl url(const QString& pathAndQuery = QStringLiteral("/")) const;

    // Every request gets the steps `script` returns for it.
    void setScript(Script script) { m_script = std::move(script); }
    // What a paced connection does once it has read its slow bytes.
    enum class AfterPace {
        readAtOnce,
        // Reads nothing more and leaves the connection open: a service that
        // stops reading a request part way (with no slow bytes, one that
        // reads nothing of it).
        stopReading,
    };
    // Reads at most `bytes` of each connection made from now on every
    // `milliseconds`, until it has read `slowBytes` of it (for ever when
    // negative), and then, by default, at once: a request's body goes out as
    // slowly as that, and what the client's system holds of it comes in at
    // the end without delay. 0 bytes reads at once (the default).
    void setReadPace(qint64 bytes, int milliseconds, qint64 slowBytes = -1, AfterPace after = AfterPace::readAtOnce);
    void setReply(QList<RawStep> steps);

    QList<RawRequest> requests() const { return m_requests; }
    // Bytes written by flood steps so far, over all connections.
    qint64 floodedBytes() const { return m_floodedBytes; }
    // Connections reset unread by a `resetOnNextRequest` step so far.
    int resetUnread() const { return m_resetUnread; }
    // Plays `steps` on the connection of the latest request, now: for a reply
    // the test holds back until it is ready (a script that returns no steps).
    void answerLatest(QList<RawStep> steps);

private:
    void onNewConnection();
    // Reads what has come; `paced`, on a tick of a paced connection.
    void onReadyRead(QTcpSocket* socket, bool paced = false);
    void play(QPointer<QTcpSocket> socket, QList<RawStep> steps);
    void flood(QPointer<QTcpSocket> socket, QByteArray bytes);

    QTcpServer m_server;
    Script m_script;
    QList<RawRequest> m_requests;
    QPointer<QTcpSocket> m_latest;
    qint64 m_floodedBytes = 0;
    int m_connections = 0;
    int m_resetUnread = 0;
    qint64 m_paceBytes = 0;
    int m_paceMilliseconds = 0;
    qint64 m_slowBytes = -1;
    AfterPace m_afterPace = AfterPace::readAtOnce;
};

} // namespace zelmor::test
