#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace zelmor {

// What the model's core calls of the assistant feature: new events applied
// to a chat, the session's or organisation's end, and which conversation the
// assistant shows. The feature's area implements it and registers on the
// model; without it these calls do nothing.
class AssistantModelHooks : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // A batch of events was applied to the chat.
    virtual void noteChatEventsApplied(const QString& chatId) = 0;
    // The organisation changed or the session's data was erased.
    virtual void resetAssistant() = 0;
    virtual std::optional<QString> selectedAssistantChatId() const = 0;
};

} // namespace zelmor
