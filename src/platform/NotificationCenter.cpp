/*
 * Keeps observers in one list in the order they were added and delivers each notification by
 * walking it. Entries leave by token, or at the next post after their context has died. The list
 * has no lock, so calls on one centre must not overlap across threads.
 */
#include "platform/NotificationCenter.h"

namespace zelmor {

NotificationCenter::NotificationCenter(QObject* parent)
    : QObject(parent)
{ }

NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

NotificationCenter& NotificationCenter::workspaceCenter()
{
    static NotificationCenter center;
    return center;
}

quint64 NotificationCenter::addObserver(const QString& name, const QObject* context, Observer observer)
{
    Entry entry;
    entry.token = m_nextToken++;
    entry.name = name;
    entry.context = context;
    // A null QPointer alone cannot tell a context that was destroyed from one that was never
    // given. Entries without a context stay until they are removed by token.
    entry.hasContext = context != nullptr;
    entry.observer = std::move(observer);
    m_entries.append(std::move(entry));
    return m_entries.last().token;
}

void NotificationCenter::removeObserver(quint64 token)
{
    m_entries.removeIf([token](const Entry& entry) { return entry.token == token; });
}

void NotificationCenter::post(const QString& name, const QVariant& object)
{
    // Observers may add or remove observers while they run: deliver to the
    // ones present now, looked up again by token before each call.
    m_entries.removeIf([](const Entry& entry) { return entry.hasContext && entry.context.isNull(); });
    QList<quint64> tokens;
    for (const Entry& entry : std::as_const(m_entries)) {
        if (entry.name == name)
            tokens.append(entry.token);
    }
    for (quint64 token : std::as_const(tokens)) {
        auto it = std::find_if(
            m_entries.cbegin(), m_entries.cend(), [token](const Entry& entry) { return entry.token == token; });
        // An earlier observer in this same post may have removed this entry or destroyed its
        // context.
        if (it == m_entries.cend() || (it->hasContext && it->context.isNull()))
            continue;
        // Called through a copy, because the observer may change m_entries, which would invalidate
        // the iterator and could destroy the function while it runs.
        Observer observer = it->observer;
        observer(object);
    }
    Q_EMIT posted(name, object);
}

} // namespace zelmor
