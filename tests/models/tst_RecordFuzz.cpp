// Mutated and truncated JSON fed to every record reader: reading either
// succeeds or throws DecodingError, never anything else (and never a
// sanitizer report), and whatever reads survives writing and reading again.
#include "RecordHarness.h"
#include "TestRegistry.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTest>

using namespace zelmor;
using namespace zelmor::test;

namespace {

// Mutated inputs per sample; a reader with one sample gets twice as many.
constexpr int iterationsPerSample = 1500;

// A stable seed per reader (no per-process hash seed involved).
quint32 seedOf(const QString& name)
{
    quint64 hash = 1469598103934665603ULL;
    for (QChar c : name) {
        hash ^= c.unicode();
        hash *= 1099511628211ULL;
    }
    return quint32(hash ^ (hash >> 32));
}

// Values a structural mutation puts in place of a member or element.
QJsonValue oddValue(QRandomGenerator& random)
{
    static const QList<QJsonValue> values { QJsonValue(QJsonValue::Null), true, false, 12.5, 0, -0.0, -1,
        parseJsonText("9223372036854775808"), parseJsonText("-9223372036854775808"), 9223372036854775808.0,
        -9223372036854775808.0, 1e300, 4.9e-324, QString(), QStringLiteral("x"), QStringLiteral("running"),
        QStringLiteral("command"), QStringLiteral("auto"), QStringLiteral("cluster"), QStringLiteral("ready"),
        QStringLiteral("renamed"), QStringLiteral("branch"), QStringLiteral("owner"), QStringLiteral("not a url"),
        QStringLiteral("http://[::1"), QString(QChar(0xD800)), // a lone surrogate
        QStringLiteral("\u2028\U0001F1EB\U0001F1F7\u200D"), QJsonArray {}, QJsonArray { QJsonValue() },
        QJsonArray { QJsonValue(), 1, "x" }, QJsonObject {}, QJsonObject { { "kind", "agent" } },
        QJsonObject { { "mode", "auto" } }, QJsonObject { { "mode", "cluster" } } };
    return values.at(random.bounded(int(values.size())));
}

// Replaces, removes or adds one member or element somewhere in the tree.
QJsonValue mutatedTree(const QJsonValue& node, QRandomGenerator& random, int depth = 0)
{
    if (node.isObject()) {
        QJsonObject object = node.toObject();
        const QStringList keys = object.keys();
        if (keys.isEmpty() || random.bounded(8) == 0) {
            static const QStringList newKeys { QStringLiteral("kind"), QStringLiteral("extra"),
                QStringLiteral("undeclared") };
            object.insert(newKeys.at(random.bounded(int(newKeys.size()))), oddValue(random));
            return object;
        }
        const QString key = keys.at(random.bounded(int(keys.size())));
        const QJsonValue member = object.value(key);
        const bool descend = (member.isObject() || member.isArray()) && depth < 8 && random.bounded(3) != 0;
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
        const int index = random.bounded(int(array.size()));
        const QJsonValue element = array.at(index);
        if ((element.isObject() || element.isArray()) && depth < 8 && random.bounded(3) != 0)
            array[index] = mutatedTree(element, random, depth + 1);
        else if (random.bounded(6) == 0)
            array.insert(index, element); // a repeated element
        else if (random.bounded(5) == 0)
            array.insert(index, QJsonValue(QJsonValue::Null));
        else if (random.bounded(4) == 0)
            array.removeAt(index);
        else
            array[index] = oddValue(random);
        return array;
    }
    return oddValue(random);
}

// Byte-level damage: flips, cuts, insertions of JSON fragments, truncation.
QByteArray mutatedText(QByteArray text, QRandomGenerator& random)
{
    static const QList<QByteArray> fragments { "null", "true", "0", "-0", "-1", "12.5", "1e400", "1e999",
        "9223372036854775808", "-9223372036854775809", "\"", "{", "}", "[", "]", ",", ":", "\\", "\"\\u0000\"",
        "\"\\ud800\"", "\"\\u00e9\"", "\"auto\"", "\"command\"", "\xc3", "\xff", " " };
    const int rounds = 1 + random.bounded(3);
    for (int round = 0; round < rounds && !text.isEmpty(); ++round) {
        const int at = random.bounded(int(text.size()));
        switch (random.bounded(5)) {
        case 0:
            text[at] = char(random.bounded(256));
            break;
        case 1:
            text.remove(at, 1 + random.bounded(8));
            break;
        case 2:
            text.insert(at, fragments.at(random.bounded(int(fragments.size()))));
            break;
        case 3:
            text.truncate(at);
            break;
        default:
            text.insert(at, text.mid(random.bounded(int(text.size())), random.bounded(12)));
            break;
        }
    }
    return text;
}

} // namespace

class TestRecordFuzz : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Every registered reader fed mutated and truncated forms of its samples:
    // reading either succeeds with a record that survives writing and reading
    // again, or throws DecodingError; never anything else.
    void mutatedInput_data()
    {
        QTest::addColumn<QString>("type");
        for (auto it = recordCodecs().begin(); it != recordCodecs().end(); ++it)
            QTest::newRow(qPrintable(it.key())) << it.key();
    }

    void mutatedInput()
    {
        QFETCH(QString, type);
        const RecordCodec& codec = recordCodecs()[type];
        QVERIFY(!codec.samples.isEmpty());

        // The samples themselves must read, or the mutations prove nothing.
        QList<QJsonValue> samples;
        for (const QByteArray& text : codec.samples) {
            try {
                samples.append(parseJsonText(text));
                const QString problem = codec.roundTripProblem(samples.last());
                QVERIFY2(problem.isEmpty(), qPrintable(QStringLiteral("a sample does not round-trip: ") + problem));
            } catch (const DecodingError& error) {
                QFAIL(qPrintable(QStringLiteral("a sample does not read: ") + error.description()));
            }
        }

        QRandomGenerator random(seedOf(type));
        const int iterations = iterationsPerSample * int(qMax<qsizetype>(2, samples.size()));
        int readBack = 0;
        int rejected = 0;
        for (int i = 0; i < iterations; ++i) {
            const qsizetype which = i / 2 % samples.size();
            QByteArray input;
            if (i % 2 == 0) {
                QJsonValue tree = samples.at(which);
                const int rounds = 1 + random.bounded(3);
                for (int round = 0; round < rounds; ++round)
                    tree = mutatedTree(tree, random);
                input = compactJsonText(tree);
            } else {
                input = mutatedText(codec.samples.at(which), random);
            }
            try {
                const QString problem = codec.roundTripProblem(parseJsonText(input));
                QVERIFY2(problem.isEmpty(), qPrintable(problem + QStringLiteral(" for ") + QString::fromUtf8(input)));
                ++readBack;
            } catch (const DecodingError&) {
                ++rejected;
            } catch (const std::exception& other) {
                QFAIL(qPrintable(QStringLiteral("threw %1 on %2")
                                     .arg(QLatin1String(other.what()), QString::fromUtf8(input.toHex()))));
            } catch (...) {
                QFAIL(qPrintable(QStringLiteral("threw something else on ") + QString::fromUtf8(input.toHex())));
            }
        }
        // Both outcomes occur: the mutations neither always break nor never break the input.
        QVERIFY2(readBack > 0 && rejected > 0,
            qPrintable(QStringLiteral("read %1, rejected %2").arg(readBack).arg(rejected)));
    }
};

ZELMOR_REGISTER_GUILESS_TEST(TestRecordFuzz)
#include "tst_RecordFuzz.moc"
