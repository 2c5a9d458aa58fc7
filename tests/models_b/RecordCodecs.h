#pragma once

// Type-erased readers and writers of the records, with valid samples, shared
// by the record tables and the mutation test.

#include "models/JsonCoding.h"

#include <QByteArray>
#include <QJsonValue>
#include <QMap>
#include <QString>

#include <functional>

namespace zelmor::testing {

struct RecordCodec {
    // Reads the value as the record and writes it again; throws DecodingError.
    std::function<QJsonValue(const QJsonValue&)> readAndWrite;
    // Reads the value, writes it and reads the written form again. Empty when
    // the second reading equals the first, hashes alike and writes the same
    // text; otherwise what differed. Throws DecodingError from the first read.
    std::function<QString(const QJsonValue&)> roundTripProblem;
    // Reads both values and compares the records: "equal" (and hashing alike),
    // "unequal", "equal but hashed differently", or "no equality".
    std::function<QString(const QJsonValue&, const QJsonValue&)> compare;
    // Valid JSON texts: every optional field present, and only the required ones.
    QByteArray richSample;
    QByteArray minimalSample;
};

// Every record reader, by type name.
const QMap<QString, RecordCodec>& recordCodecs();

// Columns and rows of a reading table: type, input, expected outcome, written form.
void addReadColumns();
// A row that reads; `written` is the JSON expected back ("=" for the input itself).
void readsRow(const char* name, const QString& type, const QByteArray& json, const QByteArray& written = "=");
// A row that fails with the given error kind at the given key path.
void failsRow(const char* name, const QString& type, const QByteArray& json, int kind, const QString& path);
// Runs the current row: the outcome, the written form, and that reading the
// written form again gives an equal record.
void runReadRow();

// Columns and rows of an equality table: type, two inputs, whether they are equal.
void addEqualityColumns();
void equalityRow(const char* name, const QString& type, const QByteArray& first, const QByteArray& second, bool equal);
void runEqualityRow();

// Error kinds as the tables' int columns hold them.
inline constexpr int missing = int(DecodingError::Kind::keyNotFound);
inline constexpr int null = int(DecodingError::Kind::valueNotFound);
inline constexpr int wrongType = int(DecodingError::Kind::typeMismatch);
inline constexpr int corrupt = int(DecodingError::Kind::dataCorrupted);

template <typename T> T read(const QByteArray& json)
{
    return decodeJson<T>(parseJsonText(json));
}

// A registered record's rich or minimal sample.
QByteArray sample(const char* type, bool rich = true);
// The object with the given members set (added or replaced).
QByteArray with(const QByteArray& object, const QByteArray& members);
// The object without the given key.
QByteArray without(const QByteArray& object, const QString& key);

} // namespace zelmor::testing
