/*
 * Gives the composer its view of the application: most state is read from an AppModel, while the
 * actions and some further state go through the optional callbacks in m_operations. Nothing is
 * cached here, so a listener calls the getters again after stateChanged, which the constructor
 * ties to the model's change signals. A null model or an unset callback is a normal case and
 * yields a fallback such as an empty value, false or no action; uploadAttachment throws instead.
 */
#include "features/composer/AppModelComposerPort.h"

#include "app/AppModel.h"
#include "models/UserPreferences.h"
#include "networking/APIError.h"

namespace zelmor {

AppModelComposerPort::AppModelComposerPort(AppModel* model, ChatOperations operations, QObject* parent)
    : ComposerPort(parent)
    , m_model(model)
    , m_operations(std::move(operations))
{
    // Without a model no signal is connected, yet the callbacks stored above still work.
    if (!model)
        return;
    // The braced list needs one common type, so a signal added here must have the same signature
    // and class as the rest. State newly read from the model needs its change signal in this list,
    // or listeners are not told to read it again. handoffSourceChat, for one, depends on both
    // draftHandoffChanged and chatsByWorktreeChanged.
    for (auto signal : { &AppModel::selectedChatChanged, &AppModel::selectedWorktreeChanged, &AppModel::workersChanged,
             &AppModel::draftHandoffChanged, &AppModel::selectedOrgChanged, &AppModel::preferencesChanged,
             &AppModel::isDocumentPreviewSelectedChanged, &AppModel::draftWorktreeIdChanged,
             &AppModel::openDraftChatWorktreeIdsChanged, &AppModel::chatsByWorktreeChanged })
        connect(model, signal, this, &ComposerPort::stateChanged);
}

QString AppModelComposerPort::composerKey() const
{
    // Calling an empty std::function throws std::bad_function_call, hence the test ahead of the
    // call here and in the methods below.
    return m_operations.composerKey ? m_operations.composerKey() : QStringLiteral("none");
}

std::optional<Chat> AppModelComposerPort::selectedChat() const
{
    return m_model ? m_model->selectedChat() : std::nullopt;
}

std::optional<Worktree> AppModelComposerPort::selectedWorktree() const
{
    return m_model ? m_model->selectedWorktree() : std::nullopt;
}

QList<WorkerInfo> AppModelComposerPort::workers() const
{
    return m_model ? m_model->workers() : QList<WorkerInfo> {};
}

std::optional<DraftHandoffState> AppModelComposerPort::draftHandoff() const
{
    return m_model ? m_model->draftHandoff() : std::nullopt;
}

QSet<QString> AppModelComposerPort::handingOffChatIds() const
{
    return m_operations.handingOffChatIds ? m_operations.handingOffChatIds() : QSet<QString> {};
}

std::optional<Org> AppModelComposerPort::selectedOrg() const
{
    return m_model ? m_model->selectedOrg() : std::nullopt;
}

UserPreferences AppModelComposerPort::preferences() const
{
    return m_model ? m_model->preferences() : UserPreferences {};
}

bool AppModelComposerPort::isDocumentPreviewSelected() const
{
    return m_model && m_model->isDocumentPreviewSelected();
}

bool AppModelComposerPort::isDraftChatSelected() const
{
    return m_model && m_model->isDraftChatSelected();
}

bool AppModelComposerPort::isDraftHandoffSelected() const
{
    return m_model && m_model->isDraftHandoffSelected();
}

bool AppModelComposerPort::isCreatingChatInSelectedWorktree() const
{
    // An unset callback counts as false, since && stops before the call.
    return m_operations.isCreatingChatInSelectedWorktree && m_operations.isCreatingChatInSelectedWorktree();
}

bool AppModelComposerPort::isWorkspaceTabSelected() const
{
    return m_operations.isWorkspaceTabSelected && m_operations.isWorkspaceTabSelected();
}

std::optional<Chat> AppModelComposerPort::handoffSourceChat() const
{
    // A set callback decides alone: when it returns nullopt, the search below is not tried.
    if (m_operations.handoffSourceChat)
        return m_operations.handoffSourceChat();
    // The source chat among the worktree's chats.
    if (!m_model)
        return std::nullopt;
    const auto handoff = m_model->draftHandoff();
    if (!handoff)
        return std::nullopt;
    // A worktree with no entry gives an empty list, so a handoff whose source chat is not listed
    // ends in nullopt.
    for (const Chat& chat : m_model->chatsByWorktree().value(handoff->worktreeId)) {
        if (chat.id == handoff->sourceChatId)
            return chat;
    }
    return std::nullopt;
}

std::optional<ComposerPort::Parked> AppModelComposerPort::parkedComposer(const QString& key) const
{
    return m_operations.parkedComposer ? m_operations.parkedComposer(key) : std::nullopt;
}

AttachmentImageStore* AppModelComposerPort::attachmentImages() const
{
    // The result may be null, so callers have to check it before use.
    return m_operations.attachmentImages ? m_operations.attachmentImages() : nullptr;
}

void AppModelComposerPort::parkComposer(const Parked& parked, const QString& key)
{
    if (m_operations.parkComposer)
        m_operations.parkComposer(parked, key);
}

void AppModelComposerPort::releaseSentParkedComposer(const QString& key, const QString& sentText, bool keepAttachments)
{
    if (m_operations.releaseSentParkedComposer)
        m_operations.releaseSentParkedComposer(key, sentText, keepAttachments);
}

bool AppModelComposerPort::sendMessage(
    const QString& text, const std::optional<ProviderSelection>& selection, const QList<AttachmentRef>& attachments)
{
    // False means either that no callback is set or that the callback returned false; the caller
    // cannot tell which.
    return m_operations.sendMessage && m_operations.sendMessage(text, selection, attachments);
}

QCoro::Task<bool> AppModelComposerPort::createChat(
    QString prompt, ProviderSelection selection, QList<AttachmentRef> attachments)
{
    if (!m_operations.createChat)
        co_return false;
    // The arguments are taken by value because the coroutine can outlive the caller's variables
    // while suspended. A callback that is a coroutine lambda keeps its captures inside
    // m_operations, so the port must stay alive until the call finishes.
    QCoro::Task<bool> call = m_operations.createChat(std::move(prompt), std::move(selection), std::move(attachments));
    co_return co_await std::move(call);
}

QCoro::Task<bool> AppModelComposerPort::submitHandoffDraft(ProviderSelection selection, QString prompt)
{
    if (!m_operations.submitHandoffDraft)
        co_return false;
    QCoro::Task<bool> call = m_operations.submitHandoffDraft(std::move(selection), std::move(prompt));
    co_return co_await std::move(call);
}

QCoro::Task<bool> AppModelComposerPort::handoffChat(Chat chat, ProviderSelection selection,
    std::optional<QString> prompt, std::optional<DraftHandoffState> draft, bool reroute)
{
    if (!m_operations.handoffChat)
        co_return false;
    QCoro::Task<bool> call
        = m_operations.handoffChat(std::move(chat), std::move(selection), std::move(prompt), std::move(draft), reroute);
    co_return co_await std::move(call);
}

QCoro::Task<> AppModelComposerPort::cancelRun()
{
    if (!m_operations.cancelRun)
        co_return;
    QCoro::Task<> call = m_operations.cancelRun();
    co_await std::move(call);
}

QCoro::Task<AttachmentRef> AppModelComposerPort::uploadAttachment(AttachmentPayload payload)
{
    // Thrown inside the coroutine, so the error reaches the caller where the task is awaited, not
    // where uploadAttachment is called.
    if (!m_operations.uploadAttachment)
        throw APIError::missingCredentials();
    QCoro::Task<AttachmentRef> call = m_operations.uploadAttachment(std::move(payload));
    co_return co_await std::move(call);
}

void AppModelComposerPort::openDocumentPreview(const WorkspaceDocumentPreview& preview, bool newTab)
{
    if (m_operations.openDocumentPreview)
        m_operations.openDocumentPreview(preview, newTab);
}

} // namespace zelmor
