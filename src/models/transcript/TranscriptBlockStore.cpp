#include "models/transcript/TranscriptBlockStore.h"

#include "core/GuiThread.h"

namespace zelmor {

TranscriptBlockStore::TranscriptBlockStore(QObject* parent)
    : QObject(parent)
{
    ZELMOR_ASSERT_GUI_THREAD();
}

void TranscriptBlockStore::setByChat(BlocksByChat value)
{
    if (value == m_byChat) {
        m_byChat = std::move(value);
        return;
    }
    emit byChatAboutToChange();
    m_byChat = std::move(value);
    emit byChatChanged();
}

void TranscriptBlockStore::setPendingSends(PendingSendsByChat value)
{
    if (value == m_pendingSends) {
        m_pendingSends = std::move(value);
        return;
    }
    emit pendingSendsAboutToChange();
    m_pendingSends = std::move(value);
    emit pendingSendsChanged();
}

void TranscriptBlockStore::setOlderHistory(OlderHistoryByChat value)
{
    if (value == m_olderHistory) {
        m_olderHistory = std::move(value);
        return;
    }
    emit olderHistoryAboutToChange();
    m_olderHistory = std::move(value);
    emit olderHistoryChanged();
}

void TranscriptBlockStore::updateByChat(const std::function<void(BlocksByChat&)>& change)
{
    emit byChatAboutToChange();
    change(m_byChat);
    emit byChatChanged();
}

void TranscriptBlockStore::updatePendingSends(const std::function<void(PendingSendsByChat&)>& change)
{
    emit pendingSendsAboutToChange();
    change(m_pendingSends);
    emit pendingSendsChanged();
}

void TranscriptBlockStore::updateOlderHistory(const std::function<void(OlderHistoryByChat&)>& change)
{
    emit olderHistoryAboutToChange();
    change(m_olderHistory);
    emit olderHistoryChanged();
}

} // namespace zelmor
