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
// Presence follows the member's type: a `std::optional` member is optional
// (absent or null reads as empty; empty is not written), any other member is
// required (missing is keyNotFound, null is valueNotFound). Fields are read in
// table order, so the first bad field is the one the error names, and every
// error carries the key path from the record down.

#include "models/JsonCoding.h"

#include <QLatin1StringView>

#include <cstddef>
#include <optional>
#include <tuple>

namespace zelmor {

namespace coding {

template <typename Record, typename Member> struct FieldSpec {
    QLatin1StringView key;
    Member Record::*member;
};

template <typename T> struct IsOptional : std::false_type { };
template <typename T> struct IsOptional<std::optional<T>> : std::true_type { };

} // namespace coding

// One row of a record's field table: its JSON key (ASCII) and member.
template <typename Record, typename Member, std::size_t N>
constexpr coding::FieldSpec<Record, Member> field(const char (&key)[N], Member Record::*member)
{
    return { QLatin1StringView(key, qsizetype(N - 1)), member };
}

template <typename R>
concept TabledRecord = requires
{
    R::jsonFields();
};

namespace coding {

template <typename Record, typename Member>
void readField(const JsonReader& reader, Record& record, const FieldSpec<Record, Member>& spec)
{
    if constexpr (IsOptional<Member>::value)
        record.*spec.member = reader.optional<typename Member::value_type>(spec.key);
    else
        record.*spec.member = reader.required<Member>(spec.key);
}

// Reads a record from its field table; throws DecodingError.
template <TabledRecord Record> Record readRecord(const QJsonValue& value)
{
    const JsonReader reader(value);
    Record record;
    std::apply([&](const auto&... spec) { (readField(reader, record, spec), ...); }, Record::jsonFields());
    return record;
}

// Writes a record from its field table: every required field, optional
// ones only when present.
template <TabledRecord Record> QJsonObject writeRecord(const Record& record)
{
    JsonWriter writer;
    std::apply([&](const auto&... spec) { (writer.put(spec.key, record.*spec.member), ...); }, Record::jsonFields());
    return writer.object();
}

// Hashes a record's fields in table order, as equality sees them.
template <TabledRecord Record> size_t hashRecord(const Record& record, size_t seed)
{
    return std::apply(
        [&](const auto&... spec) { return hashFields(seed, record.*spec.member...); }, Record::jsonFields());
}

} // namespace coding

} // namespace zelmor
