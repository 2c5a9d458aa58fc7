#pragma once

#include "models/EnumCases.h"
#include "models/JsonCoding.h"

namespace zelmor {

// The kinds of standing instruction; identified in lists by the raw string, which
// also names the kind's field of a prompt layer and ends the save route.
enum class PromptKind { workspace, taskIdentity, commitMessage, pullRequest, review };

template <> struct JsonEnum<PromptKind> {
    static constexpr std::pair<PromptKind, std::string_view> cases[] = {
        { PromptKind::workspace, "workspace" },
        { PromptKind::taskIdentity, "taskIdentity" },
        { PromptKind::commitMessage, "commitMessage" },
        { PromptKind::pullRequest, "pullRequest" },
        { PromptKind::review, "review" },
    };
};

// The title the prompt editors show for a kind.
QString promptKindTitle(PromptKind kind);

// The layers a user can edit, each naming the layer of the prompt settings
// reply it edits. It has no JSON form of its own.
enum class PromptEditScope { user, organization, repository };

template <> struct JsonEnum<PromptEditScope> {
    static constexpr std::pair<PromptEditScope, std::string_view> cases[] = {
        { PromptEditScope::user, "user" },
        { PromptEditScope::organization, "organization" },
        { PromptEditScope::repository, "repository" },
    };
};

} // namespace zelmor
