#pragma once

namespace zelmor {

class AppModel;

// Registers the feature areas the model's core calls through its hooks
// (worktrees, the organisation and its realtime, the workspace frame and
// saved shell, file views, composer drafts, chats and their history, the
// local worker feed). Every model has them: the application's, the tests'
// and the benchmarks'. The application adds the other features after them.
void installSessionAreas(AppModel& model);

} // namespace zelmor
