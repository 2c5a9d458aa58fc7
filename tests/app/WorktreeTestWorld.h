#pragma once

// A signed-in model over the fake service with one organisation selected,
// whose terminals and chat history record what the worktree and chat
// selection asks of them, for the worktree tests; the world itself and its
// record builders are the shared ones.

#include "ModelTestWorld.h"
#include "NeighbourDoubles.h"

namespace zelmor::test {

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
