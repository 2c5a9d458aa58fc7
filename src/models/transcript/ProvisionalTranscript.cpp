/*
 * Holds provisional events per chat until a service batch confirms them or they grow too old, and
 * sorts a chat's pending sends for display. The record and confirm methods share a set of
 * confirmed ids per chat: confirm stores ids even for a chat without entries, so record can turn
 * away a provisional copy that arrives after the confirmed one. A chat's key is erased with its
 * last entry, so a key in the entry map stands for at least one entry. The free functions keep no
 * state; splitPendingSends yields the send time that HeldRunStart::update takes in.
 */
#include "models/transcript/ProvisionalTranscript.h"

#include <algorithm>

namespace zelmor {

// The press time is taken over only while idle and then frozen for the run. An idle update with
// 1000 followed by a run started at 1400 keeps pressedAt at 1000, so timerStart(1400) gives 1000.
void HeldRunStart::update(std::optional<qint64> activeRunStart, std::optional<qint64> nextPressedAt)
{
    if (!activeRunStart) {
        run.reset();
        pressedAt = nextPressedAt;
        return;
    }
    if (!run) {
        run = activeRunStart;
    } else if (*run != *activeRunStart) {
        // One run followed another with no idle update between them. The held press time belongs
        // to the earlier run, so it goes and the timer falls back to the new run's own start.
        run = activeRunStart;
        pressedAt.reset();
    }
}

bool ProvisionalTranscript::record(const QString& chatId, const QList<ProvisionalChatEvent>& events, qint64 receivedAt)
{
    QSet<QString> seen;
    const auto existing = m_entriesByChat.constFind(chatId);
    if (existing != m_entriesByChat.constEnd())
        for (const Entry& entry : *existing)
            seen.insert(entry.event.eventId);
    const QSet<QString> confirmed = m_confirmedIds.value(chatId);

    QList<Entry> accepted;
    for (const ProvisionalChatEvent& event : events) {
        if (event.chatId != chatId || !event.provisional || seen.contains(event.eventId)
            || confirmed.contains(event.eventId))
            continue;
        // One push may repeat an event id: it is recorded once.
        seen.insert(event.eventId);
        accepted.append(Entry { event, receivedAt });
    }
    // Leaves before operator[] below, which would create an empty list for the chat.
    if (accepted.isEmpty())
        return false;
    m_entriesByChat[chatId].append(accepted);
    return true;
}

bool ProvisionalTranscript::confirm(const QString& chatId, const QList<ChatEvent>& batch)
{
    QSet<QString> batchIds;
    for (const ChatEvent& event : batch)
        if (event.eventId)
            batchIds.insert(*event.eventId);
    if (!batchIds.isEmpty()) {
        // With 500 ids held and 20 new ones the union is 520, above the limit, so just the batch's
        // 20 stay. A batch is never cut itself, so the set can exceed the limit when one batch
        // does.
        QSet<QString> united = m_confirmedIds.value(chatId);
        united.unite(batchIds);
        m_confirmedIds.insert(chatId, united.size() > maxConfirmedIds ? batchIds : united);
    }

    auto it = m_entriesByChat.find(chatId);
    if (it == m_entriesByChat.end())
        return false;

    // A job that reached a final status takes all its entries with it, even those whose ids no
    // batch has named.
    QSet<QString> finishedJobs;
    for (const ChatEvent& event : batch) {
        const auto* status = event.payload.jobStatus();
        if (status && event.jobId
            && (status->status == JobStatus::completed || status->status == JobStatus::failed
                || status->status == JobStatus::canceled))
            finishedJobs.insert(*event.jobId);
    }

    QList<Entry> kept;
    for (const Entry& entry : *it) {
        const bool confirmedById = batchIds.contains(entry.event.eventId);
        const bool jobFinished = entry.event.jobId && finishedJobs.contains(*entry.event.jobId);
        if (!confirmedById && !jobFinished)
            kept.append(entry);
    }
    if (kept.size() == it->size())
        return false;
    if (kept.isEmpty())
        m_entriesByChat.erase(it);
    else
        *it = kept;
    return true;
}

// An entry goes once its age reaches the limit: with 30 seconds, one received at 1000 stays at
// 30999 and goes at 31000, the moment nextExpiry gives for it.
QSet<QString> ProvisionalTranscript::expire(qint64 now, double timeToLiveSeconds)
{
    QSet<QString> changed;
    for (auto it = m_entriesByChat.begin(); it != m_entriesByChat.end();) {
        QList<Entry> kept;
        for (const Entry& entry : *it)
            if (double(now - entry.receivedAt) / 1000.0 < timeToLiveSeconds)
                kept.append(entry);
        if (kept.size() == it->size()) {
            ++it;
            continue;
        }
        changed.insert(it.key());
        if (kept.isEmpty()) {
            it = m_entriesByChat.erase(it);
        } else {
            *it = kept;
            ++it;
        }
    }
    return changed;
}

std::optional<qint64> ProvisionalTranscript::nextExpiry(double timeToLiveSeconds) const
{
    std::optional<qint64> earliest;
    for (const QList<Entry>& entries : m_entriesByChat)
        for (const Entry& entry : entries)
            if (!earliest || entry.receivedAt < *earliest)
                earliest = entry.receivedAt;
    if (!earliest)
        return std::nullopt;
    return *earliest + qint64(timeToLiveSeconds * 1000.0);
}

QList<ProvisionalChatEvent> ProvisionalTranscript::events(const QString& chatId) const
{
    QList<ProvisionalChatEvent> result;
    const auto it = m_entriesByChat.constFind(chatId);
    if (it != m_entriesByChat.constEnd())
        for (const Entry& entry : *it)
            result.append(entry.event);
    return result;
}

bool ProvisionalTranscript::forget(const QString& chatId)
{
    m_confirmedIds.remove(chatId);
    return m_entriesByChat.remove(chatId);
}

void ProvisionalTranscript::reset()
{
    m_entriesByChat.clear();
    m_confirmedIds.clear();
}

// Events that name a request id claim their sends first; the rest are matched by text, each taking
// at most one unclaimed send in list order. With sends A and B both "hi", an event naming A and an
// unnamed "hi" echo both.
QSet<QString> collectEchoedRequestIds(const QList<ChatEvent>& batch, const QList<PendingSend>& pending)
{
    QSet<QString> echoed;
    QList<std::pair<std::optional<QString>, QString>> unnamed;
    for (const ChatEvent& event : batch) {
        const auto* message = event.payload.userMessage();
        if (!message)
            continue;
        if (message->clientRequestId)
            echoed.insert(*message->clientRequestId);
        else
            unnamed.append({ event.userId, message->text });
    }
    for (const auto& [userId, text] : unnamed) {
        for (const PendingSend& send : pending) {
            if (echoed.contains(send.clientRequestId))
                continue;
            // A user id missing on either side counts as a match.
            const bool userMatches = !send.userId || !userId || *send.userId == *userId;
            if (send.text == text && userMatches) {
                echoed.insert(send.clientRequestId);
                break;
            }
        }
    }
    return echoed;
}

// When idle, the leading failed sends and the first one that has not failed are shown. For failed,
// sending, failed, sent, the first two are shown, pressedAt comes from the second and the last two
// are queued. If all failed, nothing is queued and pressedAt stays empty.
PendingSendSplit splitPendingSends(const QList<PendingSend>& sends, bool runActive)
{
    PendingSendSplit split;
    if (runActive) {
        split.queued = sends;
        return split;
    }
    qsizetype i = 0;
    for (; i < sends.size(); ++i) {
        split.shown.append(sends.at(i));
        if (sends.at(i).state.kind() != PendingSend::State::Kind::failed) {
            split.pressedAt = sends.at(i).createdAt;
            ++i;
            break;
        }
    }
    for (; i < sends.size(); ++i)
        split.queued.append(sends.at(i));
    return split;
}

std::optional<Chat> newestChat(const std::optional<Chat>& preferred, const QList<Chat>& chats)
{
    if (preferred)
        return preferred;
    std::optional<Chat> newest;
    for (const Chat& chat : chats)
        if (!newest || chat.createdAt > newest->createdAt)
            newest = chat;
    return newest;
}

} // namespace zelmor
