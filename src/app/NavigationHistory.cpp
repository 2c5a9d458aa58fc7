/*
 * Keeps the list of visited places and the cursor into it. A recorded place passes through the
 * restore and duplicate checks, then either refines the current entry or follows it, and the flags
 * are recomputed before listeners hear of the change.
 */
#include "app/NavigationHistory.h"

namespace zelmor {

std::optional<ZelmorLocation> NavigationHistory::current() const
{
    if (m_cursor < 0 || m_cursor >= m_entries.size())
        return std::nullopt;
    return m_entries.at(m_cursor);
}

void NavigationHistory::record(const ZelmorLocation& location)
{
    if (m_restoring)
        return;
    const std::optional<ZelmorLocation> here = current();
    if (here && *here == location)
        return;
    // Opening a chat in the worktree already shown refines that entry in place, so the forward
    // entries survive.
    if (here && here->kind == ZelmorLocation::Kind::worktree && location.kind == ZelmorLocation::Kind::worktree
        && here->id == location.id && !here->chatId && location.chatId) {
        m_entries[m_cursor] = location;
    } else {
        // Cuts off the forward entries: with four entries and the cursor at 1, two stay and the
        // new one lands at index 2. With no entries the cursor is -1, so this resizes to 0.
        m_entries.resize(m_cursor + 1);
        m_entries.append(location);
        if (m_entries.size() > entryLimit)
            m_entries.remove(0, m_entries.size() - entryLimit);
        // Taken from the size after trimming, since removing the oldest entries shifts the
        // indexes.
        m_cursor = m_entries.size() - 1;
    }
    updateCanGo();
    Q_EMIT changed();
}

void NavigationHistory::clear()
{
    m_entries.clear();
    m_cursor = -1;
    updateCanGo();
    Q_EMIT changed();
}

void NavigationHistory::updateCanGo()
{
    m_canGoBack = m_cursor > 0;
    m_canGoForward = m_cursor < m_entries.size() - 1;
}

} // namespace zelmor
