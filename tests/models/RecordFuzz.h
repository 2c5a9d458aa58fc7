#pragma once

// The fuzz run over every registered record reader: mutated and truncated
// JSON fed to each reader, which either reads it, into a record that
// survives writing and reading again, or throws DecodingError; never
// anything else (and never a sanitizer report). The readers are shared out
// over two test runs, each taking every other reader in name order, so that
// each run takes half the time.

#include "RecordHarness.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QStringList>
#include <QTest>

#include <exception>

namespace zelmor::test::record_fuzz {

// How many runs share the readers out.
inline constexpr int parts = 2;

// A run is sized to the time it may take, on the test's own monotonic clock.
// Every reader gets at least `floorPerSample` mutated inputs per sample (a
// reader with one sample twice as many): enough for the readers together to
// put each odd value below into each kind of field their samples hold
// (numbers, strings, flags, nulls, lists, records, missing keys), which is
// where the shared reading and writing code can go wrong. Past its floor a
// reader goes on, up to `ceilingPerSample`, while its run is within its
// budget; the budget is shared out over the run's readers in turn, so time
// one reader leaves unused goes to the next. On a busy machine a run does
// its floors and ends. The inputs come from a fixed seed per reader and a
// failure names its input, so a fault found deep in a run shows again in any
// run that gets as far.
inline constexpr int floorPerSample = 650;
inline constexpr int ceilingPerSample = 1500;
inline constexpr qint64 budgetMilliseconds = 15'000;

// The clock of this run, started by its first reader.
inline const QElapsedTimer& partClock()
{
    static const QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock;
}

// The readers of one run (0 or 1), in name order.
inline QStringList partReaders(int part)
{
    QStringList readers;
    int index = 0;
    for (auto it = recordCodecs().cbegin(); it != recordCodecs().cend(); ++it, ++index) {
        if (index % parts == part)
            readers << it.key();
    }
    return readers;
}

// A stable seed per reader (no per-process hash seed involved).
inline quint32 seedOf(const QString& name)
{
    quint64 hash = 1469598103934665603ULL;
    for (QChar c : name) {
        hash ^= c.unicode();
        hash *= 1099511628211ULL;
    }
    return quint32(hash ^ (hash >> 32));
}

// Values a structural mutation puts in place of a member or element.
inline QJsonValue oddValue(QRandomGenerator& random)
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
inline QJsonValue mutatedTree(const QJsonValue& node, QRandomGenerator& random, int depth = 0)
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
inline QByteArray mutatedText(QByteArray text, QRandomGenerator& random)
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

// The rows of a run: one per reader.
inline void addReaderRows(int part)
{
    QTest::addColumn<QString>("type");
    for (const QString& type : partReaders(part))
        QTest::newRow(qPrintable(type)) << type;
}

// Feeds the row's reader mutated and truncated forms of its samples.
inline void runReaderRow(int part)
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

    // Past its floor the reader goes on until the part's clock reaches
    // the share of the budget of the part's readers up to it.
    const QElapsedTimer& clock = partClock();
    const QStringList readers = partReaders(part);
    const qint64 position = readers.indexOf(type) + 1;
    const qint64 until = budgetMilliseconds * position / qMax<qsizetype>(1, readers.size());
    const int perSample = int(qMax<qsizetype>(2, samples.size()));
    const int least = floorPerSample * perSample;
    const int most = ceilingPerSample * perSample;

    QRandomGenerator random(seedOf(type));
    int readBack = 0;
    int rejected = 0;
    for (int i = 0; i < most && (i < least || clock.elapsed() < until); ++i) {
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
            QFAIL(qPrintable(
                QStringLiteral("threw %1 on %2").arg(QLatin1String(other.what()), QString::fromUtf8(input.toHex()))));
        } catch (...) {
            QFAIL(qPrintable(QStringLiteral("threw something else on ") + QString::fromUtf8(input.toHex())));
        }
    }
    // Both outcomes occur: the mutations neither always break nor never break the input.
    QVERIFY2(
        readBack > 0 && rejected > 0, qPrintable(QStringLiteral("read %1, rejected %2").arg(readBack).arg(rejected)));
}

} // namespace zelmor::test::record_fuzz
