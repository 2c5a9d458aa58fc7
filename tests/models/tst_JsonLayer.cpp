// The strict reading and writing layer every record uses, and JSONValue.
#include "RecordHarness.h"
#include "TestRegistry.h"
#include "models/JSONValue.h"
#include "models/JsonCoding.h"
#include "models/ReadableJSONEncoder.h"
#include "models/RecordFields.h"

#include <QTest>

#include <cmath>

using namespace zelmor;
using namespace zelmor::test;

namespace {

// Checks how JSON text is read into values and records and written back, and which error is
// reported when it does not fit. Probe reads and writes its members by hand through JsonReader and
// JsonWriter, while Tabled does the same through a table of fields. Rows for both state either the
// keys expected back or the kind and path of the error, and checkRecordRow runs them against the
// record type. The remaining tests parse text with parseJsonText and compare values by equality,
// hash and written text.
enum class Colour { red, green };

// Has required, optional, list, map, enumeration and free JSON members. A new member is picked up
// by the defaulted operator== on its own, but has to be added by hand to qHash, fromJson and
// toJson.
struct Probe {
    QString name;
    std::optional<QString> note;
    qint64 count = 0;
    std::optional<qint64> limit;
    double ratio = 0;
    Colour colour = Colour::red;
    std::optional<Colour> accent;
    QList<qint64> sizes;
    std::optional<JSONValue> extra;
    QMap<QString, JSONValue> labels;

    bool operator==(const Probe&) const = default;
    friend size_t qHash(const Probe& p, size_t seed = 0)
    {
        return coding::hashFields(
            seed, p.name, p.note, p.count, p.limit, p.ratio, p.colour, p.accent, p.sizes, p.extra, p.labels);
    }

    static Probe fromJson(const QJsonValue& value)
    {
        // A value that is not an object, null included, fails as a typeMismatch with an empty
        // path, as the last rows of the table show.
        const JsonReader reader(value);
        Probe p;
        p.name = reader.required<QString>(QStringLiteral("name"));
        p.note = reader.optional<QString>(QStringLiteral("note"));
        p.count = reader.required<qint64>(QStringLiteral("count"));
        p.limit = reader.optional<qint64>(QStringLiteral("limit"));
        p.ratio = reader.required<double>(QStringLiteral("ratio"));
        p.colour = reader.required<Colour>(QStringLiteral("colour"));
        p.accent = reader.optional<Colour>(QStringLiteral("accent"));
        // With a fallback given, a missing key yields an empty list, so the member needs no
        // std::optional. The elements are still read strictly: a null among them fails.
        p.sizes = reader.optional<QList<qint64>>(QStringLiteral("sizes"), {});
        p.extra = reader.optional<JSONValue>(QStringLiteral("extra"));
        p.labels = reader.optional<QMap<QString, JSONValue>>(QStringLiteral("labels"), {});
        return p;
    }
    QJsonObject toJson() const
    {
        JsonWriter writer;
        writer.put(QStringLiteral("name"), name)
            .put(QStringLiteral("note"), note)
            .put(QStringLiteral("count"), count)
            .put(QStringLiteral("limit"), limit)
            .put(QStringLiteral("ratio"), ratio)
            .put(QStringLiteral("colour"), colour)
            .put(QStringLiteral("accent"), accent);
        // An empty list is left out, which matches the reading side, where a missing key gives an
        // empty list. The row with only required fields relies on this, as it does for labels.
        if (!sizes.isEmpty())
            writer.put(QStringLiteral("sizes"), sizes);
        writer.put(QStringLiteral("extra"), extra);
        if (!labels.isEmpty())
            writer.put(QStringLiteral("labels"), labels);
        return writer;
    }
};

// A record read from its field table, with one row of each presence.
struct Tabled {
    QString name;
    std::optional<qint64> limit;
    std::optional<QString> team;
    std::optional<QString> draft;

    // The wording a DecodingError carries as its detail when a key of this record is missing.
    static inline const QString missingFieldDescription = QStringLiteral("Missing tabled field");

    static constexpr auto jsonFields()
    {
        // An empty field() optional is left out when written. A nullable row may be missing when
        // read but is written as null, and a requiredNullable row must be there, though it may be
        // null. The order matters as well: rows are read from top to bottom, and the first bad one
        // is reported.
        return std::tuple {
            field("name", &Tabled::name),
            field("limit", &Tabled::limit),
            nullable("team", &Tabled::team),
            requiredNullable("draft", &Tabled::draft),
        };
    }

    bool operator==(const Tabled&) const = default;
    friend size_t qHash(const Tabled& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
    static Tabled fromJson(const QJsonValue& value) { return coding::readRecord<Tabled>(value); }
    QJsonObject toJson() const { return coding::writeRecord(*this); }
};

JSONValue jsonValue(const QByteArray& text)
{
    return JSONValue::fromJson(parseJsonText(text));
}

} // namespace

// A specialisation has to stand in a namespace that encloses its template, so it cannot go into
// the unnamed namespace beside Colour.
template <> struct zelmor::JsonEnum<Colour> {
    // Names match exactly: "Red" and "blue" both fail as dataCorrupted, while a number in their
    // place is a typeMismatch.
    static constexpr std::pair<Colour, std::string_view> cases[]
        = { { Colour::red, "red" }, { Colour::green, "green" } };
};

class TestJsonLayer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void jsonValueCases_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("writtenBack");

        using K = JSONValue::Kind;
        QTest::newRow("integer") << QByteArray("1") << int(K::number) << QByteArray("1");
        QTest::newRow("fraction") << QByteArray("1.5") << int(K::number) << QByteArray("1.5");
        QTest::newRow("digits in a string stay a string")
            << QByteArray("\"1\"") << int(K::string) << QByteArray("\"1\"");
        // A flag keeps its own kind and is not turned into 1, on reading or on writing.
        QTest::newRow("true is a flag, not a number") << QByteArray("true") << int(K::boolean) << QByteArray("true");
        QTest::newRow("false") << QByteArray("false") << int(K::boolean) << QByteArray("false");
        QTest::newRow("null") << QByteArray("null") << int(K::null) << QByteArray("null");
        QTest::newRow("empty object") << QByteArray("{}") << int(K::object) << QByteArray("{}");
        QTest::newRow("empty array") << QByteArray("[]") << int(K::array) << QByteArray("[]");
        QTest::newRow("null members and elements are kept")
            << QByteArray(R"({"a":null,"b":[null,1]})") << int(K::object) << QByteArray(R"({"a":null,"b":[null,1]})");
        // JSONValue holds numbers as doubles, whose 53 bits cannot represent 9007199254740993; it
        // lies halfway between two doubles and goes to the even one, ...992. Integer members of a
        // record do not pass through this rounding.
        QTest::newRow("2^53+1 rounds to 2^53")
            << QByteArray("9007199254740993") << int(K::number) << QByteArray("9007199254740992");
        QTest::newRow("nested integers round too")
            << QByteArray(R"({"n":[9007199254740993]})") << int(K::object) << QByteArray(R"({"n":[9007199254740992]})");
    }

    void jsonValueCases()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, kind);
        QFETCH(QByteArray, writtenBack);

        const JSONValue value = jsonValue(text);
        QCOMPARE(int(value.kind()), kind);
        QCOMPARE(compactJsonText(value.toJson()), writtenBack);
        // Reading the written form again must give an equal value, so one trip loses nothing
        // further.
        QVERIFY(JSONValue::fromJson(value.toJson()) == value);
    }

    void jsonValueEquality_data()
    {
        QTest::addColumn<QByteArray>("a");
        QTest::addColumn<QByteArray>("b");
        QTest::addColumn<bool>("equal");

        QTest::newRow("1 and 1.0") << QByteArray("1") << QByteArray("1.0") << true;
        QTest::newRow("1 and 1e0") << QByteArray("1") << QByteArray("1e0") << true;
        // The two zeros differ in their sign bit but compare equal, so the hash and the written
        // text must not tell them apart.
        QTest::newRow("-0 and 0") << QByteArray("-0.0") << QByteArray("0") << true;
        QTest::newRow("2^53+1 and 2^53") << QByteArray("9007199254740993") << QByteArray("9007199254740992") << true;
        QTest::newRow("members in another order") << QByteArray(R"({"a":1,"b":{"x":[1,2],"y":null}})")
                                                  << QByteArray(R"({"b":{"y":null,"x":[1,2]},"a":1})") << true;
        // These rows look alike as text or as a number but differ in kind, and the kind takes part
        // in both equality and hash.
        QTest::newRow("number 1 and flag true") << QByteArray("1") << QByteArray("true") << false;
        QTest::newRow("number 1 and text 1") << QByteArray("1") << QByteArray("\"1\"") << false;
        QTest::newRow("flag true and text true") << QByteArray("true") << QByteArray("\"true\"") << false;
        QTest::newRow("empty object and empty array") << QByteArray("{}") << QByteArray("[]") << false;
        QTest::newRow("null and empty object") << QByteArray("null") << QByteArray("{}") << false;
        QTest::newRow("array order matters") << QByteArray("[1,2]") << QByteArray("[2,1]") << false;
        QTest::newRow("array length matters") << QByteArray("[1]") << QByteArray("[1,null]") << false;
        // A member that is null is still a member; leaving it out gives a different object.
        QTest::newRow("missing member and null member")
            << QByteArray(R"({"a":1})") << QByteArray(R"({"a":1,"b":null})") << false;
        QTest::newRow("member value differs") << QByteArray(R"({"a":1})") << QByteArray(R"({"a":2})") << false;
    }

    void jsonValueEquality()
    {
        QFETCH(QByteArray, a);
        QFETCH(QByteArray, b);
        QFETCH(bool, equal);

        const JSONValue x = jsonValue(a);
        const JSONValue y = jsonValue(b);
        QCOMPARE(x == y, equal);
        QCOMPARE(y == x, equal);
        if (equal) {
            // Equal values must have equal hashes or they would be lost as keys of a QHash. They
            // must also encode to the same text, whatever spelling or member order they were read
            // from.
            QCOMPARE(qHash(x, 3), qHash(y, 3));
            QCOMPARE(makeReadableJSONEncoder().encode(x), makeReadableJSONEncoder().encode(y));
        } else {
            // Unequal values may collide in principle. For these fixed rows and seed they do not,
            // and the check catches a hash that skips the kind, the order or the length.
            QVERIFY(qHash(x, 3) != qHash(y, 3));
        }
    }

    void jsonValueNaNIsNeverEqual()
    {
        const JSONValue nan(std::nan(""));
        // Follows the floating-point rule that NaN differs from itself, so even a copy of such a
        // value does not compare equal to it.
        QVERIFY(!(nan == nan));
        QVERIFY(JSONValue(-0.0) == JSONValue(0.0));
        QCOMPARE(qHash(JSONValue(-0.0)), qHash(JSONValue(0.0)));
    }

    void jsonValueBuiltInCodeEqualsDecoded()
    {
        // A default JSONValue() is null and must match the decoded null element. The members are
        // also given in another order than in the text below.
        const JSONValue built(QMap<QString, JSONValue> {
            { QStringLiteral("list"), QList<JSONValue> { JSONValue(1.0), JSONValue(), JSONValue("x") } },
            { QStringLiteral("flag"), JSONValue(false) },
        });
        const JSONValue decoded = jsonValue(R"({"flag":false,"list":[1,null,"x"]})");
        QVERIFY(built == decoded);
        QCOMPARE(qHash(built), qHash(decoded));
        QCOMPARE(decoded[QStringLiteral("list")].toArray().size(), 3);
        // Asking for a member that is not there yields a null value instead of an error, so this
        // lookup alone cannot tell it from a member that is null.
        QVERIFY(decoded[QStringLiteral("missing")].isNull());
    }

    void records_data()
    {
        addRecordColumns();
        // The keys expected in the written object. Rows with more members add theirs to this list.
        const QStringList base { "name", "count", "ratio", "colour" };
        readsKeysRow("required fields only", R"({"name":"n","count":3,"ratio":0.5,"colour":"red"})", base);
        // A null for an optional member reads as absent and is not written back, so only the base
        // keys return.
        readsKeysRow("optional nulls are absent and not written",
            R"({"name":"n","note":null,"count":3,"limit":null,"ratio":1,"colour":"red","accent":null,"extra":null})",
            base);
        readsKeysRow(
            "undeclared keys are dropped", R"({"name":"n","count":3,"ratio":1,"colour":"red","bogus":{"x":1}})", base);
        // Nulls inside extra and labels are kept, unlike a null given for the optional member
        // itself.
        readsKeysRow("every optional present",
            R"({"name":"n","note":"x","count":3,"limit":4,"ratio":1,"colour":"green","accent":"red",)"
            R"("sizes":[1,2],"extra":{"k":[null]},"labels":{"a":null,"b":"c"}})",
            base + QStringList { "note", "limit", "accent", "sizes", "extra", "labels" });
        // What counts is the value, not the spelling: 1.0 and 1e0 are whole numbers and are
        // accepted for an integer.
        readsKeysRow("integer written as 1.0", R"({"name":"n","count":1.0,"ratio":1,"colour":"red"})", base);
        readsKeysRow("integer written as 1e0", R"({"name":"n","count":1e0,"ratio":1,"colour":"red"})", base);
        // 2^63 - 1 has no exact double; taken through one it would become 2^63 and no longer fit.
        // This row holds only if integers are read directly.
        readsKeysRow("largest integer", R"({"name":"n","count":9223372036854775807,"ratio":1,"colour":"red"})", base);
        readsKeysRow("smallest integer", R"({"name":"n","count":-9223372036854775808,"ratio":1,"colour":"red"})", base);
        readsKeysRow("an integer is a double", R"({"name":"n","count":1,"ratio":7,"colour":"red"})", base);
        // An empty object is a present value, so extra is written again, whereas null would have
        // left it out.
        readsKeysRow("an empty JSON value is kept apart from null",
            R"({"name":"n","count":1,"ratio":7,"colour":"red","extra":{}})", base + QStringList { "extra" });

        // A missing key and a null one are told apart: keyNotFound here, valueNotFound in the next
        // row.
        failsRow("missing required key", R"({"count":3,"ratio":1,"colour":"red"})", "keyNotFound", "name");
        failsRow("null required key", R"({"name":null,"count":3,"ratio":1,"colour":"red"})", "valueNotFound", "name");
        failsRow("wrong type required", R"({"name":5,"count":3,"ratio":1,"colour":"red"})", "typeMismatch", "name");
        failsRow("wrong type optional", R"({"name":"n","note":false,"count":3,"ratio":1,"colour":"red"})",
            "typeMismatch", "note");
        // A fraction is refused, not rounded or cut off to 12.
        failsRow("integer with a fraction", R"({"name":"n","count":12.5,"ratio":1,"colour":"red"})", "typeMismatch",
            "count");
        // One more than the largest 64-bit integer; it must fail and not wrap round or be clamped.
        failsRow("integer 2^63", R"({"name":"n","count":9223372036854775808,"ratio":1,"colour":"red"})", "typeMismatch",
            "count");
        // A whole number in its value, but past the 64-bit range, which ends near 9.22e18.
        failsRow("integer 1e19", R"({"name":"n","count":1e19,"ratio":1,"colour":"red"})", "typeMismatch", "count");
        failsRow("small fraction in an optional integer",
            R"({"name":"n","count":1,"limit":0.5,"ratio":1,"colour":"red"})", "typeMismatch", "limit");
        failsRow("integer given as a string", R"({"name":"n","count":"3","ratio":1,"colour":"red"})", "typeMismatch",
            "count");
        failsRow(
            "flag given as a number", R"({"name":"n","count":true,"ratio":1,"colour":"red"})", "typeMismatch", "count");
        // A string that names no case is dataCorrupted, since its type is right and only its
        // content is not. The optional accent is just as strict and does not fall back to absent.
        failsRow("unknown enumeration string", R"({"name":"n","count":1,"ratio":1,"colour":"blue"})", "dataCorrupted",
            "colour");
        failsRow("enumeration differs in case", R"({"name":"n","count":1,"ratio":1,"colour":"Red"})", "dataCorrupted",
            "colour");
        failsRow("enumeration given as a number", R"({"name":"n","count":1,"ratio":1,"colour":0})", "typeMismatch",
            "colour");
        failsRow("unknown string in an optional enumeration",
            R"({"name":"n","count":1,"ratio":1,"colour":"red","accent":"blue"})", "dataCorrupted", "accent");
        // The list may be missing, but an element may not be null. The path names the element,
        // counted from 0.
        failsRow("null inside a list of integers",
            R"({"name":"n","count":1,"ratio":1,"colour":"red","sizes":[1,null]})", "valueNotFound", "sizes[1]");
        failsRow("fraction inside a list", R"({"name":"n","count":1,"ratio":1,"colour":"red","sizes":[1,2,2.5]})",
            "typeMismatch", "sizes[2]");
        failsRow("list given as an object", R"({"name":"n","count":1,"ratio":1,"colour":"red","sizes":{}})",
            "typeMismatch", "sizes");
        failsRow("map given as an array", R"({"name":"n","count":1,"ratio":1,"colour":"red","labels":[]})",
            "typeMismatch", "labels");
        // The record itself has the wrong type, so there is no key to name and the path is empty.
        failsRow("record given as an array", R"([{"name":"n"}])", "typeMismatch", "");
        failsRow("record given as null", R"(null)", "typeMismatch", "");
    }

    void records() { checkRecordRow<Probe>(); }

    void integersAreExactAcross64Bits()
    {
        const Probe p
            = Probe::fromJson(parseJsonText(R"({"name":"n","count":9007199254740993,"ratio":1,"colour":"red"})"));
        // Unlike a JSONValue number, a qint64 member keeps 2^53 + 1 to the last digit, on reading
        // and in the written text.
        QCOMPARE(p.count, Q_INT64_C(9007199254740993));
        QCOMPARE(compactJsonText(p.toJson()).contains("9007199254740993"), true);
    }

    void recordEqualityAndHashing()
    {
        const QByteArray base = R"({"name":"n","count":1,"ratio":0,"colour":"red","labels":{"a":1,"b":[2]}})";
        const Probe a = Probe::fromJson(parseJsonText(base));
        // The same record with its keys reversed, the labels in another order and a ratio of -0.0
        // in place of 0.
        const Probe reordered = Probe::fromJson(
            parseJsonText(R"({"labels":{"b":[2],"a":1},"colour":"red","ratio":-0.0,"count":1,"name":"n"})"));
        QVERIFY(a == reordered);
        QCOMPARE(qHash(a, 11), qHash(reordered, 11));

        Probe withNote = a;
        // The optional is set and holds an empty string, which must not be mistaken for one that
        // is not set.
        withNote.note = QString();
        QVERIFY(!(withNote == a)); // an empty text is present, absent is not
        QVERIFY(qHash(withNote) != qHash(a));

        Probe otherAccent = a;
        // red is the first case, with the underlying value 0. Code that treated an absent accent
        // as that value would see no difference here.
        otherAccent.accent = Colour::red;
        QVERIFY(!(otherAccent == a));
        QVERIFY(qHash(otherAccent) != qHash(a));
    }

    void decodeJsonOfListsAndScalars()
    {
        // Lists and single values can be decoded without a record around them.
        QCOMPARE(decodeJson<QList<qint64>>(parseJsonText("[1,2,3]")), (QList<qint64> { 1, 2, 3 }));
        QCOMPARE(decodeJson<QString>(parseJsonText("\"x\"")), QStringLiteral("x"));
        try {
            decodeJson<QString>(parseJsonText("null"));
            QFAIL("null read as text");
        } catch (const DecodingError& error) {
            QCOMPARE(errorKindName(error.kind()), QStringLiteral("valueNotFound"));
        }
        // Null is a proper JSONValue, whereas decoding it as text fails with valueNotFound.
        QVERIFY(decodeJson<JSONValue>(parseJsonText("null")).isNull());
    }

    void parseText_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QByteArray>("compact");

        QTest::newRow("bare number") << QByteArray("42") << true << QByteArray("42");
        // White space around the value is accepted, and the slash is written without a backslash.
        QTest::newRow("bare string") << QByteArray(" \"a/b\" ") << true << QByteArray("\"a/b\"");
        QTest::newRow("bare null") << QByteArray("null") << true << QByteArray("null");
        // The written members come out sorted by key, whatever their order in the text.
        QTest::newRow("object") << QByteArray(R"({"b":1,"a":"x/y"})") << true << QByteArray(R"({"a":"x/y","b":1})");
        QTest::newRow("empty text") << QByteArray("") << false << QByteArray();
        QTest::newRow("white space only") << QByteArray(" \n\t") << false << QByteArray();
        // Put between the brackets of an array, "1,2" would parse as two elements. The text must
        // be exactly one value, so this fails, as do the trailing comma and the stray brackets
        // below.
        QTest::newRow("two values") << QByteArray("1,2") << false << QByteArray();
        QTest::newRow("trailing comma") << QByteArray("1,") << false << QByteArray();
        QTest::newRow("breaking out of the wrapper") << QByteArray("1],[2") << false << QByteArray();
        QTest::newRow("closing bracket alone") << QByteArray("]") << false << QByteArray();
        QTest::newRow("truncated object") << QByteArray(R"({"a":)") << false << QByteArray();
        QTest::newRow("garbage after a value") << QByteArray("{} x") << false << QByteArray();
    }

    void parseText()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, ok);
        QFETCH(QByteArray, compact);
        try {
            const QJsonValue value = parseJsonText(text);
            // Checks both directions: bad text that parses fails here, and good text that throws
            // fails in the catch block. Each refusal must be dataCorrupted.
            QVERIFY2(ok, "parsed text that is not one JSON value");
            QCOMPARE(compactJsonText(value), compact);
        } catch (const DecodingError& error) {
            QVERIFY2(!ok, qPrintable(error.description()));
            QCOMPARE(errorKindName(error.kind()), QStringLiteral("dataCorrupted"));
        }
    }

    void readableEncoderSortsKeysAndKeepsSlashes()
    {
        // The keys are out of order at both levels, so the checks show that nested objects are
        // sorted too.
        const QByteArray text = makeReadableJSONEncoder().encode(
            parseJsonText("{\"url\":\"https://a/b\",\"b\":[1,{\"d\":1,\"c\":2}],\"a\":-0.0}"));
        QVERIFY(!text.contains("\\/"));
        QVERIFY(text.contains("https://a/b"));
        QVERIFY(text.indexOf("\"a\"") < text.indexOf("\"b\""));
        QVERIFY(text.indexOf("\"c\"") < text.indexOf("\"d\""));
        QVERIFY(text.contains('\n')); // pretty printed
        // The text holds no other minus sign before a 0, so a match could only come from the -0.0
        // given for "a".
        QVERIFY(!text.contains("-0"));
        const QJsonValue expected = parseJsonText("{\"a\":0,\"b\":[1,{\"c\":2,\"d\":1}],\"url\":\"https://a/b\"}");
        // Compared after parsing, so indentation and line breaks play no part.
        QCOMPARE(parseJsonText(text), expected);
    }

    void fieldTables_data()
    {
        addRecordColumns();
        readsKeysRow("every row present", R"({"name":"n","limit":2,"team":"t","draft":"d"})",
            { "name", "limit", "team", "draft" });
        // The text has neither limit nor team. Only team comes back, as null, because a nullable
        // row is always written and an optional one is not.
        readsKeysRow("empty nullable rows are written as null, an empty optional is left out",
            R"({"name":"n","draft":null})", { "name", "team", "draft" });
        // Limit and team are both null on the way in, yet only team is written again.
        readsKeysRow("a null optional and a null nullable read as empty",
            R"({"name":"n","limit":null,"team":null,"draft":"d"})", { "name", "team", "draft" });

        failsRow("a required row that is missing", R"({"draft":null})", "keyNotFound", "name");
        failsRow("a required row that is null", R"({"name":null,"draft":null})", "valueNotFound", "name");
        // The null team is accepted, so the error comes from draft alone: it may be null but must
        // be there.
        failsRow("a required-nullable row that is missing", R"({"name":"n","team":null})", "keyNotFound", "draft");
        failsRow("a nullable row of the wrong type", R"({"name":"n","team":1,"draft":null})", "typeMismatch", "team");
        failsRow("a required-nullable row of the wrong type", R"({"name":"n","draft":[]})", "typeMismatch", "draft");
        // Rows are read in table order: the first bad one is named.
        failsRow("the first bad row is named", R"({"name":"n","limit":"x"})", "typeMismatch", "limit");
        // A string on its own is valid JSON and gets past the parser; it fails only when read as a
        // record.
        failsRow("a record that is not an object", R"("n")", "typeMismatch", "");
    }

    void fieldTables() { checkRecordRow<Tabled>(); }

    void fieldTableWritesNullForEmptyNullableRows()
    {
        // The members are filled by position, so reordering them in Tabled changes what this line
        // means.
        const Tabled record { QStringLiteral("n"), std::nullopt, std::nullopt, std::nullopt };
        // limit, also empty, does not appear at all. The keys are in alphabetical order, not in
        // table order.
        QCOMPARE(compactJsonText(record.toJson()), QByteArray(R"({"draft":null,"name":"n","team":null})"));
    }

    void fieldTableMissingKeyCarriesTheRecordsWording()
    {
        try {
            // draft is the only key that must be there and is not; limit and team may both be
            // missing.
            Tabled::fromJson(parseJsonText(R"({"name":"n"})"));
            QFAIL("read a record without its required-nullable key");
        } catch (const DecodingError& error) {
            QCOMPARE(error.kind(), DecodingError::Kind::keyNotFound);
            QCOMPARE(error.path(), QStringLiteral("draft"));
            // The detail comes from the record type, so each record can word a missing key in its
            // own way.
            QCOMPARE(error.detail(), Tabled::missingFieldDescription);
        }
    }

    void fieldTableEqualityAndHashSeeEveryRow_data()
    {
        // Each row differs from the base record in a single member. A table row skipped by
        // equality or by the hash would therefore show up in its own test row.
        QTest::addColumn<QByteArray>("other");
        QTest::newRow("required") << QByteArray(R"({"name":"m","limit":1,"team":"t","draft":"d"})");
        QTest::newRow("optional absent") << QByteArray(R"({"name":"n","team":"t","draft":"d"})");
        QTest::newRow("nullable null") << QByteArray(R"({"name":"n","limit":1,"team":null,"draft":"d"})");
        QTest::newRow("required-nullable null") << QByteArray(R"({"name":"n","limit":1,"team":"t","draft":null})");
    }

    void fieldTableEqualityAndHashSeeEveryRow()
    {
        QFETCH(QByteArray, other);
        const Tabled base = Tabled::fromJson(parseJsonText(R"({"name":"n","limit":1,"team":"t","draft":"d"})"));
        const Tabled changed = Tabled::fromJson(parseJsonText(other));
        QVERIFY(!(base == changed));
        QVERIFY(qHash(base, 3) != qHash(changed, 3));
        // The base record again with its keys reversed: the order in the text must affect neither
        // equality nor hash.
        const Tabled same = Tabled::fromJson(parseJsonText(R"({"draft":"d","team":"t","limit":1,"name":"n"})"));
        QVERIFY(base == same);
        QCOMPARE(qHash(base, 3), qHash(same, 3));
    }

    void errorDescriptionNamesTheKey()
    {
        try {
            Probe::fromJson(parseJsonText(R"({"name":"n","count":1,"ratio":1,"colour":"red","sizes":[1,null]})"));
            QFAIL("read a null element");
        } catch (const DecodingError& error) {
            // The description has to name the element that failed, not only the list it stands in.
            QVERIFY2(error.description().contains(QStringLiteral("sizes[1]")), qPrintable(error.description()));
            // what() carries the same text in UTF-8, so code that catches a plain std::exception
            // also sees the path.
            QCOMPARE(QString::fromUtf8(error.what()), error.description());
        }
    }
};

ZELMOR_REGISTER_GUILESS_TEST(TestJsonLayer)
#include "tst_JsonLayer.moc"
