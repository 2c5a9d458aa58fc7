// Workers, their capabilities and transports, and agent providers.
#include "RecordFixtures.h"
#include "RecordHarness.h"
#include "TestRegistry.h"
#include "models/DirectTransportDescriptor.h"
#include "models/LoopbackTransportDescriptor.h"
#include "models/ProviderSelection.h"
#include "models/ProviderStatusInfo.h"
#include "models/WorkerCapabilities.h"
#include "models/WorkerDeliveryStall.h"
#include "models/WorkerInfo.h"

#include <QTest>

using namespace zelmor;
using namespace zelmor::test;
namespace fx = zelmor::test::fixtures;

namespace {

// These lists hold only the top-level keys of each record. A change inside a nested object, such
// as a terminal flag left out, therefore keeps the same expected list and needs a check of its
// own.
const QStringList workerKeys { "id", "orgId", "name", "clusterId", "clusterName", "status", "capabilities",
    "lastSeenAt", "createdAt", "deliveryStall" };
// Only gitCredentialHelper and providers are required. The other five may be missing, as the "only
// the required fields" row shows.
const QStringList capabilityKeys { "gitCredentialHelper", "terminal", "directTransport", "loopbackTransport",
    "usageRefresh", "projectScripts", "providers" };
// Of these, detail, version and usage are the ones the rows below leave out of a record that still
// reads.
const QStringList providerKeys { "providerId", "displayName", "readiness", "reason", "detail", "version", "checkedAt",
    "features", "reasoningEfforts", "models", "usage" };
// Shared by both transports: the loopback rows start from this list and append hostId, localApi
// and worktreesRoot.
const QStringList directKeys { "transport", "protocolVersion", "features", "state", "endpoint", "audience",
    "workerThumbprint" };

// Takes keys by value, so the shared constants stay intact while a row subtracts its missing
// fields. A name that isn't in the list is ignored, so a misspelt key in removed shows up only as
// a row whose expected keys don't match.
QStringList minus(QStringList keys, const QStringList& removed)
{
    for (const QString& key : removed)
        keys.removeAll(key);
    return keys;
}

// The caller has to state isDefault because unset and false are separate inputs for the lookups.
// efforts separates no list (nullopt) from an empty list, which the effort rows treat as two
// different answers.
ProviderModelInfo modelInfo(
    const QString& id, std::optional<bool> isDefault, std::optional<QStringList> efforts = std::nullopt)
{
    ProviderModelInfo model;
    model.id = id;
    model.displayName = id;
    model.isDefault = isDefault;
    model.reasoningEfforts = efforts;
    return model;
}

// The default efforts, low and medium, act as the provider's own list. effortLookups never passes
// others, so seeing these two in a result means the lookup fell through every model to the
// provider.
ProviderStatusInfo providerWith(QList<ProviderModelInfo> models, bool modelSelection,
    QStringList efforts = { QStringLiteral("low"), QStringLiteral("medium") })
{
    ProviderStatusInfo info;
    info.providerId = ProviderID { QStringLiteral("claude") };
    info.features.modelSelection = modelSelection;
    info.reasoningEfforts = efforts;
    info.models = std::move(models);
    return info;
}

// Keeps "no model found" (nullopt) apart from a model whose identifier is empty, so a lookup
// result can be compared directly with an optional column.
std::optional<QString> idOf(const std::optional<ProviderModelInfo>& model)
{
    if (!model)
        return std::nullopt;
    return model->id;
}

} // namespace

// Qt Test pairs each slot with the slot of the same name ending in _data, which fills a table, and
// then runs the test once for each row. For the record types, the _data slots queue JSON texts
// that must read or must fail, and checkRecordRow does the work for the current row. The remaining
// slots check behaviour built on the records: equality and hashing, messages, transport readiness,
// URLs, model and effort lookups, and labels.
class TestWorkerRecords : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A failing row names the kind of error and the exact path to the offending value, with array
    // positions in brackets. Nested readers must therefore extend the path of their parent and not
    // report just their own key.
    void workers_data()
    {
        addRecordColumns();
        const QJsonObject w = fx::worker();
        readsKeysRow("full worker", fx::text(w), workerKeys);
        // Together with the next row this fixes that a missing optional and an explicit null give
        // the same record, and that neither comes back as a key when the record is written.
        readsKeysRow("without capabilities, last seen and stall",
            fx::text(fx::without(fx::without(fx::without(w, "capabilities"), "lastSeenAt"), "deliveryStall")),
            minus(workerKeys, { "capabilities", "lastSeenAt", "deliveryStall" }));
        readsKeysRow("null optionals are absent",
            fx::text(fx::with(fx::with(fx::with(w, "capabilities", QJsonValue()), "lastSeenAt", QJsonValue()),
                "deliveryStall", QJsonValue())),
            minus(workerKeys, { "capabilities", "lastSeenAt", "deliveryStall" }));
        readsKeysRow("offline", fx::text(fx::with(w, "status", "offline")), workerKeys);
        // Status is a closed, case-sensitive set, so an unknown word fails the whole worker. This
        // differs from a provider's readiness and a transport's state, where an unfamiliar word
        // still reads.
        failsRow("unknown status", fx::text(fx::with(w, "status", "busy")), "dataCorrupted", "status");
        failsRow("status in capitals", fx::text(fx::with(w, "status", "Online")), "dataCorrupted", "status");
        failsRow("missing cluster name", fx::text(fx::without(w, "clusterName")), "keyNotFound", "clusterName");
        // A required field tells null from missing: null gives valueNotFound, while a missing key
        // gives keyNotFound, as in the row above.
        failsRow("null creation time", fx::text(fx::with(w, "createdAt", QJsonValue())), "valueNotFound", "createdAt");
        // Being optional doesn't make a field lenient: once present it must be a whole number. The
        // stall's since is looser and floors a fraction.
        failsRow("fractional last seen", fx::text(fx::with(w, "lastSeenAt", 1.5)), "typeMismatch", "lastSeenAt");
        // The terminal object is optional, but once it is present its flags are required, except
        // providerLaunchV1. One missing flag fails the whole worker instead of dropping the
        // terminal part.
        failsRow("terminal flags without encrypted history",
            fx::text(fx::without(w, "capabilities.terminal.encryptedHistoryV1")), "keyNotFound",
            "capabilities.terminal.encryptedHistoryV1");
        failsRow("capabilities without providers", fx::text(fx::without(w, "capabilities.providers")), "keyNotFound",
            "capabilities.providers");
        failsRow("a provider without a required feature flag",
            fx::text(fx::without(w, "capabilities.providers[0].features.linkedHandoff")), "keyNotFound",
            "capabilities.providers[0].features.linkedHandoff");
        failsRow("a scoped usage window without a label",
            fx::text(fx::without(w, "capabilities.providers[0].usage.scoped[0].label")), "keyNotFound",
            "capabilities.providers[0].usage.scoped[0].label");
        // The text itself is a proper JSON string, so the error is dataCorrupted and not
        // typeMismatch: the type is right but the content can't be turned into a URL.
        failsRow("an endpoint that is not a URL",
            fx::text(fx::with(w, "capabilities.directTransport.endpoint", "not a url")), "dataCorrupted",
            "capabilities.directTransport.endpoint");
        failsRow("a stall without a reason", fx::text(fx::without(w, "deliveryStall.reason")), "keyNotFound",
            "deliveryStall.reason");
    }

    void workers() { checkRecordRow<WorkerInfo>(); }

    void capabilities_data()
    {
        addRecordColumns();
        const QJsonObject c = fx::workerCapabilities();
        readsKeysRow("full capabilities", fx::text(c), capabilityKeys);
        // An empty providers array counts as a value and is written back, whereas leaving the key
        // out is an error.
        readsKeysRow("only the required fields, providers empty",
            fx::text(QJsonObject { { "gitCredentialHelper", false }, { "providers", QJsonArray {} } }),
            { "gitCredentialHelper", "providers" });
        // The expected keys are the full list because terminal itself is still there. Whether the
        // missing flag stays missing is checked in capabilities().
        readsKeysRow("terminal flags without provider launch", fx::text(fx::without(c, "terminal.providerLaunchV1")),
            capabilityKeys);
        failsRow("git helper given as a string", fx::text(fx::with(c, "gitCredentialHelper", "yes")), "typeMismatch",
            "gitCredentialHelper");
        // A bad element fails the entire list and is reported by its position, so nulls aren't
        // skipped.
        failsRow("null provider element", fx::text(fx::with(c, "providers", QJsonArray { QJsonValue() })),
            "valueNotFound", "providers[0]");
        failsRow("terminal flag null", fx::text(fx::with(c, "terminal.lifecycleV2", QJsonValue())), "valueNotFound",
            "terminal.lifecycleV2");
    }

    void capabilities()
    {
        const auto record = checkRecordRow<WorkerCapabilities>();
        // Rows that must fail yield no record, and the required-only row has no terminal object,
        // so there is nothing further to check. Stopping after a failure also keeps one broken row
        // from reporting twice.
        if (QTest::currentTestFailed() || !record || !record->terminal)
            return;
        // An unset flag must be left out on writing, not written as false or null, or reading the
        // result again would turn "not stated" into a definite answer.
        const QJsonObject written = record->toJson();
        QCOMPARE(written.value("terminal").toObject().contains("providerLaunchV1"),
            record->terminal->providerLaunchV1.has_value());
    }

    // Changes one deeply nested field at a time and expects the whole worker to differ. A field
    // forgotten in any equality or hash along the path makes the row's path appear as the failure
    // message.
    void equalityCoversNestedRecords()
    {
        const WorkerInfo base = WorkerInfo::fromJson(fx::worker());
        // All of these fields take free text, so "other" still reads and the difference comes from
        // comparison alone. A new path added here must also accept that word, or fromJson throws
        // before anything is compared.
        const QStringList changes { "capabilities.providers[0].models[1].displayName",
            "capabilities.directTransport.workerThumbprint", "capabilities.loopbackTransport.localApi.basePath",
            "capabilities.providers[0].usage.planName", "deliveryStall.reason" };
        for (const QString& path : changes) {
            const WorkerInfo changed = WorkerInfo::fromJson(fx::with(fx::worker(), path, "other"));
            QVERIFY2(!(changed == base), qPrintable(path));
            // Different values may share a hash in general. For these fixed inputs, though, an
            // equal hash points to a field that isn't mixed in.
            QVERIFY2(qHash(changed) != qHash(base), qPrintable(path));
        }
        // Sends the same worker through text and back. Equal records must also have equal hashes,
        // or lookups in a QHash or QSet would miss them.
        const WorkerInfo reordered = WorkerInfo::fromJson(parseJsonText(fx::text(fx::worker())));
        QVERIFY(reordered == base);
        QCOMPARE(qHash(reordered), qHash(base));
    }

    // The time is read as a number, floored, and accepted only if the result fits in a qint64.
    // Each row gives either the expected value or the kind of error, never both.
    void stallSince_data()
    {
        QTest::addColumn<QJsonValue>("since");
        QTest::addColumn<std::optional<qint64>>("expected"); // absent: reading fails
        QTest::addColumn<QString>("error");

        QTest::newRow("integer") << QJsonValue(42) << std::optional<qint64>(42) << QString();
        QTest::newRow("fraction is floored") << QJsonValue(42.75) << std::optional<qint64>(42) << QString();
        // Tells flooring from truncation: -0.25 floors to -1, while cutting off the fraction would
        // give 0.
        QTest::newRow("negative fraction floors down") << QJsonValue(-0.25) << std::optional<qint64>(-1) << QString();
        // The limits are parsed from text so that their exact digits reach the reader. A double
        // can't hold 9223372036854775807 and would round it to 2^63, which is already out of
        // range.
        QTest::newRow("smallest integer") << parseJsonText("-9223372036854775808")
                                          << std::optional<qint64>(std::numeric_limits<qint64>::min()) << QString();
        QTest::newRow("largest integer") << parseJsonText("9223372036854775807")
                                         << std::optional<qint64>(std::numeric_limits<qint64>::max()) << QString();
        QTest::newRow("1e19 is out of range") << QJsonValue(1e19) << std::optional<qint64>() << "dataCorrupted";
        // One above the largest qint64, so this is the tightest case on the upper side. A range
        // check done on doubles with "less than or equal to max" would let it through, because max
        // rounds up to this very number.
        QTest::newRow("2^63 is out of range")
            << parseJsonText("9223372036854775808") << std::optional<qint64>() << "dataCorrupted";
        QTest::newRow("-1e19 is out of range") << QJsonValue(-1e19) << std::optional<qint64>() << "dataCorrupted";
        QTest::newRow("a string fails as usual") << QJsonValue("42") << std::optional<qint64>() << "typeMismatch";
        QTest::newRow("null fails as usual") << QJsonValue() << std::optional<qint64>() << "valueNotFound";
        // An undefined value stands for a missing key, which is why the expected error is
        // keyNotFound and not the valueNotFound of the null row.
        QTest::newRow("missing fails as usual")
            << QJsonValue(QJsonValue::Undefined) << std::optional<qint64>() << "keyNotFound";
    }

    void stallSince()
    {
        QFETCH(QJsonValue, since);
        QFETCH(std::optional<qint64>, expected);
        QFETCH(QString, error);

        const QJsonObject json = fx::with(fx::deliveryStall(), "since", since);
        try {
            const WorkerDeliveryStall stall = WorkerDeliveryStall::fromJson(json);
            // Must come before expected is dereferenced: QVERIFY2 returns from the slot on
            // failure, so a row that was meant to fail never reaches *expected.
            QVERIFY2(expected.has_value(), "read a since that must fail");
            QCOMPARE(stall.since, *expected);
            // Always written back as an integer.
            const QByteArray text = compactJsonText(stall.toJson());
            // The search text has no space after the colon, so it depends on the compact form of
            // the JSON.
            QVERIFY2(text.contains(QByteArray("\"since\":") + QByteArray::number(*expected)), text.constData());
            QVERIFY(WorkerDeliveryStall::fromJson(parseJsonText(text)) == stall);
        } catch (const DecodingError& failure) {
            // Reached for a row that should have read, this prints the decoder's own description
            // as the reason for the failure.
            QVERIFY2(!expected.has_value(), qPrintable(failure.description()));
            QCOMPARE(errorKindName(failure.kind()), error);
            // The stall is read on its own here, so the path is just since. Inside a worker, the
            // same field would carry the deliveryStall prefix.
            QCOMPARE(failure.path(), QStringLiteral("since"));
            // Only the range failure has wording of its own; the other kinds are checked by kind
            // and path alone.
            if (error == QLatin1String("dataCorrupted"))
                QVERIFY(failure.description().contains(QStringLiteral("since is out of range")));
        }
    }

    // The reason is trimmed first, and the parentheses appear only if something is left. A blank
    // reason thus gives the same text as an empty one, never "( )".
    void stallMessage_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("message");

        const QString tail = QStringLiteral(" New messages and task output will resume once delivery recovers.");
        QTest::newRow("a reason in parentheses, trimmed")
            << "  \tdisk full\n"
            << QStringLiteral("Zelmor can't accept this worker's output (disk full).") + tail;
        QTest::newRow("empty reason") << "" << QStringLiteral("Zelmor can't accept this worker's output.") + tail;
        // Includes a no-break space, which Qt also counts as white space when trimming. Stripping
        // only ASCII blanks would leave it inside the parentheses.
        QTest::newRow("blank reason") << " \n \u00a0"
                                      << QStringLiteral("Zelmor can't accept this worker's output.") + tail;
        // The two inner spaces must survive, so the reason may be trimmed at its ends but not run
        // through something like simplified(), which would collapse them.
        QTest::newRow("inner spaces kept")
            << "quota  exceeded"
            << QStringLiteral("Zelmor can't accept this worker's output (quota  exceeded).") + tail;
    }

    void stallMessage()
    {
        QFETCH(QString, reason);
        QFETCH(QString, message);
        // Only reason is set, so the message can't come to depend on another field of the stall
        // without these rows being extended.
        WorkerDeliveryStall stall;
        stall.reason = reason;
        QCOMPARE(stall.message(), message);
    }

    // Reading is more lenient than readiness: endpoint, audience and workerThumbprint may all be
    // missing here, yet terminalReadiness expects a descriptor without any one of them not to be
    // ready.
    void transports_data()
    {
        addRecordColumns();
        readsKeysRow("direct, full", fx::text(fx::directTransport()), directKeys);
        readsKeysRow("direct, required only",
            fx::text(fx::without(
                fx::without(fx::without(fx::directTransport(), "endpoint"), "audience"), "workerThumbprint")),
            { "transport", "protocolVersion", "features", "state" });
        failsRow("direct, features missing", fx::text(fx::without(fx::directTransport(), "features")), "keyNotFound",
            "features");
        failsRow("direct, a feature that is not text",
            fx::text(fx::with(fx::directTransport(), "features", QJsonArray { 1 })), "typeMismatch", "features[0]");
        // The bracket that opens the IPv6 host is never closed, so the URL can't be parsed.
        failsRow("direct, audience not a URL", fx::text(fx::with(fx::directTransport(), "audience", "http://[::1")),
            "dataCorrupted", "audience");
        // A lone high surrogate is half of a character pair and has no valid UTF-8 form. The row
        // needs both the text helper and the reader to cope with it and end in an error at
        // endpoint.
        failsRow("direct, endpoint with an unpaired surrogate",
            fx::text(fx::with(fx::directTransport(), "endpoint", QString(QChar(0xD800)))), "dataCorrupted", "endpoint");
        // An empty string isn't treated as a missing endpoint: it is an error, while leaving the
        // key out is allowed.
        failsRow("direct, empty endpoint", fx::text(fx::with(fx::directTransport(), "endpoint", "")), "dataCorrupted",
            "endpoint");
    }

    void transports() { checkRecordRow<DirectTransportDescriptor>(); }

    void loopbackTransports_data()
    {
        addRecordColumns();
        const QStringList keys = directKeys + QStringList { "hostId", "localApi", "worktreesRoot" };
        readsKeysRow("loopback, full", fx::text(fx::loopbackTransport()), keys);
        // localApi may be missing as a whole, but the two rows after this show that, once present,
        // it needs both its base path and a version that isn't null.
        readsKeysRow("loopback without local API and worktrees folder",
            fx::text(fx::without(fx::without(fx::loopbackTransport(), "localApi"), "worktreesRoot")),
            minus(keys, { "localApi", "worktreesRoot" }));
        failsRow("local API without a base path", fx::text(fx::without(fx::loopbackTransport(), "localApi.basePath")),
            "keyNotFound", "localApi.basePath");
        failsRow("local API version null",
            fx::text(fx::with(fx::loopbackTransport(), "localApi.version", QJsonValue())), "valueNotFound",
            "localApi.version");
    }

    void loopbackTransports() { checkRecordRow<LoopbackTransportDescriptor>(); }

    // Each row changes one field of a descriptor that is otherwise ready and says what each route
    // should answer. Readiness needs protocol version 1 as advertised, the exact state "running",
    // "terminal" among the features, and an endpoint, audience and thumbprint; the loopback route
    // also needs a host id.
    void terminalReadiness_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QJsonValue>("value"); // undefined: the key is removed
        QTest::addColumn<bool>("directReady");
        QTest::addColumn<bool>("loopbackReady");

        const QJsonValue removed(QJsonValue::Undefined);
        QTest::newRow("as advertised") << "state" << QJsonValue("running") << true << true;
        QTest::newRow("protocol version 2") << "protocolVersion" << QJsonValue(2) << false << false;
        QTest::newRow("state stopped") << "state" << QJsonValue("stopped") << false << false;
        // The state is compared by case but isn't validated on reading, so "Running" gives a
        // descriptor that reads and simply isn't ready.
        QTest::newRow("state in capitals") << "state" << QJsonValue("Running") << false << false;
        QTest::newRow("features lack terminal") << "features" << QJsonValue(QJsonArray { "files" }) << false << false;
        QTest::newRow("terminal among other features")
            << "features" << QJsonValue(QJsonArray { "files", "terminal" }) << true << true;
        QTest::newRow("no endpoint") << "endpoint" << removed << false << false;
        QTest::newRow("no audience") << "audience" << removed << false << false;
        QTest::newRow("no thumbprint") << "workerThumbprint" << removed << false << false;
        // Only presence is tested for the thumbprint, so an empty string passes where a removed
        // key doesn't.
        QTest::newRow("empty thumbprint counts as present") << "workerThumbprint" << QJsonValue("") << true << true;
        QTest::newRow("no host id matters only to the same-host route") << "hostId" << removed << true << false;
        QTest::newRow("local API and worktrees folder do not matter") << "localApi" << removed << true << true;
    }

    void terminalReadiness()
    {
        QFETCH(QString, path);
        QFETCH(QJsonValue, value);
        QFETCH(bool, directReady);
        QFETCH(bool, loopbackReady);

        // hostId and localApi belong only to the loopback descriptor. For those rows the direct
        // one is left as it is, and its expected answer is true.
        const QJsonObject direct = path == QLatin1String("hostId") || path == QLatin1String("localApi")
            ? fx::directTransport()
            : fx::with(fx::directTransport(), path, value);
        QCOMPARE(DirectTransportDescriptor::fromJson(direct).isTerminalReady(), directReady);
        QJsonObject loopback = fx::with(fx::loopbackTransport(), path, value);
        // One row covers both optional loopback parts: localApi is already removed by the step
        // above, and the worktrees folder goes here.
        if (path == QLatin1String("localApi"))
            loopback = fx::without(loopback, "worktreesRoot");
        QCOMPARE(LoopbackTransportDescriptor::fromJson(loopback).isTerminalReady(), loopbackReady);
    }

    // Each descriptor is ready with its own transport name, so changing nothing but the name must
    // be enough to turn readiness off. The other type's name and a different use of capitals both
    // count as wrong.
    void transportNamesAreNotInterchangeable()
    {
        QVERIFY(!DirectTransportDescriptor::fromJson(fx::with(fx::directTransport(), "transport", "Tailscale"))
                     .isTerminalReady());
        QVERIFY(!DirectTransportDescriptor::fromJson(fx::with(fx::directTransport(), "transport", "loopback"))
                     .isTerminalReady());
        QVERIFY(!LoopbackTransportDescriptor::fromJson(fx::with(fx::loopbackTransport(), "transport", "tailscale"))
                     .isTerminalReady());
    }

    // The result is the endpoint's scheme, host and port with localApi.basePath in place of its
    // path, and without query or fragment. It needs a running state, an endpoint and a local API
    // of the accepted version, but ignores the transport name, features and host id, so it can
    // exist where isTerminalReady is false.
    void localApiBaseURL_data()
    {
        QTest::addColumn<QJsonObject>("descriptor");
        QTest::addColumn<std::optional<QString>>("expected");

        const QJsonObject base = fx::loopbackTransport();
        QTest::newRow("endpoint path, query and fragment give way to the base path")
            << base << std::optional<QString>("ws://127.0.0.1:7450/local/v1");
        QTest::newRow("empty base path gives the endpoint's origin")
            << fx::with(base, "localApi.basePath", "") << std::optional<QString>("ws://127.0.0.1:7450");
        // With a host present, a URL path must be empty or start with a slash. "local" does
        // neither, so the answer is no URL rather than a corrected one.
        QTest::newRow("base path without a leading slash cannot form a URL")
            << fx::with(base, "localApi.basePath", "local") << std::optional<QString>();
        // The double slash and the trailing slash stay, so the path must not be normalised on the
        // way.
        QTest::newRow("base path kept character for character")
            << fx::with(base, "localApi.basePath", "/a//b/") << std::optional<QString>("ws://127.0.0.1:7450/a//b/");
        QTest::newRow("version 2") << fx::with(base, "localApi.version", 2) << std::optional<QString>();
        QTest::newRow("no local API") << fx::without(base, "localApi") << std::optional<QString>();
        QTest::newRow("no endpoint") << fx::without(base, "endpoint") << std::optional<QString>();
        QTest::newRow("not running") << fx::with(base, "state", "starting") << std::optional<QString>();
        QTest::newRow("another transport name still gives the URL") << fx::with(fx::with(base, "transport", "direct"),
            "features", QJsonArray {}) << std::optional<QString>("ws://127.0.0.1:7450/local/v1");
        QTest::newRow("no host id still gives the URL")
            << fx::without(base, "hostId") << std::optional<QString>("ws://127.0.0.1:7450/local/v1");
    }

    void localApiBaseURL()
    {
        QFETCH(QJsonObject, descriptor);
        QFETCH(std::optional<QString>, expected);

        const std::optional<QUrl> url = LoopbackTransportDescriptor::fromJson(descriptor).localApiBaseURL();
        // Checked first because QCOMPARE returns on a mismatch; after it, a present url guarantees
        // that *expected is valid.
        QCOMPARE(url.has_value(), expected.has_value());
        if (url) {
            QCOMPARE(url->toString(), *expected);
            QVERIFY(!url->hasQuery());
            QVERIFY(!url->hasFragment());
        }
    }

    void providerSelections_data()
    {
        addRecordColumns();
        readsKeysRow("provider only", R"({"providerId":"claude"})", { "providerId" });
        // The mode flags have three states: unset, false and true. An explicit false has to be
        // written, or it would turn into "not stated" after one round trip.
        readsKeysRow(
            "false mode is written", R"({"providerId":"claude","fastMode":false})", { "providerId", "fastMode" });
        readsKeysRow("everything", fx::text(fx::providerSelection()),
            { "providerId", "model", "reasoningEffort", "fastMode", "planMode" });
        // The identifier is required but its content isn't checked, so an empty one is accepted.
        readsKeysRow("empty provider identifier", R"({"providerId":""})", { "providerId" });
        failsRow("provider identifier not a string", R"({"providerId":3})", "typeMismatch", "providerId");
        failsRow("provider identifier as an object", R"({"providerId":{"rawValue":"claude"}})", "typeMismatch",
            "providerId");
        failsRow("missing provider", R"({"model":"x"})", "keyNotFound", "providerId");
        failsRow("mode flag as text", R"({"providerId":"claude","planMode":"true"})", "typeMismatch", "planMode");
    }

    void providerSelections() { checkRecordRow<ProviderSelection>(); }

    // ProviderID is a type of its own in C++ but a plain string in JSON, both inside a record and
    // encoded alone. Wrapping it in an object would produce a form that the reader rejects, as the
    // rawValue row above shows.
    void providerIdIsABareString()
    {
        const ProviderSelection selection = ProviderSelection::fromJson(parseJsonText(R"({"providerId":"codex"})"));
        QCOMPARE(selection.toJson().value("providerId"), QJsonValue("codex"));
        QCOMPARE(selection.providerId.id(), QStringLiteral("codex"));
        QCOMPARE(encodeJson(ProviderID { QStringLiteral("claude") }), QJsonValue("claude"));
    }

    void providers_data()
    {
        addRecordColumns();
        const QJsonObject p = fx::providerStatus();
        readsKeysRow("full provider", fx::text(p), providerKeys);
        readsKeysRow("without detail, version and usage",
            fx::text(fx::without(fx::without(fx::without(p, "detail"), "version"), "usage")),
            minus(providerKeys, { "detail", "version", "usage" }));
        readsKeysRow("features without image input", fx::text(fx::without(p, "features.imageInput")), providerKeys);
        // A model's default mark and effort list are both optional. The lookups rely on this and
        // handle each one being unset.
        readsKeysRow("model with only its identifier and name",
            fx::text(fx::with(p, "models", QJsonArray { QJsonObject { { "id", "m" }, { "displayName", "M" } } })),
            providerKeys);
        // Unlike a worker's status, an unfamiliar readiness is kept as text and doesn't fail the
        // provider.
        readsKeysRow("readiness is free text", fx::text(fx::with(p, "readiness", "needs-login")), providerKeys);
        failsRow("features without linked hand-off", fx::text(fx::without(p, "features.linkedHandoff")), "keyNotFound",
            "features.linkedHandoff");
        failsRow("missing provider efforts", fx::text(fx::without(p, "reasoningEfforts")), "keyNotFound",
            "reasoningEfforts");
        failsRow("model without a display name", fx::text(fx::without(p, "models[1].displayName")), "keyNotFound",
            "models[1].displayName");
        failsRow("checked time with a fraction", fx::text(fx::with(p, "checkedAt", 0.5)), "typeMismatch", "checkedAt");
        failsRow(
            "usage without its time", fx::text(fx::without(p, "usage.observedAt")), "keyNotFound", "usage.observedAt");
    }

    void providers()
    {
        const auto record = checkRecordRow<ProviderStatusInfo>();
        // The expected keys reach only the top level, so this row needs a direct look to prove
        // that a missing flag stays unset and isn't read as false. The tag must match the row's
        // name exactly, or the check is silently skipped.
        if (record && QTest::currentDataTag() == QLatin1String("features without image input"))
            QVERIFY(!record->features.imageInput.has_value());
    }

    // model() finds a given identifier even with selection off, and returns nothing for an unknown
    // one. selectableModel() returns nothing with selection off, and otherwise falls back to the
    // default for an unknown one. With "zz" and selection on, model() gives nothing and
    // selectableModel() gives "b". An empty identifier counts as none given.
    void modelLookups_data()
    {
        QTest::addColumn<QList<ProviderModelInfo>>("models");
        QTest::addColumn<bool>("modelSelection");
        QTest::addColumn<std::optional<QString>>("requested");
        QTest::addColumn<std::optional<QString>>("model");
        QTest::addColumn<std::optional<QString>>("selectable");

        // Two models are marked as default, so the expected "b" also proves that the first one in
        // list order wins over "c".
        const QList<ProviderModelInfo> ab { modelInfo("a", false), modelInfo("b", true), modelInfo("c", true) };
        using O = std::optional<QString>;
        QTest::newRow("no identifier gives the first default") << ab << true << O() << O("b") << O("b");
        QTest::newRow("empty identifier gives the default to model only") << ab << true << O("") << O("b") << O("b");
        QTest::newRow("known identifier") << ab << true << O("a") << O("a") << O("a");
        QTest::newRow("unknown identifier: no fallback for model") << ab << true << O("zz") << O() << O("b");
        QTest::newRow("selection off: identifier still found by model") << ab << false << O("a") << O("a") << O();
        QTest::newRow("selection off: no identifier gives nothing") << ab << false << O() << O() << O();
        QTest::newRow("selection off: empty identifier gives nothing") << ab << false << O("") << O() << O();
        // Unset counts as not default, and there is no fallback to the first model in the list.
        QTest::newRow("no default marked")
            << QList<ProviderModelInfo> { modelInfo("a", false), modelInfo("b", {}) } << true << O() << O() << O();
        QTest::newRow("no models") << QList<ProviderModelInfo> {} << true << O("a") << O() << O();
        // Both entries share the identifier "a", so comparing identifiers can't tell them apart.
        // The display name marks the first, and the second is the default, so preferring defaults
        // would pick the wrong one.
        QList<ProviderModelInfo> twins { modelInfo("a", false), modelInfo("a", true) };
        twins[0].displayName = QStringLiteral("first");
        QTest::newRow("duplicate identifiers: the first wins") << twins << true << O("a") << O("a") << O("a");
    }

    void modelLookups()
    {
        QFETCH(QList<ProviderModelInfo>, models);
        QFETCH(bool, modelSelection);
        QFETCH(std::optional<QString>, requested);
        QFETCH(std::optional<QString>, model);
        QFETCH(std::optional<QString>, selectable);

        const ProviderStatusInfo provider = providerWith(models, modelSelection);
        const auto found = provider.model(requested);
        QCOMPARE(idOf(found), model);
        QCOMPARE(idOf(provider.selectableModel(requested)), selectable);
        // Picks out the twins row by its data. The size is tested before indexing, since other
        // rows have no models at all.
        if (found && found->id == QLatin1String("a") && models.size() == 2 && models[0].id == models[1].id)
            QCOMPARE(found->displayName, QStringLiteral("first"));
    }

    // The lookup goes in three steps: the requested model's own list, then the first default
    // model's list, then the provider's. It moves on only when a list is unset, so an empty list
    // ends the search.
    void effortLookups_data()
    {
        QTest::addColumn<QList<ProviderModelInfo>>("models");
        QTest::addColumn<std::optional<QString>>("requested");
        QTest::addColumn<QStringList>("efforts");

        using O = std::optional<QString>;
        // Model "a" is the first default but has no list, while "b" is also a default and has one.
        // With nothing requested the answer is low and medium from the provider, because the
        // search doesn't go on to "b".
        const QList<ProviderModelInfo> firstDefaultWithout { modelInfo("a", true),
            modelInfo("b", true, QStringList { "high" }) };
        QTest::newRow("only the first default model is consulted")
            << firstDefaultWithout << O() << QStringList { "low", "medium" };
        QTest::newRow("a model's own list") << firstDefaultWithout << O("b") << QStringList { "high" };
        QTest::newRow("a model without a list defers to the default")
            << QList<ProviderModelInfo> { modelInfo("a", false), modelInfo("d", true, QStringList { "max" }) } << O("a")
            << QStringList { "max" };
        QTest::newRow("an empty list is the model's answer") << QList<ProviderModelInfo> {
            modelInfo("a", false, QStringList {}), modelInfo("d", true, QStringList { "max" })
        } << O("a") << QStringList {};
        QTest::newRow("unknown model falls to the default")
            << QList<ProviderModelInfo> { modelInfo("d", true, QStringList { "max" }) } << O("zz")
            << QStringList { "max" };
        QTest::newRow("no models: the provider's list")
            << QList<ProviderModelInfo> {} << O("a") << QStringList { "low", "medium" };
    }

    void effortLookups()
    {
        QFETCH(QList<ProviderModelInfo>, models);
        QFETCH(std::optional<QString>, requested);
        QFETCH(QStringList, efforts);
        // Model selection is on for every row, because with it off there is no default model to
        // fall back to.
        QCOMPARE(providerWith(models, true).reasoningEffortsFor(requested), efforts);
    }

    // Dashes become single spaces and empty pieces vanish, so "-a--b-" gives "A B" and "---" gives
    // an empty label. Every word, including one that follows a space, gets one capital and the
    // rest in lower case.
    void titleCase_data()
    {
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QString>("label");

        QTest::newRow("dashed model name") << "claude-sonnet-4-6"
                                           << "Claude Sonnet 4 6";
        QTest::newRow("single word") << "codex"
                                     << "Codex";
        QTest::newRow("capitals after the first letter go down") << "GPT-mini"
                                                                 << "Gpt Mini";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("only dashes") << "---"
                                     << "";
        QTest::newRow("leading, trailing and doubled dashes") << "-a--b-"
                                                              << "A B";
        QTest::newRow("spaces inside a piece start words") << "big model-x"
                                                           << "Big Model X";
        // Changing case has to work on Unicode letters: "é" goes up and the "L" after "Ö" goes
        // down, which an ASCII-only conversion would leave as they are.
        QTest::newRow("non-ASCII letters") << "élan-ÖL"
                                           << "Élan Öl";
    }

    void titleCase()
    {
        QFETCH(QString, identifier);
        QFETCH(QString, label);
        QCOMPARE(titleCasedIdentifier(identifier), label);
    }
};

// The .moc include below has to stay: the class uses Q_OBJECT inside a .cpp file, so its generated
// meta-object code must be compiled as part of this same unit.
ZELMOR_REGISTER_GUILESS_TEST(TestWorkerRecords)
#include "tst_WorkerRecords.moc"
