/*
 * Gives review preparation what it needs from the model: the selected worktree, prompt settings,
 * attachment uploads and the parking and opening of draft chats. Quick reads and notices tolerate
 * a model that is gone, while the calls returning tasks need it alive when they are called. The
 * end of a session reaches the area as this object's own signal.
 */
#include "wiring/AppModelChatReviewPorts.h"

#include "app/AppModel.h"
#include "features/chats/ChatReviewArea.h"
#include "features/chats/ChatsArea.h"
#include "features/worktrees/WorktreesArea.h"
#include "networking/APIClient.h"
#include "networking/SessionEpochBox.h"

namespace zelmor {

AppModelChatReviewPorts::AppModelChatReviewPorts(AppModel* model, QObject* parent)
    : ChatReviewPorts(parent)
    , m_model(model)
{
    connect(model, &AppModel::sessionEnded, this, &ChatReviewPorts::sessionEnded);
}

std::optional<Worktree> AppModelChatReviewPorts::selectedWorktree() const
{
    return m_model ? m_model->area<WorktreesArea>().selectedWorktree() : std::nullopt;
}

quint64 AppModelChatReviewPorts::epoch() const
{
    return m_model ? m_model->epochBox()->read() : 0;
}

bool AppModelChatReviewPorts::isDemo() const
{
    return m_model && m_model->isDemo();
}

// Parameters are taken by value because the coroutine outlives the caller's arguments. The model
// is touched only before the wait; afterwards the frame's own shared_ptr keeps the client alive
// until the answer arrives.
QCoro::Task<PromptSettingsResponse> AppModelChatReviewPorts::fetchPromptSettings(QString orgId, QString repoId)
{
    // The client the request began on answers it, even when the model makes new ones meanwhile.
    const std::shared_ptr<const APIClient> api = m_model->api();
    QCoro::Task<PromptSettingsResponse> fetch = api->fetchPromptSettings(orgId, repoId);
    co_return co_await std::move(fetch);
}

QCoro::Task<AttachmentRef> AppModelChatReviewPorts::uploadAttachment(QByteArray data, QString mediaType,
    std::optional<QString> name, std::optional<qint64> width, std::optional<qint64> height)
{
    // Not a coroutine: the task of ChatsArea is returned as it is, so its result and its
    // exceptions go straight to the caller.
    return m_model->area<ChatsArea>().uploadAttachment(
        std::move(data), std::move(mediaType), std::move(name), width, height);
}

void AppModelChatReviewPorts::parkDraftChat(const QString& worktreeId, const ParkedComposer& content, bool review)
{
    if (!m_model)
        return;
    // Unlike area, find can come back with null. In that case the content is not parked, and the
    // caller is not told.
    if (ComposerDraftsModelHooks* drafts = m_model->areaRegistry().find<ComposerDraftsModelHooks>())
        drafts->seedDraftChat(worktreeId, content, review);
}

void AppModelChatReviewPorts::addOpenDraftChat(const QString& worktreeId)
{
    if (m_model)
        m_model->area<WorktreesArea>().noteDraftChatOpen(worktreeId);
}

QCoro::Task<> AppModelChatReviewPorts::openDraft(QString worktreeId)
{
    return m_model->area<WorktreesArea>().openDraft(std::move(worktreeId));
}

QCoro::Task<bool> AppModelChatReviewPorts::endSessionIfUnauthorized(std::exception_ptr error, quint64 epoch)
{
    return m_model->endSessionIfUnauthorized(std::move(error), epoch);
}

void AppModelChatReviewPorts::showNotice(const QString& message)
{
    if (m_model)
        m_model->setNoticeMessage(message);
}

std::unique_ptr<ChatReviewArea> makeChatReviewArea(AppModel& model)
{
    return std::make_unique<ChatReviewArea>(new AppModelChatReviewPorts(&model));
}

} // namespace zelmor
