#include "app/NavigationHistory.h"

#include <QLoggingCategory>

namespace zelmor {

Q_LOGGING_CATEGORY(lcNavigation, "zelmor.navigation", QtWarningMsg)

NavigationHistory::NavigationHistory(QObject* parent)
    : QObject(parent)
{ }

void NavigationHistory::setNavigator(QObject* navigator)
{
    Q_ASSERT(!navigator || dynamic_cast<NavigationHistoryNavigator*>(navigator));
    m_navigator = navigator;
}

void NavigationHistory::record(const ZelmorLocation& location)
{
    if (m_restoring > 0)
        return;
    if (m_cursor >= 0 && m_cursor < m_entries.size()) {
        const ZelmorLocation& current = m_entries.at(m_cursor);
        if (current == location)
            return;
        // A worktree and then its chat (or the chat cleared again) is one place.
        if (current.kind == ZelmorLocation::Kind::worktree && location.kind == ZelmorLocation::Kind::worktree
            && current.id == location.id && (!current.chatId || !location.chatId)) {
            m_entries[m_cursor] = location;
            Q_EMIT changed();
            return;
        }
    }
    if (m_cursor < m_entries.size() - 1)
        m_entries.erase(m_entries.begin() + (m_cursor + 1), m_entries.end());
    m_entries.append(location);
    if (m_entries.size() > capacity)
        m_entries.erase(m_entries.begin(), m_entries.begin() + (m_entries.size() - capacity));
    m_cursor = int(m_entries.size()) - 1;
    updateCanGo();
    Q_EMIT changed();
}

void NavigationHistory::move(int index)
{
    if (index < 0 || index >= m_entries.size())
        return;
    const QPointer<QObject> navigator = m_navigator;
    if (!navigator)
        return;
    m_cursor = index;
    updateCanGo();
    Q_EMIT changed();
    const ZelmorLocation location = m_entries.at(index);
    ++m_restoring;
    // Started now and not kept: it lowers the restoring count when it ends.
    restore(navigator, QPointer<NavigationHistory>(this), location);
}

QCoro::Task<> NavigationHistory::restore(
    QPointer<QObject> navigatorObject, QPointer<NavigationHistory> history, ZelmorLocation location)
{
    try {
        if (auto* navigator = dynamic_cast<NavigationHistoryNavigator*>(navigatorObject.data())) {
            QCoro::Task<> navigation = navigator->navigateToLocation(location);
            co_await std::move(navigation);
        }
    } catch (const std::exception& error) {
        qCWarning(lcNavigation) << "restoring a place failed:" << error.what();
    } catch (...) {
        qCWarning(lcNavigation) << "restoring a place failed";
    }
    if (history)
        --history->m_restoring;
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
    const bool back = m_cursor > 0;
    const bool forward = m_cursor >= 0 && m_cursor < m_entries.size() - 1;
    if (back != m_canGoBack) {
        m_canGoBack = back;
        Q_EMIT canGoBackChanged();
    }
    if (forward != m_canGoForward) {
        m_canGoForward = forward;
        Q_EMIT canGoForwardChanged();
    }
}

} // namespace zelmor
