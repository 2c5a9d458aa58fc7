#pragma once

#include "models/Chat.h"
#include "models/transcript/ChatBlock.h"

namespace zelmor {

// A chat's transcript as Markdown: the conversation alone, or with reasoning,
// tool calls, sub-agent text and background tasks when full is set.
QString chatTranscriptMarkdown(const Chat& chat, const BlockList& blocks, bool full);

} // namespace zelmor
