#pragma once

#include "models/Chat.h"
#include "models/Job.h"
#include "models/JsonCoding.h"

namespace zelmor {

// The reply of the chat detail request: the chat with its jobs.
struct ChatDetailResponse {
    Chat chat;
    QList<Job> jobs;

    static ChatDetailResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
