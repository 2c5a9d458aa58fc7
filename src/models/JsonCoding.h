#pragma once

// The strict reading and writing layer shared by every record.
//
// Reading: a missing key, a null, a wrong JSON type and an enumeration string
// outside its cases are distinct `DecodingError`s naming the key. Optional
// fields are absent when missing or null; a value of another type still fails.
// Writing: required fields always, optional ones only when present.
//
// A record type `T` takes part by providing
//     static T fromJson(const QJsonValue&);   // throws DecodingError
//     QJsonObject toJson() const;
// An enumeration with text raw values takes part by specialising `JsonEnum`:
//     template <> struct JsonEnum<WorkerStatus> {
//         static constexpr std::pair<WorkerStatus, std::string_view> cases[] = {
//             {WorkerStatus::online, "online"}, {WorkerStatus::offline, "offline"}};
//     };

#include "models/DecodingError.h"
#include "models/JSONValue.h"

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>

#include <cmath>
#include <concepts>
#include <optional>
#include <string_view>
#include <type_traits>

namespace zelmor {

template <typename E> struct JsonEnum; // specialise for each enumeration with text raw values

template <typename E>
concept JsonEnumeration = std::is_enum_v<E> && requires
{
    JsonEnum<E>::cases;
};

template <typename T>
concept JsonRecord = requires(const T& record, const QJsonValue& value)
{
    {
        T::fromJson(value)
        } -> std::same_as<T>;
    { record.toJson() };
};

// Raw value of an enumeration case.
template <JsonEnumeration E> QString rawValue(E value)
{
    for (const auto& [item, raw] : JsonEnum<E>::cases) {
        if (item == value)
            return QString::fromUtf8(raw.data(), qsizetype(raw.size()));
    }
    return {};
}

// The case whose raw value equals `raw` exactly, if any.
template <JsonEnumeration E> std::optional<E> enumFromRaw(const QString& raw)
{
    // Raw values are ASCII, so they compare as Latin-1 without converting.
    for (const auto& [item, text] : JsonEnum<E>::cases) {
        if (raw == QLatin1StringView(text.data(), qsizetype(text.size())))
            return item;
    }
    return std::nullopt;
}

namespace coding {

inline size_t combineHash(size_t seed, size_t value)
{
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

inline size_t hashDouble(double value, size_t seed = 0)
{
    if (value == 0.0)
        value = 0.0; // -0 hashes as +0
    return ::qHash(value, seed); // never the JSONValue overload, which a double converts to
}

template <typename T> struct Codec; // decode(const QJsonValue&) -> T, encode(const T&) -> QJsonValue

// A value read in place: a member of an object or an element of an array, as
// the container holds it. The scalar codecs read it without first copying it
// into a QJsonValue (a copy of a string takes a reference on its container);
// the others receive such a copy through the implicit conversion.
template <typename V>
concept JsonValueView = std::same_as<V, QJsonValue> || std::same_as<V, QJsonValueConstRef>;

[[noreturn]] inline void typeMismatch(const char* expected)
{
    throw DecodingError(
        DecodingError::Kind::typeMismatch, {}, QStringLiteral("Expected %1.").arg(QLatin1String(expected)));
}

template <> struct Codec<QString> {
    template <JsonValueView V> static QString decode(const V& value)
    {
        if (!value.isString())
            typeMismatch("a string");
        return value.toString();
    }
    static QJsonValue encode(const QString& value) { return value; }
};

template <> struct Codec<bool> {
    template <JsonValueView V> static bool decode(const V& value)
    {
        if (!value.isBool())
            typeMismatch("a boolean");
        return value.toBool();
    }
    static QJsonValue encode(bool value) { return value; }
};

template <> struct Codec<double> {
    template <JsonValueView V> static double decode(const V& value)
    {
        if (!value.isDouble())
            typeMismatch("a number");
        return value.toDouble();
    }
    static QJsonValue encode(double value) { return value; }
};

// Integers are 64-bit: a number that is not whole, or outside the range, fails.
template <> struct Codec<qint64> {
    static qint64 decode(const QJsonValue& value)
    {
        if (!value.isDouble())
            typeMismatch("an integer");
        const qint64 integer = value.toInteger(0);
        if (integer == 0 && value.toDouble() != 0.0)
            throw DecodingError(
                DecodingError::Kind::typeMismatch, {}, QStringLiteral("Expected a whole number within 64 bits."));
        return integer;
    }
    static QJsonValue encode(qint64 value) { return value; }
};

template <> struct Codec<int> {
    static int decode(const QJsonValue& value)
    {
        const qint64 wide = Codec<qint64>::decode(value);
        if (wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max())
            throw DecodingError(
                DecodingError::Kind::typeMismatch, {}, QStringLiteral("Expected a whole number within 32 bits."));
        return int(wide);
    }
    static QJsonValue encode(int value) { return value; }
};

template <> struct Codec<JSONValue> {
    static JSONValue decode(const QJsonValue& value) { return JSONValue::fromJson(value); }
    static QJsonValue encode(const JSONValue& value) { return value.toJson(); }
};

template <JsonEnumeration E> struct Codec<E> {
    template <JsonValueView V> static E decode(const V& value)
    {
        if (!value.isString())
            typeMismatch("a string");
        const QString raw = value.toString();
        if (auto item = enumFromRaw<E>(raw))
            return *item;
        throw DecodingError(DecodingError::Kind::dataCorrupted, {}, QStringLiteral("Unknown value \"%1\".").arg(raw));
    }
    static QJsonValue encode(E value) { return rawValue(value); }
};

template <JsonRecord R> struct Codec<R> {
    static R decode(const QJsonValue& value) { return R::fromJson(value); }
    static QJsonValue encode(const R& value) { return value.toJson(); }
};

// A part of a request body that is only ever written (it has no reader).
template <typename T>
concept JsonWriteOnly = !JsonRecord<T> && requires(const T& value)
{
    {
        value.toJson()
        } -> std::same_as<QJsonObject>;
};

template <JsonWriteOnly W> struct Codec<W> {
    static QJsonValue encode(const W& value) { return value.toJson(); }
};

template <typename T> struct Codec<QList<T>> {
    static QList<T> decode(const QJsonValue& value)
    {
        if (!value.isArray())
            typeMismatch("an array");
        const QJsonArray array = value.toArray();
        QList<T> result;
        result.reserve(array.size());
        qsizetype i = 0;
        for (auto it = array.constBegin(); it != array.constEnd(); ++it, ++i) {
            const QJsonValueConstRef element = *it;
            if (element.isNull() || element.isUndefined()) {
                if constexpr (!std::is_same_v<T, JSONValue>)
                    throw DecodingError(DecodingError::Kind::valueNotFound, QStringLiteral("[%1]").arg(i));
            }
            try {
                result.append(Codec<T>::decode(element));
            } catch (const DecodingError& error) {
                throw error.prefixed(QStringLiteral("[%1]").arg(i));
            }
        }
        return result;
    }
    static QJsonValue encode(const QList<T>& value)
    {
        QJsonArray array;
        for (const T& element : value)
            array.append(Codec<T>::encode(element));
        return array;
    }
};

template <typename T> struct Codec<QMap<QString, T>> {
    static QMap<QString, T> decode(const QJsonValue& value)
    {
        if (!value.isObject())
            typeMismatch("an object");
        const QJsonObject object = value.toObject();
        QMap<QString, T> result;
        for (auto it = object.begin(); it != object.end(); ++it) {
            const QJsonValueConstRef member = it.value();
            if (member.isNull() || member.isUndefined()) {
                if constexpr (!std::is_same_v<T, JSONValue>)
                    throw DecodingError(DecodingError::Kind::valueNotFound, it.key());
            }
            try {
                result.insert(it.key(), Codec<T>::decode(member));
            } catch (const DecodingError& error) {
                throw error.prefixed(it.key());
            }
        }
        return result;
    }
    static QJsonValue encode(const QMap<QString, T>& value)
    {
        QJsonObject object;
        for (auto it = value.begin(); it != value.end(); ++it)
            object.insert(it.key(), Codec<T>::encode(it.value()));
        return object;
    }
};

// Hashing, as equality sees it: optionals contribute presence first, maps are
// order-independent (QMap is ordered anyway), doubles hash -0 as +0.
template <typename T> size_t hashValue(const T& value, size_t seed = 0);

template <typename T> struct Hash {
    static size_t of(const T& value, size_t seed)
    {
        using ::qHash; // Qt's overloads for integers and strings, beside the records' own
        return qHash(value, seed);
    }
};
template <> struct Hash<double> {
    static size_t of(double value, size_t seed) { return hashDouble(value, seed); }
};
template <typename T> struct Hash<std::optional<T>> {
    static size_t of(const std::optional<T>& value, size_t seed)
    {
        size_t h = combineHash(seed, value.has_value() ? 1 : 0);
        return value ? combineHash(h, hashValue(*value, seed)) : h;
    }
};
template <typename T> struct Hash<QList<T>> {
    static size_t of(const QList<T>& value, size_t seed)
    {
        size_t h = combineHash(seed, size_t(value.size()));
        for (const T& element : value)
            h = combineHash(h, hashValue(element, seed));
        return h;
    }
};
template <typename T> struct Hash<QMap<QString, T>> {
    static size_t of(const QMap<QString, T>& value, size_t seed)
    {
        size_t sum = 0;
        for (auto it = value.begin(); it != value.end(); ++it)
            sum += combineHash(::qHash(it.key(), seed), hashValue(it.value(), seed));
        return combineHash(seed, sum);
    }
};

template <typename T> size_t hashValue(const T& value, size_t seed)
{
    if constexpr (std::is_enum_v<T>)
        return ::qHash(static_cast<std::underlying_type_t<T>>(value), seed);
    else
        return Hash<T>::of(value, seed);
}

template <typename... Fields> size_t hashFields(size_t seed, const Fields&... fields)
{
    size_t h = seed;
    ((h = combineHash(h, hashValue(fields, seed))), ...);
    return h;
}

} // namespace coding

// Reads the members of one JSON object.
//
// Keys may be given as QString or, cheaper, as Latin-1 literals ("type"_L1):
// a Latin-1 key is looked up without converting either side.
class JsonReader {
public:
    // Fails with a type mismatch unless `value` is an object.
    explicit JsonReader(const QJsonValue& value)
    {
        if (!value.isObject())
            coding::typeMismatch("an object");
        m_object = value.toObject();
    }

    const QJsonObject& object() const { return m_object; }
    bool contains(const QString& key) const { return m_object.contains(key); }
    bool contains(QLatin1StringView key) const { return m_object.contains(key); }
    // True when the key is present and not null.
    bool hasValue(const QString& key) const { return hasValueAt(key); }
    bool hasValue(QLatin1StringView key) const { return hasValueAt(key); }

    template <typename T> T required(const QString& key) const { return requiredAt<T>(key); }
    template <typename T> T required(QLatin1StringView key) const { return requiredAt<T>(key); }

    template <typename T> std::optional<T> optional(const QString& key) const { return optionalAt<T>(key); }
    template <typename T> std::optional<T> optional(QLatin1StringView key) const { return optionalAt<T>(key); }

    // An optional field; `present` is set to whether its key is there (null or not).
    template <typename T> std::optional<T> optionalNotingKey(QLatin1StringView key, bool& present) const
    {
        const auto it = m_object.constFind(key);
        present = it != m_object.constEnd();
        if (!present)
            return std::nullopt;
        const QJsonValueConstRef value = *it;
        if (value.isNull())
            return std::nullopt;
        return decodeAt<T>(key, value);
    }

    // An optional field with the default its Part gives.
    template <typename T> T optional(const QString& key, T fallback) const
    {
        auto value = optionalAt<T>(key);
        return value ? std::move(*value) : std::move(fallback);
    }
    template <typename T> T optional(QLatin1StringView key, T fallback) const
    {
        auto value = optionalAt<T>(key);
        return value ? std::move(*value) : std::move(fallback);
    }

private:
    template <typename Key> bool hasValueAt(const Key& key) const
    {
        const auto it = m_object.constFind(key);
        return it != m_object.constEnd() && !it->isNull();
    }

    template <typename T, typename Key> T requiredAt(const Key& key) const
    {
        const auto it = m_object.constFind(key);
        if (it == m_object.constEnd())
            throw DecodingError(DecodingError::Kind::keyNotFound, QString(key));
        const QJsonValueConstRef value = *it;
        if (value.isNull()) {
            if constexpr (!std::is_same_v<T, JSONValue>)
                throw DecodingError(DecodingError::Kind::valueNotFound, QString(key));
        }
        return decodeAt<T>(key, value);
    }

    template <typename T, typename Key> std::optional<T> optionalAt(const Key& key) const
    {
        const auto it = m_object.constFind(key);
        if (it == m_object.constEnd())
            return std::nullopt;
        const QJsonValueConstRef value = *it;
        if (value.isNull())
            return std::nullopt;
        return decodeAt<T>(key, value);
    }

    // `value` is the member as the object holds it, valid while the reader is.
    template <typename T, typename Key> static T decodeAt(const Key& key, QJsonValueConstRef value)
    {
        try {
            return coding::Codec<T>::decode(value);
        } catch (const DecodingError& error) {
            throw error.prefixed(QString(key));
        }
    }

    QJsonObject m_object;
};

// Builds one JSON object.
class JsonWriter {
public:
    // Keys may be QString or Latin-1 literals ("type"_L1), which insert faster.
    template <typename T> JsonWriter& put(const QString& key, const T& value) { return putAt(key, value); }
    template <typename T> JsonWriter& put(QLatin1StringView key, const T& value) { return putAt(key, value); }

    // For the few request-body fields that are always written, null when absent.
    template <typename T> JsonWriter& putOrNull(const QString& key, const std::optional<T>& value)
    {
        return putOrNullAt(key, value);
    }
    template <typename T> JsonWriter& putOrNull(QLatin1StringView key, const std::optional<T>& value)
    {
        return putOrNullAt(key, value);
    }

    JsonWriter& put(const QString& key, const char* value) { return put(key, QString::fromUtf8(value)); }
    JsonWriter& put(QLatin1StringView key, const char* value) { return put(key, QString::fromUtf8(value)); }

    QJsonObject object() const { return m_object; }
    operator QJsonObject() const { return m_object; }

private:
    template <typename Key, typename T> JsonWriter& putAt(const Key& key, const T& value)
    {
        m_object.insert(key, coding::Codec<T>::encode(value));
        return *this;
    }
    // An optional field is written only when present.
    template <typename Key, typename T> JsonWriter& putAt(const Key& key, const std::optional<T>& value)
    {
        if (value)
            m_object.insert(key, coding::Codec<T>::encode(*value));
        return *this;
    }
    template <typename Key, typename T> JsonWriter& putOrNullAt(const Key& key, const std::optional<T>& value)
    {
        m_object.insert(key, value ? coding::Codec<T>::encode(*value) : QJsonValue(QJsonValue::Null));
        return *this;
    }

    QJsonObject m_object;
};

// Decodes one value as `T` (a record, list, map, scalar or enumeration).
template <typename T> T decodeJson(const QJsonValue& value)
{
    if constexpr (!std::is_same_v<T, JSONValue>) {
        if (value.isNull() || value.isUndefined())
            throw DecodingError(DecodingError::Kind::valueNotFound, {});
    }
    return coding::Codec<T>::decode(value);
}

template <typename T> QJsonValue encodeJson(const T& value)
{
    return coding::Codec<T>::encode(value);
}

// Parses JSON text whose top level may be any value, a bare number, string or
// null included. Empty or malformed text fails with a data-corrupted error.
QJsonValue parseJsonText(const QByteArray& text);

// Compact JSON text of any value (a bare scalar included).
QByteArray compactJsonText(const QJsonValue& value);

// The readable form: indented, keys sorted, "/" never escaped. Used for text
// shown to the user, exported, or hashed into a fingerprint.
QByteArray readableJsonText(const QJsonValue& value);

} // namespace zelmor
