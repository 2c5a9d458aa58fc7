/*
 * Plays a worker's local API on top of a FakeService: websocket texts go to onMessage, and HTTP
 * requests that match no route go to serve. A ticket from mintTicket is spent by a hello or
 * renewal frame in answer, which issues a new session token, and serve accepts only the latest
 * token as bearer. Grants, files, folders, the reject code and the clock are read at the moment of
 * answering, so a change applies from the next frame or request. Call start before baseUrl or
 * worker, because their URLs carry the port it obtains.
 */
#include "FakeLocalWorker.h"

#include "core/Clock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QWebSocket>

namespace zelmor::test {

using namespace Qt::Literals::StringLiterals;

namespace {

QString compact(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

FakeReply localError(int status, const QString& code)
{
    return FakeReply::json(QJsonObject { { "code"_L1, code }, { "message"_L1, u"refused"_s } }, status);
}

} // namespace

FakeLocalWorker::FakeLocalWorker(QString workerId, QObject* parent)
    : QObject(parent)
    , m_workerId(std::move(workerId))
    , m_now([] { return SystemClock::shared().nowMilliseconds(); })
{
    m_http.setWebSocketHandler([this](QWebSocket* socket, const QString& text) { onMessage(socket, text); });
    // Being the fallback, serve runs only when no route matches, so a route added through http()
    // takes precedence over the replies built here.
    m_http.setFallback([this](const RecordedRequest& request) { return serve(request); });
}

bool FakeLocalWorker::start()
{
    return m_http.start();
}

QUrl FakeLocalWorker::baseUrl() const
{
    return m_http.url(basePath());
}

WorkerInfo FakeLocalWorker::worker(const QString& hostId) const
{
    LoopbackTransportDescriptor loopback;
    loopback.transport = u"loopback"_s;
    loopback.protocolVersion = 1;
    loopback.state = u"running"_s;
    loopback.endpoint = m_http.url(u"/terminal"_s);
    loopback.audience = audience();
    loopback.workerThumbprint = thumbprint();
    loopback.hostId = hostId;
    loopback.localApi = LocalApiAdvertisement { 1, basePath() };
    WorkerCapabilities capabilities;
    capabilities.loopbackTransport = loopback;
    WorkerInfo info;
    info.id = m_workerId;
    // The same org id appears in grantJson, so the listed record and the session grant agree.
    info.orgId = u"o1"_s;
    info.name = u"This computer"_s;
    info.status = WorkerStatus::online;
    info.capabilities = capabilities;
    return info;
}

QJsonObject FakeLocalWorker::mintTicket()
{
    // The counter rises before use, so tickets run "ticket-1", "ticket-2" and so on without
    // repeating. Holding them in a set lets answer check and spend one in a single step.
    const QString ticket = u"ticket-"_s + QString::number(++m_minted);
    m_tickets.insert(ticket);
    return QJsonObject { { "ticket"_L1, ticket }, { "expiresAt"_L1, m_now() + 60'000 },
        { "audience"_L1, audience().toString() }, { "workerThumbprint"_L1, thumbprint() } };
}

void FakeLocalWorker::setFile(const QString& worktreeId, const QString& path, const QString& content)
{
    // The id and path form one key, so worktree "t1" with "a.txt" is stored under "t1|a.txt", the
    // form serve rebuilds from a request. Setting the same pair again replaces the content.
    m_files.insert(worktreeId + u'|' + path, content);
}

void FakeLocalWorker::setBinaryFile(
    const QString& worktreeId, const QString& path, const QByteArray& bytes, const QString& mediaType)
{
    // The whole reply object is stored, so serve can return it unchanged. Base64 is needed because
    // a JSON string cannot carry arbitrary bytes. If a text file has the same key, serve finds
    // that one first.
    m_binaryFiles.insert(worktreeId + u'|' + path,
        QJsonObject { { "path"_L1, path }, { "binary"_L1, true }, { "mediaType"_L1, mediaType },
            { "content"_L1, QString::fromLatin1(bytes.toBase64()) } });
}

void FakeLocalWorker::setDirectory(const QString& worktreeId, const QString& path, const QJsonArray& entries)
{
    m_directories.insert(worktreeId + u'|' + path, entries);
}

QJsonObject FakeLocalWorker::grantJson() const
{
    return QJsonObject { { "grantId"_L1, u"grant-1"_s }, { "userId"_L1, u"u1"_s }, { "orgId"_L1, u"o1"_s },
        { "canWrite"_L1, true }, { "orgActive"_L1, true },
        { "worktreeIds"_L1, QJsonArray::fromStringList(m_granted) } };
}

void FakeLocalWorker::onMessage(QWebSocket* socket, const QString& text)
{
    // Text that is not a JSON object parses to an empty object, whose empty type makes the check
    // below ignore it.
    const QJsonObject frame = QJsonDocument::fromJson(text.toUtf8()).object();
    const QString type = frame.value("type"_L1).toString();
    const bool hello = type == "local.hello"_L1;
    if (!hello && type != "local.renew"_L1)
        return;
    if (hello && !m_answersHellos)
        return;
    if (!hello && m_holdsRenewals) {
        // The socket may be gone before the renewals are released; the QPointer then reads null
        // and releaseRenewals skips the entry.
        m_heldRenewals.append({ QPointer<QWebSocket>(socket), frame });
        return;
    }
    answer(socket, frame);
}

void FakeLocalWorker::releaseRenewals(bool answerHeld)
{
    m_holdsRenewals = false;
    // The list is emptied before any answer goes out, so heldRenewals() is already 0 and the loop
    // works on its own copy.
    const auto held = std::exchange(m_heldRenewals, {});
    for (const auto& [socket, frame] : held) {
        if (socket && answerHeld)
            answer(socket, frame);
    }
}

void FakeLocalWorker::answer(QWebSocket* socket, const QJsonObject& frame)
{
    const bool hello = frame.value("type"_L1).toString() == "local.hello"_L1;
    const QString resultType = hello ? u"local.hello.result"_s : u"local.renew.result"_s;
    const QString ticket = frame.value("ticket"_L1).toString();
    // The order matters: with a reject code set, the ticket is not looked up and stays unspent, so
    // it can still be used once the code is cleared. Otherwise remove returns false for an unknown
    // or already spent ticket, which makes each ticket good for one accepted frame.
    if (!m_rejectCode.isEmpty() || !m_tickets.remove(ticket)) {
        const QString code = m_rejectCode.isEmpty() ? u"invalid_ticket"_s : m_rejectCode;
        socket->sendTextMessage(compact({ { "type"_L1, resultType }, { "accepted"_L1, false }, { "code"_L1, code } }));
        return;
    }
    // The new token replaces the old one, so serve refuses requests that still carry the previous
    // token. With the clock at 1'000 and the default lifetime, expiresAt is 601'000.
    m_token = u"token-"_s + QString::number(++m_tokens);
    socket->sendTextMessage(compact({ { "type"_L1, resultType }, { "accepted"_L1, true }, { "token"_L1, m_token },
        { "expiresAt"_L1, m_now() + m_tokenLifetime }, { "grant"_L1, grantJson() } }));
}

FakeReply FakeLocalWorker::serve(const RecordedRequest& request)
{
    if (request.header("authorization") != "Bearer " + m_token.toUtf8() || m_token.isEmpty())
        return localError(401, u"unauthorized"_s);
    // Split as sent, so that an id holding an encoded "/" stays one segment.
    QStringList parts;
    for (const QByteArray& segment : request.rawPath.split('/'))
        parts << QUrl::fromPercentEncoding(segment);
    // "", "local", "worktrees", id, route
    if (parts.size() != 5 || parts.at(1) != "local"_L1 || parts.at(2) != "worktrees"_L1)
        return localError(404, u"not_found"_s);
    const QString worktreeId = parts.at(3);
    // The grant is checked before any lookup, so a worktree that is not granted gives 403 whether
    // or not the file exists.
    if (!m_granted.contains(worktreeId))
        return localError(403, u"worktree_not_granted"_s);
    // Full decoding turns "a%20b" into "a b", matching the plain path given to setFile. A missing
    // parameter gives an empty path, and the key is then the id followed by "|".
    const QString path = request.query.queryItemValue(u"path"_s, QUrl::FullyDecoded);
    const QString key = worktreeId + u'|' + path;
    if (parts.at(4) == "file"_L1 && m_files.contains(key))
        return FakeReply::json(
            QJsonObject { { "path"_L1, path }, { "binary"_L1, false }, { "content"_L1, m_files.value(key) } });
    if (parts.at(4) == "file"_L1 && m_binaryFiles.contains(key))
        return FakeReply::json(m_binaryFiles.value(key));
    if (parts.at(4) == "dir"_L1 && m_directories.contains(key))
        return FakeReply::json(
            QJsonObject { { "path"_L1, path }, { "entries"_L1, m_directories.value(key) }, { "truncated"_L1, false } });
    return localError(404, u"not_found"_s);
}

void FakeLocalWorker::revoke(const QString& code)
{
    // The frame reaches the sockets open at this moment; a client that connects later does not
    // receive it.
    m_http.sendWebSocketText(compact({ { "type"_L1, u"local.revoked"_s }, { "code"_L1, code } }));
}

void FakeLocalWorker::pushWorktreeChanged(const QString& worktreeId, const QJsonObject& summary)
{
    m_http.sendWebSocketText(
        compact({ { "type"_L1, u"worktree.changed"_s }, { "worktreeId"_L1, worktreeId }, { "summary"_L1, summary } }));
}

void FakeLocalWorker::pushProvisional(const QString& chatId, const QJsonArray& events)
{
    m_http.sendWebSocketText(compact({ { "type"_L1, u"chat.provisional"_s }, { "chatId"_L1, chatId },
        { "deliveryId"_L1, u"d1"_s }, { "deliverySeq"_L1, 1 }, { "events"_L1, events } }));
}

QList<QJsonObject> FakeLocalWorker::framesOfType(const QString& type) const
{
    QList<QJsonObject> frames;
    // The record covers all sockets in order of arrival, including frames that got no answer, such
    // as held renewals.
    for (const QString& message : m_http.webSocketMessages()) {
        const QJsonObject frame = QJsonDocument::fromJson(message.toUtf8()).object();
        if (frame.value("type"_L1).toString() == type)
            frames.append(frame);
    }
    return frames;
}

} // namespace zelmor::test
