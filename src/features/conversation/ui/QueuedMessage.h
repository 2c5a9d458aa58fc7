#pragma once

#include "models/OrgMember.h"
#include "models/transcript/ChatBlock.h"
#include "models/transcript/ProvisionalTranscript.h"

#include <QList>
#include <QString>

#include <optional>

namespace zelmor {

// One message of the queued-message dock: a turn the service holds behind the
// running agent, or a submitted message the service has not echoed yet.
struct QueuedMessage {
    QString id;
    QString turnId;
    QString text;
    QString authorName;
    qint64 attachmentCount = 0;
    bool canManage = false;
    bool canEdit = false;
    bool isSendingNow = false;
    std::optional<PendingSend::State> send;

    bool operator==(const QueuedMessage&) const = default;

    // The queued turns, then the pending sends after the split point.
    static QList<QueuedMessage> build(const BlockList& blocks, const QList<PendingSend>& sends,
        const std::optional<QList<OrgMember>>& members, const std::optional<QString>& signedInUserId);
    // "2 attachments · from Ada"; empty when there is nothing to say.
    QString metaLine() const;
};

} // namespace zelmor
