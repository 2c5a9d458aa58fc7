#include "networking/OrgRevisionTracker.h"

namespace zelmor {

OrgRevisionTracker::Result OrgRevisionTracker::check(qint64 received)
{
    if (!m_revision) {
        // Updates are refused before negotiation, so this does not happen;
        // the first revision seen becomes the base.
        m_revision = received;
        return { Outcome::deliver, std::nullopt };
    }
    const qint64 current = *m_revision;
    if (received <= current)
        return { Outcome::drop, std::nullopt };
    m_revision = received;
    // current < received, so current + 1 cannot overflow.
    const qint64 expected = current + 1;
    if (received == expected)
        return { Outcome::deliver, std::nullopt };
    return { Outcome::recover,
        RealtimeFrame { RealtimeFrame::OrgRecoveryRequired { received,
            QStringLiteral("Realtime org updates contained a sequence gap: expected %1, received %2.")
                .arg(expected)
                .arg(received) } } };
}

} // namespace zelmor
