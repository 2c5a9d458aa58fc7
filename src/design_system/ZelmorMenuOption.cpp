/*
 * Comparing two options can descend their whole submenu trees, because the `children` lists
 * compare their elements with this same operator; a difference in an earlier field ends the
 * comparison first.
 */
#include "design_system/ZelmorMenuOption.h"

namespace zelmor {

bool ZelmorMenuOption::operator==(const ZelmorMenuOption& other) const
{
    return id == other.id && title == other.title && detail == other.detail && section == other.section
        && symbol == other.symbol && providerId == other.providerId && isEnabled == other.isEnabled
        && monospaced == other.monospaced && searchAliases == other.searchAliases && shortcut == other.shortcut
        && children == other.children && isSeparatorBefore == other.isSeparatorBefore && tone == other.tone
        && leading == other.leading;
}

} // namespace zelmor
