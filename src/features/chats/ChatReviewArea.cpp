// Review preparation: a new-chat draft of the selected worktree whose
// composer already asks for a review and carries the organisation's review
// guidelines as an uploaded attachment. Nothing is sent until the user sends
// the draft as an ordinary new chat.

#include "features/chats/ChatReviewArea.h"

#include "app/ModelErrors.h"
#include "core/GuiThread.h"

#include <QVariantMap>

namespace zelmor {

namespace {

// Fetches a review prompt template, fills in the worktree's branches, uploads the text as a file
// and opens a new-chat draft that holds it. prepareReview drives the steps through the ports;
// because it suspends on network calls, it checks before seeding the draft that the area, the
// epoch and the selected worktree are still those it began with. Failures from fetching, preparing
// or uploading meet in one path that shows at most one notice. The busy flag lives in the Session
// record, and a count of ended sessions keeps an old preparation from clearing a newer session's
// flag.
const QString reviewAttachmentName = QStringLiteral("review-guidelines.md");
const QString reviewAttachmentType = QStringLiteral("text/markdown");
const QString reviewComposerText = QStringLiteral("Review the changes in this workspace");
// With branch "fix/a" and base "main" the text reads "Review the diff of fix/a against
// origin/main".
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
ChatReviewArea::PreparedAttachment plainAttachment(QByteArray data, QString name, QString mediaType)
{
    ChatReviewArea::PreparedAttachment prepared;
    prepared.data = std::move(data);
    prepared.mediaType = normalizedMediaType(mediaType);
    prepared.name = sanitizedAttachmentName(name);
    // Runs only after the upload, since the id comes from the returned reference; an absent name
    // becomes an empty string.
    prepared.readyItem = [](const AttachmentRef& ref) {
        return QVariant(QVariantMap { { QStringLiteral("id"), ref.id }, { QStringLiteral("mediaType"), ref.mediaType },
            { QStringLiteral("name"), ref.name.value_or(QString()) }, { QStringLiteral("size"), ref.size } });
    };
    return prepared;
}

} // namespace

ChatReviewArea::ChatReviewArea(ChatReviewPorts* ports, QObject* parent)
    : QObject(parent)
    , m_ports(ports)
{
    ports->setParent(this);
    connect(ports, &ChatReviewPorts::sessionEnded, this, &ChatReviewArea::endSession);
}

ChatReviewArea::~ChatReviewArea() = default;

void ChatReviewArea::setAttachmentPreparer(AttachmentPreparer preparer)
{
    ZELMOR_ASSERT_GUI_THREAD();
    m_attachmentPreparer = std::move(preparer);
}

void ChatReviewArea::setPreparingReview(bool preparing)
{
    m_session.isPreparingReview = preparing;
    Q_EMIT isPreparingReviewChanged();
}

// A running preparation is not stopped here. One that began at count 0 finds 1 when it finishes,
// so its endPreparing leaves the fresh Session alone.
void ChatReviewArea::endSession()
{
    ++m_sessionsEnded;
    m_session = Session {};
    Q_EMIT isPreparingReviewChanged();
}

QCoro::Task<bool> ChatReviewArea::prepareReview()
{
    ZELMOR_ASSERT_GUI_THREAD();
    const std::optional<Worktree> selected = m_ports->selectedWorktree();
    if (!selected)
        co_return false;
    const Worktree worktree = *selected;
    // Nothing is awaited between this test and setting the flag, so two calls on the GUI thread
    // cannot both get past it.
    if (m_session.isPreparingReview)
        co_return false;
    setPreparingReview(true);
    // The epoch decides whether the outcome may still be used; the session count decides only
    // whether the busy flag may be cleared.
    const quint64 epoch = m_ports->epoch();
    const quint64 session = m_sessionsEnded;
    const QPointer<ChatReviewArea> self(this);
    // The busy state belongs to the session the preparation began in.
    const auto endPreparing = [&self, session] {
        if (self && self->m_sessionsEnded == session)
            self->setPreparingReview(false);
    };

    // C++ does not allow co_await inside a catch handler, and the failure path must await the
    // unauthorized check, so the exception is carried out of the block.
    std::exception_ptr failure;
    std::optional<PreparedAttachment> prepared;
    AttachmentRef ref;
    try {
        QString reviewTemplate;
        if (m_ports->isDemo()) {
            reviewTemplate = demoReviewTemplate;
        } else {
            QCoro::Task<PromptSettingsResponse> fetch = m_ports->fetchPromptSettings(worktree.orgId, worktree.repoId);
            const PromptSettingsResponse settings = co_await std::move(fetch);
            if (!self)
                co_return false;
            // Thrown inside the try, so a server without a review prompt takes the same path as a
            // failed request and its text ends up in the notice.
            if (!settings.effective.review)
                throw APIError::http(404, QStringLiteral("This server does not offer code review yet."),
                    QStringLiteral("review_prompt_unavailable"));
            reviewTemplate = settings.effective.review->prompt;
        }
        const QByteArray guidelines = fillReviewTemplate(reviewTemplate, worktree).toUtf8();
        prepared = m_attachmentPreparer ? m_attachmentPreparer(guidelines, reviewAttachmentName, reviewAttachmentType)
                                        : plainAttachment(guidelines, reviewAttachmentName, reviewAttachmentType);
        QCoro::Task<AttachmentRef> upload = m_ports->uploadAttachment(
            prepared->data, prepared->mediaType, prepared->name, prepared->width, prepared->height);
        ref = co_await std::move(upload);
    } catch (...) {
        failure = std::current_exception();
    }
    // The area may have been deleted during an await; no member, m_ports included, may be touched
    // before this check.
    if (!self)
        co_return false;

    if (!failure) {
        const std::optional<Worktree> now = m_ports->selectedWorktree();
        // If the user has moved to another worktree or epoch meanwhile, the result is dropped
        // without a notice rather than opening a draft out of place.
        if (m_ports->epoch() != epoch || !now || now->id != worktree.id) {
            endPreparing();
            co_return false;
        }
        ParkedComposer content;
        content.text = reviewComposerText;
        content.attachments.append(prepared->readyItem(ref));
        // The content has to be parked before openDraft, which shows whatever draft the worktree
        // then has.
        seedDraftChat(worktree.id, content, true);
        QCoro::Task<> opening = m_ports->openDraft(worktree.id);
        co_await std::move(opening);
        endPreparing();
        co_return true;
    }

    if (m_ports->epoch() != epoch) {
        endPreparing();
        co_return false;
    }
    QCoro::Task<bool> checking = m_ports->endSessionIfUnauthorized(failure, epoch);
    const bool ended = co_await std::move(checking);
    if (!self)
        co_return false;
    // The check above was awaited too, so the epoch is compared again to keep an old session's
    // error out of a new one.
    if (!ended && m_ports->epoch() == epoch)
        m_ports->showNotice(reviewNoticePrefix + localizedDescription(failure));
    endPreparing();
    co_return false;
}

void ChatReviewArea::seedDraftChat(const QString& worktreeId, const ParkedComposer& content, bool review)
{
    ZELMOR_ASSERT_GUI_THREAD();
    m_ports->parkDraftChat(worktreeId, content, review);
    m_ports->addOpenDraftChat(worktreeId);
}

} // namespace zelmor
