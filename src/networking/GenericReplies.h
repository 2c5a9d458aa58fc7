#pragma once

#include "models/JsonCoding.h"
#include "models/RecordFields.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace zelmor {

// The reply of requests whose answer the client ignores. Reading it reads
// nothing: any JSON value is accepted, and the REST client accepts an empty
// body for it without reading at all. Written as an empty object.
struct EmptyResponse {
    bool operator==(const EmptyResponse&) const = default;
    friend size_t qHash(const EmptyResponse&, size_t seed = 0) { return seed; }

    static EmptyResponse fromJson(const QJsonValue&) { return {}; }
    QJsonObject toJson() const { return {}; }
};

// The generic reply {"ok"} of mutations that return no record; "ok" is
// required, and false reads like true (no caller acts on it).
struct OKResponse {
    bool ok = false;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("ok", &OKResponse::ok),
        };
    }

    bool operator==(const OKResponse&) const = default;
    friend size_t qHash(const OKResponse& value, size_t seed = 0) { return coding::hashRecord(value, seed); }

    static OKResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// The reply of removing a profile or organisation picture: "image", absent or
// null giving none.
struct IdentityImageResponse {
    std::optional<QString> image;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("image", &IdentityImageResponse::image),
        };
    }

    bool operator==(const IdentityImageResponse&) const = default;
    friend size_t qHash(const IdentityImageResponse& value, size_t seed = 0) { return coding::hashRecord(value, seed); }

    static IdentityImageResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
