/*
 * Implements a value type for arbitrary JSON on top of QJsonValue, keeping every number at double
 * precision. Outside values enter through fromJson(), which rounds wide integers once; after that,
 * members and elements are wrapped again without another pass. Equality and hashing walk the tree
 * recursively and must change together, because values that compare equal have to hash alike. Null
 * and Undefined count as the same value in both.
 */
#include "models/JSONValue.h"

#include "models/JsonCoding.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cmath>

namespace zelmor {

namespace {

// From 2^53 on an integer and its double can differ.
constexpr double exactIntegerLimit = 9007199254740992.0;

// True when some number in the value is an integer that a double cannot hold
// exactly (smaller integers already read, compare and write as their double).
bool holdsWideIntegers(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Double:
        return std::fabs(value.toDouble()) >= exactIntegerLimit;
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            if (holdsWideIntegers(it.value()))
                return true;
        }
        return false;
    }
    case QJsonValue::Array: {
        const QJsonArray array = value.toArray();
        for (const QJsonValue& element : array) {
            if (holdsWideIntegers(element))
                return true;
        }
        return false;
    }
    default:
        return false;
    }
}

// Integers read by QJsonDocument keep 64 bits; this type holds every number as
// a double, so wide ones are rounded here once.
QJsonValue normalised(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Double:
        // Going through double drops the low bits, so 9007199254740993 becomes 9007199254740992.
        return QJsonValue(value.toDouble());
    case QJsonValue::Object: {
        QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            const QJsonValue member = it.value();
            // Strings, booleans and nulls hold no numbers, so they stay as they are in the copied
            // container.
            if (member.isDouble() || member.isObject() || member.isArray())
                it.value() = normalised(member);
        }
        return object;
    }
    case QJsonValue::Array: {
        QJsonArray array = value.toArray();
        for (qsizetype i = 0; i < array.size(); ++i) {
            const QJsonValue element = array.at(i);
            if (element.isDouble() || element.isObject() || element.isArray())
                array[i] = normalised(element);
        }
        return array;
    }
    case QJsonValue::Undefined:
        return QJsonValue(QJsonValue::Null);
    default:
        return value;
    }
}

bool jsonEqual(const QJsonValue& a, const QJsonValue& b)
{
    // Null and Undefined are folded together before the types are compared, since their type()
    // values differ and would otherwise make them unequal.
    const bool aNull = a.isNull() || a.isUndefined();
    const bool bNull = b.isNull() || b.isUndefined();
    if (aNull || bNull)
        return aNull && bNull;
    if (a.type() != b.type())
        return false;
    switch (a.type()) {
    case QJsonValue::Bool:
        return a.toBool() == b.toBool();
    case QJsonValue::Double:
        // Compares as doubles, so -0 equals +0; hashDouble() maps both to one hash for the same
        // reason.
        return a.toDouble() == b.toDouble();
    case QJsonValue::String:
        return a.toString() == b.toString();
    case QJsonValue::Array: {
        const QJsonArray x = a.toArray();
        const QJsonArray y = b.toArray();
        if (x.size() != y.size())
            return false;
        for (qsizetype i = 0; i < x.size(); ++i) {
            if (!jsonEqual(x.at(i), y.at(i)))
                return false;
        }
        return true;
    }
    case QJsonValue::Object: {
        const QJsonObject x = a.toObject();
        const QJsonObject y = b.toObject();
        // With equal sizes and unique keys, finding every key of x in y proves that the key sets
        // match, so y needs no loop of its own.
        if (x.size() != y.size())
            return false;
        for (auto it = x.begin(); it != x.end(); ++it) {
            const auto other = y.constFind(it.key());
            if (other == y.constEnd() || !jsonEqual(it.value(), other.value()))
                return false;
        }
        return true;
    }
    // Null and Undefined have returned above, so no remaining type reaches this label.
    default:
        return true;
    }
}

JSONValue::Kind kindOf(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return JSONValue::Kind::string;
    case QJsonValue::Double:
        return JSONValue::Kind::number;
    case QJsonValue::Bool:
        return JSONValue::Kind::boolean;
    case QJsonValue::Object:
        return JSONValue::Kind::object;
    case QJsonValue::Array:
        return JSONValue::Kind::array;
    // Covers Undefined as well as Null, which gives both the same kind and therefore the same
    // hash.
    default:
        return JSONValue::Kind::null;
    }
}

size_t jsonHash(const QJsonValue& value, size_t seed)
{
    const auto kind = kindOf(value);
    // Mixing in the kind first separates values whose content would otherwise look alike, such as
    // an empty object and an empty array. Reordering Kind changes the resulting hashes.
    size_t h = coding::combineHash(seed, static_cast<size_t>(kind));
    switch (kind) {
    case JSONValue::Kind::string:
        return coding::combineHash(h, ::qHash(value.toString(), seed));
    case JSONValue::Kind::number:
        return coding::combineHash(h, coding::hashDouble(value.toDouble(), seed));
    case JSONValue::Kind::boolean:
        return coding::combineHash(h, ::qHash(value.toBool(), seed));
    case JSONValue::Kind::object: {
        // Independent of member order: a sum of the members' hashes.
        size_t sum = 0;
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            sum += coding::combineHash(::qHash(it.key(), seed), jsonHash(it.value(), seed));
        return coding::combineHash(h, sum);
    }
    case JSONValue::Kind::array: {
        const QJsonArray array = value.toArray();
        // Elements are folded in one after another, so their order affects the hash, just as it
        // affects equality.
        h = coding::combineHash(h, size_t(array.size()));
        for (const QJsonValue& element : array)
            h = coding::combineHash(h, jsonHash(element, seed));
        return h;
    }
    case JSONValue::Kind::null:
        return h;
    }
    return h;
}

} // namespace

JSONValue::JSONValue(const QString& text)
    : m_value(text)
{ }

// Without this overload a string literal would become a boolean, because C++ prefers the built-in
// pointer-to-bool conversion over building a QString.
JSONValue::JSONValue(const char* text)
    : m_value(QString::fromUtf8(text))
{ }

// An int argument is ambiguous, as it converts equally well to double and to bool; callers write
// 3.0 or cast.
JSONValue::JSONValue(double number)
    : m_value(number)
{ }

JSONValue::JSONValue(bool flag)
    : m_value(flag)
{ }

// The members are JSONValues whose numbers are already rounded, so they are inserted without
// another pass. An empty map gives an empty object, not null.
JSONValue::JSONValue(const QMap<QString, JSONValue>& members)
{
    QJsonObject object;
    for (auto it = members.begin(); it != members.end(); ++it)
        object.insert(it.key(), it.value().m_value);
    m_value = object;
}

JSONValue::JSONValue(const QList<JSONValue>& elements)
{
    QJsonArray array;
    for (const JSONValue& element : elements)
        array.append(element.m_value);
    m_value = array;
}

JSONValue JSONValue::fromJson(const QJsonValue& value)
{
    if (value.isUndefined())
        return JSONValue();
    // Values without wide integers are kept as they come, which spares rebuilding the tree. The
    // extra 0 only selects the private constructor, which does no rounding itself, so its argument
    // must already be normalised.
    return JSONValue(holdsWideIntegers(value) ? normalised(value) : value, 0);
}

QJsonValue JSONValue::toJson() const
{
    return m_value;
}

JSONValue::Kind JSONValue::kind() const
{
    return kindOf(m_value);
}

// A value that is not an object gives an empty map, since QJsonValue::toObject() then returns an
// empty object. Use kind() to tell the two apart.
QMap<QString, JSONValue> JSONValue::toObject() const
{
    QMap<QString, JSONValue> members;
    const QJsonObject object = m_value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it)
        members.insert(it.key(), JSONValue(it.value(), 0));
    return members;
}

QList<JSONValue> JSONValue::toArray() const
{
    QList<JSONValue> elements;
    const QJsonArray array = m_value.toArray();
    // Any value other than an array gives an empty list here.
    elements.reserve(array.size());
    for (const QJsonValue& element : array)
        elements.append(JSONValue(element, 0));
    return elements;
}

JSONValue JSONValue::operator[](const QString& key) const
{
    if (!m_value.isObject())
        return {};
    // A missing key yields Undefined, which isNull(), kind(), equality and hashing all treat as
    // null.
    return JSONValue(m_value.toObject().value(key), 0);
}

bool operator==(const JSONValue& a, const JSONValue& b)
{
    return jsonEqual(a.m_value, b.m_value);
}

size_t qHash(const JSONValue& value, size_t seed)
{
    // This function is not a friend of the class, so it reads the value through json().
    return jsonHash(value.json(), seed);
}

} // namespace zelmor
