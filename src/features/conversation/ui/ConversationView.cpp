/*
 * Stacks the header, find bar, transcript and composer in one column and runs the search within
 * the transcript. Query edits, find commands, chat switches and block changes update the find
 * state and end in applyFind(), which refreshes the matches and passes the result to the bar and
 * the transcript. The cursor is an index into matchRowIDs(), so it has to be adjusted whenever the
 * matches change. Visibility of the search and of the bar are separate: the bar also needs the
 * transcript in front.
 */
#include "features/conversation/ui/ConversationView.h"

#include "design_system/ZelmorFocusReturn.h"
#include "features/conversation/ui/ChatHeader.h"
#include "features/conversation/ui/ChatTranscriptView.h"
#include "features/conversation/ui/ConversationSource.h"
#include "features/conversation/ui/TranscriptFind.h"
#include "features/conversation/ui/TranscriptFindBar.h"
#include "features/conversation/ui/TranscriptRowLayout.h"
#include "platform/NotificationCenter.h"

#include <QApplication>
#include <QPainter>
#include <QVBoxLayout>

namespace zelmor {

ConversationView::ConversationView(ConversationSource* source, QWidget* parent)
    : QWidget(parent)
    , m_source(source)
{
    setObjectName(QStringLiteral("conversationView"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_header = new ChatHeader(source, this);
    m_layout->addWidget(m_header);
    m_findBar = new TranscriptFindBar(this);
    m_findBar->hide();
    m_layout->addWidget(m_findBar);
    m_transcript = new ChatTranscriptView(source, this);
    // The stretch gives the transcript all the height the other widgets leave.
    m_layout->addWidget(m_transcript, 1);

    connect(m_findBar, &TranscriptFindBar::queryEdited, this, &ConversationView::setFindQuery);
    connect(m_findBar, &TranscriptFindBar::stepRequested, this, &ConversationView::stepFind);
    connect(m_findBar, &TranscriptFindBar::closeRequested, this, &ConversationView::closeFind);

    // The commands, whoever posts them. Their keys belong to the window's
    // menu alone (the user may rebind them): a second binding of the same key
    // here would make both ambiguous, and Qt would fire neither.
    NotificationCenter& commands = NotificationCenter::defaultCenter();
    commands.addObserver(
        QStringLiteral("zelmorapp.command.findInTranscript"), this, [this](const QVariant&) { findInTranscript(); });
    commands.addObserver(QStringLiteral("zelmorapp.command.newChat"), this, [this](const QVariant&) { newChat(); });

    if (m_source) {
        connect(m_source, &ConversationSource::selectedChatChanged, this, &ConversationView::selectedChatChanged);
        m_followed = new ChatTranscriptFollower(this);
        const auto touched = [this](qsizetype, qsizetype) { followBlocks(false); };
        connect(m_followed, &ChatTranscriptFollower::rowsInserted, this, touched);
        connect(m_followed, &ChatTranscriptFollower::rowsChanged, this, touched);
        connect(m_followed, &ChatTranscriptFollower::rowsRemoved, this, touched);
        connect(m_followed, &ChatTranscriptFollower::reset, this, [this] { followBlocks(true); });
    }
    // Takes over the chat already selected, as no signal announces it. The child widgets and the
    // follower must exist by now.
    selectedChatChanged();
}

// Puts the composer below the transcript. The previous one only leaves the layout; it is neither
// hidden nor deleted here, and null just removes it.
void ConversationView::setComposer(QWidget* composer)
{
    if (m_composer)
        m_layout->removeWidget(m_composer);
    m_composer = composer;
    if (composer)
        m_layout->addWidget(composer);
}

void ConversationView::setTranscriptInFront(bool inFront)
{
    m_transcriptInFront = inFront;
    applyFind();
}

void ConversationView::selectedChatChanged()
{
    const std::optional<Chat> chat = m_source ? m_source->selectedChat() : std::nullopt;
    const std::optional<QString> id = chat ? std::optional<QString>(chat->id) : std::nullopt;
    const bool changed = id != m_chatId || !m_transcript->chatId();
    m_chatId = id;
    if (changed)
        m_findCursor = 0;
    // Forgets the row last passed on, so applyFind() sends a focused row to the transcript again
    // even if its id is the same.
    m_appliedFocus.reset();
    if (m_followed)
        m_followed->follow(m_source->transcriptBlocks(), id);
    m_transcript->setChatId(id);
    applyFind();
}

QStringList ConversationView::matchRowIDs() const
{
    return findSearches() ? m_matches.rowIds() : QStringList();
}

// Guards the search: syncMatches() dereferences the source, the chat id and the block store on the
// strength of this result. A query of spaces alone searches nothing.
bool ConversationView::findSearches() const
{
    return m_findVisible && !m_findQuery.trimmed().isEmpty() && m_source && m_chatId && m_source->transcriptBlocks();
}

void ConversationView::syncMatches()
{
    if (!findSearches()) {
        m_matches.clear();
        return;
    }
    const BlockList& blocks = m_source->transcriptBlocks()->blocks(*m_chatId);
    // The held matches can be updated only for the same query and chat; otherwise the blocks are
    // scanned afresh.
    if (m_matches.holdsScan() && m_matches.query() == m_findQuery && m_matchedChat == m_chatId) {
        m_matches.update(blocks);
    } else {
        m_matches.scan(blocks, m_findQuery);
        m_matchedChat = m_chatId;
    }
}

void ConversationView::followBlocks(bool whole)
{
    // Must be read before syncMatches() changes the matches, so that the cursor can follow its row
    // by id: if two matches appear ahead of index 3, it moves to 5.
    const QStringList before = matchRowIDs();
    const std::optional<QString> current = m_findCursor >= 0 && m_findCursor < before.size()
        ? std::optional<QString>(before.at(m_findCursor))
        : std::nullopt;
    if (whole)
        m_matches.clear();
    syncMatches();
    const QStringList after = matchRowIDs();
    // Gone, the match gives way to the one that followed it (or the last).
    if (current && !after.isEmpty()) {
        const qsizetype at = after.indexOf(*current);
        // If the row no longer matches, the index stays but is held within the list: cursor 4 with
        // 3 matches left becomes 2.
        m_findCursor = at >= 0 ? at : std::min(m_findCursor, after.size() - 1);
    }
    applyFind();
}

void ConversationView::findInTranscript()
{
    if (!m_chatId && !(m_source && (m_source->isDraftChatSelected() || m_source->isDraftHandoffSelected())))
        return;
    if (!m_findVisible) {
        // Closing the bar gives the focus back to where the user came from.
        if (QWidget* focus = QApplication::focusWidget(); focus && focus->window() == window())
            m_findReturnFocus = focus;
        m_findVisible = true;
        // A counter rather than a flag: applyFind() compares it with the last request it handled,
        // so repeating the command focuses the field even when the bar is already open.
        ++m_findFocusRequest;
        applyFind();
        return;
    }
    const QStringList ids = matchRowIDs();
    // Repeating the command steps to the next match and wraps around: from index 2 of 3 matches it
    // goes to 0.
    if (!m_findQuery.isEmpty() && !ids.isEmpty())
        m_findCursor = (m_findCursor + 1) % ids.size();
    ++m_findFocusRequest;
    applyFind();
}

void ConversationView::newChat()
{
    if (!m_source)
        return;
    if (const auto worktree = m_source->selectedWorktree())
        m_source->openDraft(worktree->id);
}

void ConversationView::setFindQuery(const QString& query)
{
    if (query == m_findQuery)
        return;
    m_findQuery = query;
    m_findCursor = 0;
    applyFind();
}

void ConversationView::stepFind(int delta)
{
    m_findCursor = TranscriptFind::step(m_findCursor, delta, matchRowIDs().size());
    // With a single match the step lands on the same row; without this reset applyFind() would see
    // no change and not tell the transcript.
    m_appliedFocus.reset();
    applyFind();
}

void ConversationView::closeFind()
{
    // The focus goes back before the bar hides, so that it moves once: to
    // the control the user came from, else to the transcript.
    QWidget* back = m_findReturnFocus;
    if (!mayGiveFocusBack(back, m_findBar, window()))
        back = m_transcript;
    m_findReturnFocus.clear();
    // Tested again because back may now be the transcript, which has to qualify as well.
    if (mayGiveFocusBack(back, m_findBar, window()))
        giveFocusBack(back);
    // The query is kept, so the next opening searches for it again from the first match.
    m_findVisible = false;
    m_findCursor = 0;
    applyFind();
}

void ConversationView::applyFind()
{
    syncMatches();
    const QStringList ids = matchRowIDs();
    const bool barShown = m_findVisible && m_transcriptInFront;
    // Read before setVisible(), to tell a bar that has just appeared from one already open.
    const bool wasShown = m_findBar->isVisible();
    m_findBar->setVisible(barShown);
    m_findBar->setState(m_findQuery, m_findCursor, ids.size());
    // Focuses the field only when the bar appears or a new request came in, so block changes
    // arriving during a search do not pull the focus to it.
    if (barShown && (!wasShown || m_appliedFocusRequest != m_findFocusRequest))
        m_findBar->focusField();
    m_appliedFocusRequest = m_findFocusRequest;
    // Depends on the search being open, not on the bar being shown, so the highlight stays while
    // the transcript is not in front.
    m_transcript->setHighlight(m_findVisible ? std::optional<QString>(m_findQuery) : std::nullopt);
    std::optional<QString> focused;
    if (m_findVisible && m_findCursor >= 0 && m_findCursor < ids.size())
        focused = ids.at(m_findCursor);
    // Passes the row on only when it changed, so refreshes caused by new blocks do not focus the
    // same match repeatedly.
    if (focused != m_appliedFocus) {
        m_appliedFocus = focused;
        m_transcript->setFocusedRowId(focused);
    }
}

void ConversationView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), ConversationColors::surface());
}

} // namespace zelmor
