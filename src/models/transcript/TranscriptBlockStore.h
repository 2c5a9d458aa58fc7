#pragma once

#include "models/transcript/ChatBlock.h"
#include "models/transcript/OlderHistoryState.h"
#include "models/transcript/ProvisionalTranscript.h"

#include <QHash>
#include <QObject>

#include <functional>

namespace zelmor {

// The observable store through which views see each chat's transcript: its
// folded blocks, its pending sends and the state of its older-history pager.
// Each map has its own pair of signals, so a view that follows one map is
// not woken by changes of the others. Main thread only.
class TranscriptBlockStore final : public QObject {
    Q_OBJECT
public:
    using BlocksByChat = QHash<QString, BlockList>;
    using PendingSendsByChat = QHash<QString, QList<PendingSend>>;
    using OlderHistoryByChat = QHash<QString, OlderHistoryState>;

    explicit TranscriptBlockStore(QObject* parent = nullptr);

    const BlocksByChat& byChat() const { return m_byChat; }
    const PendingSendsByChat& pendingSends() const { return m_pendingSends; }
    const OlderHistoryByChat& olderHistory() const { return m_olderHistory; }

    // Whole-map assignment: an equal map is stored without notifying anyone.
    void setByChat(BlocksByChat value);
    void setPendingSends(PendingSendsByChat value);
    void setOlderHistory(OlderHistoryByChat value);

    // In-place changes always notify, whether or not the map changed.
    void updateByChat(const std::function<void(BlocksByChat&)>& change);
    void updatePendingSends(const std::function<void(PendingSendsByChat&)>& change);
    void updateOlderHistory(const std::function<void(OlderHistoryByChat&)>& change);

signals:
    void byChatAboutToChange();
    void byChatChanged();
    void pendingSendsAboutToChange();
    void pendingSendsChanged();
    void olderHistoryAboutToChange();
    void olderHistoryChanged();

private:
    BlocksByChat m_byChat;
    PendingSendsByChat m_pendingSends;
    OlderHistoryByChat m_olderHistory;
};

} // namespace zelmor
