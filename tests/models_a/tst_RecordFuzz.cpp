// Mutated and truncated JSON fed to every record reader: reading either
// succeeds or throws DecodingError, never anything else, and whatever reads
// survives writing and reading again.
#include "RecordFixtures.h"
#include "models/AgentEvent.h"
#include "models/AttachmentRef.h"
#include "models/ChatDetailResponse.h"
#include "models/ChatEvent.h"
#include "models/ChatEventsCoverage.h"
#include "models/ChatEventsPage.h"
#include "models/DirectTransportDescriptor.h"
#include "models/LoopbackTransportDescriptor.h"
#include "models/PresenceUser.h"
#include "models/ProviderSelection.h"
#include "models/ProviderStatusInfo.h"
#include "models/TerminalResizeLease.h"
#include "models/WorkerCapabilities.h"
#include "models/WorkerDeliveryStall.h"
#include "models/WorkerInfo.h"
#include "models/WorktreeScript.h"

#include <QRandomGenerator>
#include <QTest>

#include <concepts>
#include <functional>

using namespace zelmor;
namespace fx = zelmor::test::fixtures;

namespace {

// Even iterations mutate the tree and odd ones the text, so each reader gets 1500 inputs of either
// sort.
constexpr int iterationsPerReader = 3000;

// Thrown when a record read from mutated JSON does not read back equal.
struct RoundTripMismatch {
    // This is the parsed value written out compactly, not the raw mutated bytes, so spacing and
    // repeated keys from the original text do not show here.
    QByteArray input;
    QByteArray written;
};

// Reads, writes, parses the written text and reads again, so the comparison covers the text form
// and not just the JSON tree. A DecodingError from the first read passes through to the caller,
// which counts it as a rejection.
template <typename T> void readAndRoundTrip(const QJsonValue& value)
{
    const T record = T::fromJson(value);
    const QByteArray written = compactJsonText(encodeJson(record));
    const T again = T::fromJson(parseJsonText(written));
    bool same = false;
    // Types without operator== are judged by their second writing, so for them only differences
    // that reach the written form are noticed.
    if constexpr (std::equality_comparable<T>)
        same = again == record;
    else
        same = compactJsonText(encodeJson(again)) == written;
    if (!same)
        throw RoundTripMismatch { compactJsonText(value), written };
}

// Hides the record type behind a std::function, so that one table column can hold the readers of
// unrelated types.
struct Reader {
    QString name;
    QJsonValue fixture;
    std::function<void(const QJsonValue&)> read;
};

template <typename T> Reader reader(const char* name, const QJsonValue& fixture)
{
    return Reader { QString::fromLatin1(name), fixture, &readAndRoundTrip<T> };
}

// Builds one entry for each reader and fixture. The name is both the row name and the source of
// the random seed, so renaming an entry changes the inputs it is tested with.
QList<Reader> readers()
{
    const QJsonObject agentEventPayload { { "kind", "agent" }, { "event", fx::agentEventFull() } };
    QJsonObject longPage = fx::chatEventsPage();
    QJsonArray events;
    for (const QJsonObject& payload : { fx::userMessagePayload(), fx::handoffPayload(), agentEventPayload,
             fx::jobStatusPayload(), fx::unknownPayload() })
        events.append(fx::chatEvent(payload));
    // Replaces the events of the page with five that carry different payloads, so that mutations
    // of a single page can land in any of these payload shapes.
    longPage.insert("events", events);
    return {
        reader<ChatEventsPage>("chat event page", longPage),
        reader<ChatEvent>("chat event with a user message", fx::chatEvent(fx::userMessagePayload())),
        reader<ChatEvent>("chat event with an agent event", fx::chatEvent(agentEventPayload)),
        reader<ChatEvent::Payload>("hand-off payload", fx::handoffPayload()),
        reader<ChatEvent::Payload>("job status payload", fx::jobStatusPayload()),
        reader<ChatEvent::Payload>("unknown payload", fx::unknownPayload()),
        reader<ChatEventsCoverage>("coverage", QJsonObject { { "fromSeq", 1 }, { "throughSeq", 2 } }),
        reader<ChatDetailResponse>("chat detail", fx::chatDetail()),
        reader<PresenceUser>("presence user", fx::presenceUser()),
        reader<AgentEvent>("agent event", fx::agentEventFull()),
        reader<BackgroundTask>("background task", fx::backgroundTask()),
        reader<TokenUsage>("token usage", fx::tokenUsage()),
        reader<AttachmentRef>("attachment", fx::attachment()),
        reader<WorkerInfo>("worker", fx::worker()),
        reader<WorkerCapabilities>("capabilities", fx::workerCapabilities()),
        reader<WorkerCapabilities::Terminal>("terminal flags", fx::terminalFlags()),
        reader<WorkerDeliveryStall>("delivery stall", fx::deliveryStall()),
        reader<DirectTransportDescriptor>("direct transport", fx::directTransport()),
        reader<LoopbackTransportDescriptor>("loopback transport", fx::loopbackTransport()),
        reader<ProviderStatusInfo>("provider", fx::providerStatus()),
        reader<ProviderFeatures>("provider features", fx::providerFeatures()),
        reader<ProviderModelInfo>("provider model", fx::providerModel("m", true)),
        reader<ProviderSelection>("provider selection", fx::providerSelection()),
        reader<ProviderID>("provider identifier", QJsonValue("claude")),
        reader<TerminalResizeLease>("resize lease", fx::resizeLease()),
        reader<WorktreeScript>("worktree script", fx::worktreeScript()),
        reader<JSONValue>("JSON value", fx::agentEventFull()),
    };
}

// Values a structural mutation puts in place of a member or element.
QJsonValue oddValue(QRandomGenerator& random)
{
    // bounded(17) yields 0 to 16: the cases take 0 to 15 and the default takes 16. A new case
    // needs a larger bound, or it takes the place of the default.
    switch (random.bounded(17)) {
    case 0:
        return QJsonValue();
    case 1:
        return true;
    case 2:
        return 12.5;
    case 3:
        // This is 2^63, one more than a signed 64-bit integer can hold; the next case is -2^63,
        // the lowest value that still fits.
        return parseJsonText("9223372036854775808");
    case 4:
        return parseJsonText("-9223372036854775808");
    case 5:
        return -1;
    case 6:
        return 1e300;
    case 7:
        return QString();
    case 8:
        return QStringLiteral("running");
    case 9:
        return QJsonObject {};
    case 10:
        return QJsonArray {};
    case 11:
        return QJsonArray { QJsonValue(), 1, "x" };
    case 12:
        return QStringLiteral("not a url");
    case 13:
        // The bracket of the IPv6 host is never closed, so this looks like a URL but does not
        // parse as one.
        return QStringLiteral("http://[::1");
    case 14:
        // Names a payload kind but leaves out the event that belongs to it.
        return QJsonObject { { "kind", "agent" } };
    case 15:
        return QString(QChar(0xD800)); // a lone surrogate
    default:
        // A line separator, two characters that each need a surrogate pair in UTF-16, and a
        // zero-width joiner.
        return QStringLiteral("\u2028\U0001F1EB\U0001F1F7\u200D");
    }
}

// Replaces, removes or adds one member or element somewhere in the tree.
QJsonValue mutatedTree(const QJsonValue& node, QRandomGenerator& random, int depth = 0)
{
    // Qt's JSON containers are values, so each level changes its own copy and the caller has to
    // store the result. A member that is itself a container is entered two times in three;
    // otherwise it is removed (1/4 of the rest, 1/12 in all) or replaced (3/12). Recursion ends
    // because each call goes one level down a finite tree.
    if (node.isObject()) {
        QJsonObject object = node.toObject();
        const QStringList keys = object.keys();
        // The empty check comes first because picking a key below needs at least one. Inserting
        // "kind" overwrites a member of that name, which can turn a payload into another kind.
        if (keys.isEmpty() || random.bounded(8) == 0) {
            object.insert(random.bounded(2) ? QStringLiteral("kind") : QStringLiteral("extra"), oddValue(random));
            return object;
        }
        const QString key = keys.at(random.bounded(int(keys.size())));
        const QJsonValue member = object.value(key);
        const bool descend = (member.isObject() || member.isArray()) && random.bounded(3) != 0;
        if (descend)
            object.insert(key, mutatedTree(member, random, depth + 1));
        else if (random.bounded(4) == 0)
            object.remove(key);
        else
            object.insert(key, oddValue(random));
        return object;
    }
    if (node.isArray()) {
        QJsonArray array = node.toArray();
        if (array.isEmpty() || random.bounded(8) == 0) {
            array.append(oddValue(random));
            return array;
        }
        // The empty case has returned above, so the index is always valid here.
        const int index = random.bounded(int(array.size()));
        const QJsonValue element = array.at(index);
        if ((element.isObject() || element.isArray()) && random.bounded(3) != 0)
            array[index] = mutatedTree(element, random, depth + 1);
        else if (random.bounded(4) == 0)
            array.removeAt(index);
        else
            array[index] = oddValue(random);
        return array;
    }
    // Recursion enters only objects and arrays, so this is reached only when the whole value is a
    // scalar, as with the provider identifier. The scalar may become a container, which a later
    // round then mutates from the inside.
    return oddValue(random);
}

// Byte-level damage: flips, cuts, insertions of JSON fragments, truncation.
QByteArray mutatedText(QByteArray text, QRandomGenerator& random)
{
    // The escaped entries are JSON escapes spelled out in ASCII, while "\xc3" and "\xff" are raw
    // bytes that break UTF-8: a lead byte without its continuation, and a byte UTF-8 never uses.
    // 1e400 is beyond the range of a double.
    static const QList<QByteArray> fragments { "null", "true", "0", "-1", "12.5", "1e400", "9223372036854775808", "\"",
        "{", "}", "[", "]", ",", ":", "\"\\u0000\"", "\"\\ud800\"", "\"\\u00e9\"", "\xc3", "\xff", " " };
    const int rounds = 1 + random.bounded(3);
    // An earlier round may have cut everything away, and choosing a position needs at least one
    // byte.
    for (int round = 0; round < rounds && !text.isEmpty(); ++round) {
        const int at = random.bounded(int(text.size()));
        switch (random.bounded(5)) {
        case 0:
            text[at] = char(random.bounded(256));
            break;
        case 1:
            // Removes one to eight bytes, or fewer when the text ends sooner.
            text.remove(at, 1 + random.bounded(8));
            break;
        case 2:
            text.insert(at, fragments.at(random.bounded(int(fragments.size()))));
            break;
        case 3:
            text.truncate(at);
            break;
        default:
            // Copies up to 11 bytes from a random place to this one. mid() makes its own copy
            // before the insertion moves anything; a length of 0 leaves the text as it was.
            text.insert(at, text.mid(random.bounded(int(text.size())), random.bounded(12)));
            break;
        }
    }
    return text;
}

} // namespace

// Lets a Reader travel through QVariant as a test column. The macro has to stand at global scope,
// outside the unnamed namespace.
Q_DECLARE_METATYPE(Reader)

class TestRecordFuzz : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void mutatedInput_data()
    {
        QTest::addColumn<Reader>("reader");
        for (const Reader& r : readers())
            QTest::newRow(qPrintable(r.name)) << r;
    }

    void mutatedInput()
    {
        QFETCH(Reader, reader);

        // The fixture itself must read, or the mutations prove nothing.
        try {
            reader.read(reader.fixture);
        } catch (const DecodingError& error) {
            QFAIL(qPrintable(QStringLiteral("fixture does not read: ") + error.description()));
        }

        // qHash without a seed argument uses 0 and not the per-process seed, so a row gets the
        // same inputs on each run, whether it runs alone or with the others.
        QRandomGenerator random(0x5eed0000u + quint32(qHash(reader.name)));
        const QByteArray fixtureText = compactJsonText(reader.fixture);
        int readBack = 0;
        int rejected = 0;
        for (int i = 0; i < iterationsPerReader; ++i) {
            QByteArray input;
            // Both branches start from the untouched fixture, so damage adds up over the one to
            // three rounds of an iteration but not from one iteration to the next.
            if (i % 2 == 0) {
                QJsonValue tree = reader.fixture;
                const int rounds = 1 + random.bounded(3);
                for (int round = 0; round < rounds; ++round)
                    tree = mutatedTree(tree, random);
                input = compactJsonText(tree);
            } else {
                input = mutatedText(fixtureText, random);
            }
            // Parsing is inside the try block, so a DecodingError for malformed text counts as a
            // rejection just like one from a record reader.
            try {
                reader.read(parseJsonText(input));
                ++readBack;
            } catch (const DecodingError&) {
                ++rejected;
            } catch (const RoundTripMismatch& mismatch) {
                // RoundTripMismatch does not derive from std::exception, so without its own
                // handler it would end in the catch-all and lose both texts.
                QFAIL(qPrintable(QStringLiteral("read %1 but wrote %2, which reads differently")
                                     .arg(QString::fromUtf8(mismatch.input), QString::fromUtf8(mismatch.written))));
            } catch (const std::exception& other) {
                QFAIL(qPrintable(
                    QStringLiteral("threw %1 on %2").arg(QLatin1String(other.what()), QString::fromUtf8(input))));
            } catch (...) {
                QFAIL(qPrintable(QStringLiteral("threw something else on %1").arg(QString::fromUtf8(input))));
            }
        }
        // Both paths were exercised.
        QVERIFY(readBack > 0);
        // With no rejection at all, the mutations would have been too mild to test the error
        // paths.
        QVERIFY(rejected > 0);
    }
};

QTEST_GUILESS_MAIN(TestRecordFuzz)
#include "tst_RecordFuzz.moc"
