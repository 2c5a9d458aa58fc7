#pragma once

#include "models/JsonCoding.h"
#include "models/RecordFields.h"

namespace zelmor {

// The range of sequence numbers a page of chat events, or a realtime replay,
// covers.
struct ChatEventsCoverage {
    qint64 fromSeq = 0;
    qint64 throughSeq = 0;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("fromSeq", &ChatEventsCoverage::fromSeq),
            field("throughSeq", &ChatEventsCoverage::throughSeq),
        };
    }

    bool operator==(const ChatEventsCoverage&) const = default;
    friend size_t qHash(const ChatEventsCoverage& value, size_t seed = 0) { return coding::hashRecord(value, seed); }

    static ChatEventsCoverage fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
