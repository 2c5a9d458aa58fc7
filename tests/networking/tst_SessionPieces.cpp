// The pieces around the REST client: the service origin, the error rules and
// the taking-up of a rotated token by the session's boxes.

#include "BlockingCredentialStore.h"
#include "FakeService.h"
#include "TaskOutcome.h"
#include "TestDoubles.h"
#include "TestRegistry.h"
#include "auth/KeychainThread.h"
#include "auth/TokenRotation.h"
#include "networking/APIClient.h"
#include "networking/NetworkTransport.h"
#include "networking/ServerOrigin.h"

#include <QtConcurrent>
#include <QtTest>

using namespace zelmor;
using namespace zelmor::test;

class TestSessionPieces : public QObject {
    Q_OBJECT

private slots:
    void originNormalises_data();
    void originNormalises();
    void originRefused_data();
    void originRefused();
    void originsEqualAndHashAlike();
    void sharedOriginIsBuiltOnce();

    void errorDescriptions_data();
    void errorDescriptions();
    void outcomeUncertainty_data();
    void outcomeUncertainty();
    void errorsCompareByCaseAndPayload();

    void rotatedTokenIsStoredForTheCurrentEpoch();
    void rotatedTokenOfAnEarlierEpochIsDropped();
    void failedSaveEmptiesTheTokenBox();
    void rotationAndEpochAdvanceDoNotInterleave();
    void waitingForTheSaveHoldsNoLock();
    void lateRotationKeepsTheNextSessionsToken_data();
    void lateRotationKeepsTheNextSessionsToken();
};

void TestSessionPieces::originNormalises_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("trimmed, lower-cased, stripped to the origin") << " \n HTTPS://Zelmor.APP/some/path?q=1#frag \t\n"
                                                                  << "https://zelmor.app";
    QTest::newRow("explicit port is kept") << "https://zelmor.app:8443"
                                           << "https://zelmor.app:8443";
    QTest::newRow("trailing slash is dropped") << "https://zelmor.app/"
                                               << "https://zelmor.app";
    QTest::newRow("loopback http is accepted") << "http://127.0.0.1:8080"
                                               << "http://127.0.0.1:8080";
    QTest::newRow("localhost http is accepted") << "HTTP://LocalHost:3000/x"
                                                << "http://localhost:3000";
    QTest::newRow("IPv6 loopback keeps its literal") << "http://[::1]:9000"
                                                     << "http://[::1]:9000";
    QTest::newRow("IPv6 https host keeps its literal") << "HTTPS://[2001:db8::1]:443/"
                                                       << "https://[2001:db8::1]:443";
}

void TestSessionPieces::originNormalises()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);

    QString whyNot;
    const auto origin = ServerOrigin::fromText(text, &whyNot);
    QVERIFY2(origin, qPrintable(whyNot));
    QCOMPARE(origin->string, expected);
    QCOMPARE(origin->url, QUrl(expected));
    QVERIFY(!origin->string.endsWith(QLatin1Char('/')));
}

void TestSessionPieces::originRefused_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("bare host name has no scheme") << "zelmor.app";
    QTest::newRow("no host") << "https://";
    QTest::newRow("empty") << "  ";
    QTest::newRow("user name and password") << "https://user:secret@zelmor.app";
    QTest::newRow("user name alone") << "https://user@zelmor.app";
    QTest::newRow("plain http to another host") << "http://zelmor.app";
    QTest::newRow("plain http to a private address") << "http://10.0.0.5:8080";
    QTest::newRow("another scheme") << "ftp://zelmor.app";
}

void TestSessionPieces::originRefused()
{
    QFETCH(QString, text);
    QString whyNot;
    QVERIFY(!ServerOrigin::fromText(text, &whyNot));
    QVERIFY(!whyNot.isEmpty());
}

void TestSessionPieces::originsEqualAndHashAlike()
{
    const auto a = ServerOrigin::fromText(QStringLiteral("https://ZELMOR.app/path"));
    const auto b = ServerOrigin::fromText(QStringLiteral("HTTPS://zelmor.APP"));
    const auto c = ServerOrigin::fromText(QStringLiteral("https://zelmor.app:444"));
    QVERIFY(a && b && c);
    QCOMPARE(*a, *b);
    QCOMPARE(qHash(*a), qHash(*b));
    QVERIFY(!(*a == *c));
}

void TestSessionPieces::sharedOriginIsBuiltOnce()
{
    // Every thread that asks first gets the one value.
    const QList<const ServerOrigin*> seen = QtConcurrent::blockingMapped(
        QList<int> { 1, 2, 3, 4, 5, 6, 7, 8 }, [](int) { return &ServerOrigin::shared(); });
    for (const ServerOrigin* origin : seen)
        QCOMPARE(origin, &ServerOrigin::shared());
    QCOMPARE(ServerOrigin::shared(), *ServerOrigin::fromText(QStringLiteral(ZELMOR_SERVER_ORIGIN)));
}

void TestSessionPieces::errorDescriptions_data()
{
    QTest::addColumn<APIError>("error");
    QTest::addColumn<QString>("description");

    QTest::newRow("credential persistence keeps the space before an empty detail")
        << APIError::credentialPersistence(QString()) << "The refreshed session could not be saved. Sign in again. ";
    QTest::newRow("credential persistence with a detail")
        << APIError::credentialPersistence(QStringLiteral("Keychain access failed (-1): x."))
        << "The refreshed session could not be saved. Sign in again. Keychain access failed (-1): x.";
    QTest::newRow("http is its message") << APIError::http(404, QStringLiteral("Chat not found."), QStringLiteral("x"))
                                         << "Chat not found.";
    QTest::newRow("decoding") << APIError::decoding(QStringLiteral("No value for key \"ok\"."))
                              << "Could not read the server response: No value for key \"ok\".";
    QTest::newRow("invalid response") << APIError::invalidResponse() << "Zelmor returned an invalid response.";
    QTest::newRow("missing credentials") << APIError::missingCredentials()
                                         << "Your session is no longer available. Sign in again.";
}

void TestSessionPieces::errorDescriptions()
{
    QFETCH(APIError, error);
    QFETCH(QString, description);
    QCOMPARE(error.errorDescription(), description);
    QCOMPARE(QString::fromUtf8(error.what()), description);
}

void TestSessionPieces::outcomeUncertainty_data()
{
    QTest::addColumn<APIError>("error");
    QTest::addColumn<bool>("uncertain");

    QTest::newRow("credential persistence") << APIError::credentialPersistence(QString()) << true;
    QTest::newRow("decoding") << APIError::decoding(QString()) << true;
    QTest::newRow("invalid response") << APIError::invalidResponse() << true;
    QTest::newRow("missing credentials") << APIError::missingCredentials() << false;
    for (const int status : { 408, 425, 429, 500, 503, 599, 600, 700 })
        QTest::addRow("status %d is uncertain whatever the code", status)
            << APIError::http(status, QString(), QStringLiteral("nope")) << true;
    for (const int status : { 400, 401, 404, 407, 409, 424, 426, 428, 430, 499 })
        QTest::addRow("status %d alone is certain", status) << APIError::http(status, QString()) << false;
    for (const char* code : { "in_flight", "operation_in_progress", "idempotency_outcome_uncertain" })
        QTest::addRow("status 409 with code %s", code)
            << APIError::http(409, QString(), QString::fromUtf8(code)) << true;
    QTest::newRow("code in capitals does not count")
        << APIError::http(409, QString(), QStringLiteral("IN_FLIGHT")) << false;
    QTest::newRow("another code does not count")
        << APIError::http(424, QString(), QStringLiteral("in_flight_x")) << false;
}

void TestSessionPieces::outcomeUncertainty()
{
    QFETCH(APIError, error);
    QFETCH(bool, uncertain);
    QCOMPARE(error.isOutcomeUncertain(), uncertain);
}

void TestSessionPieces::errorsCompareByCaseAndPayload()
{
    QVERIFY(!(APIError::missingCredentials() == APIError::invalidResponse()));
    QVERIFY(
        !(APIError::http(409, QStringLiteral("m"), QStringLiteral("c")) == APIError::http(409, QStringLiteral("m"))));
    QVERIFY(!(APIError::decoding(QStringLiteral("a")) == APIError::credentialPersistence(QStringLiteral("a"))));
    QCOMPARE(APIError::http(409, QStringLiteral("m")), APIError::http(409, QStringLiteral("m"), std::nullopt));
}

namespace {

// The session's boxes and store, bound into a REST client as the app model binds them.
struct Session {
    std::shared_ptr<SessionEpochBox> epochBox = std::make_shared<SessionEpochBox>();
    std::shared_ptr<TokenBox> tokenBox = std::make_shared<TokenBox>(QStringLiteral("old"));
    std::shared_ptr<MemoryCredentialStore> store = std::make_shared<MemoryCredentialStore>();
    std::shared_ptr<KeychainThread> keychain = std::make_shared<KeychainThread>(store);
    QString account = QStringLiteral("bearer-token|https://zelmor.app|u1");

    APIClient client(const QUrl& base, std::shared_ptr<HttpTransport> transport)
    {
        APIClient::Configuration configuration;
        configuration.baseURL = base;
        configuration.session = std::move(transport);
        configuration.tokenProvider = [box = tokenBox] { return box->read(); };
        configuration.sessionEpochProvider = [box = epochBox] { return box->read(); };
        configuration.tokenUpdater = makeTokenUpdater(
            epochBox, keychain, [this] { return account; }, tokenBox);
        return APIClient(std::move(configuration));
    }
};

} // namespace

void TestSessionPieces::rotatedTokenIsStoredForTheCurrentEpoch()
{
    FakeService service;
    QVERIFY(service.start());
    service.route("GET", QStringLiteral("/api/me"),
        FakeReply::json(QJsonObject { { "ok", true } }).withHeader("set-auth-token", "new"));
    Session session;
    const APIClient client = session.client(service.baseUrl(), std::make_shared<NetworkTransport>());

    QVERIFY(settle(client.request<OKResponse>(QStringLiteral("GET"), "api/me")).succeeded());
    QCOMPARE(session.store->items(), (QMap<QString, QString> { { session.account, QStringLiteral("new") } }));
    QCOMPARE(session.tokenBox->read(), QStringLiteral("new"));

    // The next request goes out with the rotated token.
    QVERIFY(settle(client.request<OKResponse>(QStringLiteral("GET"), "api/me")).succeeded());
    QCOMPARE(service.lastRequest().header("Authorization"), QByteArray("Bearer new"));
}

void TestSessionPieces::rotatedTokenOfAnEarlierEpochIsDropped()
{
    FakeService service;
    QVERIFY(service.start());
    Session session;
    // The user signs out while the request is out: the epoch moves on.
    service.route("GET", QStringLiteral("/api/me"), [&session](const RecordedRequest&) {
        session.epochBox->advance();
        session.tokenBox->write(std::nullopt);
        return FakeReply::json(QJsonObject { { "ok", true } }).withHeader("set-auth-token", "late");
    });
    const APIClient client = session.client(service.baseUrl(), std::make_shared<NetworkTransport>());

    QVERIFY(settle(client.request<OKResponse>(QStringLiteral("GET"), "api/me")).succeeded());
    QVERIFY(session.store->log().isEmpty());
    QCOMPARE(session.tokenBox->read(), std::nullopt);
}

void TestSessionPieces::failedSaveEmptiesTheTokenBox()
{
    Session session;
    session.store->saveFailure = KeychainError::fromStatus(-34018, QStringLiteral("Missing entitlement"));
    const auto account = [&] { return session.account; };
    const auto outcome = settle(
        storeRotatedToken(QStringLiteral("new"), 0, session.epochBox, session.keychain, account, session.tokenBox));
    QCOMPARE(outcome.errorAs<KeychainError>(), KeychainError::fromStatus(-34018));
    QCOMPARE(session.store->log(), QStringList { QStringLiteral("save:") + session.account });
    QCOMPARE(session.tokenBox->read(), std::nullopt); // no request goes out with a token that is not stored

    // Through the client, the failure is the credential-persistence error.
    FakeService service;
    QVERIFY(service.start());
    service.route("GET", QStringLiteral("/api/me"),
        FakeReply::json(QJsonObject { { "ok", true } }).withHeader("set-auth-token", "new"));
    session.tokenBox->write(QStringLiteral("old"));
    const APIClient client = session.client(service.baseUrl(), std::make_shared<NetworkTransport>());
    QCOMPARE(settle(client.request<OKResponse>(QStringLiteral("GET"), "api/me")).errorAs<APIError>(),
        APIError::credentialPersistence(QStringLiteral("Keychain access failed (-34018): Missing entitlement.")));
    QCOMPARE(session.tokenBox->read(), std::nullopt);
}

void TestSessionPieces::rotationAndEpochAdvanceDoNotInterleave()
{
    // The rotation holds the epoch lock while it hands the save to the
    // keychain: an advance that comes meanwhile waits, so the save is queued
    // ahead of anything the next session does.
    Session session;
    QFuture<quint64> advance;
    bool advanceWaited = false;
    auto slowAccount = [&] {
        advance = QtConcurrent::run([&] { return session.epochBox->advance(); });
        QThread::msleep(30); // time enough for an advance that did not have to wait
        advanceWaited = !advance.isFinished();
        return session.account;
    };
    QCoro::Task<> rotation = storeRotatedToken(
        QStringLiteral("new"), 0, session.epochBox, session.keychain, slowAccount, session.tokenBox);
    QVERIFY(advanceWaited);
    QVERIFY(settle(std::move(rotation)).succeeded());
    QCOMPARE(advance.result(), quint64(1));
    // Nobody replaced the session's token meanwhile: the rotated one is taken up.
    QCOMPARE(session.tokenBox->read(), QStringLiteral("new"));
    QCOMPARE(session.store->items(), (QMap<QString, QString> { { session.account, QStringLiteral("new") } }));
}

void TestSessionPieces::waitingForTheSaveHoldsNoLock()
{
    auto store = std::make_shared<BlockingCredentialStore>();
    store->holdSaves = true;
    Session session;
    session.keychain = std::make_shared<KeychainThread>(store);
    const auto account = [&] { return session.account; };
    QCoro::Task<> rotation
        = storeRotatedToken(QStringLiteral("new"), 0, session.epochBox, session.keychain, account, session.tokenBox);
    QVERIFY(store->entered.tryAcquire(1, 10'000));
    // The keychain is still busy: the epoch and the token box are free.
    QCOMPARE(session.epochBox->advance(), quint64(1));
    QCOMPARE(session.tokenBox->read(), QStringLiteral("old"));
    store->release.release();
    QVERIFY(settle(std::move(rotation)).succeeded());
    QCOMPARE(store->unreleased.load(), 0);
}

void TestSessionPieces::lateRotationKeepsTheNextSessionsToken_data()
{
    QTest::addColumn<std::optional<QString>>("nextToken"); // what the sign-in or sign-out left in the box
    QTest::addColumn<bool>("saveFails");
    QTest::newRow("sign-out cleared the box") << std::optional<QString>() << false;
    QTest::newRow("sign-in stored another token") << std::optional<QString>(QStringLiteral("fresh")) << false;
    QTest::newRow("failed save after a sign-in") << std::optional<QString>(QStringLiteral("fresh")) << true;
}

void TestSessionPieces::lateRotationKeepsTheNextSessionsToken()
{
    // The session changes while the rotated token is being saved: the box now
    // belongs to the next session and the late answer must not touch it.
    QFETCH(std::optional<QString>, nextToken);
    QFETCH(bool, saveFails);
    auto store = std::make_shared<BlockingCredentialStore>();
    store->holdSaves = true;
    if (saveFails)
        store->memory->saveFailure = KeychainError::fromStatus(-1);
    Session session;
    session.keychain = std::make_shared<KeychainThread>(store);
    const auto account = [&] { return session.account; };
    QCoro::Task<> rotation
        = storeRotatedToken(QStringLiteral("new"), 0, session.epochBox, session.keychain, account, session.tokenBox);
    QVERIFY(store->entered.tryAcquire(1, 10'000));
    session.epochBox->advance();
    session.tokenBox->write(nextToken);
    store->release.release();
    QCOMPARE(settle(std::move(rotation)).succeeded(), !saveFails);
    QCOMPARE(session.tokenBox->read(), nextToken);
}

ZELMOR_REGISTER_GUILESS_TEST(TestSessionPieces)
#include "tst_SessionPieces.moc"
