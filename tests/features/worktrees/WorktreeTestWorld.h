#pragma once

// A signed-in model over the fake service with one organisation selected,
// whose terminals and chat history record what the worktree and chat
// selection asks of them, for the worktree tests, and the worker's answer
// for a file; the world itself and its record builders are the shared ones.

#include "ModelTestWorld.h"
#include "NeighbourDoubles.h"

#include <QJsonObject>

#include <optional>

namespace zelmor::test {

// A file as the worker's file route answers it: its content (none when the
// worker sent none), whether it is binary, an error and a media type.
inline QJsonObject fileJson(const QString& path, const std::optional<QString>& content, bool binary = false,
    const std::optional<QString>& error = std::nullopt, const std::optional<QString>& mediaType = std::nullopt)
{
    QJsonObject object { { QStringLiteral("path"), path }, { QStringLiteral("binary"), binary } };
    if (content)
        object.insert(QStringLiteral("content"), *content);
    if (error)
        object.insert(QStringLiteral("error"), *error);
    if (mediaType)
        object.insert(QStringLiteral("mediaType"), *mediaType);
    return object;
}

// The shared world with recording terminals and chat history as the model's neighbours.
struct WorktreeWorld : ModelWorld {
    WorktreeWorld()
        : WorktreeWorld(std::make_shared<NeighbourLog>())
    { }

    // What the terminals and the chat history were asked, in order.
    std::shared_ptr<NeighbourLog> neighbours;

private:
    explicit WorktreeWorld(std::shared_ptr<NeighbourLog> log)
        : ModelWorld(options(log))
        , neighbours(std::move(log))
    { }

    static ModelWorldOptions options(const std::shared_ptr<NeighbourLog>& log)
    {
        ModelWorldOptions value;
        value.neighbours = [log](AppModel& model) {
            model.areaRegistry().add(std::unique_ptr<TerminalModelHooks>(std::make_unique<RecordingTerminals>(log)));
            model.areaRegistry().add(
                std::unique_ptr<ChatHistoryModelHooks>(std::make_unique<SelectionChatHistory>(model, log)));
        };
        return value;
    }
};

} // namespace zelmor::test
