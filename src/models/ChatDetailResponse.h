#pragma once

#include "models/Chat.h"
#include "models/Job.h"
#include "models/JsonCoding.h"
#include "models/RecordFields.h"

namespace zelmor {

// The reply of the chat detail request: the chat with its jobs.
struct ChatDetailResponse {
    Chat chat;
    QList<Job> jobs;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("chat", &ChatDetailResponse::chat),
            field("jobs", &ChatDetailResponse::jobs),
        };
    }

    static ChatDetailResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
