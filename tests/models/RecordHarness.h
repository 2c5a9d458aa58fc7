#pragma once

// The one harness for record tests: a registry of every record reader with
// valid samples (shared by the tables and the fuzz test), and the rows of a
// reading table.
//
// A reading row gives JSON text and the expected outcome: success with the
// written form (its text, or only its keys), or the error kind and key path.
// Every record that reads must survive writing, turning into text and reading
// again: equal, hashing alike, and written the same way.

#include "models/JsonCoding.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTest>

#include <concepts>
#include <functional>
#include <optional>

// Optional values as QtTest data columns.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<qint64>)

namespace zelmor::test {

struct RecordCodec {
    // Reads the value as the record and writes it again; throws DecodingError.
    std::function<QJsonValue(const QJsonValue&)> readAndWrite;
    // Reads the value, writes it and reads the written text again. Empty when
    // the second reading equals the first, hashes alike and writes the same
    // text; otherwise what differed. Throws DecodingError from the first read.
    std::function<QString(const QJsonValue&)> roundTripProblem;
    // Reads both values and compares the records: "equal" (and hashing alike),
    // "unequal", "equal but hashed differently", or "no equality".
    std::function<QString(const QJsonValue&, const QJsonValue&)> compare;
    // Valid JSON texts. The first has every optional field present; the second,
    // where there is one, only the required ones; further ones other shapes.
    QList<QByteArray> samples;
};

namespace harness {

QString roundTripProblemOf(const QByteArray& written, const QByteArray& rewritten, bool equal, bool hashedAlike);

} // namespace harness

template <typename T> RecordCodec codecFor(QList<QByteArray> samples = {})
{
    RecordCodec codec;
    codec.readAndWrite = [](const QJsonValue& value) { return encodeJson(decodeJson<T>(value)); };
    codec.roundTripProblem = [](const QJsonValue& value) -> QString {
        const T first = decodeJson<T>(value);
        const QByteArray written = compactJsonText(encodeJson(first));
        std::optional<T> second;
        try {
            second = decodeJson<T>(parseJsonText(written));
        } catch (const DecodingError& error) {
            return QStringLiteral("the written form does not read: ") + error.description();
        }
        const QByteArray rewritten = compactJsonText(encodeJson(*second));
        bool equal = true;
        bool hashedAlike = true;
        if constexpr (std::equality_comparable<T>) {
            equal = first == *second;
            hashedAlike = coding::hashValue(first) == coding::hashValue(*second)
                && coding::hashValue(first, 7) == coding::hashValue(*second, 7);
        }
        return harness::roundTripProblemOf(written, rewritten, equal, hashedAlike);
    };
    codec.compare = [](const QJsonValue& a, const QJsonValue& b) -> QString {
        if constexpr (std::equality_comparable<T>) {
            const T first = decodeJson<T>(a);
            const T second = decodeJson<T>(b);
            if (!(first == second))
                return QStringLiteral("unequal");
            return coding::hashValue(first) == coding::hashValue(second)
                ? QStringLiteral("equal")
                : QStringLiteral("equal but hashed differently");
        } else {
            return QStringLiteral("no equality");
        }
    };
    codec.samples = std::move(samples);
    return codec;
}

// Every record reader, by type name.
const QMap<QString, RecordCodec>& recordCodecs();

// Error kinds as the tables' int columns hold them.
inline constexpr int missing = int(DecodingError::Kind::keyNotFound);
inline constexpr int null = int(DecodingError::Kind::valueNotFound);
inline constexpr int wrongType = int(DecodingError::Kind::typeMismatch);
inline constexpr int corrupt = int(DecodingError::Kind::dataCorrupted);

QString errorKindName(DecodingError::Kind kind);

// Reading tables. Tables run by type name (runReadRow) have a "type" column;
// tables run for one type (checkRecordRow<T>) do not.
void addReadColumns(); // with the type column
void addRecordColumns(); // without it

// Rows of a table by type name. A row that reads: `written` is the JSON text
// expected back ("=" for the input itself).
void readsRow(const char* name, const QString& type, const QByteArray& json, const QByteArray& written = "=");
// A row that fails with the given error kind at the given key path.
void failsRow(const char* name, const QString& type, const QByteArray& json, int kind, const QString& path);

// Rows of a table for one type. A row that reads and writes back exactly `keys`.
void readsKeysRow(const char* name, const QByteArray& json, const QStringList& keys);
// A row that fails with the error kind named `kind` ("keyNotFound" …) at `path`.
void failsRow(const char* name, const QByteArray& json, const char* kind, const char* path);

// Runs the current row of a table by type name.
void runReadRow();
// Runs the current row of a table with the given reader; true when it passed.
bool runRecordRow(const RecordCodec& codec);

// Runs the current row of a table for type T. Returns the decoded record when
// the row expects success and passed, so the caller can check fields.
template <typename T> std::optional<T> checkRecordRow()
{
    // Read through the record's own reader, as callers do: a null record
    // is then a type mismatch rather than a missing value.
    RecordCodec codec = codecFor<T>();
    if constexpr (JsonRecord<T>)
        codec.readAndWrite = [](const QJsonValue& value) { return encodeJson(T::fromJson(value)); };
    if (!runRecordRow(codec))
        return std::nullopt;
    QFETCH(QByteArray, json);
    QFETCH(int, errorKind);
    if (errorKind >= 0)
        return std::nullopt;
    return T::fromJson(parseJsonText(json));
}

// Columns and rows of an equality table: type, two inputs, whether they are equal.
void addEqualityColumns();
void equalityRow(const char* name, const QString& type, const QByteArray& first, const QByteArray& second, bool equal);
void runEqualityRow();

template <typename T> T read(const QByteArray& json)
{
    return decodeJson<T>(parseJsonText(json));
}

// A registered record's rich (first) or minimal (second) sample.
QByteArray sample(const char* type, bool rich = true);
// The object with the given members set (added or replaced).
QByteArray with(const QByteArray& object, const QByteArray& members);
// The object without the given key.
QByteArray without(const QByteArray& object, const QString& key);

} // namespace zelmor::test
