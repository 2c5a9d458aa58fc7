// Every record reader fed mutated and truncated forms of valid records: it
// either reads a record that survives a round trip, or throws DecodingError;
// never anything else, and never a sanitizer report.

#include "tst_RecordsFuzz.h"

#include "RecordCodecs.h"
#include "models/JsonCoding.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include <random>

using namespace zelmor;
using namespace zelmor::testing;

namespace {

// Iterations alternate between the two samples, so each is mutated 750 times per reader.
constexpr int iterationsPerReader = 1500;

using Random = std::mt19937_64;

// Gives a number from 0 to bound - 1, and 0 for an empty range, where the remainder would divide
// by zero. The standard fixes the output of mt19937_64 but not that of its distributions, so the
// plain remainder keeps runs repeatable across standard libraries.
size_t below(Random& random, size_t bound)
{
    return bound == 0 ? 0 : size_t(random() % bound);
}

// A stable seed per reader (no per-process hash seed involved).
quint64 seedOf(const QString& name)
{
    quint64 hash = 1469598103934665603ULL;
    for (QChar c : name) {
        // Mixing in each UTF-16 unit before multiplying makes the order of characters count. The
        // unsigned product wraps modulo 2^64 by definition.
        hash ^= c.unicode();
        hash *= 1099511628211ULL;
    }
    return hash;
}

// The two long integers lie just outside the signed 64-bit range, one past either end. 1e999
// overflows a double, and "\xff" is a byte that UTF-8 never uses.
const QList<QByteArray>& tokens()
{
    static const QList<QByteArray> list { "null", "{", "}", "[", "]", "\"", ",", ":", "12.5", "9223372036854775808",
        "-9223372036854775809", "-1", "true", "\"\\u0000\"", "\\", "1e999", "-0", "\"\\ud800\"", "\xff", "\"auto\"",
        "\"command\"" };
    return list;
}

// The numbers include negative zero, 2^63 as a double and the smallest positive double; the words
// and the small "mode" objects are well-formed values that may land in a field that does not
// accept them.
QJsonValue replacement(Random& random)
{
    static const QList<QJsonValue> values { QJsonValue(QJsonValue::Null), true, false, 12.5, 0, -0.0,
        9223372036854775808.0, -9223372036854775808.0, 1e300, 4.9e-324, QString(), QStringLiteral("x"),
        QStringLiteral("command"), QStringLiteral("auto"), QStringLiteral("cluster"), QStringLiteral("ready"),
        QStringLiteral("renamed"), QStringLiteral("branch"), QStringLiteral("owner"), QJsonArray(),
        QJsonArray { QJsonValue(QJsonValue::Null) }, QJsonObject(),
        QJsonObject { { QStringLiteral("mode"), QStringLiteral("auto") } },
        QJsonObject { { QStringLiteral("mode"), QStringLiteral("cluster") } } };
    return values.at(qsizetype(below(random, size_t(values.size()))));
}

// Changes one randomly chosen node of the tree.
QJsonValue mutateTree(const QJsonValue& value, Random& random, int depth = 0)
{
    // A container is entered three times in four and otherwise replaced whole, even at the root.
    // From depth 8 on it is always replaced, which bounds the recursion.
    const bool descend = (value.isObject() || value.isArray()) && depth < 8 && below(random, 4) != 0;
    if (value.isObject() && descend) {
        QJsonObject object = value.toObject();
        // An empty object has no key to choose, so it is replaced, whereas an empty array below
        // gains an element.
        if (object.isEmpty())
            return replacement(random);
        const QStringList keys = object.keys();
        const QString key = keys.at(qsizetype(below(random, size_t(keys.size()))));
        // One in six removes the member, one in six adds an undeclared one, and the other four go
        // on into the chosen member; a scalar there ends in replacement().
        switch (below(random, 6)) {
        case 0:
            object.remove(key);
            break;
        case 1:
            object.insert(QStringLiteral("undeclared"), replacement(random));
            break;
        default:
            object.insert(key, mutateTree(object.value(key), random, depth + 1));
        }
        return object;
    }
    if (value.isArray() && descend) {
        QJsonArray array = value.toArray();
        if (array.isEmpty()) {
            array.append(replacement(random));
            return array;
        }
        const qsizetype index = qsizetype(below(random, size_t(array.size())));
        switch (below(random, 5)) {
        case 0:
            array.removeAt(index);
            break;
        case 1:
            // Duplicates the element beside itself. at() returns a value, so the insertion cannot
            // disturb what is being copied.
            array.insert(index, array.at(index));
            break;
        case 2:
            array.insert(index, QJsonValue(QJsonValue::Null));
            break;
        default:
            array.replace(index, mutateTree(array.at(index), random, depth + 1));
        }
        return array;
    }
    return replacement(random);
}

// Changes the text itself: cuts, flips, deletes, inserts or repeats bytes.
QByteArray mutateText(QByteArray text, Random& random)
{
    const qsizetype size = text.size();
    // The position may equal the size, so insertions can also append; truncating or removing there
    // changes nothing. An empty text gives position 0 and can still gain a token.
    const qsizetype at = qsizetype(below(random, size_t(size + 1)));
    switch (below(random, 5)) {
    case 0:
        text.truncate(at);
        break;
    case 1:
        // With five bytes and position 5, the minimum picks index 4, the last valid one.
        if (size > 0)
            text[qMin(at, size - 1)] = char(below(random, 256));
        break;
    case 2:
        text.remove(at, qsizetype(below(random, 8)) + 1);
        break;
    case 3:
        text.insert(at, tokens().at(qsizetype(below(random, size_t(tokens().size())))));
        break;
    default:
        // Repeats up to 15 bytes right where they stand: "abcd" at position 1 with length 2
        // becomes "abcbcd".
        text.insert(at, text.mid(at, qsizetype(below(random, 16))));
    }
    return text;
}

} // namespace

void TestRecordsFuzz::mutatedInput_data()
{
    QTest::addColumn<QString>("type");
    // Only the name goes into the table; the test looks up the codec itself. QMap iterates in key
    // order, so the rows are sorted by type name.
    for (auto it = recordCodecs().begin(); it != recordCodecs().end(); ++it)
        QTest::newRow(qPrintable(it.key())) << it.key();
}

void TestRecordsFuzz::mutatedInput()
{
    QFETCH(QString, type);
    // On a const map, operator[] returns a copy, which this reference keeps alive for the whole
    // test. An unknown name would give a codec with empty functions, but the rows come from the
    // same map's keys.
    const RecordCodec& codec = recordCodecs()[type];
    Random random(seedOf(type));
    const QList<QByteArray> samples { codec.richSample, codec.minimalSample };
    // Both samples must pass unmutated first, or later failures could not be blamed on the
    // mutations.
    for (const QByteArray& sample : samples) {
        const QString problem = codec.roundTripProblem(parseJsonText(sample));
        QVERIFY2(problem.isEmpty(), qPrintable(QStringLiteral("a sample does not survive a round trip: ") + problem));
    }

    int read = 0;
    int rejected = 0;
    for (int i = 0; i < iterationsPerReader; ++i) {
        const QByteArray& sample = samples.at(i % 2);
        QByteArray text;
        if (below(random, 2) == 0) {
            QJsonValue tree = parseJsonText(sample);
            const size_t steps = below(random, 3) + 1;
            for (size_t step = 0; step < steps; ++step)
                tree = mutateTree(tree, random);
            // Writing the tree out sends both kinds of mutation through the same parser below.
            text = compactJsonText(tree);
        } else {
            text = sample;
            const size_t steps = below(random, 3) + 1;
            for (size_t step = 0; step < steps; ++step)
                text = mutateText(text, random);
        }

        try {
            const QJsonValue value = parseJsonText(text);
            // A DecodingError from the first read leaves this call as an exception and counts as a
            // rejection; a difference found afterwards comes back as text and fails the test.
            const QString problem = codec.roundTripProblem(value);
            QVERIFY2(problem.isEmpty(), qPrintable(problem + QStringLiteral(" for ") + QString::fromUtf8(text)));
            ++read;
        } catch (const DecodingError&) {
            ++rejected;
        } catch (const std::exception& error) {
            // Shown as hex because mutated bytes need not be valid UTF-8 and would be garbled as
            // text.
            QFAIL(qPrintable(QStringLiteral("unexpected exception %1 for %2")
                                 .arg(QString::fromUtf8(error.what()), QString::fromUtf8(text.toHex()))));
        } catch (...) {
            QFAIL(qPrintable(QStringLiteral("unexpected exception for ") + QString::fromUtf8(text.toHex())));
        }
    }
    // Both outcomes occur: the mutations neither always break nor never break the input.
    QVERIFY2(read > 0 && rejected > 0, qPrintable(QStringLiteral("read %1, rejected %2").arg(read).arg(rejected)));
}

QTEST_GUILESS_MAIN(TestRecordsFuzz)
