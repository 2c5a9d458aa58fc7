#pragma once

// The small texts the assistant views share: a conversation's channel line,
// the system notice the service may put in front of a message, the worktree
// identifiers a reply mentions, and the labels of API token scopes.

#include "models/ApiToken.h"
#include "models/AssistantState.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace zelmor {

// The channel provider's display name: the key split at "-", each word capitalised, joined by spaces.
QString assistantChannelProviderName(const AssistantConversationChannel& channel);
// "via Teams", or "via Teams (Core)" when the channel names its team.
QString assistantChannelLabel(const AssistantConversationChannel& channel);

struct AssistantNoticeSplit {
    std::optional<QString> notice;
    QString body;
};

// Separates a leading "<zelmor_system>…</zelmor_system>" notice from the
// message. Without one (or without its closing tag) the text comes back
// unchanged, untrimmed. The notice is plain text for display only.
AssistantNoticeSplit splitAssistantSystemNotice(const QString& text);

// The distinct worktree identifiers ("wt_" and up to 64 identifier
// characters) the text mentions, in order of first mention.
QStringList assistantWorktreeIds(const QString& text);

// The label of a known scope, else the scope's raw text.
QString apiTokenScopeLabel(const ApiTokenScope& scope);

} // namespace zelmor
