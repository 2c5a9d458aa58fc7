#pragma once

// A worker on this computer, as far as its local API goes: a websocket at
// "<base>/ws" that accepts hellos and renewals with any ticket the fake
// minted, pushes worktree changes and provisional chat events, and loopback
// HTTP routes for files, folders and snapshots that check the session token
// and the grant. It misbehaves on request: goes away and comes back on the
// same port, loses replies, stops answering hellos, revokes the session.

#include "FakeService.h"
#include "models/WorkerInfo.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QStringList>

namespace zelmor::test {

class FakeLocalWorker : public QObject {
    Q_OBJECT
public:
    explicit FakeLocalWorker(QString workerId = QStringLiteral("w1"), QObject* parent = nullptr);

    bool start();
    // "http://127.0.0.1:<port>/local"
    QUrl baseUrl() const;
    QString workerId() const { return m_workerId; }
    static QString basePath() { return QStringLiteral("/local"); }
    QUrl audience() const { return QUrl(QStringLiteral("https://worker.invalid/") + m_workerId); }
    static QString thumbprint() { return QStringLiteral("thumb-1"); }

    // The worker's record as the service lists it, advertising `hostId`.
    WorkerInfo worker(const QString& hostId) const;
    // The service's answer to a ticket request for this worker: a fresh
    // ticket bound to the worker's audience and thumbprint.
    QJsonObject mintTicket();

    // What the worker serves and grants.
    void grant(const QStringList& worktreeIds) { m_granted = worktreeIds; }
    void setFile(const QString& worktreeId, const QString& path, const QString& content);
    // Served as a binary file: the bytes in Base64 with their media type.
    void setBinaryFile(
        const QString& worktreeId, const QString& path, const QByteArray& bytes, const QString& mediaType);
    void setDirectory(const QString& worktreeId, const QString& path, const QJsonArray& entries);
    // How long a token lives (ms), from the fake's clock `now`.
    void setTokenLifetime(qint64 milliseconds) { m_tokenLifetime = milliseconds; }
    void setNow(std::function<qint64()> now) { m_now = std::move(now); }

    // Misbehaviours.
    void goAway() { m_http.goDown(); }
    bool comeBack() { return m_http.comeBack(); }
    void setAnswersHellos(bool answers) { m_answersHellos = answers; }
    // Renewals wait unanswered until `releaseRenewals` answers them (with the
    // grant as it is then), or for good when it is never called.
    void holdRenewals() { m_holdsRenewals = true; }
    // Answers the next renewals at once, and the held ones too unless they are to be dropped.
    void releaseRenewals(bool answerHeld = true);
    qsizetype heldRenewals() const { return m_heldRenewals.size(); }
    // Hellos are refused with this reject code until cleared with an empty one.
    void setRejectCode(const QString& code) { m_rejectCode = code; }
    // The next `count` reads of the path are carried out and their replies lost.
    void loseReplies(const QString& path, int count = 1) { m_http.loseReplies("GET", path, count); }
    void revoke(const QString& code);

    // Pushes to every open socket.
    void pushWorktreeChanged(const QString& worktreeId, const QJsonObject& summary);
    void pushProvisional(const QString& chatId, const QJsonArray& events);

    // What arrived.
    QList<QJsonObject> framesOfType(const QString& type) const;
    qsizetype reads(const QString& path) const { return m_http.requests("GET", path).size(); }
    QString currentToken() const { return m_token; }
    FakeService& http() { return m_http; }

private:
    void onMessage(QWebSocket* socket, const QString& text);
    void answer(QWebSocket* socket, const QJsonObject& frame);
    FakeReply serve(const RecordedRequest& request);
    QJsonObject grantJson() const;

    QString m_workerId;
    FakeService m_http;
    QStringList m_granted;
    QHash<QString, QString> m_files; // worktree id + "|" + path → content
    QHash<QString, QJsonObject> m_binaryFiles; // worktree id + "|" + path → reply
    QHash<QString, QJsonArray> m_directories;
    QSet<QString> m_tickets;
    QString m_token;
    int m_minted = 0;
    int m_tokens = 0;
    qint64 m_tokenLifetime = 600'000;
    std::function<qint64()> m_now;
    bool m_answersHellos = true;
    bool m_holdsRenewals = false;
    QList<QPair<QPointer<QWebSocket>, QJsonObject>> m_heldRenewals;
    QString m_rejectCode;
};

} // namespace zelmor::test
