/*
 * Merges two kinds of waiting message into one list for the dock: user turns not yet delivered
 * come first, then the local sends that fall behind the active run. Both end up as the same
 * struct, in which a set send state marks the local kind and the turn id stays empty for it.
 */
#include "features/conversation/ui/QueuedMessage.h"

#include "features/conversation/ui/TranscriptDerivation.h"

namespace zelmor {

namespace {

// The fallback name covers both a member list that is not there and a user who is not in it.
QString authorOf(const std::optional<QList<OrgMember>>& members, const QString& userId)
{
    if (members)
        for (const OrgMember& member : *members)
            if (member.userId == userId)
                return member.name;
    return fallbackUserName(userId);
}

} // namespace

QList<QueuedMessage> QueuedMessage::build(const BlockList& blocks, const QList<PendingSend>& sends,
    const std::optional<QList<OrgMember>>& members, const std::optional<QString>& signedInUserId)
{
    QList<QueuedMessage> messages;
    for (const ChatBlock& block : ChatBlock::undeliveredMessages(blocks)) {
        const auto* user = block.as<ChatBlock::User>();
        if (!user)
            continue;
        QueuedMessage message;
        message.id = user->id;
        message.turnId = user->delivery.turnId;
        message.text = user->text;
        message.attachmentCount = user->attachments.size();
        message.authorName = authorOf(members, user->userId);
        // Another member's turn can be seen but not managed, and with nobody signed in no held
        // turn can be managed.
        message.canManage = user->delivery.queuedBehindRun && signedInUserId && user->userId == *signedInUserId;
        message.canEdit = message.canManage;
        message.isSendingNow = user->delivery.prioritizedSeq && !user->delivery.delivered && !user->delivery.withdrawn;
        messages.append(std::move(message));
    }
    const std::optional<RunTiming> timing = ChatBlock::activeRunTiming(blocks);
    // A run with an end time no longer counts as active, which affects where the sends are split.
    const bool runActive = timing && !timing->endedAt;
    for (const PendingSend& send : splitPendingSends(sends, runActive).queued) {
        QueuedMessage message;
        message.id = send.clientRequestId;
        message.text = send.text;
        message.attachmentCount = send.attachments.size();
        message.authorName = authorOf(members, send.userId.value_or(QString()));
        message.canManage = true;
        message.canEdit = true;
        // The send state keeps the row's edit, delete and send buttons disabled, although
        // canManage is true.
        message.send = send.state;
        messages.append(std::move(message));
    }
    return messages;
}

// An own message with one attachment gives "1 attachment"; the author is named when the message
// cannot be managed.
QString QueuedMessage::metaLine() const
{
    QStringList parts;
    if (attachmentCount == 1)
        parts << QStringLiteral("1 attachment");
    else if (attachmentCount > 1)
        parts << QString::number(attachmentCount) + QStringLiteral(" attachments");
    if (!canManage)
        parts << QStringLiteral("from ") + authorName;
    return parts.join(QStringLiteral(" · "));
}

} // namespace zelmor
