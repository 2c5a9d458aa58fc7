/*
 * Checks the parts through which the app model deals with its service: finding a chat's active
 * job, classifying errors, fetching worktrees, loading images and preparing device proofs. The
 * first tests work on plain values. The later ones set up a ModelFixture, register replies on its
 * fake service before the request that needs them, make a model from the fixture and run the
 * coroutines to their end with QCoro::waitFor. Tasks that should fail go through failureOf first,
 * so that the exception arrives as a value to inspect.
 */
#include "ModelTestDoubles.h"
#include "TestRegistry.h"
#include "app/DeviceProofSession.h"
#include "app/ModelErrors.h"
#include "app/ModelHelpers.h"
#include "app/WorktreeFanOut.h"
#include "networking/NetworkError.h"

#include <QTest>

using namespace zelmor;
using namespace zelmor::test;

namespace {

// An empty jobId makes a status event that belongs to no job. The two optional details of the
// payload stay unset, as the tests here depend on the job and its status alone.
ChatEvent jobEvent(qint64 seq, std::optional<QString> jobId, JobStatus status)
{
    ChatEvent event;
    event.seq = seq;
    event.chatId = QStringLiteral("c1");
    event.jobId = std::move(jobId);
    event.payload = ChatEvent::Payload(ChatEvent::Payload::JobStatusUpdate { status, std::nullopt, std::nullopt });
    return event;
}

// Carries a job id but no job status. No row expects j9, so a scan that took the id from just any
// event would be caught.
ChatEvent messageEvent(qint64 seq)
{
    ChatEvent event;
    event.seq = seq;
    event.chatId = QStringLiteral("c1");
    event.jobId = QStringLiteral("j9");
    event.payload = ChatEvent::Payload(ChatEvent::Payload::UserMessage { QStringLiteral("hi"), {}, std::nullopt });
    return event;
}

// The id doubles as name and branch, so a caller chooses only the id and the repository. The rest
// are fixed values for a worktree that is ready and has no changes.
QJsonObject worktreeJson(const QString& id, const QString& repoId)
{
    return QJsonObject { { QStringLiteral("id"), id }, { QStringLiteral("repoId"), repoId },
        { QStringLiteral("orgId"), QStringLiteral("o1") }, { QStringLiteral("workerId"), QStringLiteral("w") },
        { QStringLiteral("name"), id }, { QStringLiteral("branch"), id },
        { QStringLiteral("baseBranch"), QStringLiteral("main") }, { QStringLiteral("status"), QStringLiteral("ready") },
        { QStringLiteral("createdBy"), QStringLiteral("u1") }, { QStringLiteral("createdAt"), 5.0 },
        { QStringLiteral("diffStat"),
            QJsonObject { { QStringLiteral("files"), 0 }, { QStringLiteral("additions"), 0 },
                { QStringLiteral("deletions"), 0 } } } };
}

// The error a task ends with, or none; QCoro::waitFor alone never returns from a failed task.
struct Failure {
    std::exception_ptr error;
};

// Turns the outcome of a task into a value: a null pointer if it succeeded, its result being
// dropped, or else the exception it threw. The task is taken by value, so it lives in this
// coroutine's frame for as long as it is awaited.
template <typename T> QCoro::Task<Failure> failureOf(QCoro::Task<T> task)
{
    Failure failure;
    try {
        co_await std::move(task);
    } catch (...) {
        failure.error = std::current_exception();
    }
    co_return failure;
}

} // namespace

class ModelServicesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void activeJob_data()
    {
        QTest::addColumn<QList<ChatEvent>>("events");
        QTest::addColumn<QString>("expected"); // "": none
        QTest::newRow("no events") << QList<ChatEvent> {} << QString();
        QTest::newRow("running job") << QList<ChatEvent> { jobEvent(1, QStringLiteral("j1"), JobStatus::running),
            messageEvent(2) } << QStringLiteral("j1");
        // The latest status event that names a job decides alone. j2 has completed, so there is no
        // active job, even though nothing ever reported the end of j1.
        QTest::newRow("later completion of another job")
            << QList<ChatEvent> { jobEvent(1, QStringLiteral("j1"), JobStatus::running),
                   jobEvent(2, QStringLiteral("j2"), JobStatus::completed) }
            << QString();
        // The failed status at seq 2 names no job and is passed over, which leaves j1 as the
        // running one.
        QTest::newRow("status without a job is skipped") << QList<ChatEvent> {
            jobEvent(1, QStringLiteral("j1"), JobStatus::running), jobEvent(2, std::nullopt, JobStatus::failed)
        } << QStringLiteral("j1");
        // A job is active before it runs: queued and assigned count just as running does.
        QTest::newRow("queued counts") << QList<ChatEvent> { jobEvent(1, QStringLiteral("j1"), JobStatus::queued) }
                                       << QStringLiteral("j1");
        QTest::newRow("assigned counts") << QList<ChatEvent> { jobEvent(1, QStringLiteral("j1"), JobStatus::assigned) }
                                         << QStringLiteral("j1");
        QTest::newRow("canceled") << QList<ChatEvent> { jobEvent(1, QStringLiteral("j1"), JobStatus::canceled) }
                                  << QString();
    }

    void activeJob()
    {
        QFETCH(QList<ChatEvent>, events);
        QFETCH(QString, expected);
        QCOMPARE(activeJobId(events).value_or(QString()), expected);
    }

    void outcomeClassification_data()
    {
        // The number picks a case in the switch of outcomeClassification, so the rows and that
        // switch must be kept in step. 7, the cancellation, is handled by the default branch.
        QTest::addColumn<int>("which");
        QTest::addColumn<bool>("uncertain");
        // The code makes the difference: the same status without in_flight, in the next row, is a
        // definite refusal.
        QTest::newRow("409 in_flight") << 0 << true;
        QTest::newRow("409 without code") << 1 << false;
        // A 503, an unreadable reply, a timeout or a cancellation leaves open whether the service
        // carried out the change. A 404 or missing credentials settles that it did not.
        QTest::newRow("503") << 2 << true;
        QTest::newRow("404") << 3 << false;
        QTest::newRow("missing credentials") << 4 << false;
        QTest::newRow("decoding") << 5 << true;
        QTest::newRow("transport failure") << 6 << true;
        QTest::newRow("cancellation") << 7 << true;
    }

    void outcomeClassification()
    {
        QFETCH(int, which);
        QFETCH(bool, uncertain);
        std::exception_ptr error;
        switch (which) {
        case 0:
            error = std::make_exception_ptr(APIError::http(409, QStringLiteral("busy"), QStringLiteral("in_flight")));
            break;
        case 1:
            error = std::make_exception_ptr(APIError::http(409, QStringLiteral("conflict")));
            break;
        case 2:
            error = std::make_exception_ptr(APIError::http(503, QStringLiteral("down")));
            break;
        case 3:
            error = std::make_exception_ptr(APIError::http(404, QStringLiteral("gone")));
            break;
        case 4:
            error = std::make_exception_ptr(APIError::missingCredentials());
            break;
        case 5:
            error = std::make_exception_ptr(APIError::decoding(QStringLiteral("x")));
            break;
        case 6:
            error = std::make_exception_ptr(NetworkError(NetworkError::Kind::timedOut));
            break;
        default:
            error = std::make_exception_ptr(OperationCancelled());
            break;
        }
        QCOMPARE(isMutationOutcomeUncertain(error), uncertain);
        // Checked for each row: of these errors only OperationCancelled counts as a cancellation.
        // The timeout is just as uncertain but must not be mistaken for one.
        QCOMPARE(isCancellationError(error), which == 7);
    }

    void deviceProofRejection_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code"); // "-": none
        QTest::addColumn<bool>("rejection");
        // A rejection needs both the status 401 and one of these three codes in its exact
        // spelling. The last three rows each break one condition: another status, no code, and a
        // code in another case.
        QTest::newRow("unknown device") << 401 << QStringLiteral("native_device_unknown") << true;
        QTest::newRow("proof required") << 401 << QStringLiteral("native_device_proof_required") << true;
        QTest::newRow("invalid proof") << 401 << QStringLiteral("invalid_native_device_proof") << true;
        QTest::newRow("403 with the code") << 403 << QStringLiteral("native_device_unknown") << false;
        QTest::newRow("401 without code") << 401 << QStringLiteral("-") << false;
        QTest::newRow("code in another case") << 401 << QStringLiteral("Native_Device_Unknown") << false;
    }

    void deviceProofRejection()
    {
        QFETCH(int, status);
        QFETCH(QString, code);
        QFETCH(bool, rejection);
        // "-" becomes nullopt, so the row tests an absent code and not an empty one.
        const APIError error = APIError::http(
            status, QStringLiteral("m"), code == QLatin1String("-") ? std::nullopt : std::optional<QString>(code));
        QCOMPARE(isDeviceProofRejection(error), rejection);
    }

    void worktreesOfSeveralRepositories()
    {
        ModelFixture fixture;
        fixture.storeToken(QStringLiteral("t"));
        fixture.service.route("GET", QStringLiteral("/api/repos/r1/worktrees"),
            FakeReply::json(QJsonObject { { QStringLiteral("worktrees"),
                QJsonArray { worktreeJson(QStringLiteral("a"), QStringLiteral("r1")) } } }));
        // The delay keeps the two replies from arriving together; the result has to wait for the
        // slower one and still contain both.
        fixture.service.route("GET", QStringLiteral("/api/repos/r2/worktrees"),
            FakeReply::json(QJsonObject { { QStringLiteral("worktrees"), QJsonArray {} } }).withDelay(30));
        auto model = fixture.makeModel();

        // Without repositories the result is empty and no request is sent.
        QCOMPARE(QCoro::waitFor(fetchWorktreesByRepo(model->api(), {})).size(), 0);
        QVERIFY(fixture.service.requests().isEmpty());

        const auto result = QCoro::waitFor(
            fetchWorktreesByRepo(model->api(), { QStringLiteral("r1"), QStringLiteral("r2"), QStringLiteral("r1") }));
        // The ids are not made unique before fetching: r1 is listed twice and requested twice,
        // which with r2 makes three requests. The result is keyed by repository, so r1 appears
        // once, and r2 has its key despite having no worktrees.
        QCOMPARE(fixture.service.requests().size(), 3);
        QCOMPARE(result.keys(), (QStringList { QStringLiteral("r1"), QStringLiteral("r2") }));
        QCOMPARE(result.value(QStringLiteral("r1")).first().id, QStringLiteral("a"));

        fixture.service.route("GET", QStringLiteral("/api/repos/r3/worktrees"),
            FakeReply::json(QJsonObject { { QStringLiteral("error"), QStringLiteral("No access") } }, 403));
        // One failing repository fails the whole fetch. r2 would succeed, but the caller gets the
        // 403 of r3 and not a partial map.
        const std::exception_ptr failure = QCoro::waitFor(
            failureOf(fetchWorktreesByRepo(model->api(), { QStringLiteral("r2"), QStringLiteral("r3") })))
                                               .error;
        QCOMPARE(asAPIError(failure).value_or(APIError::invalidResponse()).status(), 403);
    }

    void imageLoaderOfAGoneModelSendsNothing()
    {
        ModelFixture fixture;
        auto model = fixture.makeModel();
        const auto loader = model->attachmentImageLoader();
        // The loader was taken from the model and is called after the model is released. It
        // therefore cannot rely on the model being alive, and has to report missing credentials
        // instead of sending a request.
        model.reset();
        const std::exception_ptr failure
            = QCoro::waitFor(failureOf(loader(QStringLiteral("o1"), QStringLiteral("a1")))).error;
        QCOMPARE(asAPIError(failure), std::optional<APIError>(APIError::missingCredentials()));
        QVERIFY(fixture.service.requests().isEmpty());
    }

    void imageLoaderFetchesRawBytes()
    {
        ModelFixture fixture;
        fixture.storeToken(QStringLiteral("t"));
        fixture.service.route(
            "GET", QStringLiteral("/api/orgs/o 1/repo-icons/r/1"), FakeReply::text("PNG", 200, "image/png"));
        auto model = fixture.makeModel();
        QCOMPARE(
            QCoro::waitFor(model->repoIconLoader()(QStringLiteral("o 1"), QStringLiteral("r/1"))), QByteArray("PNG"));
        // The route above is written in decoded form, whereas this is the path as sent. The space
        // becomes %20 and the slash inside the id %2F, so r/1 stays one path segment; left as it
        // is, the slash would split it into two.
        QCOMPARE(fixture.service.lastRequest().rawPath, QByteArray("/api/orgs/o%201/repo-icons/r%2F1"));
    }

    void onePreparationPerEpoch()
    {
        ModelFixture fixture;
        fixture.storeToken(QStringLiteral("t"));
        fixture.enrolDevice();
        // The service takes a while to hand out the session binding.
        fixture.service.route("GET", QStringLiteral("/api/native/device-proof/session"),
            FakeReply::json(QJsonObject { { QStringLiteral("sessionBinding"), fixtureSessionBinding() } })
                .withDelay(30));
        auto model = fixture.makeModel();
        const SharedTask<bool> first = model->deviceProofs().deviceProofPreparationTask();
        // The event loop does not run between the two calls and the reply is delayed, so the first
        // preparation is still under way and has to be shared.
        const SharedTask<bool> second = model->deviceProofs().deviceProofPreparationTask();
        QVERIFY(first == second);
        // Another epoch gets a preparation of its own.
        model->epochBox()->advance();
        const SharedTask<bool> third = model->deviceProofs().deviceProofPreparationTask();
        QVERIFY(!(third == first));
        // The preparation of the epoch that ended meanwhile is given up; the new one relies on the enrolment.
        const std::exception_ptr overtaken = QCoro::waitFor(failureOf(first.result())).error;
        // Must come before the rethrow below, because std::rethrow_exception may not be given a
        // null pointer.
        QVERIFY(overtaken);
        QVERIFY_THROWS_EXCEPTION(OperationCancelled, std::rethrow_exception(overtaken));
        QCOMPARE(QCoro::waitFor(third.result()), true);
        // Three calls lead to two preparations: first and second share one, and third has its own
        // after the change of epoch.
        QCOMPARE(fixture.deviceProofPreparations(), 2);
        QVERIFY(!model->deviceProofs().deviceProofPreparation()); // each preparation clears its own record
    }

    void newIdentityRebuildsBothClients()
    {
        ModelFixture fixture;
        auto model = fixture.makeModel();
        const auto api = model->api();
        const auto auth = model->auth();
        // Read after the model is built, so that clients made during its construction are left out
        // and only the increase is checked.
        const int made = fixture.authClientsMade;
        QVERIFY(!api->configuration().deviceProof);
        // The proof belongs to the configuration of the API client, so a new identity on a live
        // model must bring a new client that carries it, along with exactly one more auth client.
        model->deviceProofs().installDeviceProof(std::make_shared<NativeDeviceProofIdentity>(
            fixture.origin, QString(64, QLatin1Char('c')), fixture.credentials));
        QVERIFY(model->api() != api);
        QVERIFY(model->api()->configuration().deviceProof);
        QCOMPARE(fixture.authClientsMade, made + 1);
    }
};

ZELMOR_REGISTER_GUILESS_TEST(ModelServicesTest)
#include "tst_ModelServices.moc"
