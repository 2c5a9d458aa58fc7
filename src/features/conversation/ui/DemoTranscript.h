#pragma once

#include "models/OrgMember.h"
#include "models/transcript/ChatBlock.h"

namespace zelmor {

// A realistic chat for demos, screenshots and benchmarks: user prompts,
// Markdown answers with code, grouped tool activity, reasoning, a
// delegation, a hand-off, run status lines and usage footers.
class DemoTranscript {
public:
    // `turns` full turns, the last one with a running reply when `live`.
    static BlockList build(int turns, bool live, qint64 startMs = 1767225600000);
    // At least `count` blocks, built from repeated turns.
    static BlockList withBlockCount(qsizetype count, bool live);
    static QList<OrgMember> members();
    static QString userId() { return QStringLiteral("user-ada-0001"); }
};

} // namespace zelmor
