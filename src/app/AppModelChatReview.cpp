// Review preparation: a new-chat draft of the selected worktree whose
// composer already asks for a review and carries the organisation's review
// guidelines as an uploaded attachment. Nothing is sent until the user sends
// the draft as an ordinary new chat.

#include "app/AppModel.h"
#include "app/ChatsServices.h"
#include "app/ComposerDraftsModelHooks.h"
#include "app/ModelAccess.h"
#include "app/ModelErrors.h"
#include "models/AttachmentRef.h"
#include "models/PromptSettingsResponse.h"
#include "networking/APIClient.h"
#include "networking/SessionEpochBox.h"

#include <QPointer>
#include <QVariantMap>

namespace zelmor {

namespace {

// Prepares a code review as an unsent draft chat, and keeps the record of which worktrees have
// open drafts. prepareReview obtains the guideline template, fills in the branches, uploads the
// result as an attachment, then seeds and opens the draft. A flag on the chats area admits one
// preparation at a time, and the session and selected worktree are checked again after the upload.
// seedDraftChat and retireDraftChat change the draft hooks and the published set of open drafts
// together; clearParkedDrafts empties both along with the handoff records.
const QString reviewAttachmentName = QStringLiteral("review-guidelines.md");
const QString reviewAttachmentType = QStringLiteral("text/markdown");
const QString reviewComposerText = QStringLiteral("Review the changes in this workspace");
// Uses the same placeholders as a template from the service, so demo mode passes through the same
// filling and upload steps.
const QString demoReviewTemplate = QStringLiteral("# Review guidelines\n\nReview the diff of {{branch}} against "
                                                  "origin/{{baseBranch}} and list every bug the author would want to "
                                                  "fix.");
const QString reviewNoticePrefix = QStringLiteral("Could not prepare the review: ");

// The template with the worktree's branches filled in: the base branch
// first, so a branch name that itself reads "{{baseBranch}}" stays as it is.
QString fillReviewTemplate(QString text, const Worktree& worktree)
{
    text.replace(QStringLiteral("{{baseBranch}}"), worktree.baseBranch);
    text.replace(QStringLiteral("{{branch}}"), worktree.branch);
    return text;
}

// Without the composer's builder: the bytes as they are, the normalised
// media type and the cleaned name; the item describes the upload.
AppModel::PreparedAttachment plainAttachment(QByteArray data, QString name, QString mediaType)
{
    AppModel::PreparedAttachment prepared;
    prepared.data = std::move(data);
    prepared.mediaType = normalizedMediaType(mediaType);
    prepared.name = sanitizedAttachmentName(name);
    // Called after the upload, when the id exists. It captures nothing from this function, and an
    // attachment without a name gives an empty string.
    prepared.readyItem = [](const AttachmentRef& ref) {
        return QVariant(QVariantMap { { QStringLiteral("id"), ref.id }, { QStringLiteral("mediaType"), ref.mediaType },
            { QStringLiteral("name"), ref.name.value_or(QString()) }, { QStringLiteral("size"), ref.size } });
    };
    return prepared;
}

// Adds or removes one value in a published set. Nothing is published if the membership is already
// as wanted; otherwise a changed copy replaces the set.
template <typename T> void setMembership(Published<QSet<T>>& field, const T& value, bool member)
{
    if (field().contains(value) == member)
        return;
    QSet<T> next = field();
    if (member)
        next.insert(value);
    else
        next.remove(value);
    field.set(std::move(next));
}

} // namespace

// An empty function is accepted too: prepareReview then falls back to plainAttachment.
void AppModel::setAttachmentPreparer(AttachmentPreparer preparer)
{
    chatsServices().attachmentPreparer = std::move(preparer);
}

const bool& AppModel::isPreparingReview() const
{
    return m_scope->chats.isPreparingReview();
}

// Returns true once the draft has been seeded and its opening attempted. False covers no
// selection, a preparation already running, a changed session or worktree, and a failure, for
// which a notice may be shown.
QCoro::Task<bool> AppModel::prepareReview()
{
    const std::optional<Worktree> selected = m_scope->worktrees.selectedWorktree();
    if (!selected)
        co_return false;
    // A copy, so the ids and branches stay those of the worktree the review was started for,
    // whatever is selected later.
    const Worktree worktree = *selected;
    ChatsArea& chats = m_scope->chats;
    if (chats.isPreparingReview())
        co_return false;
    // Set before the first wait, so a second call meanwhile returns above. Each later return on
    // which the model still exists resets it through endPreparing.
    chats.isPreparingReview.set(true);
    const quint64 epoch = m_epochBox->read();
    const QPointer<AppModel> self(this);
    // Watched apart from the model, so the flag is reset on the area where it was set, even if the
    // scope has another one by then.
    const QPointer<ChatsArea> area(&chats);
    const auto endPreparing = [&area] {
        if (area)
            area->isPreparingReview.set(false);
    };

    std::exception_ptr failure;
    std::optional<PreparedAttachment> prepared;
    AttachmentRef ref;
    try {
        QString reviewTemplate;
        if (m_isDemo) {
            reviewTemplate = demoReviewTemplate;
        } else {
            const std::shared_ptr<const APIClient> api = m_api;
            QCoro::Task<PromptSettingsResponse> fetch = api->fetchPromptSettings(worktree.orgId, worktree.repoId);
            const PromptSettingsResponse settings = co_await std::move(fetch);
            if (!self)
                co_return false;
            // Thrown into the handler below so that a missing review prompt takes the same path as
            // a failed request and its text reaches the notice.
            if (!settings.effective.review)
                throw APIError::http(404, QStringLiteral("This server does not offer code review yet."),
                    QStringLiteral("review_prompt_unavailable"));
            reviewTemplate = settings.effective.review->prompt;
        }
        const QByteArray guidelines = fillReviewTemplate(reviewTemplate, worktree).toUtf8();
        const AttachmentPreparer& preparer = chatsServices().attachmentPreparer;
        // The preparer runs to its end here, before the next wait, so the reference to it is not
        // needed across a suspension.
        prepared = preparer ? preparer(guidelines, reviewAttachmentName, reviewAttachmentType)
                            : plainAttachment(guidelines, reviewAttachmentName, reviewAttachmentType);
        QCoro::Task<AttachmentRef> upload
            = uploadAttachment(prepared->data, prepared->mediaType, prepared->name, prepared->width, prepared->height);
        ref = co_await std::move(upload);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;

    if (!failure) {
        // The upload takes time. If the user has moved from worktree A to B meanwhile, the draft
        // is dropped without a notice and does not appear in either.
        const std::optional<Worktree>& now = m_scope->worktrees.selectedWorktree();
        if (m_epochBox->read() != epoch || !now || now->id != worktree.id) {
            endPreparing();
            co_return false;
        }
        ParkedComposer content;
        content.text = reviewComposerText;
        content.attachments.append(prepared->readyItem(ref));
        // The content is seeded before openDraft runs, so the draft already has its text and
        // attachment when it opens.
        seedDraftChat(worktree.id, content, true);
        QCoro::Task<> opening = openDraft(worktree.id);
        co_await std::move(opening);
        // The draft was seeded before the model went, so the result is still true.
        if (!self)
            co_return true;
        endPreparing();
        co_return true;
    }

    // A failure from an earlier session is not shown in the present one.
    if (m_epochBox->read() != epoch) {
        endPreparing();
        co_return false;
    }
    QCoro::Task<bool> checking = endSessionIfUnauthorized(failure, epoch);
    const bool ended = co_await std::move(checking);
    if (!self)
        co_return false;
    // No notice if the failure ended the session, or if the session changed while that was being
    // checked.
    if (!ended && m_epochBox->read() == epoch)
        m_signIn->notice.set(AppNotice::make(reviewNoticePrefix + localizedDescription(failure)));
    endPreparing();
    co_return false;
}

// Hands the content to the draft hooks first and then marks the worktree as having an open draft,
// so whoever reacts to the mark finds the content in place. Without registered hooks only the mark
// is set.
void AppModel::seedDraftChat(const QString& worktreeId, const ParkedComposer& content, bool review)
{
    if (ComposerDraftsModelHooks* drafts = m_areaRegistry.find<ComposerDraftsModelHooks>())
        drafts->seedDraftChat(worktreeId, content, review);
    setMembership(m_scope->worktrees.openDraftChatWorktreeIds, worktreeId, true);
}

// ---- drafts ----------------------------------------------------------------------------------

bool AppModel::selectedWorktreeIn(const QSet<QString>& worktreeIds) const
{
    const std::optional<Worktree>& selected = m_scope->worktrees.selectedWorktree();
    // With no worktree selected the answer is false, whatever the set contains.
    return selected && worktreeIds.contains(selected->id);
}

bool AppModel::isCreatingChatInSelectedWorktree() const
{
    return selectedWorktreeIn(m_scope->chats.creatingChatWorktreeIds());
}

// Undoes seedDraftChat for one worktree and also takes its draft from the front. Calling it for a
// worktree without a draft leaves the sets unchanged.
void AppModel::retireDraftChat(const QString& worktreeId)
{
    if (ComposerDraftsModelHooks* drafts = m_areaRegistry.find<ComposerDraftsModelHooks>())
        drafts->forgetDraftChat(worktreeId);
    WorktreesArea& worktrees = m_scope->worktrees;
    setMembership(worktrees.openDraftChatWorktreeIds, worktreeId, false);
    worktrees.draftFrontWorktreeIds.remove(worktreeId);
}

// Drops the drafts and handoffs of all worktrees at once, whereas retireDraftChat handles a single
// one.
void AppModel::clearParkedDrafts()
{
    if (ComposerDraftsModelHooks* drafts = m_areaRegistry.find<ComposerDraftsModelHooks>())
        drafts->clearParkedDrafts();
    WorktreesArea& worktrees = m_scope->worktrees;
    worktrees.openDraftChatWorktreeIds.set({});
    worktrees.openHandoffs.clear();
    worktrees.frontHandoffByWorktree.clear();
    worktrees.draftFrontWorktreeIds.clear();
}

} // namespace zelmor
