#pragma once

// The fixed orders of the model's lists. Every sort here is stable: elements
// that compare equal keep the order the list held them in. Each order is also
// given as a comparison ("a goes before b") for callers that re-sort a list
// after changing it.

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

#include <algorithm>

namespace zelmor {

// ---- chats: most recently active first --------------------------------------

// A chat's activity time: its latest event's time, else its creation time.
template <typename ChatT> qint64 chatActivityTime(const ChatT& chat)
{
    return chat.lastEventAt ? qint64(*chat.lastEventAt) : qint64(chat.createdAt);
}

template <typename ChatT> bool chatGoesBeforeByActivity(const ChatT& a, const ChatT& b)
{
    return chatActivityTime(a) > chatActivityTime(b);
}

template <typename ChatT> void sortChatsByActivity(QList<ChatT>& chats)
{
    std::stable_sort(chats.begin(), chats.end(), chatGoesBeforeByActivity<ChatT>);
}

// ---- worktrees: newest first -------------------------------------------------

template <typename WorktreeT> bool worktreeGoesBeforeByCreation(const WorktreeT& a, const WorktreeT& b)
{
    return qint64(a.createdAt) > qint64(b.createdAt);
}

template <typename WorktreeT> void sortWorktreesNewestFirst(QList<WorktreeT>& worktrees)
{
    std::stable_sort(worktrees.begin(), worktrees.end(), worktreeGoesBeforeByCreation<WorktreeT>);
}

// ---- strings -------------------------------------------------------------------

// The ordinary string order: Unicode scalar values after canonical composition,
// compared lexicographically (byte order for ASCII; a proper prefix goes first).
// Negative, zero or positive.
int compareStringsOrdinary(const QString& a, const QString& b);

// Case-insensitive comparison in which runs of ASCII digits compare by their
// numeric value ("file2" before "file10"; "Readme" equals "README").
int compareStringsNatural(const QString& a, const QString& b);

inline bool stringGoesBeforeAscending(const QString& a, const QString& b)
{
    return compareStringsOrdinary(a, b) < 0;
}

inline void sortStringsAscending(QStringList& strings)
{
    std::stable_sort(strings.begin(), strings.end(), stringGoesBeforeAscending);
}

template <typename Integer> void sortIntegersAscending(QList<Integer>& integers)
{
    std::stable_sort(integers.begin(), integers.end());
}

// ---- directory entries: folders first, then names in natural order ----------

// For any entry type with `name` and `directory`.
template <typename EntryT> bool directoryEntryGoesBefore(const EntryT& a, const EntryT& b)
{
    if (a.directory != b.directory)
        return a.directory;
    const int natural = compareStringsNatural(a.name, b.name);
    if (natural != 0)
        return natural < 0;
    return compareStringsOrdinary(a.name, b.name) < 0;
}

template <typename EntryT> void sortDirectoryEntries(QList<EntryT>& entries)
{
    std::stable_sort(entries.begin(), entries.end(), directoryEntryGoesBefore<EntryT>);
}

// ---- chat activity ranking: largest counter first ----------------------------

using ChatActivityPair = QPair<QString, quint64>;

inline bool chatActivityPairGoesBefore(const ChatActivityPair& a, const ChatActivityPair& b)
{
    return a.second > b.second;
}

// Every entry of the activity map as a pair, most recently active first.
template <typename Map> QList<ChatActivityPair> chatActivityRanking(const Map& chatActivity)
{
    QList<ChatActivityPair> pairs;
    pairs.reserve(chatActivity.size());
    for (auto it = chatActivity.begin(); it != chatActivity.end(); ++it)
        pairs.append(ChatActivityPair(it.key(), quint64(it.value())));
    std::stable_sort(pairs.begin(), pairs.end(), chatActivityPairGoesBefore);
    return pairs;
}

} // namespace zelmor
