#pragma once

#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>

#include <cstddef>

namespace zelmor {

// Any JSON value, where the service sends content whose shape the client does
// not fix. Every number is held as a double (integers beyond 2^53 round).
class JSONValue {
public:
    // In this order: the position takes part in hashing.
    enum class Kind { string = 0, number = 1, boolean = 2, object = 3, array = 4, null = 5 };

    JSONValue() = default; // null
    JSONValue(const QString& text);
    JSONValue(const char* text);
    JSONValue(double number);
    JSONValue(bool flag);
    JSONValue(const QMap<QString, JSONValue>& members);
    JSONValue(const QList<JSONValue>& elements);

    // Decoding never fails: every JSON value has a reading.
    static JSONValue fromJson(const QJsonValue& value);
    QJsonValue toJson() const;

    Kind kind() const;
    bool isNull() const { return m_value.isNull() || m_value.isUndefined(); }
    QString toString() const { return m_value.toString(); }
    double toDouble() const { return m_value.toDouble(); }
    bool toBool() const { return m_value.toBool(); }
    QMap<QString, JSONValue> toObject() const;
    QList<JSONValue> toArray() const;
    // Member of an object, or null.
    JSONValue operator[](const QString& key) const;

    // The underlying Qt value, numbers already as doubles.
    const QJsonValue& json() const { return m_value; }

    friend bool operator==(const JSONValue& a, const JSONValue& b);
    friend bool operator!=(const JSONValue& a, const JSONValue& b) { return !(a == b); }

private:
    explicit JSONValue(QJsonValue normalised, int)
        : m_value(std::move(normalised))
    { }
    QJsonValue m_value = QJsonValue(QJsonValue::Null);
};

size_t qHash(const JSONValue& value, size_t seed = 0);

} // namespace zelmor
