#pragma once

// Helpers for the record tables: each row gives JSON text, the expected
// outcome (success, or the error kind and key path) and, on success, the keys
// written back. A decoded record must survive writing and reading again.

#include "models/JsonCoding.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <concepts>
#include <optional>

namespace zelmor::test {

inline QString errorKindName(DecodingError::Kind kind)
{
    switch (kind) {
    case DecodingError::Kind::keyNotFound:
        return QStringLiteral("keyNotFound");
    case DecodingError::Kind::valueNotFound:
        return QStringLiteral("valueNotFound");
    case DecodingError::Kind::typeMismatch:
        return QStringLiteral("typeMismatch");
    case DecodingError::Kind::dataCorrupted:
        return QStringLiteral("dataCorrupted");
    }
    return {};
}

// The columns of a record table.
inline void addRecordColumns()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("error"); // empty: reading succeeds
    QTest::addColumn<QString>("errorPath"); // the key path the error names
    QTest::addColumn<QStringList>("writtenKeys");
}

// A row that reads and writes back exactly `keys`.
inline void readsRow(const char* name, const QByteArray& json, const QStringList& keys)
{
    QTest::newRow(name) << json << QString() << QString() << keys;
}

// A row that fails with `kind` at `path`.
inline void failsRow(const char* name, const QByteArray& json, const char* kind, const char* path)
{
    QTest::newRow(name) << json << QString::fromLatin1(kind) << QString::fromLatin1(path) << QStringList();
}

inline QStringList sortedKeys(const QJsonObject& object)
{
    QStringList keys = object.keys();
    keys.sort();
    return keys;
}

// Runs the current row for record type T. Returns the decoded record when
// the row expects success, so the caller can check fields.
template <typename T> std::optional<T> checkRecordRow()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, error);
    QFETCH(QString, errorPath);
    QFETCH(QStringList, writtenKeys);

    const QJsonValue value = parseJsonText(json);
    if (!error.isEmpty()) {
        try {
            const T record = T::fromJson(value);
            Q_UNUSED(record);
        } catch (const DecodingError& failure) {
            [&] {
                QCOMPARE(errorKindName(failure.kind()), error);
                QCOMPARE(failure.path(), errorPath);
            }();
            return std::nullopt;
        }
        [] { QFAIL("the record was read, but the row expects a failure"); }();
        return std::nullopt;
    }

    T record;
    try {
        record = T::fromJson(value);
    } catch (const DecodingError& failure) {
        [&] { QFAIL(qPrintable(QStringLiteral("unexpected failure: ") + failure.description())); }();
        return std::nullopt;
    }
    const QJsonObject written = QJsonValue(record.toJson()).toObject();
    QStringList expected = writtenKeys;
    expected.sort();
    [&] { QCOMPARE(sortedKeys(written), expected); }();

    // The written form survives the text form too, as the event cache keeps it.
    const T again = T::fromJson(parseJsonText(compactJsonText(written)));
    [&] {
        if constexpr (std::equality_comparable<T>) {
            QVERIFY(again == record);
            QCOMPARE(qHash(again, 7), qHash(record, 7));
        } else {
            // Replies without equality: the second writing must match the first.
            QCOMPARE(QJsonValue(again.toJson()).toObject(), written);
        }
    }();
    return record;
}

} // namespace zelmor::test
