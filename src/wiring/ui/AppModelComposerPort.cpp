/*
 * Answers the composer's questions and carries out its actions, choosing between two sources: a
 * hook in m_operations, if one is installed, and otherwise the areas of the app model. Reads such
 * as the selected chat or the preferences have no hook and go straight to the model. Changes
 * travel the other way: the constructor ties the areas' signals to the single stateChanged, after
 * which the composer reads again. The model may go away first, so the fallbacks test the pointer
 * and give a neutral answer.
 */
#include "wiring/ui/AppModelComposerPort.h"

#include "app/AppModel.h"
#include "features/chats/ChatsArea.h"
#include "features/composer/ComposerDraftsArea.h"
#include "features/files/FileViewsArea.h"
#include "features/organisation/OrganisationArea.h"
#include "features/workspace/WorkspaceTabsArea.h"
#include "features/worktrees/WorktreesArea.h"
#include "models/UserPreferences.h"
#include "networking/APIError.h"

namespace zelmor {

// The signals are chained directly to stateChanged, which doesn't say what changed. A getter added
// here that reads other model state needs its signal connected too, or the composer keeps showing
// the old value.
AppModelComposerPort::AppModelComposerPort(AppModel* model, ChatOperations operations, QObject* parent)
    : ComposerPort(parent)
    , m_model(model)
    , m_operations(std::move(operations))
{
    // A null model is allowed: nothing is connected, the hooks still work and the rest gives its
    // neutral answers.
    if (!model)
        return;
    // The braced list needs member pointers of one type, so a signal with different parameters
    // needs a connect of its own.
    for (auto signal : { &OrganisationArea::workersChanged, &OrganisationArea::selectedOrgChanged })
        connect(&model->area<OrganisationArea>(), signal, this, &ComposerPort::stateChanged);
    connect(model, &AppModel::preferencesChanged, this, &ComposerPort::stateChanged);
    for (auto signal : { &WorktreesArea::selectedChatChanged, &WorktreesArea::selectedWorktreeChanged,
             &WorktreesArea::draftHandoffChanged, &WorktreesArea::draftWorktreeIdChanged,
             &WorktreesArea::openDraftChatWorktreeIdsChanged })
        connect(&model->area<WorktreesArea>(), signal, this, &ComposerPort::stateChanged);
    connect(&model->area<FileViewsArea>(), &FileViewsArea::isDocumentPreviewSelectedChanged, this,
        &ComposerPort::stateChanged);
    for (auto signal : { &ChatsArea::chatsByWorktreeChanged, &ChatsArea::creatingChatWorktreeIdsChanged,
             &ChatsArea::handingOffChatIdsChanged })
        connect(&model->area<ChatsArea>(), signal, this, &ComposerPort::stateChanged);
    // The drafts area is looked up with find, which can give null, so a model without it still
    // works; the areas used above are taken by reference and must be registered.
    if (const ComposerDraftsArea* drafts = model->areaRegistry().find<ComposerDraftsArea>())
        connect(drafts, &ComposerDraftsArea::draftChatGenerationsChanged, this, &ComposerPort::stateChanged);
}

// The hook wins, then the drafts area, and "none" stands in when there is no model or no drafts
// area, so the key is never left to a null pointer.
QString AppModelComposerPort::composerKey() const
{
    if (m_operations.composerKey)
        return m_operations.composerKey();
    const ComposerDraftsArea* drafts = m_model ? m_model->areaRegistry().find<ComposerDraftsArea>() : nullptr;
    return drafts ? drafts->composerKey() : QStringLiteral("none");
}

std::optional<Chat> AppModelComposerPort::selectedChat() const
{
    return m_model ? m_model->area<WorktreesArea>().selectedChat() : std::nullopt;
}

std::optional<Worktree> AppModelComposerPort::selectedWorktree() const
{
    return m_model ? m_model->area<WorktreesArea>().selectedWorktree() : std::nullopt;
}

QList<WorkerInfo> AppModelComposerPort::workers() const
{
    return m_model ? m_model->area<OrganisationArea>().workers() : QList<WorkerInfo> {};
}

std::optional<DraftHandoffState> AppModelComposerPort::draftHandoff() const
{
    return m_model ? m_model->area<WorktreesArea>().draftHandoff() : std::nullopt;
}

// The hook replaces the model's set entirely; the two are not merged.
QSet<QString> AppModelComposerPort::handingOffChatIds() const
{
    if (m_operations.handingOffChatIds)
        return m_operations.handingOffChatIds();
    return m_model ? m_model->area<ChatsArea>().handingOffChatIds() : QSet<QString> {};
}

std::optional<Org> AppModelComposerPort::selectedOrg() const
{
    return m_model ? m_model->area<OrganisationArea>().selectedOrg() : std::nullopt;
}

UserPreferences AppModelComposerPort::preferences() const
{
    // With the model gone the composer sees default-constructed preferences, not the last ones
    // read.
    return m_model ? m_model->preferences() : UserPreferences {};
}

bool AppModelComposerPort::isDocumentPreviewSelected() const
{
    return m_model && m_model->area<FileViewsArea>().isDocumentPreviewSelected();
}

bool AppModelComposerPort::isDraftChatSelected() const
{
    return m_model && m_model->area<WorktreesArea>().isDraftChatSelected();
}

bool AppModelComposerPort::isDraftHandoffSelected() const
{
    return m_model && m_model->area<WorktreesArea>().isDraftHandoffSelected();
}

// True if the selected worktree's id is in the set of worktrees with a chat being created. With w1
// and w2 in the set, selecting w2 gives true and selecting w3 gives false. The selection is tested
// first because its id is read through the optional.
bool AppModelComposerPort::isCreatingChatInSelectedWorktree() const
{
    if (m_operations.isCreatingChatInSelectedWorktree)
        return m_operations.isCreatingChatInSelectedWorktree();
    return m_model && m_model->area<WorktreesArea>().selectedWorktree()
        && m_model->area<ChatsArea>().creatingChatWorktreeIds().contains(
            m_model->area<WorktreesArea>().selectedWorktree()->id);
}

// There is no fallback to the model: without the hook the answer is false, even while the model is
// alive.
bool AppModelComposerPort::isWorkspaceTabSelected() const
{
    return m_operations.isWorkspaceTabSelected && m_operations.isWorkspaceTabSelected();
}

std::optional<Chat> AppModelComposerPort::handoffSourceChat() const
{
    if (m_operations.handoffSourceChat)
        return m_operations.handoffSourceChat();
    return m_model ? m_model->area<ChatsArea>().handoffSourceChat() : std::nullopt;
}

// Reads back what parkComposer stored under the same key. Nullopt means that nothing is parked
// there, or that there is no drafts area to ask, which differs from a parked composer with empty
// text.
std::optional<ComposerPort::Parked> AppModelComposerPort::parkedComposer(const QString& key) const
{
    if (m_operations.parkedComposer)
        return m_operations.parkedComposer(key);
    const ComposerDraftsArea* drafts = m_model ? m_model->areaRegistry().find<ComposerDraftsArea>() : nullptr;
    if (!drafts)
        return std::nullopt;
    const std::optional<ParkedComposer> parked = drafts->parkedComposer(key);
    if (!parked)
        return std::nullopt;
    // Text and selection carry over as they are; the attachments start empty because they need
    // converting one by one.
    Parked restored { parked->text, parked->selection, {} };
    for (const QVariant& item : parked->attachments) {
        // The area stores attachments as QVariant. An item of another type is skipped, since
        // value() would turn it into a default-constructed attachment: of three items with one
        // foreign, two come back, in their order.
        if (item.canConvert<ComposerAttachment>())
            restored.attachments.append(item.value<ComposerAttachment>());
    }
    return restored;
}

AttachmentImageStore* AppModelComposerPort::attachmentImages() const
{
    // The image store comes from the hook alone, so callers must be ready for null.
    return m_operations.attachmentImages ? m_operations.attachmentImages() : nullptr;
}

// The counterpart of parkedComposer: both must use the same source, hook or area, or a parked text
// would not be found again. An app that installs one of the two hooks should install the other.
void AppModelComposerPort::parkComposer(const Parked& parked, const QString& key)
{
    if (m_operations.parkComposer) {
        m_operations.parkComposer(parked, key);
        return;
    }
    // Without a drafts area the call does nothing, and the caller isn't told.
    ComposerDraftsArea* drafts = m_model ? m_model->areaRegistry().find<ComposerDraftsArea>() : nullptr;
    if (!drafts)
        return;
    ParkedComposer stored { parked.text, parked.selection, {} };
    // Wrapping in QVariant matches the list type of ParkedComposer; parkedComposer unwraps the
    // same type.
    for (const ComposerAttachment& item : parked.attachments)
        stored.attachments.append(QVariant::fromValue(item));
    drafts->parkComposer(stored, key);
}

void AppModelComposerPort::releaseSentParkedComposer(const QString& key, const QString& sentText, bool keepAttachments)
{
    if (m_operations.releaseSentParkedComposer)
        m_operations.releaseSentParkedComposer(key, sentText, keepAttachments);
    else if (ComposerDraftsArea* drafts = m_model ? m_model->areaRegistry().find<ComposerDraftsArea>() : nullptr)
        drafts->releaseSentParkedComposer(key, sentText, keepAttachments);
}

// Returns the hook's or the chats area's own result; false also covers a model that is gone.
bool AppModelComposerPort::sendMessage(
    const QString& text, const std::optional<ProviderSelection>& selection, const QList<AttachmentRef>& attachments)
{
    if (m_operations.sendMessage)
        return m_operations.sendMessage(text, selection, attachments);
    return m_model && m_model->area<ChatsArea>().sendMessage(text, selection, attachments);
}

// The arguments are moved into whichever branch runs. The hook's branch ends in co_return, so the
// model's branch never sees moved-from values; keep that exit if you change the first branch.
QCoro::Task<bool> AppModelComposerPort::createChat(
    QString prompt, ProviderSelection selection, QList<AttachmentRef> attachments)
{
    if (m_operations.createChat) {
        QCoro::Task<bool> call
            = m_operations.createChat(std::move(prompt), std::move(selection), std::move(attachments));
        co_return co_await std::move(call);
    }
    // The model is tested before the call, and after the co_await neither it nor this port is
    // touched, so the wait doesn't depend on the pointer staying valid here.
    if (!m_model)
        co_return false;
    QCoro::Task<bool> call
        = m_model->area<ChatsArea>().createChat(std::move(prompt), std::move(selection), std::move(attachments));
    co_return co_await std::move(call);
}

QCoro::Task<bool> AppModelComposerPort::submitHandoffDraft(ProviderSelection selection, QString prompt)
{
    if (m_operations.submitHandoffDraft) {
        QCoro::Task<bool> call = m_operations.submitHandoffDraft(std::move(selection), std::move(prompt));
        co_return co_await std::move(call);
    }
    if (!m_model)
        co_return false;
    QCoro::Task<bool> call = m_model->area<ChatsArea>().submitHandoffDraft(std::move(selection), std::move(prompt));
    co_return co_await std::move(call);
}

// Follows createChat's pattern. The chat, the prompt and the draft are owned by this coroutine and
// handed on by move, so callers need not keep theirs alive during the wait.
QCoro::Task<bool> AppModelComposerPort::handoffChat(Chat chat, ProviderSelection selection,
    std::optional<QString> prompt, std::optional<DraftHandoffState> draft, bool reroute)
{
    if (m_operations.handoffChat) {
        QCoro::Task<bool> call = m_operations.handoffChat(
            std::move(chat), std::move(selection), std::move(prompt), std::move(draft), reroute);
        co_return co_await std::move(call);
    }
    if (!m_model)
        co_return false;
    QCoro::Task<bool> call = m_model->area<ChatsArea>().handoffChat(
        std::move(chat), std::move(selection), std::move(prompt), std::move(draft), reroute);
    co_return co_await std::move(call);
}

QCoro::Task<> AppModelComposerPort::cancelRun()
{
    if (m_operations.cancelRun) {
        QCoro::Task<> call = m_operations.cancelRun();
        co_await std::move(call);
        // Needed so that a hooked cancel doesn't go on to cancel through the model as well.
        co_return;
    }
    if (!m_model)
        co_return;
    QCoro::Task<> call = m_model->area<ChatsArea>().cancelRun();
    co_await std::move(call);
}

QCoro::Task<AttachmentRef> AppModelComposerPort::uploadAttachment(AttachmentPayload payload)
{
    if (m_operations.uploadAttachment) {
        QCoro::Task<AttachmentRef> call = m_operations.uploadAttachment(std::move(payload));
        co_return co_await std::move(call);
    }
    // There is no neutral AttachmentRef to return, so a missing model is reported by an exception,
    // which reaches whoever awaits the task.
    if (!m_model)
        throw APIError::missingCredentials();
    // The hook takes the payload whole, while the chats area takes its five fields. The payload
    // stays in this coroutine's frame until the upload has finished.
    QCoro::Task<AttachmentRef> call = m_model->area<ChatsArea>().uploadAttachment(
        payload.data, payload.mediaType, payload.name, payload.width, payload.height);
    co_return co_await std::move(call);
}

// newTab reaches the hook alone; the model's own tabs are given just the preview.
void AppModelComposerPort::openDocumentPreview(const WorkspaceDocumentPreview& preview, bool newTab)
{
    if (m_operations.openDocumentPreview)
        m_operations.openDocumentPreview(preview, newTab);
    else if (m_model)
        workspaceTabs(*m_model).selectDocumentPreview(preview);
}

} // namespace zelmor
