/*
 * Maps each kind of instruction to its fixed English title.
 */
#include "models/PromptKind.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

QString promptKindTitle(PromptKind kind)
{
    switch (kind) {
    case PromptKind::workspace:
        return u"Workspace instructions"_s;
    case PromptKind::taskIdentity:
        return u"Task naming"_s;
    case PromptKind::commitMessage:
        return u"Commit messages"_s;
    case PromptKind::pullRequest:
        return u"Pull requests"_s;
    case PromptKind::review:
        return u"Code review"_s;
    }
    // Reached only by a value outside the enum. Leaving out a default label lets the compiler warn
    // when a new kind has no title.
    return {};
}

} // namespace zelmor
