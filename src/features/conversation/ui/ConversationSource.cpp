/*
 * Holds the behaviour a source has unless an implementation overrides it: finding the latest usage
 * in the transcript blocks, opening web addresses, and queued-message operations that complete
 * without doing anything.
 */
#include "features/conversation/ui/ConversationSource.h"

#include "features/composer/AttachmentImageStore.h"

#include <QDesktopServices>

namespace zelmor {

std::optional<TokenUsage> ConversationSource::latestTokenUsage(const QString& chatId) const
{
    const TranscriptBlockStore* store = transcriptBlocks();
    if (!store)
        return std::nullopt;
    const ChatTranscript* found = store->find(chatId);
    if (!found)
        return std::nullopt;
    const BlockList& blocks = found->blocks();
    // Walks back from the newest block, so the first reply with usage is the latest; replies
    // without usage are passed over.
    for (qsizetype i = blocks.size() - 1; i >= 0; --i)
        if (const auto* reply = blocks.at(i).as<ChatBlock::Assistant>(); reply && reply->usage)
            return reply->usage;
    return std::nullopt;
}

AttachmentImageStore* ConversationSource::attachmentImages() const
{
    return m_attachmentImages;
}

void ConversationSource::setAttachmentImages(AttachmentImageStore* store)
{
    // Held through a QPointer, so the source does not own the store and attachmentImages() returns
    // null once it is destroyed.
    m_attachmentImages = store;
}

void ConversationSource::openURL(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    // Any other scheme, such as file, is dropped silently.
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        QDesktopServices::openUrl(url);
}

QString ConversationSource::repositoryName(const QString& repoId) const
{
    Q_UNUSED(repoId);
    return QStringLiteral("Repository");
}

QCoro::Task<> ConversationSource::reviseQueuedMessage(QString, QString, QString)
{
    co_return;
}

QCoro::Task<> ConversationSource::withdrawQueuedMessage(QString, QString)
{
    co_return;
}

QCoro::Task<> ConversationSource::sendQueuedMessageNow(QString, QString)
{
    co_return;
}

} // namespace zelmor
