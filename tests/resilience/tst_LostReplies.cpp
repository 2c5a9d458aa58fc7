// Requests whose reply is lost on the way back, against a service that
// accepts each device proof once: a request that may go out again does so
// with a proof of its own, so the refusal of a reused proof never reaches the
// caller, and a mutation the service applied is applied once.

#include "../networking/ClientHarness.h"
#include "FakeService.h"
#include "TaskOutcome.h"
#include "TestRegistry.h"
#include "networking/APIClient.h"
#include "networking/NetworkError.h"
#include "networking/NetworkTransport.h"

#include <QJsonObject>
#include <QtTest>

using namespace zelmor;
using namespace zelmor::test;

class LostRepliesTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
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
    }
    void cleanup()
    {
        m_transport.reset();
        m_service.reset();
    }

    void requestWhoseReplyIsLost_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QJsonValue>("body");
        QTest::addColumn<bool>("succeeds");

        // The body goes out once with its proof; the client sends it again
        // under the same key with a new proof.
        QTest::newRow("send under a client request id")
            << "POST"
            << "/api/chats/c1/messages" << QJsonValue(QJsonObject { { "clientRequestId", "k1" }, { "text", "hi" } })
            << true;
        // The network stack sends the read again with the same proof; the
        // refusal of that proof is answered with a new one.
        QTest::newRow("read") << "GET"
                              << "/api/me" << QJsonValue(QJsonValue::Undefined) << true;
        // Without a key the service could not tell a repeat: the outcome stays open.
        QTest::newRow("send without a key")
            << "POST"
            << "/api/chats/c1/messages" << QJsonValue(QJsonObject { { "text", "hi" } }) << false;
    }

    void requestWhoseReplyIsLost()
    {
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(QJsonValue, body);
        QFETCH(bool, succeeds);
        m_service->loseReplies(method.toUtf8(), path, 1);
        ClientHarness harness;
        const APIClient client = harness.client(m_service->baseUrl(), m_transport, ProofMode::installed);

        std::optional<AnyEncodable> sent;
        if (!body.isUndefined())
            sent = AnyEncodable(body);
        const auto outcome = settle(client.request<EmptyResponse>(method, RequestPath(path.mid(1)), {}, sent));

        const QList<RecordedRequest> requests = m_service->requests(method.toUtf8(), path);
        QSet<QByteArray> proofs;
        for (const RecordedRequest& request : requests)
            proofs.insert(request.header("DPoP"));
        if (!succeeds) {
            QCOMPARE(outcome.errorAs<NetworkError>(), NetworkError(NetworkError::Kind::connectionLost));
            QCOMPARE(requests.size(), 1);
            return;
        }
        QVERIFY2(outcome.succeeded(),
            outcome.errorAs<APIError>() ? qPrintable(outcome.errorAs<APIError>()->errorDescription()) : "");
        QVERIFY(requests.size() >= 2);
        // What answered went out with a proof used by no other request.
        int uses = 0;
        for (const RecordedRequest& request : requests)
            uses += request.header("DPoP") == requests.last().header("DPoP") ? 1 : 0;
        QCOMPARE(uses, 1);
        if (method == QStringLiteral("POST")) {
            // A body never goes out twice with one proof, and it is applied once.
            QCOMPARE(requests.size(), 2);
            QCOMPARE(proofs.size(), 2);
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
