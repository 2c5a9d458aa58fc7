/*
 * Answers questions about a chat from its block list and words the short texts shown for runs and
 * background tasks. The block queries walk from the newest block to the oldest and stop as soon as
 * one settles the answer, so they depend on the list being in transcript order. The text helpers
 * keep no state and work from their arguments alone.
 */
#include "models/transcript/TranscriptQueries.h"

#include "models/transcript/ChatBlock.h"

#include <algorithm>
#include <cstdio>

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

QList<ChatBlock> ChatBlock::undeliveredMessages(const BlockList& blocks)
{
    QList<ChatBlock> collected;
    for (qsizetype i = blocks.size() - 1; i >= 0; --i) {
        const User* user = blocks.at(i).as<User>();
        if (!user)
            continue;
        const MessageDelivery& d = user->delivery;
        // A delivered message ends the walk unless it was prioritized: one that jumped the queue
        // may have older messages still waiting behind it.
        if (d.delivered) {
            if (!d.prioritizedSeq)
                break;
            continue;
        }
        if (!d.queuedBehindRun)
            break;
        if (d.withdrawn)
            continue;
        collected.append(blocks.at(i));
    }
    // The walk gathered newest first, so this restores transcript order before the prioritized
    // messages are moved ahead.
    std::reverse(collected.begin(), collected.end());
    const auto prioritized = [](const ChatBlock& block) { return block.as<User>()->delivery.prioritizedSeq; };
    if (std::none_of(
            collected.begin(), collected.end(), [&](const ChatBlock& b) { return prioritized(b).has_value(); }))
        return collected;
    QList<ChatBlock> first;
    QList<ChatBlock> rest;
    for (const ChatBlock& block : collected)
        (prioritized(block) ? first : rest).append(block);
    // The highest prioritizedSeq goes first. Messages A, B (7), C, D (9) come out as D, B, A, C.
    // The dereferences rely on this list holding just the blocks that have a value.
    std::stable_sort(first.begin(), first.end(),
        [&](const ChatBlock& a, const ChatBlock& b) { return *prioritized(a) > *prioritized(b); });
    return first + rest;
}

QList<BackgroundTask> ChatBlock::waitingBackgroundTasks(const BlockList& blocks)
{
    for (qsizetype i = blocks.size() - 1; i >= 0; --i) {
        const ChatBlock& block = blocks.at(i);
        if (const Status* status = block.as<Status>()) {
            // An inactive status newer than any task block means nothing is being waited on; an
            // active one lets the walk go on to older blocks.
            if (!isActiveJobStatus(status->status))
                return {};
        } else if (const RunningBackgroundTasks* running = block.as<RunningBackgroundTasks>()) {
            return running->tasks;
        }
    }
    return {};
}

std::optional<RunTiming> ChatBlock::activeRunTiming(const BlockList& blocks)
{
    for (qsizetype i = blocks.size() - 1; i >= 0; --i) {
        if (const Status* status = blocks.at(i).as<Status>()) {
            RunTiming timing;
            timing.startedAt = status->startedAt;
            // The newest status also answers for a run that is over, whose last update then serves
            // as its end. While the run is active, endedAt stays unset.
            if (!isActiveJobStatus(status->status))
                timing.endedAt = status->updatedAt;
            return timing;
        }
    }
    return std::nullopt;
}

QString waitingOnBackgroundText(qsizetype count)
{
    return u"Waiting on "_s + QString::number(count) + u" background "_s + (count == 1 ? u"task"_s : u"tasks"_s);
}

BackgroundTaskPreview backgroundTaskPreview(const QList<BackgroundTask>& tasks)
{
    BackgroundTaskPreview preview;
    for (qsizetype i = 0; i < tasks.size() && i < 3; ++i)
        preview.descriptions.append(tasks.at(i).description);
    // Five tasks give three descriptions and "and 2 more"; exactly three leave overflow unset.
    if (tasks.size() > 3)
        preview.overflow = u"and "_s + QString::number(tasks.size() - 3) + u" more"_s;
    return preview;
}

QString backgroundTaskStatusText(const QString& status)
{
    return u"Background task "_s + (status == "completed"_L1 ? u"finished"_s : status);
}

QString formatRunElapsed(qint64 milliseconds, bool withTenths)
{
    const qint64 t = milliseconds < 1 ? 0 : milliseconds;
    const qint64 hours = t / 3'600'000;
    const qint64 minutes = (t % 3'600'000) / 60'000;
    const double seconds = double(t % 60'000) / 1000.0;
    const qint64 wholeSeconds = qint64(seconds);
    // From one hour on, withTenths is ignored: 3,605,500 ms gives "1h 0m 5s".
    if (milliseconds >= 3'600'000)
        return QString::number(hours) + u"h "_s + QString::number(minutes) + u"m "_s + QString::number(wholeSeconds)
            + u's';
    QString secondsText;
    if (withTenths) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.1f", seconds);
        secondsText = QString::fromLatin1(buffer);
    } else {
        // Whole seconds are cut, not rounded: 5,900 ms gives "5s".
        secondsText = QString::number(wholeSeconds);
    }
    if (t % 3'600'000 >= 60'000)
        return QString::number(minutes) + u"m "_s + secondsText + u's';
    return secondsText + u's';
}

} // namespace zelmor
