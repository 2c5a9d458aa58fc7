// Composer keys and parked composers: the key naming what the composer writes
// for, and the parked content of chats, new-chat drafts and hand-off drafts
// that the composer leaves behind when it moves to other content.

#include "features/composer/ComposerDraftsArea.h"

#include "app/ModelHelpers.h"
#include "core/GuiThread.h"

namespace zelmor {

namespace {

const QString handoffPrefix = QStringLiteral("handoff:");
const QString draftPrefix = QStringLiteral("draft:");

// The hand-off draft a key names: the rest after "handoff:", split at ":"
// into at most two pieces with empty pieces dropped, must give exactly two.
std::optional<DraftHandoffState> handoffOfKey(const QString& key)
{
    if (!key.startsWith(handoffPrefix))
        return std::nullopt;
    const QStringView rest = QStringView(key).mid(handoffPrefix.size());
    QList<QStringView> pieces;
    qsizetype start = 0;
    for (qsizetype at = 0; at < rest.size(); ++at) {
        if (rest[at] != u':')
            continue;
        const bool kept = at > start;
        if (kept)
            pieces.append(rest.mid(start, at - start));
        start = at + 1;
        // Only pieces kept count towards the single split.
        if (kept && pieces.size() == 1)
            break;
    }
    if (start < rest.size())
        pieces.append(rest.mid(start));
    if (pieces.size() != 2)
        return std::nullopt;
    return DraftHandoffState { pieces[0].toString(), pieces[1].toString() };
}

bool isBlank(const QString& text)
{
    return text.trimmed().isEmpty();
}

} // namespace

ComposerDraftsArea::ComposerDraftsArea(ComposerDraftsPorts* ports, QObject* parent)
    : ComposerDraftsModelHooks(parent)
    , m_ports(ports)
{
    ZELMOR_ASSERT_GUI_THREAD();
    if (ports)
        ports->setParent(this);
}

ComposerDraftsArea::~ComposerDraftsArea() = default;

// ---- keys ------------------------------------------------------------------------------------

QString ComposerDraftsArea::composerKey() const
{
    if (!m_ports)
        return QStringLiteral("none");
    if (const std::optional<QString> chatId = m_ports->selectedChatId())
        return *chatId;
    if (const std::optional<DraftHandoffState> handoff = m_ports->draftHandoff())
        return handoffPrefix + handoff->worktreeId + u':' + handoff->sourceChatId;
    if (const std::optional<QString> worktreeId = m_ports->draftWorktreeId())
        return draftKey(*worktreeId);
    return QStringLiteral("none");
}

QString ComposerDraftsArea::draftKey(const QString& worktreeId) const
{
    const qint64 generation = m_draftChatGenerations.value(worktreeId, 0);
    if (generation == 0)
        return draftPrefix + worktreeId;
    return draftPrefix + worktreeId + u'#' + QString::number(generation);
}

std::optional<QString> ComposerDraftsArea::parseDraftKey(const QString& key) const
{
    if (!key.startsWith(draftPrefix))
        return std::nullopt;
    const QString rest = key.mid(draftPrefix.size());
    const qsizetype mark = rest.indexOf(u'#');
    const QString worktreeId = mark < 0 ? rest : rest.left(mark);
    // A key of an older generation no longer names the draft.
    if (key != draftKey(worktreeId))
        return std::nullopt;
    return worktreeId;
}

// ---- parking ---------------------------------------------------------------------------------

void ComposerDraftsArea::parkComposer(const ParkedComposer& parked, const QString& key)
{
    if (const std::optional<DraftHandoffState> handoff = handoffOfKey(key)) {
        // Hand-off drafts carry no attachments, and keep content only while open.
        if (!m_ports || !m_ports->isHandoffOpen(*handoff))
            return;
        if (isBlank(parked.text))
            m_parked.handoffs.remove(*handoff);
        else
            m_parked.handoffs.insert(*handoff, ParkedComposer { parked.text, parked.selection, {} });
        return;
    }
    if (const std::optional<QString> chatId = chatIdFromComposerKey(key)) {
        // A chat's composer takes its runtime from the chat: the selection is not kept.
        if (isBlank(parked.text) && parked.attachments.isEmpty())
            m_parked.chatComposers.remove(*chatId);
        else
            m_parked.chatComposers.insert(*chatId, ParkedComposer { parked.text, std::nullopt, parked.attachments });
        return;
    }
    if (const std::optional<QString> worktreeId = parseDraftKey(key)) {
        if (m_ports && m_ports->isDraftChatOpen(*worktreeId))
            m_parked.draftChats.insert(*worktreeId, parked);
    }
}

std::optional<ParkedComposer> ComposerDraftsArea::parkedComposer(const QString& key) const
{
    const auto found = [](const auto& map, const auto& id) -> std::optional<ParkedComposer> {
        const auto it = map.constFind(id);
        if (it == map.cend())
            return std::nullopt;
        return *it;
    };
    if (const std::optional<QString> chatId = chatIdFromComposerKey(key))
        return found(m_parked.chatComposers, *chatId);
    if (const std::optional<DraftHandoffState> handoff = handoffOfKey(key))
        return found(m_parked.handoffs, *handoff);
    if (const std::optional<QString> worktreeId = parseDraftKey(key))
        return found(m_parked.draftChats, *worktreeId);
    return std::nullopt;
}

void ComposerDraftsArea::releaseSentParkedComposer(const QString& key, const QString& sentText, bool keepAttachments)
{
    const std::optional<QString> chatId = chatIdFromComposerKey(key);
    if (!chatId)
        return;
    const auto it = m_parked.chatComposers.find(*chatId);
    if (it == m_parked.chatComposers.end())
        return;
    // Something new typed since the send stays.
    if (it->text.trimmed() != sentText)
        return;
    if (keepAttachments && !it->attachments.isEmpty())
        *it = ParkedComposer { QString(), std::nullopt, it->attachments };
    else
        m_parked.chatComposers.erase(it);
}

// ---- drafts ----------------------------------------------------------------------------------

void ComposerDraftsArea::setReviewMark(const QString& worktreeId, bool review)
{
    if (m_parked.reviewDraftWorktreeIds.contains(worktreeId) == review)
        return;
    if (review)
        m_parked.reviewDraftWorktreeIds.insert(worktreeId);
    else
        m_parked.reviewDraftWorktreeIds.remove(worktreeId);
    Q_EMIT reviewDraftWorktreeIdsChanged();
}

void ComposerDraftsArea::forgetDraftChat(const QString& worktreeId)
{
    setReviewMark(worktreeId, false);
    m_parked.draftChats.remove(worktreeId);
}

void ComposerDraftsArea::forgetHandoff(const DraftHandoffState& handoff)
{
    m_parked.handoffs.remove(handoff);
}

void ComposerDraftsArea::retireDraftChat(const QString& worktreeId)
{
    forgetDraftChat(worktreeId);
    if (m_ports)
        m_ports->closeDraftChat(worktreeId);
}

void ComposerDraftsArea::closeHandoffDraft(const QString& worktreeId, const QString& sourceChatId)
{
    const DraftHandoffState state { worktreeId, sourceChatId };
    if (m_ports)
        m_ports->closeHandoff(state);
    // A closed draft keeps no parked content.
    forgetHandoff(state);
    if (m_ports)
        m_ports->dropFrontHandoff(state);
}

void ComposerDraftsArea::clearParkedDrafts()
{
    const bool hadReviews = !m_parked.reviewDraftWorktreeIds.isEmpty();
    m_parked = Parked {};
    if (hadReviews)
        Q_EMIT reviewDraftWorktreeIdsChanged();
    if (m_ports)
        m_ports->closeAllDrafts();
}

void ComposerDraftsArea::seedDraftChat(const QString& worktreeId, const ParkedComposer& content, bool review)
{
    // The content is in place before the new generation is announced, so a
    // composer that follows the key at once finds it there.
    m_parked.draftChats.insert(worktreeId, content);
    m_draftChatGenerations.insert(worktreeId, m_draftChatGenerations.value(worktreeId, 0) + 1);
    Q_EMIT draftChatGenerationsChanged();
    setReviewMark(worktreeId, review);
}

} // namespace zelmor
