// Requests whose reply is lost on the way back, against a service that
// accepts each device proof once: no proof ever goes out twice, a request
// that may go out again does so with a proof of its own, and a mutation the
// service applied is applied once.

#include "../networking/ClientHarness.h"
#include "FakeService.h"
#include "TaskOutcome.h"
#include "TestRegistry.h"
#include "auth/AuthClient.h"
#include "networking/APIClient.h"
#include "networking/NetworkError.h"
#include "networking/NetworkTransport.h"

#include <QJsonObject>
#include <QtTest>

using namespace zelmor;
using namespace zelmor::test;

namespace {

template <typename T> QCoro::Task<> discardValue(QCoro::Task<T> task)
{
    co_await std::move(task);
}

} // namespace

class LostRepliesTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // Qt's word that one reply reported two errors: a reply was aborted
        // with its error already on the way.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("must only be called once")));
        m_service = std::make_unique<FakeService>();
        QVERIFY(m_service->start());
        m_service->setRefusesReusedProofs(true);
        m_transport = std::make_shared<NetworkTransport>();
        m_applied = 0;
        m_keys.clear();
        // The route applies each client request id once, as the service
        // does; a send without one each time it comes.
        const auto apply = [this](const RecordedRequest& request) {
            const QString key = request.json()[QStringLiteral("clientRequestId")].toString();
            if (key.isEmpty() || !m_keys.contains(key))
                ++m_applied;
            m_keys.insert(key);
            return FakeReply::json(QJsonObject { { QStringLiteral("ok"), true } });
        };
        m_service->route("POST", QStringLiteral("/api/chats/c1/messages"), apply);
        m_service->route("GET", QStringLiteral("/api/me"), FakeReply::json(QJsonObject {}));
        m_service->route(
            "GET", QStringLiteral("/api/orgs/o1/attachments/a1"), FakeReply::text("\x89PNG", 200, "image/png"));
        m_service->route("DELETE", QStringLiteral("/api/me/image"), FakeReply::empty());
        m_service->route("PUT", QStringLiteral("/api/me/image"), FakeReply::empty());
        m_service->route("POST", QStringLiteral("/api/auth/sign-out"), FakeReply::json(QJsonObject {}));
    }
    void cleanup()
    {
        m_transport.reset();
        m_service.reset();
    }

    void requestWhoseReplyIsLost_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QJsonValue>("body");
        QTest::addColumn<bool>("succeeds");

        const QJsonValue none(QJsonValue::Undefined);
        // The body goes out once with its proof; the client sends it again
        // under the same key with a new proof.
        QTest::newRow("send under a client request id")
            << "request"
            << "POST"
            << "/api/chats/c1/messages" << QJsonValue(QJsonObject { { "clientRequestId", "k1" }, { "text", "hi" } })
            << true;
        // A read carries its proof in a header and has no body of its own:
        // the network stack never sends it again with that proof, the client
        // does, with a new one.
        QTest::newRow("read") << "request"
                              << "GET"
                              << "/api/me" << none << true;
        QTest::newRow("raw download") << "raw"
                                      << "GET"
                                      << "/api/orgs/o1/attachments/a1" << none << true;
        // Without a key the service could not tell a repeat: the outcome stays open.
        QTest::newRow("send without a key")
            << "request"
            << "POST"
            << "/api/chats/c1/messages" << QJsonValue(QJsonObject { { "text", "hi" } }) << false;
        QTest::newRow("removal without a body") << "request"
                                                << "DELETE"
                                                << "/api/me/image" << none << false;
        QTest::newRow("raw upload") << "raw"
                                    << "PUT"
                                    << "/api/me/image" << QJsonValue(QStringLiteral("picture")) << false;
        QTest::newRow("sign-out") << "sign-out"
                                  << "POST"
                                  << "/api/auth/sign-out" << none << false;
    }

    // Every request that carries a device proof reaches the service once per
    // proof, whichever path sent it.
    void requestWhoseReplyIsLost()
    {
        QFETCH(QString, call);
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(QJsonValue, body);
        QFETCH(bool, succeeds);
        m_service->loseReplies(method.toUtf8(), path, 1);
        ClientHarness harness;
        const APIClient client = harness.client(m_service->baseUrl(), m_transport, ProofMode::installed);

        TaskOutcome<void> outcome;
        if (call == QStringLiteral("request")) {
            std::optional<AnyEncodable> sent;
            if (!body.isUndefined())
                sent = AnyEncodable(body);
            outcome = settle(discardValue(client.request<EmptyResponse>(method, RequestPath(path.mid(1)), {}, sent)));
        } else if (call == QStringLiteral("raw")) {
            std::optional<QByteArray> sent;
            if (!body.isUndefined())
                sent = body.toString().toUtf8();
            outcome = settle(discardValue(client.rawRequest(method, RequestPath(path.mid(1)), {}, sent,
                sent ? std::optional<QString>(QStringLiteral("image/png")) : std::nullopt, {}, 5)));
        } else {
            const AuthClient auth(m_service->baseUrl(), m_transport, harness.proof, &harness.clock);
            outcome = settle(auth.signOut(QStringLiteral("tok"), std::nullopt));
        }

        const QList<RecordedRequest> requests = m_service->requests(method.toUtf8(), path);
        QVERIFY(!requests.isEmpty());
        QSet<QByteArray> proofs;
        for (const RecordedRequest& request : requests) {
            QVERIFY(request.hasHeader("DPoP"));
            proofs.insert(request.header("DPoP"));
        }
        QCOMPARE(proofs.size(), requests.size());
        if (!succeeds) {
            QVERIFY(!outcome.succeeded());
            QCOMPARE(requests.size(), 1);
            return;
        }
        QVERIFY2(outcome.succeeded(),
            outcome.errorAs<APIError>() ? qPrintable(outcome.errorAs<APIError>()->errorDescription()) : "");
        QCOMPARE(requests.size(), 2);
        if (!body.isUndefined()) {
            // A body is applied once, under the same key each time.
            QCOMPARE(m_applied, 1);
            for (const RecordedRequest& request : requests)
                QCOMPARE(request.json()[QStringLiteral("clientRequestId")].toString(), QStringLiteral("k1"));
        }
    }

    // A proof refused for a reason of its own (not a resend) is the service's
    // answer: it is passed on, and nothing goes out again.
    void refusalOfAProofSentOnceIsPassedOn()
    {
        m_service->route("GET", QStringLiteral("/api/me"),
            FakeReply::json(
                QJsonObject { { "error", "Invalid device proof." }, { "code", "invalid_native_device_proof" } }, 401));
        ClientHarness harness;
        const APIClient client = harness.client(m_service->baseUrl(), m_transport, ProofMode::installed);
        const auto outcome = settle(client.request<EmptyResponse>(QStringLiteral("GET"), "api/me"));
        QCOMPARE(outcome.errorAs<APIError>(),
            APIError::http(
                401, QStringLiteral("Invalid device proof."), QStringLiteral("invalid_native_device_proof")));
        QCOMPARE(m_service->requests("GET", QStringLiteral("/api/me")).size(), 1);
    }

private:
    std::unique_ptr<FakeService> m_service;
    std::shared_ptr<NetworkTransport> m_transport;
    int m_applied = 0;
    QSet<QString> m_keys;
};

ZELMOR_REGISTER_TEST(LostRepliesTest)
#include "tst_LostReplies.moc"
