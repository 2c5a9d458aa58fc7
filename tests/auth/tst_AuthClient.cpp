/*
 * Drives AuthClient's sign-in, sign-up, second-factor and sign-out calls, over real HTTP against a
 * FakeService or through a recording transport where the reply must not be HTTP or nothing may be
 * sent. run() turns an Operation into a client call, and outcomeOf() turns a result or exception
 * into an Outcome, so one table can hold successes and errors of several calls. Routes are set
 * before the call and the recorded requests are read after it. The service is new for each data
 * row, so request counts start from zero.
 */
#include "AuthTests.h"
#include "FakeService.h"
#include "ProofChecks.h"
#include "RecordingTransport.h"
#include "TaskOutcome.h"
#include "TestDoubles.h"
#include "auth/AuthClient.h"
#include "auth/NativeDeviceProofIdentity.h"
#include "core/CryptoError.h"
#include "networking/APIError.h"
#include "networking/NetworkError.h"

#include <QCoro/QCoroTask>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace zelmor;
using zelmor::test::FakeReply;
using zelmor::test::FakeService;
using zelmor::test::RecordedRequest;

namespace {

// The task's value, or its error thrown here.
template <typename T> T awaitTask(QCoro::Task<T> task)
{
    // settle() gives back an error or a value, so the error is looked at first: the value is only
    // dereferenced once no error is known.
    auto outcome = test::settle(std::move(task));
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    // Tasks that yield void have no value to move out, and if constexpr keeps the return from
    // being compiled for them.
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome.value);
}

// The calls that run() and pathOf() know. Sign-out is not among them: its tests call the client
// directly, and where it shares a table with these an empty optional takes its place.
enum class Operation { signIn, signUp, totp, backupCode };

// What an operation ended with: a token, or the error it threw.
struct Outcome {
    // Empty after an error, but also after a sign-in that succeeded without a token, so the error
    // fields have to be read to tell the two apart.
    std::optional<QString> token;
    bool twoFactorRequired = false;
    std::optional<APIError> apiError;
    std::optional<NetworkError> networkError;
    bool decodingError = false;
    // Text of an exception that none of the fields above covers; the tests read an empty string as
    // no such error.
    QString otherError;
};

// Hands the call a fresh Outcome to fill in and stores what it throws in the matching field. The
// specific handlers stand before std::exception because handlers are tried in order, and the
// general one would take any of them that derives from it. An exception outside these types passes
// through to the caller.
template <typename Call> Outcome outcomeOf(Call call)
{
    Outcome outcome;
    try {
        call(outcome);
    } catch (const APIError& error) {
        outcome.apiError = error;
    } catch (const NetworkError& error) {
        outcome.networkError = error;
    } catch (const DecodingError&) {
        outcome.decodingError = true;
    } catch (const std::exception& error) {
        outcome.otherError = QString::fromUtf8(error.what());
    }
    return outcome;
}

// Makes the call with fixed credentials and codes. The expected request bodies further down repeat
// these values, so a change here needs the same change there. Only sign-in can set
// twoFactorRequired; the others leave it false.
Outcome run(const AuthClient& client, Operation operation)
{
    return outcomeOf([&](Outcome& outcome) {
        switch (operation) {
        case Operation::signIn: {
            const auto result = awaitTask(client.signIn(QStringLiteral("ada@example.com"), QStringLiteral("pw")));
            outcome.twoFactorRequired = result.twoFactorRequired;
            outcome.token = result.token;
            break;
        }
        case Operation::signUp:
            outcome.token = awaitTask(
                client.signUp(QStringLiteral("Ada"), QStringLiteral("ada@example.com"), QStringLiteral("pw")));
            break;
        case Operation::totp:
            // The second argument selects the kind of code: false goes to the authenticator path
            // with this body, true to the backup code path.
            outcome.token = awaitTask(client.verifyTwoFactor(QStringLiteral("123456"), false));
            break;
        case Operation::backupCode:
            outcome.token = awaitTask(client.verifyTwoFactor(QStringLiteral("abcd-efgh"), true));
            break;
        }
    });
}

// Gives the path used both to set up the service's route and to check where a request went, so a
// wrong path here shows up as an unanswered route or a failed comparison.
QString pathOf(Operation operation)
{
    switch (operation) {
    case Operation::signIn:
        return QStringLiteral("/api/auth/sign-in/email");
    case Operation::signUp:
        return QStringLiteral("/api/auth/sign-up/email");
    case Operation::totp:
        return QStringLiteral("/api/auth/two-factor/verify-totp");
    case Operation::backupCode:
        return QStringLiteral("/api/auth/two-factor/verify-backup-code");
    }
    // Reached only for a value outside the enumerators. The switch has no default, which lets a
    // compiler warn when a new Operation is not handled.
    return {};
}

// Text that is not a JSON object gives an empty object instead of an error, so a slip in a literal
// shows up only later, as an unexpected body.
QJsonObject object(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

// A session that records what it is given and answers with something that is not HTTP.
std::shared_ptr<test::RecordingTransport> notHttpSession()
{
    auto session = std::make_shared<test::RecordingTransport>();
    // Only isHttp is set; every other field of the response keeps its default.
    session->handler = [](const HttpRequest&) {
        HttpResponse response;
        response.isHttp = false;
        return response;
    };
    return session;
}

// A device identity whose proofs cannot be made.
class FailingProof final : public NativeDeviceProofProviding {
public:
    // The identity answers normally up to the proof, so that a failing sign-out can be put down to
    // proof() alone.
    QString deviceId() const override { return QStringLiteral("device-1"); }
    QString displayName() const override { return QStringLiteral("test"); }
    NativeDevicePublicKey publicKey() const override { return {}; }
    QString proof(const QString&, const QUrl&, const QString&, qint64) const override
    {
        // signOutWithoutProofSendsNothing looks for this text in the error it catches.
        throw CryptoError(QStringLiteral("the key is gone"));
    }
};

} // namespace

// Lets addColumn and QFETCH carry these types. The macro specialises a template of Qt's, so it has
// to stand at global scope, after the unnamed namespace is closed.
Q_DECLARE_METATYPE(Operation)
Q_DECLARE_METATYPE(std::optional<Operation>)

class TestAuthClient : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeService> m_service;

    // Builds a new client on each call. The cookies of a sign-in stay with the client that made
    // it, so a test that needs them in a second call must keep one client instead of calling this
    // twice.
    AuthClient client(std::shared_ptr<NativeDeviceProofProviding> deviceProof = nullptr, const Clock* clock = nullptr)
    {
        return AuthClient(m_service->baseUrl(), nullptr, std::move(deviceProof), clock);
    }

private Q_SLOTS:
    // QtTest calls this before each data row, so routes and recorded requests of one row never
    // reach the next. If the service does not start, the row fails here and its test function is
    // not run.
    void init()
    {
        m_service = std::make_unique<FakeService>();
        QVERIFY(m_service->start());
    }

    // Also runs after a row that failed.
    void cleanup() { m_service.reset(); }

    // The token is expected from the set-auth-token header, while the body only tells whether a
    // second factor is needed. A sign-in without a token is still a success here: the token is
    // then an empty optional, not an optional holding an empty string.
    void signInReplies_data()
    {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<bool>("twoFactorRequired");
        QTest::addColumn<std::optional<QString>>("token");

        QTest::newRow("token in the reply header")
            << FakeReply::json(QJsonObject {}).withHeader("set-auth-token", "tok-1") << false
            << std::optional<QString>("tok-1");
        QTest::newRow("second factor asked, no token")
            << FakeReply::json(object(R"({"twoFactorRedirect":true})")) << true << std::optional<QString>();
        QTest::newRow("redirect false with token")
            << FakeReply::json(object(R"({"twoFactorRedirect":false})")).withHeader("set-auth-token", "tok-2") << false
            << std::optional<QString>("tok-2");
        QTest::newRow("header name in another letter case")
            << FakeReply::json(QJsonObject {}).withHeader("Set-Auth-Token", "tok-3") << false
            << std::optional<QString>("tok-3");
        QTest::newRow("empty token header counts as none")
            << FakeReply::json(QJsonObject {}).withHeader("set-auth-token", "") << false << std::optional<QString>();
        // Chaining withHeader with the same name sends the header twice. tok-a with tok-b must
        // give no token, since neither can be preferred, while tok-5 twice must give tok-5.
        QTest::newRow("two differing tokens name no session") << FakeReply::json(QJsonObject {})
                                                                     .withHeader("set-auth-token", "tok-a")
                                                                     .withHeader("set-auth-token", "tok-b")
                                                              << false << std::optional<QString>();
        QTest::newRow("the same token twice is that token") << FakeReply::json(QJsonObject {})
                                                                   .withHeader("set-auth-token", "tok-5")
                                                                   .withHeader("set-auth-token", "tok-5")
                                                            << false << std::optional<QString>("tok-5");
        QTest::newRow("null redirect counts as false")
            << FakeReply::json(object(R"({"twoFactorRedirect":null})")).withHeader("set-auth-token", "tok-4") << false
            << std::optional<QString>("tok-4");
    }

    void signInReplies()
    {
        QFETCH(FakeReply, reply);
        QFETCH(bool, twoFactorRequired);
        QFETCH(std::optional<QString>, token);
        m_service->route("POST", QStringLiteral("/api/auth/sign-in/email"), reply);

        const Outcome outcome = run(client(), Operation::signIn);
        // Errors are ruled out first, because a failed call would otherwise show up only as a
        // missing token, without its reason.
        QVERIFY2(!outcome.apiError && !outcome.networkError && !outcome.decodingError && outcome.otherError.isEmpty(),
            qPrintable(outcome.apiError ? outcome.apiError->errorDescription() : outcome.otherError));
        QCOMPARE(outcome.twoFactorRequired, twoFactorRequired);
        QCOMPARE(outcome.token, token);

        // A plain sign-in is a single request, with no repeat and no follow-up.
        QCOMPARE(m_service->requests().size(), 1);
        const RecordedRequest request = m_service->lastRequest();
        QCOMPARE(request.method, QByteArray("POST"));
        // run() passes only the address and the password; rememberMe is added by the client.
        QCOMPARE(request.json().toObject(), object(R"({"email":"ada@example.com","password":"pw","rememberMe":true})"));
        QCOMPARE(request.header("content-type"), QByteArray("application/json"));
        QCOMPARE(request.header("accept"), QByteArray("application/json"));
        // There is no session yet to authorise or to bind a proof to, so none of the headers that
        // sign-out uses may appear.
        for (const char* header : { "authorization", "x-zelmor-device-id", "dpop" })
            QVERIFY2(!request.hasHeader(header), header);
    }

    // The expected column has three forms. Text starting with "http " stands for an APIError with
    // that status and message, the words "decoding" and "network" for those error types, and
    // anything else for the description of an APIError whose status is not checked.
    void failures_data()
    {
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<QString>("expected"); // the APIError's text, "decoding", or "network"

        QTest::newRow("sign-in refused with the service's message")
            << Operation::signIn << FakeReply::json(object(R"({"message":"Invalid email or password"})"), 401)
            << "http 401: Invalid email or password";
        // The service's message is used only when the body is JSON and the message is a string. A
        // plain text body, a missing message and the number 42 all fall back to the same fixed
        // sentence, with the status kept.
        QTest::newRow("server error without JSON")
            << Operation::signIn << FakeReply::text("oops", 500) << "http 500: Could not sign in.";
        QTest::newRow("error body without message")
            << Operation::signIn << FakeReply::json(object(R"({"code":"x"})"), 400) << "http 400: Could not sign in.";
        QTest::newRow("message of the wrong type")
            << Operation::signIn << FakeReply::json(object(R"({"message":42})"), 403) << "http 403: Could not sign in.";
        QTest::newRow("sign-up refused") << Operation::signUp
                                         << FakeReply::json(object(R"({"message":"User already exists"})"), 422)
                                         << "http 422: User already exists";
        QTest::newRow("code refused") << Operation::totp
                                      << FakeReply::json(object(R"({"message":"Invalid code"})"), 401)
                                      << "http 401: Invalid code";
        QTest::newRow("backup code refused without a message")
            << Operation::backupCode << FakeReply::empty(401) << "http 401: Could not sign in.";
        QTest::newRow("success whose body is not JSON")
            << Operation::signIn << FakeReply::text("<html>", 200) << "decoding";
        // The token header is present here and in the sign-up row below, so the missing token
        // cannot be the cause: the error has to come from the body.
        QTest::newRow("success with a field of the wrong type")
            << Operation::signIn
            << FakeReply::json(object(R"({"twoFactorRedirect":"yes"})")).withHeader("set-auth-token", "t")
            << "decoding";
        QTest::newRow("sign-up with an unreadable user")
            << Operation::signUp << FakeReply::json(object(R"({"user":{"id":1}})")).withHeader("set-auth-token", "t")
            << "decoding";
        // The body is readable and the status is a success, but a verified second factor must
        // bring a token, unlike a sign-in, which may end without one.
        QTest::newRow("second factor accepted without a token")
            << Operation::totp << FakeReply::json(object(R"({"status":true})"))
            << "Zelmor returned an invalid response.";
        QTest::newRow("backup code accepted without a token")
            << Operation::backupCode << FakeReply::json(QJsonObject {}) << "Zelmor returned an invalid response.";
        QTest::newRow("connection dropped") << Operation::signIn << FakeReply::dropped() << "network";
    }

    void failures()
    {
        QFETCH(Operation, operation);
        QFETCH(FakeReply, reply);
        QFETCH(QString, expected);
        m_service->route("POST", pathOf(operation), reply);

        const Outcome outcome = run(client(), operation);
        QVERIFY2(!outcome.token, "the operation succeeded");
        if (expected == QLatin1String("decoding")) {
            QVERIFY(outcome.decodingError);
        } else if (expected == QLatin1String("network")) {
            QVERIFY(outcome.networkError);
        } else if (expected.startsWith(QLatin1String("http "))) {
            QVERIFY(outcome.apiError);
            // For "http 401: Invalid code" the first colon is at 8, so mid(5, 3) gives "401" and
            // mid(10) gives "Invalid code". Searching for the first colon lets the message contain
            // others.
            const qsizetype colon = expected.indexOf(QLatin1Char(':'));
            const QString message = expected.mid(colon + 2);
            QCOMPARE(*outcome.apiError, APIError::http(expected.mid(5, colon - 5).toInt(), message, std::nullopt));
            // The description is the message alone, without the status.
            QCOMPARE(outcome.apiError->errorDescription(), message);
        } else {
            QVERIFY(outcome.apiError);
            QCOMPARE(outcome.apiError->errorDescription(), expected);
        }
    }

    // The pending sign-in rides on the cookies of the sign-in reply.
    void secondFactorCompletesThePendingSignIn_data()
    {
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<QJsonObject>("body");
        // trustDevice is sent as true for both kinds of code though run() does not pass it, and
        // only the backup code body carries disableSession.
        QTest::newRow("authenticator code") << Operation::totp << object(R"({"code":"123456","trustDevice":true})");
        QTest::newRow("backup code") << Operation::backupCode
                                     << object(R"({"code":"abcd-efgh","disableSession":false,"trustDevice":true})");
    }

    void secondFactorCompletesThePendingSignIn()
    {
        QFETCH(Operation, operation);
        QFETCH(QJsonObject, body);
        m_service->route("POST", QStringLiteral("/api/auth/sign-in/email"),
            FakeReply::json(object(R"({"twoFactorRedirect":true})"))
                .withHeader("Set-Cookie", "two_factor=pending-1; Path=/; HttpOnly"));
        // The route accepts the code only with the cookie from the sign-in reply, so the session
        // token below proves that the client kept the cookie and sent it back.
        m_service->route("POST", pathOf(operation), [](const RecordedRequest& request) {
            if (!request.header("cookie").contains("two_factor=pending-1"))
                return FakeReply::json(object(R"({"message":"No pending sign-in"})"), 401);
            return FakeReply::json(object(R"({"status":true})")).withHeader("set-auth-token", "session-token");
        });

        // One client has to make both calls; a second client() here would be refused like the
        // stranger below.
        const AuthClient first = client();
        const Outcome signIn = run(first, Operation::signIn);
        QVERIFY(signIn.twoFactorRequired);
        QCOMPARE(signIn.token, std::optional<QString>());

        const Outcome verified = run(first, operation);
        QCOMPARE(verified.token, std::optional<QString>("session-token"));
        // Copied before the stranger's call, after which lastRequest() would be that one.
        const RecordedRequest request = m_service->lastRequest();
        QCOMPARE(request.path, pathOf(operation));
        QCOMPARE(request.json().toObject(), body);

        // Another client has an empty jar of its own and so knows no pending sign-in.
        const Outcome stranger = run(client(), operation);
        QVERIFY(stranger.apiError);
        QCOMPARE(stranger.apiError->errorDescription(), QStringLiteral("No pending sign-in"));
        QVERIFY(!m_service->lastRequest().hasHeader("cookie"));
    }

    // A sign-up reply without a token is followed by a sign-in with the same credentials, and the
    // paths column tells whether that second request is expected. An empty JSON object is a valid
    // sign-up reply, so the user may be left out.
    void signUp_data()
    {
        QTest::addColumn<FakeReply>("signUpReply");
        QTest::addColumn<FakeReply>("signInReply");
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QString>("expected"); // the token, or the error's text

        // Answers the sign-in route in the row that must not reach it. A stray follow-up would
        // then show in the list of paths.
        const FakeReply unused = FakeReply::json(object(R"({"message":"not expected"})"), 500);
        const QString signUpPath = QStringLiteral("/api/auth/sign-up/email");
        const QString signInPath = QStringLiteral("/api/auth/sign-in/email");
        QTest::newRow("token with the sign-up")
            << FakeReply::json(object(R"({"user":{"id":"u1","name":"Ada","email":"ada@example.com"}})"))
                   .withHeader("set-auth-token", "new")
            << unused << QStringList { signUpPath } << "new";
        QTest::newRow("no token: signs in after")
            << FakeReply::json(QJsonObject {}) << FakeReply::json(QJsonObject {}).withHeader("set-auth-token", "after")
            << QStringList { signUpPath, signInPath } << "after";
        // The request for a second factor outweighs the token sent beside it: sign-up can only
        // return a token, so it ends with an error and "ignored" must not come back.
        QTest::newRow("follow-up asks for the second factor")
            << FakeReply::json(QJsonObject {})
            << FakeReply::json(object(R"({"twoFactorRedirect":true})")).withHeader("set-auth-token", "ignored")
            << QStringList { signUpPath, signInPath } << "Zelmor returned an invalid response.";
        QTest::newRow("follow-up without token")
            << FakeReply::json(QJsonObject {}) << FakeReply::json(QJsonObject {})
            << QStringList { signUpPath, signInPath } << "Zelmor returned an invalid response.";
        QTest::newRow("follow-up refused") << FakeReply::json(QJsonObject {})
                                           << FakeReply::json(object(R"({"message":"Verify your e-mail first"})"), 403)
                                           << QStringList { signUpPath, signInPath } << "Verify your e-mail first";
    }

    void signUp()
    {
        QFETCH(FakeReply, signUpReply);
        QFETCH(FakeReply, signInReply);
        QFETCH(QStringList, paths);
        QFETCH(QString, expected);
        m_service->route("POST", QStringLiteral("/api/auth/sign-up/email"), signUpReply);
        m_service->route("POST", QStringLiteral("/api/auth/sign-in/email"), signInReply);

        const Outcome outcome = run(client(), Operation::signUp);
        // Reduces the outcome to one string, so that a single column can hold either a token or an
        // error's text.
        QCOMPARE(outcome.token     ? *outcome.token
                : outcome.apiError ? outcome.apiError->errorDescription()
                                   : outcome.otherError,
            expected);
        QStringList sent;
        for (const RecordedRequest& request : m_service->requests())
            sent.append(request.path);
        QCOMPARE(sent, paths);
        // The comparison of paths above leaves the test on a mismatch, so the list is known to
        // hold the sign-up request here.
        QCOMPARE(m_service->requests().first().json().toObject(),
            object(R"({"name":"Ada","email":"ada@example.com","password":"pw"})"));
        if (paths.size() > 1)
            QCOMPARE(m_service->requests().last().json().toObject(),
                object(R"({"email":"ada@example.com","password":"pw","rememberMe":true})"));
    }

    void signOutWithoutDeviceIdentity_data()
    {
        QTest::addColumn<std::optional<QString>>("deviceToken");
        QTest::addColumn<QJsonObject>("body");
        // Without a push token the body is still an empty JSON object.
        QTest::newRow("without a push token") << std::optional<QString>() << QJsonObject {};
        QTest::newRow("with a push token") << std::optional<QString>("apns-1") << object(R"({"deviceToken":"apns-1"})");
    }

    void signOutWithoutDeviceIdentity()
    {
        QFETCH(std::optional<QString>, deviceToken);
        QFETCH(QJsonObject, body);
        m_service->route("POST", QStringLiteral("/api/auth/sign-out"), FakeReply::json(object(R"({"success":true})")));

        // The temporary client lives until the end of this statement, by which time awaitTask has
        // seen the task through. Keeping the task and awaiting it later could leave it working
        // with a destroyed client.
        awaitTask(client().signOut(QStringLiteral("tok"), deviceToken));
        QCOMPARE(m_service->requests().size(), 1);
        const RecordedRequest request = m_service->lastRequest();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, QStringLiteral("/api/auth/sign-out"));
        QCOMPARE(request.header("authorization"), QByteArray("Bearer tok"));
        QCOMPARE(request.header("content-type"), QByteArray("application/json"));
        QCOMPARE(request.json().toObject(), body);
        // toObject() also gives an empty object for a missing or non-object body, so the
        // comparison above would pass without a body in the first row; this check rules that out.
        QVERIFY(request.json().isObject());
        for (const char* header : { "x-zelmor-device-id", "dpop", "accept" })
            QVERIFY2(!request.hasHeader(header), header);
    }

    void signOutCarriesTheDeviceProof()
    {
        auto store = std::make_shared<test::MemoryCredentialStore>();
        auto identity = std::make_shared<NativeDeviceProofIdentity>(
            *ServerOrigin::fromText(m_service->baseUrl().toString()), QString(64, QLatin1Char('c')), store);
        // The clock is in milliseconds and the proof's iat in whole seconds: 1'700'000'123'987
        // must become 1'700'000'123, cut off and not rounded up to 124. The client gets only a
        // pointer, so the clock has to outlive the call.
        test::ManualClock clock(1'700'000'123'987);
        m_service->route("POST", QStringLiteral("/api/auth/sign-out"), FakeReply::empty(200));

        awaitTask(client(identity, &clock).signOut(QStringLiteral("session-tok"), std::nullopt));
        const RecordedRequest request = m_service->lastRequest();
        QCOMPARE(request.header("x-zelmor-device-id"), identity->deviceId().toUtf8());

        const test::DecodedProof proof = test::decodeProof(QString::fromLatin1(request.header("dpop")));
        QVERIFY2(proof.wellFormed, qPrintable(proof.error));
        // The signature is checked with nothing but the identity's public coordinates, over the
        // segments exactly as they were sent, so no JSON has to be written again in the same form.
        const NativeDevicePublicKey key = identity->publicKey();
        QVERIFY(test::verifyES256(key.x, key.y, proof.signingInput, proof.signature));
        QCOMPARE(proof.claims.value("htm").toString(), QStringLiteral("POST"));
        QCOMPARE(proof.claims.value("htu").toString(), m_service->url(QStringLiteral("/api/auth/sign-out")).toString());
        QCOMPARE(proof.claims.value("iat").toInteger(), qint64(1'700'000'123));
        // The hash covers the bare session token, without the "Bearer " of the authorization
        // header. Its 32 bytes become 43 base64url characters once the padding is left out.
        QCOMPARE(proof.claims.value("ath").toString(),
            QString::fromLatin1(QCryptographicHash::hash("session-tok", QCryptographicHash::Sha256)
                                    .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)));
    }

    // Unlike the sign-in calls, sign-out reports neither the status nor the service's message: 404
    // with "gone" and 503 with plain text both end as invalidResponse.
    void signOutFailures_data()
    {
        QTest::addColumn<FakeReply>("reply");
        QTest::newRow("not found is not an HTTP error") << FakeReply::json(object(R"({"message":"gone"})"), 404);
        QTest::newRow("server error") << FakeReply::text("down", 503);
    }

    void signOutFailures()
    {
        QFETCH(FakeReply, reply);
        m_service->route("POST", QStringLiteral("/api/auth/sign-out"), reply);
        const Outcome outcome
            = outcomeOf([&](Outcome&) { awaitTask(client().signOut(QStringLiteral("tok"), std::nullopt)); });
        QVERIFY(outcome.apiError);
        QCOMPARE(*outcome.apiError, APIError::invalidResponse());
    }

    void replyThatIsNotHttp_data()
    {
        QTest::addColumn<Operation>("operation");
        QTest::newRow("sign-in") << Operation::signIn;
        QTest::newRow("sign-up") << Operation::signUp;
        QTest::newRow("authenticator code") << Operation::totp;
        QTest::newRow("backup code") << Operation::backupCode;
    }

    void replyThatIsNotHttp()
    {
        QFETCH(Operation, operation);
        auto session = notHttpSession();
        // The transport is injected, so the FakeService plays no part and no request leaves the
        // process.
        const AuthClient injected(QUrl(QStringLiteral("https://zelmor.test")), session);
        const Outcome outcome = run(injected, operation);
        QVERIFY(outcome.apiError);
        QCOMPARE(*outcome.apiError, APIError::invalidResponse());
        // Holds for sign-up too: a reply that is not HTTP ends it at once, without the follow-up
        // sign-in.
        QCOMPARE(session->requests.size(), 1);
        QCOMPARE(session->requests.first().url, QUrl(QStringLiteral("https://zelmor.test") + pathOf(operation)));
        QCOMPARE(session->requests.first().timeoutSeconds, 60.0);

        const Outcome signOut
            = outcomeOf([&](Outcome&) { awaitTask(injected.signOut(QStringLiteral("tok"), std::nullopt)); });
        QVERIFY(signOut.apiError);
        QCOMPARE(*signOut.apiError, APIError::invalidResponse());
        // The same session has recorded the operation first, so the sign-out is the last entry.
        QCOMPARE(session->requests.last().timeoutSeconds, 60.0);
    }

    void eachRequestReachesADroppingServerOnce_data()
    {
        QTest::addColumn<std::optional<Operation>>("operation");
        QTest::newRow("sign-in") << std::optional(Operation::signIn);
        QTest::newRow("sign-up") << std::optional(Operation::signUp);
        QTest::newRow("authenticator code") << std::optional(Operation::totp);
        QTest::newRow("backup code") << std::optional(Operation::backupCode);
        QTest::newRow("sign-out") << std::optional<Operation>();
    }

    // The service reads the request and closes the connection without a word:
    // the request is not sent again (a backup code would be spent twice), and
    // the outcome is a lost connection.
    void eachRequestReachesADroppingServerOnce()
    {
        QFETCH(std::optional<Operation>, operation);
        // An empty optional means sign-out, which pathOf() does not cover.
        const QString path = operation ? pathOf(*operation) : QStringLiteral("/api/auth/sign-out");
        m_service->route("POST", path, FakeReply::dropped());
        const Outcome outcome = operation
            ? run(client(), *operation)
            : outcomeOf([&](Outcome&) { awaitTask(client().signOut(QStringLiteral("tok"), std::nullopt)); });
        // Without any reply there is no status to report, so the error is a NetworkError and not
        // an APIError.
        QVERIFY(outcome.networkError);
        QCOMPARE(outcome.networkError->kind(), NetworkError::Kind::connectionLost);
        QCOMPARE(m_service->requests().size(), 1);
    }

    void signOutWithoutProofSendsNothing()
    {
        auto session = notHttpSession();
        const AuthClient failing(
            QUrl(QStringLiteral("https://zelmor.test")), session, std::make_shared<FailingProof>());
        // Outcome has no field for CryptoError, so it is caught here by its type. QFAIL returns
        // from the function instead of throwing, so the handler does not swallow it.
        try {
            awaitTask(failing.signOut(QStringLiteral("tok"), std::nullopt));
            QFAIL("sign-out went ahead without a proof");
        } catch (const CryptoError& error) {
            QVERIFY(error.detail().contains(QLatin1String("the key is gone")));
        }
        // The proof has to be made before anything is sent, otherwise the session would have
        // recorded a request.
        QVERIFY(session->requests.isEmpty());
    }
};

// Lets main() create the test without knowing its class. The class name still matters there, since
// it is what the first command line argument is compared with.
std::unique_ptr<QObject> makeAuthClientTest()
{
    return std::make_unique<TestAuthClient>();
}

#include "tst_AuthClient.moc"
