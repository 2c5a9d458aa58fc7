#pragma once

// Records that declare their fields once, in one table.
//
// A record lists its fields in reading order, each with its JSON key and
// member:
//
//     struct TaskSource {
//         QString kind;
//         std::optional<QString> url;
//
//         static constexpr auto jsonFields()
//         {
//             return std::tuple { field("kind", &TaskSource::kind), field("url", &TaskSource::url) };
//         }
//         ...
//     };
//
// and its reader, writer and hash come from the table:
//
//     TaskSource TaskSource::fromJson(const QJsonValue& value) { return coding::readRecord<TaskSource>(value); }
//     QJsonObject TaskSource::toJson() const { return coding::writeRecord(*this); }
//     friend size_t qHash(const TaskSource& r, size_t seed = 0) { return coding::hashRecord(r, seed); }
//
// With `field`, presence follows the member's type: a `std::optional` member
// is optional (absent or null reads as empty; empty is not written), any other
// member is required (missing is keyNotFound, null is valueNotFound). Two rows
// say more, for `std::optional` members only:
//
//     nullable("teamId", &SaveAutomationRequest::teamId)   // read as optional; written, null when empty
//     requiredNullable("draft", &PrWorkspace::draft)       // the key must be there, null or not; written
//
// A record whose missing required-nullable key needs its own wording gives it
// as `static const QString missingFieldDescription`. Fields are read in table
// order, so the first bad field is the one the error names, and every error
// carries the key path from the record down.

#include "models/JsonCoding.h"

#include <QLatin1StringView>

#include <cstddef>
#include <iterator>
#include <optional>
#include <tuple>

namespace zelmor {

namespace coding {

// How a field's key and null are read and written.
enum class Presence {
    required, // must be there and not null; always written
    optional, // missing or null reads as empty; empty is left out
    nullable, // read as optional; always written, null when empty
    requiredNullable, // the key must be there, null or not; always written, null when empty
};

template <typename Record, typename Member, Presence P> struct FieldSpec {
    QLatin1StringView key;
    Member Record::*member;
};

template <typename T> struct IsOptional : std::false_type { };
template <typename T> struct IsOptional<std::optional<T>> : std::true_type { };

} // namespace coding

// One row of a record's field table: its JSON key (ASCII) and member;
// required or optional as the member's type says.
template <typename Record, typename Member, std::size_t N>
constexpr auto field(const char (&key)[N], Member Record::*member)
{
    constexpr auto presence
        = coding::IsOptional<Member>::value ? coding::Presence::optional : coding::Presence::required;
    return coding::FieldSpec<Record, Member, presence> { QLatin1StringView(key, qsizetype(N - 1)), member };
}

// A row whose empty value is written as null (the bodies that clear a setting).
template <typename Record, typename T, std::size_t N>
constexpr auto nullable(const char (&key)[N], std::optional<T> Record::*member)
{
    return coding::FieldSpec<Record, std::optional<T>, coding::Presence::nullable> {
        QLatin1StringView(key, qsizetype(N - 1)), member
    };
}

// A row whose key must be present though its value may be null.
template <typename Record, typename T, std::size_t N>
constexpr auto requiredNullable(const char (&key)[N], std::optional<T> Record::*member)
{
    return coding::FieldSpec<Record, std::optional<T>, coding::Presence::requiredNullable> {
        QLatin1StringView(key, qsizetype(N - 1)), member
    };
}

template <typename R>
concept TabledRecord = requires
{
    R::jsonFields();
};

namespace coding {

// The keys of an object read so far. Once every key of the object has been
// read, the optional fields left are absent and are not looked up; this holds
// only when no two fields of the table share a key.
struct KeysRead {
    qsizetype keys = 0;
    qsizetype read = 0;
    bool distinct = false;

    bool allRead() const { return distinct && read == keys; }
};

template <typename Record, typename Member, Presence P>
void readField(const JsonReader& reader, Record& record, const FieldSpec<Record, Member, P>& spec, KeysRead& keys)
{
    if constexpr (P == Presence::required) {
        record.*spec.member = reader.required<Member>(spec.key);
        ++keys.read;
    } else if constexpr (P == Presence::requiredNullable) {
        if (!reader.contains(spec.key)) {
            QString detail;
            if constexpr (requires { Record::missingFieldDescription; })
                detail = Record::missingFieldDescription;
            throw DecodingError(DecodingError::Kind::keyNotFound, QString(spec.key), detail);
        }
        ++keys.read;
        record.*spec.member = reader.optional<typename Member::value_type>(spec.key);
    } else {
        if (keys.allRead()) {
            record.*spec.member = std::nullopt;
            return;
        }
        bool present = false;
        record.*spec.member = reader.optionalNotingKey<typename Member::value_type>(spec.key, present);
        keys.read += present ? 1 : 0;
    }
}

// Whether the keys of a record's field table are distinct; worked out once.
template <typename Record> bool distinctFieldKeys()
{
    static const bool distinct = [] {
        return std::apply(
            [](const auto&... spec) {
                if constexpr (sizeof...(spec) < 2) {
                    return true;
                } else {
                    const QLatin1StringView keys[] = { spec.key... };
                    for (std::size_t i = 0; i < std::size(keys); ++i)
                        for (std::size_t j = i + 1; j < std::size(keys); ++j)
                            if (keys[i] == keys[j])
                                return false;
                    return true;
                }
            },
            Record::jsonFields());
    }();
    return distinct;
}

template <typename Record, typename Member, Presence P>
void writeField(JsonWriter& writer, const Record& record, const FieldSpec<Record, Member, P>& spec)
{
    if constexpr (P == Presence::nullable || P == Presence::requiredNullable)
        writer.putOrNull(spec.key, record.*spec.member);
    else
        writer.put(spec.key, record.*spec.member);
}

// Reads a record from its field table; throws DecodingError.
template <TabledRecord Record> Record readRecord(const QJsonValue& value)
{
    const JsonReader reader(value);
    Record record;
    KeysRead keys { reader.object().size(), 0, distinctFieldKeys<Record>() };
    std::apply([&](const auto&... spec) { (readField(reader, record, spec, keys), ...); }, Record::jsonFields());
    return record;
}

// Writes a record from its field table: every required field, optional
// ones only when present, nullable ones always (null when empty).
template <TabledRecord Record> QJsonObject writeRecord(const Record& record)
{
    JsonWriter writer;
    std::apply([&](const auto&... spec) { (writeField(writer, record, spec), ...); }, Record::jsonFields());
    return writer.object();
}

template <typename T> struct IsList : std::false_type { };
template <typename T> struct IsList<QList<T>> : std::true_type { };

template <typename T> void appendValueText(QByteArray& text, const T& value);

template <typename Record, typename Member, Presence P>
void appendFieldText(QByteArray& text, const Record& record, const FieldSpec<Record, Member, P>& spec)
{
    const Member& value = record.*spec.member;
    if constexpr (P == Presence::optional) {
        if (!value)
            return;
    }
    if (!text.endsWith('{'))
        text += ',';
    text += '"';
    text.append(spec.key.data(), spec.key.size());
    text += "\":";
    if constexpr (IsOptional<Member>::value) {
        if (value)
            appendValueText(text, *value);
        else
            text += "null";
    } else {
        appendValueText(text, value);
    }
}

template <TabledRecord Record> void appendRecordText(QByteArray& text, const Record& record)
{
    text += '{';
    std::apply([&](const auto&... spec) { (appendFieldText(text, record, spec), ...); }, Record::jsonFields());
    text += '}';
}

// Records with a field table are written by it, key by key in table order;
// every other value as its JSON value is written.
template <typename T> void appendValueText(QByteArray& text, const T& value)
{
    if constexpr (TabledRecord<T>) {
        appendRecordText(text, value);
    } else if constexpr (IsList<T>::value) {
        text += '[';
        for (qsizetype i = 0; i < value.size(); ++i) {
            if (i > 0)
                text += ',';
            appendValueText(text, value.at(i));
        }
        text += ']';
    } else {
        text += compactJsonText(Codec<T>::encode(value));
    }
}

// Compact JSON text of a record whose keys follow its table's order, down
// through the records and lists it holds (a QJsonObject sorts its keys).
// For records written by their table, where the stored form keeps that order.
template <TabledRecord Record> QByteArray writeRecordText(const Record& record)
{
    QByteArray text;
    appendRecordText(text, record);
    return text;
}

// Hashes a record's fields in table order, as equality sees them.
template <TabledRecord Record> size_t hashRecord(const Record& record, size_t seed)
{
    return std::apply(
        [&](const auto&... spec) { return hashFields(seed, record.*spec.member...); }, Record::jsonFields());
}

} // namespace coding

} // namespace zelmor
