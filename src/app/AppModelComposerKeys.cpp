// Composer keys and parked composers: the key naming what the composer writes
// for, and the parked content of chats, new-chat drafts and hand-off drafts
// that the composer leaves behind when it moves to other content.

#include "app/AppModel.h"
#include "app/ChatsArea.h"
#include "app/ComposerDraftsArea.h"
#include "app/ModelHelpers.h"
#include "app/SessionScope.h"
#include "app/WorktreesArea.h"

namespace zelmor {

namespace {

// composerKey writes these prefixes and the parsing functions below look for them, so both sides
// depend on the same spelling.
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
        // An empty piece is skipped without using up the split. For "handoff::w1:c1:x" the leading
        // ":" adds nothing, "w1" becomes the first piece and the loop ends there.
        const bool kept = at > start;
        if (kept)
            pieces.append(rest.mid(start, at - start));
        start = at + 1;
        // Only pieces kept count towards the single split.
        if (kept && pieces.size() == 1)
            break;
    }
    // The rest is taken whole, further colons included, so the example above gives "c1:x" as the
    // second piece. With "handoff:w1:" nothing is left, one piece remains and the key is refused.
    if (start < rest.size())
        pieces.append(rest.mid(start));
    if (pieces.size() != 2)
        return std::nullopt;
    // The pieces are views into the key's text, so they are copied into strings that can outlive
    // it.
    return DraftHandoffState { pieces[0].toString(), pieces[1].toString() };
}

// Text of nothing but whitespace counts as blank, so parking it removes an entry instead of
// storing one.
bool isBlank(const QString& text)
{
    return text.trimmed().isEmpty();
}

} // namespace

ComposerDraftsArea& AppModel::composerDrafts() const
{
    // The area is made on first use, even from a const method; the cast is there because the area
    // is given a mutable pointer to the model.
    if (!m_composerDrafts)
        m_composerDrafts = std::make_shared<ComposerDraftsArea>(const_cast<AppModel*>(this));
    return *m_composerDrafts;
}

const QSet<QString>& AppModel::reviewDraftWorktreeIds() const
{
    return composerDrafts().reviewDraftWorktreeIds();
}

const QMap<QString, qint64>& AppModel::draftChatGenerations() const
{
    return composerDrafts().draftChatGenerations();
}

// ---- keys ------------------------------------------------------------------------------------

QString AppModel::composerKey() const
{
    // The order decides which content wins: a selected chat hides a hand-off draft, which in turn
    // hides a new-chat draft. A chat's key is its bare id, without a prefix.
    if (const std::optional<Chat>& chat = m_scope->chats.selectedChat())
        return chat->id;
    const WorktreesArea& worktrees = m_scope->worktrees;
    // The worktree comes first and the source chat second, as in "handoff:w1:c9"; handoffOfKey
    // reads the pieces back in that order.
    if (const std::optional<DraftHandoffState>& handoff = worktrees.draftHandoff())
        return handoffPrefix + handoff->worktreeId + u':' + handoff->sourceChatId;
    if (const std::optional<QString>& worktreeId = worktrees.draftWorktreeId())
        return draftKey(*worktreeId);
    return QStringLiteral("none");
}

QString AppModel::draftKey(const QString& worktreeId) const
{
    // A worktree without a recorded generation counts as generation 0 and gets the plain key
    // "draft:w1"; generation 2 gives "draft:w1#2".
    const qint64 generation = composerDrafts().draftChatGenerations().value(worktreeId, 0);
    if (generation == 0)
        return draftPrefix + worktreeId;
    return draftPrefix + worktreeId + u'#' + QString::number(generation);
}

std::optional<QString> AppModel::parseDraftKey(const QString& key) const
{
    if (!key.startsWith(draftPrefix))
        return std::nullopt;
    const QString rest = key.mid(draftPrefix.size());
    // The number after "#" is not parsed. The key is rebuilt from the worktree's id and compared
    // whole: at generation 2, "draft:w1#2" passes, while "draft:w1", "draft:w1#1" and
    // "draft:w1#02" all fail.
    const qsizetype mark = rest.indexOf(u'#');
    const QString worktreeId = mark < 0 ? rest : rest.left(mark);
    // A key of an older generation no longer names the draft.
    if (key != draftKey(worktreeId))
        return std::nullopt;
    return worktreeId;
}

// ---- parking ---------------------------------------------------------------------------------

void AppModel::parkComposer(const ParkedComposer& parked, const QString& key)
{
    ComposerDraftsArea& drafts = composerDrafts();
    if (const std::optional<DraftHandoffState> handoff = handoffOfKey(key)) {
        // Hand-off drafts carry no attachments, and keep content only while open.
        if (!m_scope->worktrees.openHandoffs.contains(*handoff))
            return;
        // Blank text removes the earlier entry, so that emptying the composer does not bring old
        // text back later. The selection alone is not enough to keep an entry.
        if (isBlank(parked.text))
            drafts.parkedHandoffs.remove(*handoff);
        else
            drafts.parkedHandoffs.insert(*handoff, ParkedComposer { parked.text, parked.selection, {} });
        return;
    }
    // Unlike a hand-off, a chat with blank text still keeps its entry while it has attachments.
    if (const std::optional<QString> chatId = chatIdFromComposerKey(key)) {
        // A chat's composer takes its runtime from the chat: the selection is not kept.
        if (isBlank(parked.text) && parked.attachments.isEmpty())
            drafts.parkedChatComposers.remove(*chatId);
        else
            drafts.parkedChatComposers.insert(
                *chatId, ParkedComposer { parked.text, std::nullopt, parked.attachments });
        return;
    }
    // A new-chat draft is stored whole, with its selection and attachments and even when blank,
    // but only while it is open. A key of an outdated generation stores nothing, so late parking
    // cannot overwrite the current draft's content.
    if (const std::optional<QString> worktreeId = parseDraftKey(key)) {
        if (m_scope->worktrees.openDraftChatWorktreeIds().contains(*worktreeId))
            drafts.parkedDraftChats.insert(*worktreeId, parked);
    }
}

std::optional<AppModel::ParkedComposer> AppModel::parkedComposer(const QString& key) const
{
    const ComposerDraftsArea& drafts = composerDrafts();
    // The lookup is generic because the three maps have different key types. It returns a copy, so
    // the result does not depend on later changes to the map.
    const auto found = [](const auto& map, const auto& id) -> std::optional<ParkedComposer> {
        const auto it = map.constFind(id);
        if (it == map.cend())
            return std::nullopt;
        return *it;
    };
    if (const std::optional<QString> chatId = chatIdFromComposerKey(key))
        return found(drafts.parkedChatComposers, *chatId);
    if (const std::optional<DraftHandoffState> handoff = handoffOfKey(key))
        return found(drafts.parkedHandoffs, *handoff);
    // The map is keyed by worktree alone, so the generation is checked here through parseDraftKey:
    // an outdated key finds nothing even when the worktree has an entry.
    if (const std::optional<QString> worktreeId = parseDraftKey(key))
        return found(drafts.parkedDraftChats, *worktreeId);
    return std::nullopt;
}

// Only chat keys are handled; for other keys nothing changes. The parked text is trimmed before
// the comparison but sentText is not, so the caller has to pass it trimmed: parked " hi " matches
// "hi", but not " hi ".
void AppModel::releaseSentParkedComposer(const QString& key, const QString& sentText, bool keepAttachments)
{
    const std::optional<QString> chatId = chatIdFromComposerKey(key);
    if (!chatId)
        return;
    ComposerDraftsArea& drafts = composerDrafts();
    const auto it = drafts.parkedChatComposers.find(*chatId);
    if (it == drafts.parkedChatComposers.end())
        return;
    // Something new typed since the send stays.
    if (it->text.trimmed() != sentText)
        return;
    // With keepAttachments the sent text goes and the attachments stay parked under the chat.
    // Without attachments there would be nothing left to hold, so the entry is erased.
    if (keepAttachments && !it->attachments.isEmpty())
        *it = ParkedComposer { QString(), std::nullopt, it->attachments };
    else
        drafts.parkedChatComposers.erase(it);
}

// ---- drafts ----------------------------------------------------------------------------------

bool AppModel::selectedWorktreeIn(const QSet<QString>& worktreeIds) const
{
    // With no worktree selected the answer is false, whatever the set holds.
    const std::optional<Worktree>& selected = m_scope->worktrees.selectedWorktree();
    return selected && worktreeIds.contains(selected->id);
}

bool AppModel::isCreatingChatInSelectedWorktree() const
{
    return selectedWorktreeIn(m_scope->chats.creatingChatWorktreeIds());
}

void AppModel::retireDraftChat(const QString& worktreeId)
{
    ComposerDraftsArea& drafts = composerDrafts();
    // The set is replaced as a whole through set(), so a copy is edited. Checking membership first
    // avoids setting an unchanged value when the worktree is not in it.
    if (drafts.reviewDraftWorktreeIds().contains(worktreeId)) {
        QSet<QString> review = drafts.reviewDraftWorktreeIds();
        review.remove(worktreeId);
        drafts.reviewDraftWorktreeIds.set(review);
    }
    WorktreesArea& worktrees = m_scope->worktrees;
    if (worktrees.openDraftChatWorktreeIds().contains(worktreeId)) {
        QSet<QString> open = worktrees.openDraftChatWorktreeIds();
        open.remove(worktreeId);
        worktrees.openDraftChatWorktreeIds.set(open);
    }
    // The worktree has already left the open set, so parkComposer no longer accepts content for
    // this draft, and what is removed here is not parked again under its key.
    drafts.parkedDraftChats.remove(worktreeId);
    worktrees.draftFrontWorktreeIds.remove(worktreeId);
}

void AppModel::clearParkedDrafts()
{
    // Parked composers of existing chats are emptied as well, not just those of drafts. Open
    // hand-offs and their parked content go together, since parkComposer keeps the latter only for
    // open ones.
    ComposerDraftsArea& drafts = composerDrafts();
    WorktreesArea& worktrees = m_scope->worktrees;
    drafts.reviewDraftWorktreeIds.set({});
    worktrees.openDraftChatWorktreeIds.set({});
    drafts.parkedDraftChats.clear();
    drafts.parkedChatComposers.clear();
    worktrees.openHandoffs.clear();
    drafts.parkedHandoffs.clear();
    worktrees.frontHandoffByWorktree.clear();
    worktrees.draftFrontWorktreeIds.clear();
}

} // namespace zelmor
