/*
 * Shows a chat's transcript as a list of items painted straight onto the viewport. Changes in the
 * source only schedule work; rebuild() then turns the derived rows, pending sends and notes into
 * items and takes over the layouts of those that did not change. ensureLayout() builds the other
 * layouts when they are needed on or near the screen, and until then an item stands with a
 * provisional height. The running sums in m_tops turn heights into positions, so they must be
 * invalidated whenever a height changes. Scrolling, following the newest output, find, hover and
 * accessibility all rest on these positions.
 */
#include "features/conversation/ui/ChatTranscriptView.h"

#include "design_system/ZelmorButtons.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorIdentityImageLoader.h"
#include "design_system/ZelmorIdentityTile.h"
#include "features/conversation/ui/ConversationSource.h"
#include "features/conversation/ui/TranscriptAccessible.h"
#include "models/transcript/TranscriptQueries.h"
#include "rendering/ui/MarkdownContentView.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QDateTime>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QRegion>
#include <QScrollBar>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace zelmor {

namespace C = ConversationColors;

namespace {

// Empty means no override, which lets a test force false as well as true.
std::optional<bool>& uiTestingOverride()
{
    static std::optional<bool> value;
    return value;
}

bool reduceMotion()
{
    return ZelmorAppearance::shared().reduceMotion();
}

} // namespace

bool ChatTranscriptView::uiTesting()
{
    if (uiTestingOverride())
        return *uiTestingOverride();
    // Read once, at the first call without an override, so the application object has to exist by
    // then.
    static const bool fromArguments = QCoreApplication::arguments().contains(QStringLiteral("--ui-testing"));
    return fromArguments;
}

void ChatTranscriptView::setUiTestingForTests(bool on)
{
    uiTestingOverride() = on;
}

// Decides whether rebuild() may reuse a layout, so it has to compare everything the layout of that
// kind is built from; a field left out would leave an old drawing on screen. Paddings are not
// compared, because they are applied around the layout and not inside it.
bool ChatTranscriptView::Item::sameContent(const Item& other) const
{
    if (kind != other.kind)
        return false;
    switch (kind) {
    case Kind::row:
        return row.content == other.row.content && row.session == other.row.session && row.isLast == other.row.isLast;
    case Kind::pending:
        return send == other.send && name == other.name;
    case Kind::olderHistory:
        return older == other.older && trimmed == other.trimmed;
    case Kind::olderEntries:
        return count == other.count;
    case Kind::run:
        return runStart == other.runStart && waiting == other.waiting;
    case Kind::end:
        return true;
    }
    return false;
}

ChatTranscriptView::ChatTranscriptView(ConversationSource* source, QWidget* parent)
    : QAbstractScrollArea(parent)
    , m_source(source)
    , m_memo(std::make_unique<TranscriptBodyMemo>())
{
    installTranscriptAccessibleFactory();
    setObjectName(QStringLiteral("transcriptScrollView"));
    setAccessibleName(tr("Transcript"));
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    m_clock.start();

    m_rebuildTimer.setSingleShot(true);
    // A zero interval fires once the event loop gets its turn, so a burst of signals ends in a
    // single rebuild.
    m_rebuildTimer.setInterval(0);
    connect(&m_rebuildTimer, &QTimer::timeout, this, &ChatTranscriptView::rebuild);
    m_revealTimer.setInterval(StreamingTextReveal::tickMilliseconds);
    m_revealTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_revealTimer, &QTimer::timeout, this, &ChatTranscriptView::tickReveal);
    connect(&m_animationTimer, &QTimer::timeout, this, &ChatTranscriptView::tickAnimation);

    // While the slider is held, the flag keeps new output from pulling the view to the bottom. On
    // release it is cleared first, and the final position then decides whether the view follows.
    connect(verticalScrollBar(), &QScrollBar::sliderPressed, this, [this] { m_userScrolling = true; });
    connect(verticalScrollBar(), &QScrollBar::sliderReleased, this, [this] {
        m_userScrolling = false;
        userScrollEnded();
    });

    // A child of the viewport, so it floats over the rows; updateLatestButton() places it by hand.
    m_latestButton = new ZelmorCompactButton(tr("Latest"), ZelmorCompactButtonStyle::Emphasis::quiet, 28, viewport());
    m_latestButton->setObjectName(QStringLiteral("transcriptLatest"));
    m_latestButton->setAccessibleName(tr("Latest"));
    auto* shadow = new QGraphicsDropShadowEffect(m_latestButton);
    shadow->setBlurRadius(18);
    shadow->setOffset(0, 6);
    shadow->setColor(ZelmorPalette::shadowSubtle().color());
    m_latestButton->setGraphicsEffect(shadow);
    m_latestButton->hide();
    connect(m_latestButton, &QAbstractButton::clicked, this, &ChatTranscriptView::jumpToLatest);
    m_autoScrollTimer.setInterval(16);
    connect(&m_autoScrollTimer, &QTimer::timeout, this, &ChatTranscriptView::tickAutoScroll);

    // Jumps to the latest output and to a found row ease out.
    m_scrollAnimation = new QVariantAnimation(this);
    m_scrollAnimation->setStartValue(0.0);
    m_scrollAnimation->setEndValue(1.0);
    m_scrollAnimation->setDuration(180);
    m_scrollAnimation->setEasingCurve(QEasingCurve::OutCubic);
    // The target is a function asked again on every frame, since the content can grow during the
    // jump. Starting at 100 with a target of 300, an eased value of 0.5 gives 200; if the target
    // has become 400 by then, it gives 250.
    connect(m_scrollAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        if (!m_scrollTarget)
            return;
        setScrollY(m_scrollFrom + (m_scrollTarget() - m_scrollFrom) * value.toReal());
        viewport()->update();
    });
    // Lands on the target as it is now and drops it. When following, the bottom is measured once
    // more, as rows there may have changed during the jump.
    connect(m_scrollAnimation, &QVariantAnimation::finished, this, [this] {
        if (m_scrollTarget)
            setScrollY(m_scrollTarget());
        m_scrollTarget = nullptr;
        if (m_following && !m_userScrolling)
            scrollToBottom();
        storeState();
        viewport()->update();
    });
    m_fadeTimer.setInterval(16);
    connect(&m_fadeTimer, &QTimer::timeout, this, [this] {
        // Once the time is up the fade is removed before the update below, so the last repaint
        // shows the row without it.
        if (m_disclosureFade && m_clock.elapsed() - m_disclosureFade->startedMs >= disclosureFadeMs) {
            m_disclosureFade.reset();
            m_fadeTimer.stop();
        }
        viewport()->update();
    });

    if (m_source) {
        // Only the shown chat's transcript wakes the view.
        m_followed = new ChatTranscriptFollower(this);
        connect(m_followed, &ChatTranscriptFollower::rowsInserted, this,
            [this](qsizetype first, qsizetype) { scheduleBlocksChange(first); });
        connect(m_followed, &ChatTranscriptFollower::rowsChanged, this,
            [this](qsizetype first, qsizetype) { scheduleBlocksChange(first); });
        connect(m_followed, &ChatTranscriptFollower::rowsRemoved, this,
            [this](qsizetype first, qsizetype) { scheduleBlocksChange(first); });
        // A reset names no first changed block, and the other signals concern things outside the
        // blocks, so these cannot take the incremental path.
        connect(m_followed, &ChatTranscriptFollower::reset, this, &ChatTranscriptView::scheduleRebuild);
        connect(m_followed, &ChatTranscriptFollower::pendingSendsChanged, this, &ChatTranscriptView::scheduleRebuild);
        connect(m_followed, &ChatTranscriptFollower::olderHistoryChanged, this, &ChatTranscriptView::scheduleRebuild);
        connect(m_source, &ConversationSource::membersChanged, this, &ChatTranscriptView::scheduleRebuild);
        connect(m_source, &ConversationSource::userChanged, this, &ChatTranscriptView::scheduleRebuild);
        connect(m_source, &ConversationSource::historyTrimmedChanged, this, &ChatTranscriptView::scheduleRebuild);
        connect(m_source, &ConversationSource::draftSelectionChanged, viewport(), qOverload<>(&QWidget::update));
    }
    connect(&ZelmorAppearance::shared(), &ZelmorAppearance::appearanceChanged, this, [this] {
        invalidateLayouts();
        scheduleRebuild();
    });
}

ChatTranscriptView::~ChatTranscriptView()
{
    // Keeps the reader's place in the source, where the next view of this chat finds it.
    storeState();
}

// ---- model → items --------------------------------------------------------------

void ChatTranscriptView::setChatId(const std::optional<QString>& chatId)
{
    // The derivation is tested as well, so that a first call with no chat still builds the view
    // although the id is unchanged.
    if (chatId == m_chatId && m_derivation)
        return;
    // Has to run before m_chatId changes, because the state is saved under that id.
    storeState();
    m_chatId = chatId;
    if (m_followed)
        m_followed->follow(m_source ? m_source->transcriptBlocks() : nullptr, chatId);
    // A chat starts with fresh view-local state.
    m_pictures.clear();
    m_focusedControl.reset();
    // m_derivation points at a result handed out by the memo, so the pointer is dropped together
    // with the old memo.
    m_memo = std::make_unique<TranscriptBodyMemo>();
    m_derivation = nullptr;
    // Without a revision rebuild() treats the next pass as the chat's first appearance, which lets
    // the saved place apply.
    m_revision.reset();
    m_items.clear();
    m_indexById.clear();
    m_topsValid = 0;
    m_expansion.clear();
    m_sideScroll.clear();
    m_reveals.clear();
    m_revealRows.clear();
    m_hoveredKey.clear();
    m_hoveredItemId.clear();
    m_selectionAnchor.reset();
    m_selectionFocus.reset();
    m_press = Press::none;
    m_autoScrollTimer.stop();
    m_userScrolling = false;
    m_scrollY = 0;
    setUnseen(false);
    // Comes before rebuild(), which reads the block limit, the following flag and the saved place
    // set here.
    restoreState();
    rebuild();
}

// A chat with no saved state opens at the bottom, following, with the default limit. A saved state
// without a following flag counts as not following, so its place is used.
void ChatTranscriptView::restoreState()
{
    m_restored.reset();
    m_limit = defaultBlockLimit;
    bool following = true;
    if (m_source && m_chatId) {
        const auto& states = m_source->transcriptScrollStates().statesByChat;
        const auto found = states.constFind(*m_chatId);
        if (found != states.constEnd()) {
            m_restored = *found;
            following = found->isFollowingLatest.value_or(false);
            m_limit = found->visibleBlockLimit.value_or(defaultBlockLimit);
        }
    }
    setFollowing(following);
}

// Saves the place twice: as a plain offset and as a row id with the distance into that row. The
// row is preferred on return, since heights above it may differ by then. With a row's top at 900
// and the view at 950, the stored distance is 50. Nothing is saved before the first derivation,
// when there is no place to speak of.
void ChatTranscriptView::storeState()
{
    if (!m_source || !m_chatId || !m_derivation)
        return;
    TranscriptScrollState state;
    state.offsetY = m_scrollY;
    state.contentHeight = contentHeight();
    state.isFollowingLatest = m_following;
    state.visibleBlockLimit = m_limit;
    const qsizetype top = itemAtY(m_scrollY);
    if (top >= 0 && top < m_items.size()) {
        state.anchorRowId = m_items.at(top).id;
        state.anchorOffset = m_scrollY - itemTop(top);
    }
    // On the next visit these two tell whether anything arrived while the chat was closed.
    state.revisionTail = m_derivation->revision.tail;
    state.blockCount = m_derivation->revision.blockCount;
    m_source->transcriptScrollStates().statesByChat.insert(*m_chatId, state);
}

// Signals raised during a rebuild are dropped, or a rebuild could keep scheduling the next one.
// The full flag outranks any pending change of blocks.
void ChatTranscriptView::scheduleRebuild()
{
    if (m_inRebuild)
        return;
    m_fullRebuildPending = true;
    m_rebuildPending = true;
    m_rebuildTimer.start();
}

// Only the lowest index is kept: changes from block 12 and then from block 7 leave 7.
void ChatTranscriptView::scheduleBlocksChange(qsizetype first)
{
    if (m_inRebuild)
        return;
    // Each change keeps the blocks before its first one, so the earliest
    // first of all pending changes bounds what differs.
    m_blocksChangedFrom = std::min(m_blocksChangedFrom.value_or(first), first);
    m_rebuildPending = true;
    m_rebuildTimer.start();
}

// For callers that need the items to match the source now and cannot wait for the timer.
void ChatTranscriptView::flush()
{
    if (m_rebuildPending)
        rebuild();
}

// Reads the source, derives the rows, and then either replaces the items from the first changed
// one on or makes them all again. Heights, layouts and running reveals are carried over by id.
// After that the scroll position is settled and only then is the repaint requested, because how
// much has to be painted depends on whether the view moved.
void ChatTranscriptView::rebuild()
{
    // A change of blocks alone can be applied to the rows it touched.
    const bool blocksOnly = m_rebuildPending && !m_fullRebuildPending && m_blocksChangedFrom && m_derivation;
    const qsizetype changedFrom = m_blocksChangedFrom.value_or(0);
    m_rebuildPending = false;
    m_fullRebuildPending = false;
    m_blocksChangedFrom.reset();
    m_rebuildTimer.stop();
    m_inRebuild = true;
    ++m_rebuilds;
    // updateChangedItems() compares this with the final position to see whether the picture
    // shifted.
    const qreal scrollBefore = m_scrollY;
    BlockList blocks;
    QList<PendingSend> sends;
    m_older.reset();
    bool trimmed = false;
    TranscriptBlockStore* store = m_source ? m_source->transcriptBlocks() : nullptr;
    if (store && m_chatId) {
        blocks = store->blocks(*m_chatId);
        sends = store->pendingSends(*m_chatId);
        m_older = store->olderHistory(*m_chatId);
        trimmed = m_source->isHistoryTrimmed(*m_chatId);
    }
    // Stays empty on the full path or when the memo cannot name the changed rows; all items are
    // then made again.
    std::optional<TranscriptRowChange> rowChange;
    const TranscriptDerivation& derivation = blocksOnly ? m_memo->derivation(blocks, m_limit, changedFrom, &rowChange)
                                                        : m_memo->derivation(blocks, m_limit);
    // True for the first build after setChatId(). A saved place may apply then, and content that
    // is merely being loaded does not count as new activity.
    const bool firstAppearance = !m_revision.has_value();
    const bool revisionChanged = !firstAppearance && *m_revision != derivation.revision;
    m_derivation = &derivation;
    m_revision = derivation.revision;
    const QHash<QString, QString>& names = m_memo->memberNames(m_source ? m_source->orgMembers() : std::nullopt);
    // Rows show names: new names re-lay every row.
    QHash<QString, QList<QUrl>> avatars;
    // When a user id occurs twice, the first entry's pictures are kept.
    if (const std::optional<QList<OrgMember>> members = m_source ? m_source->orgMembers() : std::nullopt)
        for (const OrgMember& member : *members)
            if (!avatars.contains(member.userId))
                avatars.insert(member.userId,
                    ZelmorIdentityTile::candidateUrls(member.image, member.avatarUrls.value_or(QList<QString>())));
    const bool namesChanged = names != m_names || avatars != m_avatarUrls;
    m_names = names;
    m_avatarUrls = std::move(avatars);
    const TranscriptBodyMemo::RunStart run = m_memo->runStart(derivation.activeRun, sends);
    // Older history is offered only once no local blocks are hidden, so what is already here is
    // revealed before more is fetched.
    m_canLoadOlder = derivation.hiddenBlockCount == 0 && m_older
        && (m_older->kind == OlderHistoryState::Kind::available || m_older->kind == OlderHistoryState::Kind::loading
            || m_older->kind == OlderHistoryState::Kind::failed);

    // Remember the row at the top of the view to keep the reader's place.
    QString anchorId;
    qreal anchorOffset = 0;
    // Taken from the old items and positions, so it must happen before they are replaced. On a
    // first appearance there are none yet, and the saved row is used instead.
    if (!m_following && !m_items.isEmpty()) {
        const qsizetype top = itemAtY(m_scrollY);
        if (top >= 0) {
            anchorId = m_items.at(top).id;
            anchorOffset = m_scrollY - itemTop(top);
        }
    } else if (firstAppearance && m_restored && !m_following) {
        anchorId = m_restored->anchorRowId;
        anchorOffset = m_restored->anchorOffset;
    }

    // The notes above the rows.
    QList<Item> head;
    // Shown only when older history cannot be loaded. Both notes use the same id, and ids must
    // stay unique for m_indexById, so at most one of them may be in the list.
    const bool trimmedNote = !m_canLoadOlder && trimmed;
    if (m_canLoadOlder && m_chatId) {
        Item item;
        item.kind = Item::Kind::olderHistory;
        item.id = QStringLiteral("older-history");
        item.older = *m_older;
        item.bottomPadding = 12;
        head.append(item);
    } else if (trimmedNote) {
        Item item;
        item.kind = Item::Kind::olderHistory;
        item.id = QStringLiteral("older-history");
        item.trimmed = true;
        item.bottomPadding = 4;
        head.append(item);
    }
    if (derivation.hiddenBlockCount >= 1) {
        Item item;
        item.kind = Item::Kind::olderEntries;
        item.id = QStringLiteral("older-entries");
        // Matches the step by which revealOlderEntries() widens the window: with 450 blocks hidden
        // the note offers 300, and afterwards the remaining 150.
        item.count = std::min<qsizetype>(derivation.hiddenBlockCount, 300);
        item.bottomPadding = 12;
        head.append(item);
    }
    const bool nothingAbove = derivation.hiddenBlockCount == 0 && !m_canLoadOlder && !trimmed;
    const auto rowItem = [nothingAbove](const TranscriptRow& row) {
        Item item;
        item.kind = Item::Kind::row;
        item.id = row.id;
        item.row = row;
        // The very first row sits flush only when there is nothing above it. Elsewhere a new turn
        // gets 24 pixels and a row within a turn 12.
        item.topPadding = (row.isFirst && nothingAbove) ? 0 : (row.startsTurn ? 24 : 12);
        return item;
    };
    // The pending sends, the running turn and the end below the rows.
    QList<Item> tail;
    const std::optional<User> user = m_source ? m_source->user() : std::nullopt;
    for (qsizetype i = 0; i < run.shownSends.size(); ++i) {
        const PendingSend& send = run.shownSends.at(i);
        Item item;
        item.kind = Item::Kind::pending;
        item.id = QStringLiteral("pending-") + send.clientRequestId;
        item.send = send;
        const QString key = send.userId.value_or(QString());
        // Falls back from the member's name to the signed-in user's, and then to a fixed word.
        item.name = m_names.contains(key) ? m_names.value(key) : (user ? user->name : QStringLiteral("You"));
        item.topPadding = (i == 0 && derivation.rows.isEmpty()) ? 0 : 24;
        tail.append(std::move(item));
    }
    if (run.start) {
        Item item;
        item.kind = Item::Kind::run;
        item.id = QStringLiteral("run");
        item.runStart = *run.start;
        item.waiting = derivation.waitingTasks;
        item.topPadding = 24;
        tail.append(std::move(item));
    }
    // Always appended, so the list holds at least one item after a rebuild; m_items.last() below
    // relies on that.
    Item end;
    end.kind = Item::Kind::end;
    end.id = QStringLiteral("end");
    end.topPadding = 24;
    end.lastHeight = 1;
    tail.append(end);

    // Only the items from the first changed row on are made again when the
    // rows before it and the notes above them stay as they were.
    qsizetype oldHead = 0;
    while (oldHead < m_items.size()
        && (m_items.at(oldHead).kind == Item::Kind::olderHistory
            || m_items.at(oldHead).kind == Item::Kind::olderEntries))
        ++oldHead;
    // Items are spliced only if the notes above are the same in number, id and content, and no
    // name or picture changed. Otherwise kept items would stand at wrong indexes or show old
    // names.
    bool splice = rowChange.has_value() && !namesChanged && oldHead == head.size();
    for (qsizetype i = 0; splice && i < head.size(); ++i)
        splice = head.at(i).id == m_items.at(i).id && head.at(i).sameContent(m_items.at(i));
    // An empty change means the rows are the same; pointing it just past the last row makes only
    // the tail again.
    if (splice && rowChange->isEmpty())
        rowChange = TranscriptRowChange { derivation.rows.size(), 0, 0 };
    if (splice) {
        qsizetype oldRows = 0;
        for (qsizetype i = oldHead; i < m_items.size() && m_items.at(i).kind == Item::Kind::row; ++i)
            ++oldRows;
        // Checks the reported change against both row counts. With 10 old rows, first 8, removed 2
        // and inserted 3, the sums are 10 and 11, so there must be 11 new rows. If either sum is
        // off, everything is rebuilt.
        splice = rowChange->first + rowChange->removed == oldRows
            && rowChange->first + rowChange->inserted == derivation.rows.size();
    }
    // Index of the first item made again: one note and a first changed row of 8 give 9.
    const qsizetype keep = splice ? head.size() + rowChange->first : 0;

    // What the replaced items were and where they stood, by id.
    QList<Item> replaced;
    std::vector<qreal> replacedTops;
    if (splice) {
        // The old positions are needed later to tell which items stayed in place, so they are
        // completed before the list is cut.
        ensureTops();
        replaced = m_items.mid(keep);
        replacedTops.assign(m_tops.begin() + keep, m_tops.end());
        for (const Item& item : std::as_const(replaced))
            m_indexById.remove(item.id);
        m_items.resize(keep);
        m_items.reserve(keep + rowChange->inserted + tail.size());
        for (qsizetype i = rowChange->first; i < derivation.rows.size(); ++i)
            m_items.append(rowItem(derivation.rows.at(i)));
        m_items.append(tail);
        invalidateTopsAfter(keep);
    } else {
        // On this path all items count as replaced, so the index and every position start afresh.
        replaced = std::move(m_items);
        m_items = std::move(head);
        m_items.reserve(m_items.size() + derivation.rows.size() + tail.size());
        for (const TranscriptRow& row : derivation.rows)
            m_items.append(rowItem(row));
        m_items.append(tail);
        m_indexById.clear();
        m_topsValid = 0;
    }

    // Reuse every built row whose content did not change.
    QHash<QString, qsizetype> replacedById;
    replacedById.reserve(replaced.size());
    for (qsizetype i = 0; i < replaced.size(); ++i)
        replacedById.insert(replaced.at(i).id, i);
    std::vector<bool> unchanged(size_t(m_items.size() - keep), false);
    m_indexById.reserve(m_items.size());
    for (qsizetype i = keep; i < m_items.size(); ++i) {
        Item& item = m_items[i];
        m_indexById.insert(item.id, i);
        const auto old = replacedById.constFind(item.id);
        if (old == replacedById.constEnd())
            continue;
        const Item& previous = replaced.at(*old);
        // The old height is taken over even when the content changed. It is the best guess until
        // the row is measured, and it keeps the rows below from jumping.
        item.lastHeight = previous.layout ? previous.layout->height : previous.lastHeight;
        if (!namesChanged && item.sameContent(previous)) {
            item.layout = previous.layout;
            item.layoutWidth = previous.layoutWidth;
            unchanged[size_t(i - keep)] = true;
        }
    }
    m_items.last().lastHeight = 1;

    // Streaming replies and reasoning reveal their text gradually.
    QHash<QString, StreamingTextReveal> reveals;
    QHash<QString, QString> revealRows;
    bool revealing = false;
    // The loop further down visits only the items made again, so reveals in kept rows have to be
    // carried over here or their text would appear all at once.
    if (splice) {
        // The kept rows keep their reveals.
        for (auto it = m_reveals.cbegin(); it != m_reveals.cend(); ++it) {
            const QString rowId = m_revealRows.value(it.key());
            const qsizetype index = indexOf(rowId);
            if (index >= 0 && index < keep) {
                reveals.insert(it.key(), *it);
                revealRows.insert(it.key(), rowId);
                revealing = revealing || it->isRevealing();
            }
        }
    }
    const bool instant = reduceMotion() || uiTesting();
    // A block that is already finished when first seen gets no reveal and shows in full. An
    // unfinished one gets a reveal, which stays after the block is done until the shown text has
    // caught up.
    const auto follow = [&](const QString& blockId, const QString& rowId, const QString& text, bool done) {
        const auto found = m_reveals.constFind(blockId);
        if (found == m_reveals.constEnd() && done)
            return;
        StreamingTextReveal reveal = found != m_reveals.constEnd() ? *found : StreamingTextReveal(text, !done);
        reveal.update(text, !done, instant);
        revealing = revealing || reveal.isRevealing();
        if (!done || reveal.isRevealing()) {
            reveals.insert(blockId, reveal);
            revealRows.insert(blockId, rowId);
        }
    };
    // Within activities and delegations only reasoning is revealed gradually; other blocks there
    // are passed over.
    const auto followNode = [&](const ActivityNode& node, const QString& rowId) {
        for (const ChatBlock& block : node.flattenedBlocks())
            if (const auto* thinking = block.as<ChatBlock::Thinking>())
                follow(block.id(), rowId, thinking->text, thinking->done);
    };
    for (qsizetype i = keep; i < m_items.size(); ++i) {
        const Item& item = m_items.at(i);
        if (item.kind != Item::Kind::row)
            continue;
        if (const ChatBlock* block = item.row.block()) {
            if (const auto* reply = block->as<ChatBlock::Assistant>())
                follow(block->id(), item.id, reply->text, reply->done);
            else if (const auto* thinking = block->as<ChatBlock::Thinking>())
                follow(block->id(), item.id, thinking->text, thinking->done);
        } else if (const auto* activity = item.row.activity()) {
            for (const ActivityNode& node : activity->nodes)
                followNode(node, item.id);
        } else if (const auto* delegation = item.row.delegation()) {
            followNode(delegation->node, item.id);
        }
    }
    m_reveals = std::move(reveals);
    m_revealRows = std::move(revealRows);
    // Only started here; tickReveal() stops it when no text moves any more.
    if (revealing && !m_revealTimer.isActive())
        m_revealTimer.start();

    // The running turn's item is always among the items made again.
    const bool hasRun = std::any_of(
        m_items.cbegin() + keep, m_items.cend(), [](const Item& item) { return item.kind == Item::Kind::run; });
    const bool animate = !reduceMotion() && !uiTesting();
    if (hasRun && !uiTesting()) {
        // About 30 repaints a second with motion and 10 with reduced motion. Under UI testing the
        // timer does not run.
        m_animationTimer.setInterval(animate ? 33 : 100);
        if (!m_animationTimer.isActive())
            m_animationTimer.start();
    } else {
        m_animationTimer.stop();
    }

    // Following wins and goes to the bottom. Otherwise the remembered row is put back at the same
    // distance: if it now starts at 1200 and the view stood 50 into it, the new position is 1250.
    // If that row is gone, a first appearance uses the saved plain offset, and a later rebuild
    // only limits the present position to the new content.
    if (m_following && !m_userScrolling) {
        scrollToBottom();
    } else if (!anchorId.isEmpty()) {
        const qsizetype index = indexOf(anchorId);
        if (index >= 0)
            setScrollY(itemTop(index) + anchorOffset);
        else if (firstAppearance && m_restored)
            setScrollY(m_restored->offsetY);
        else
            setScrollY(m_scrollY);
    } else {
        setScrollY(m_scrollY);
    }
    // Any change of the transcript counts as unseen while the reader is away from the bottom or is
    // scrolling.
    if (revisionChanged && !(m_following && !m_userScrolling))
        setUnseen(true);
    // For a chat opened again at a saved place, the stored revision shows whether something came
    // in meanwhile. Close to the bottom it is in view anyway, so nothing is flagged.
    if (firstAppearance && m_restored && !m_following
        && (m_restored->revisionTail != derivation.revision.tail
            || m_restored->blockCount != derivation.revision.blockCount)
        && distanceFromBottom() > followDistance)
        setUnseen(true);
    // Looking for the row can widen the window, which runs rebuild() again from in here.
    // m_revision is set by then, so the inner run is no first appearance and does not come back to
    // this branch.
    if (m_focusedRowId && indexOf(*m_focusedRowId) < 0 && firstAppearance)
        setFocusedRowId(m_focusedRowId);
    dropStaleSelection();
    m_inRebuild = false;
    updateLatestButton();
    if (splice)
        updateChangedItems(keep, replaced, replacedById, replacedTops, unchanged, scrollBefore);
    else
        viewport()->update();
    // Assistive tools are told that the children changed; without one running, the event is not
    // even built.
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&event);
    }
}

// Repaints only what a spliced rebuild touched. It walks down from the first new item: one with
// the same top and height is painted again only if its content changed, and the first that moved
// or changed height marks everything below it and ends the walk.
void ChatTranscriptView::updateChangedItems(qsizetype from, const QList<Item>& replaced,
    const QHash<QString, qsizetype>& replacedById, const std::vector<qreal>& replacedTops,
    const std::vector<bool>& unchanged, qreal scrollBefore)
{
    // The changed items on screen are measured now, as the paint would, so
    // that the region below covers any height they gained or lost.
    const qreal height = viewport()->height();
    // The positions are asked for again on each step, because ensureLayout() may move the items
    // that follow.
    for (qsizetype i = from; i < m_items.size() && itemTop(i) < m_scrollY + height; ++i)
        if (itemTop(i + 1) > m_scrollY)
            ensureLayout(i);
    // A moved view shifts everything on screen, so working out single regions would gain nothing.
    if (m_scrollY != scrollBefore) {
        viewport()->update();
        return;
    }
    // Rounds outwards to whole pixels and adds 6 on each side. Unscrolled, a span from 100.4 to
    // 140.2 gives y 94 and height 53, so it reaches down to 147.
    const auto rectOf = [this](qreal top, qreal bottom) {
        // Room for the focused row's highlight around it.
        const int y = int(std::floor(top - m_scrollY)) - 6;
        return QRect(0, y, viewport()->width(), int(std::ceil(bottom - m_scrollY)) + 6 - y);
    };
    QRegion region;
    for (qsizetype i = from; i < m_items.size(); ++i) {
        const Item& item = m_items.at(i);
        const qreal top = itemTop(i);
        if (top > m_scrollY + height)
            break;
        const auto old = replacedById.constFind(item.id);
        // replaced and replacedTops both begin at the first replaced item, so one index fits both.
        const bool samePlace = old != replacedById.constEnd() && replacedTops[size_t(*old)] == top
            && replaced.at(*old).height() == item.height();
        if (!samePlace) {
            // What follows moved: everything from here down is painted again.
            region += rectOf(top, m_scrollY + height);
            break;
        }
        if (!unchanged[size_t(i - from)])
            region += rectOf(top, itemTop(i + 1));
    }
    // Items that left the end of the list uncover what was below them.
    if (m_items.size() - from < replaced.size() && !m_items.isEmpty())
        region += rectOf(itemTop(m_items.size()), m_scrollY + height);
    region &= viewport()->rect();
    if (!region.isEmpty())
        viewport()->update(region);
}

// ---- geometry ---------------------------------------------------------------------

qreal ChatTranscriptView::columnWidth() const
{
    const qreal available = viewport()->width();
    // The floor of 120 keeps the width usable, and above zero, in a very narrow window.
    return std::max<qreal>(120, std::min(maxColumnWidth, available) - 2 * columnPadding);
}

qreal ChatTranscriptView::columnX() const
{
    const qreal column = std::min<qreal>(maxColumnWidth, viewport()->width());
    // Centres the column and rounds down, so that rows start on a whole pixel.
    return std::floor((viewport()->width() - column) / 2 + columnPadding);
}

// Completes the running sums. m_tops holds one entry more than there are items, the last being the
// bottom of the final item, and m_topsValid says how many entries from the start still hold. With
// heights of 30 and 50 the entries are the padding, the padding plus 30 and the padding plus 80.
void ChatTranscriptView::ensureTops() const
{
    const qsizetype count = m_items.size();
    if (m_topsValid == count + 1 && m_tops.size() == size_t(count) + 1)
        return;
    // The tops before the first changed item hold; the rest follow from it.
    const qsizetype from = std::clamp<qsizetype>(std::min(m_topsValid, qsizetype(m_tops.size())), 0, count);
    m_tops.resize(size_t(count) + 1);
    // Takes up the sum at the last entry that holds, so a change near the end does not cost a walk
    // over the whole transcript.
    qreal y = from == 0 ? columnPadding : m_tops[size_t(from - 1)] + m_items.at(from - 1).height();
    for (qsizetype i = from; i < count; ++i) {
        m_tops[size_t(i)] = y;
        y += m_items.at(i).height();
    }
    m_tops[size_t(count)] = y;
    m_topsValid = count + 1;
}

// An index equal to the item count gives the bottom of the last item, so callers can take
// itemTop(i + 1) as the lower edge of item i.
qreal ChatTranscriptView::itemTop(qsizetype index) const
{
    ensureTops();
    return m_tops[size_t(std::clamp<qsizetype>(index, 0, m_items.size()))];
}

qreal ChatTranscriptView::contentHeight() const
{
    ensureTops();
    // back() is valid even without items, as ensureTops() leaves at least one entry.
    return m_tops.back() + columnPadding;
}

qreal ChatTranscriptView::distanceFromBottom() const
{
    return std::max<qreal>(0, contentHeight() - (m_scrollY + viewport()->height()));
}

// Finds the last item that starts at or above y. With tops at 20, 50 and 100, a y of 60 gives item
// 1. A y outside the content gives the first or last item, and -1 is returned only for an empty
// list.
qsizetype ChatTranscriptView::itemAtY(qreal y) const
{
    if (m_items.isEmpty())
        return -1;
    ensureTops();
    const auto it = std::upper_bound(m_tops.begin(), m_tops.end() - 1, y);
    return std::clamp<qsizetype>(qsizetype(it - m_tops.begin()) - 1, 0, m_items.size() - 1);
}

qsizetype ChatTranscriptView::indexOf(const QString& id) const
{
    return m_indexById.value(id, -1);
}

// Gathers what the row builders need, as it stands now. Anything a layout takes from here, such as
// width, highlight, names or the hovered key, needs an invalidation when it changes. The callbacks
// capture the view, so the context must not outlive it.
TranscriptRowContext ChatTranscriptView::rowContext() const
{
    TranscriptRowContext context;
    context.width = columnWidth();
    context.highlight = m_highlight;
    context.names = m_names;
    context.expansion = [this](const QString& key) { return expansion(key); };
    context.sideScroll = [this](const QString& key) {
        // Each key keeps one shared offset that every new layout receives again. A box scrolled
        // sideways therefore stays scrolled when its row is rebuilt.
        std::shared_ptr<qreal>& offset = m_sideScroll[key];
        if (!offset)
            offset = std::make_shared<qreal>(0);
        return offset;
    };
    context.hoveredKey = m_hoveredKey;
    context.revealed = [this](const QString& blockId) { return revealedText(blockId); };
    context.avatar = [this](const QString& userId) { return avatarOf(userId); };
    context.orgId = m_source ? m_source->selectedOrgId() : std::nullopt;
    context.attachmentImage = [this](const AttachmentRef& attachment) { return attachmentPicture(attachment); };
    context.messageImage = [this](const QUrl& url) { return messagePicture(url); };
    context.animate = !reduceMotion() && !uiTesting();
    context.ticking = !uiTesting();
    context.nowMs = QDateTime::currentMSecsSinceEpoch();
    return context;
}

// Goes through the candidates in order. A failed one is skipped and a cached one returned, and the
// first that is still undecided ends the search without a picture, so a later address is tried
// only once those before it have failed.
std::optional<QImage> ChatTranscriptView::avatarOf(const QString& userId) const
{
    ZelmorIdentityImageLoader& loader = ZelmorIdentityImageLoader::shared();
    for (const QUrl& url : m_avatarUrls.value(userId)) {
        if (m_avatarFailed.contains(url))
            continue;
        if (std::optional<QImage> cached = loader.cached(url))
            return cached;
        // Rows ask again on each layout; the set limits this to one request per address.
        if (!m_avatarRequested.contains(url)) {
            m_avatarRequested.insert(url);
            auto* self = const_cast<ChatTranscriptView*>(this);
            loader.load(url, self, [self, url](std::optional<QImage> image) {
                if (!image)
                    self->m_avatarFailed.insert(url);
                // The same person may appear in many rows, so all are laid out again. This happens
                // after a failure too, which makes the next layout try the following address.
                self->invalidateLayouts();
                self->viewport()->update();
            });
        }
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<bool> ChatTranscriptView::expansion(const QString& key) const
{
    const auto found = m_expansion.constFind(key);
    if (found == m_expansion.constEnd())
        return std::nullopt;
    return *found;
}

// Builds an item's layout if it is missing or was made for another width, and replaces the
// provisional height with the real one. This can change m_tops and m_scrollY, so callers must read
// positions after the call and not keep earlier ones.
void ChatTranscriptView::ensureLayout(qsizetype index)
{
    Item& item = m_items[index];
    const qreal width = columnWidth();
    if (item.layout && item.layoutWidth == width)
        return;
    const qreal before = item.height();
    // Read before the height changes, since the correction below needs the old place of the item.
    const qreal top = itemTop(index);
    const TranscriptRowContext context = rowContext();
    TranscriptRowLayout layout;
    switch (item.kind) {
    case Item::Kind::row:
        if (const ChatBlock* block = item.row.block()) {
            layout = TranscriptRowBuilder::block(
                context, *block, item.row.session, item.row.isLast, context.revealed(block->id()));
        } else if (const auto* activity = item.row.activity()) {
            layout = TranscriptRowBuilder::activity(context, item.id, activity->nodes);
        } else if (const auto* delegation = item.row.delegation()) {
            layout = TranscriptRowBuilder::delegation(context, delegation->node);
        }
        break;
    case Item::Kind::pending:
        layout = TranscriptRowBuilder::pendingSend(context, item.send, item.name);
        break;
    case Item::Kind::run:
        layout = TranscriptRowBuilder::runActivity(context, item.runStart, item.waiting);
        break;
    case Item::Kind::olderHistory:
        layout = TranscriptRowBuilder::olderHistory(context, item.older, item.trimmed);
        break;
    case Item::Kind::olderEntries:
        layout = TranscriptRowBuilder::olderEntries(context, item.count);
        break;
    case Item::Kind::end:
        layout.height = 1;
        break;
    }
    ++m_layoutBuilds;
    item.layout = std::make_shared<TranscriptRowLayout>(std::move(layout));
    item.layoutWidth = width;
    item.lastHeight = item.layout->height;
    const qreal delta = item.height() - before;
    // An item at 100 with a provisional height of 80 that measures 120 moves a view at 400 to 440,
    // so the visible rows do not jump. While following, the position comes from scrollToBottom()
    // and is not corrected here.
    if (delta != 0) {
        invalidateTopsAfter(index);
        // An item wholly above the viewport grows upwards: what is on
        // screen stays where it is.
        if (top + before <= m_scrollY + 0.5 && !(m_following && !m_userScrolling))
            m_scrollY += delta;
    }
}

void ChatTranscriptView::layoutVisible()
{
    if (m_items.isEmpty())
        return;
    const qreal height = viewport()->height();
    // A running jump is left alone, because scrollToBottom() would stop it.
    if (m_following && !m_userScrolling && !isScrollAnimating()) {
        scrollToBottom();
        return;
    }
    // The rows on screen are measured now; the rows within a screen either
    // side, nearest first and in the direction of the last scroll first, get
    // what is left of a small time budget, so that a frame never builds many
    // rows at once and scrolling still finds its next rows ready.
    for (qsizetype i = itemAtY(m_scrollY); i < m_items.size() && itemTop(i) < m_scrollY + height; ++i)
        ensureLayout(i);
    // The time is checked before each row, so one slow row may overrun but no further one is
    // started. For a view 800 high at 1000, the rows below span 1800 to 2600 and those above 200
    // to 1000.
    QElapsedTimer budget;
    budget.start();
    const auto below = [&] {
        for (qsizetype i = itemAtY(m_scrollY + height); i < m_items.size() && itemTop(i) < m_scrollY + 2 * height;
             ++i) {
            if (budget.nsecsElapsed() > prefetchBudgetNs)
                return;
            ensureLayout(i);
        }
    };
    const auto above = [&] {
        for (qsizetype i = itemAtY(m_scrollY) - 1; i >= 0 && itemTop(i + 1) > m_scrollY - height; --i) {
            if (budget.nsecsElapsed() > prefetchBudgetNs)
                return;
            ensureLayout(i);
        }
    };
    // Both sides share the budget, so the side the reader is heading for goes first and the other
    // gets only what is left.
    if (m_lastScrollDelta < 0) {
        above();
        below();
    } else {
        below();
        above();
    }
    // Measuring may have changed the content height; setting the same position again limits it to
    // the new range and updates the scroll bar.
    setScrollY(m_scrollY);
}

// Lays out rows from the end upwards until they fill two screens and the padding. The distance
// from the last screen to the end then rests on real heights and not on provisional ones.
void ChatTranscriptView::measureBottom()
{
    const qreal height = viewport()->height();
    qreal covered = 0;
    for (qsizetype i = m_items.size() - 1; i >= 0 && covered < 2 * height + columnPadding; --i) {
        ensureLayout(i);
        covered += m_items.at(i).height();
    }
}

void ChatTranscriptView::scrollToBottom()
{
    // New output while easing towards the bottom lands there at once.
    m_scrollAnimation->stop();
    // Must come before contentHeight() is read, or the bottom would be worked out from provisional
    // heights.
    measureBottom();
    setScrollY(contentHeight() - viewport()->height());
}

bool ChatTranscriptView::isScrollAnimating() const
{
    return m_scrollAnimation->state() == QAbstractAnimation::Running;
}

// Takes the target as a function so that it can be asked again while the content changes. With
// reduced motion, under UI testing or when hidden, it goes there in one step.
void ChatTranscriptView::scrollAnimated(std::function<qreal()> target)
{
    m_scrollAnimation->stop();
    if (reduceMotion() || uiTesting() || !isVisible()) {
        setScrollY(target());
        return;
    }
    m_scrollFrom = m_scrollY;
    m_scrollTarget = std::move(target);
    m_scrollAnimation->start();
}

// Limits the position to between 0 and the content height less the viewport, or to 0 when all
// fits. The last real movement is remembered, as its sign tells layoutVisible() which side to
// prepare first; setting the same position again keeps it.
void ChatTranscriptView::setScrollY(qreal y)
{
    const qreal maximum = std::max<qreal>(0, contentHeight() - viewport()->height());
    const qreal next = std::clamp<qreal>(y, 0, maximum);
    if (next != m_scrollY)
        m_lastScrollDelta = next - m_scrollY;
    m_scrollY = next;
    syncScrollBar();
}

// The bar holds whole numbers while m_scrollY has fractions. The flag makes scrollContentsBy()
// ignore changes made here; without it a position of 120.4 would come back as 120 and count as
// scrolling by the user.
void ChatTranscriptView::syncScrollBar()
{
    m_syncingScrollBar = true;
    QScrollBar* bar = verticalScrollBar();
    const int maximum = int(std::ceil(std::max<qreal>(0, contentHeight() - viewport()->height())));
    bar->setRange(0, maximum);
    bar->setPageStep(viewport()->height());
    bar->setSingleStep(40);
    bar->setValue(int(std::round(m_scrollY)));
    m_syncingScrollBar = false;
}

void ChatTranscriptView::centreItem(qsizetype index)
{
    ensureLayout(index);
    const qreal top = itemTop(index);
    // Measure the neighbourhood first so that the target stays put.
    for (qsizetype i = itemAtY(top - viewport()->height());
         i < m_items.size() && itemTop(i) < top + viewport()->height(); ++i)
        ensureLayout(i);
    const QString id = m_items.at(index).id;
    // Captures the id and not the index, because a rebuild during the jump can shift the items. If
    // the row has gone, the view stays where it is. A row at 1000 that is 40 high goes to 720 in a
    // viewport of 600.
    scrollAnimated([this, id] {
        const qsizetype at = indexOf(id);
        if (at < 0)
            return m_scrollY;
        return itemTop(at) + m_items.at(at).height() / 2 - viewport()->height() / 2.0;
    });
    viewport()->update();
}

// ---- following ------------------------------------------------------------------

void ChatTranscriptView::setFollowing(bool following)
{
    // Returning early keeps the signal to real changes. The new value is stored before the signal,
    // so a slot that asks the view gets the new answer.
    if (m_following == following)
        return;
    m_following = following;
    updateLatestButton();
    Q_EMIT followingChanged(following);
}

void ChatTranscriptView::setUnseen(bool unseen)
{
    if (m_unseen == unseen)
        return;
    m_unseen = unseen;
    updateLatestButton();
    Q_EMIT unseenActivityChanged(unseen);
}

void ChatTranscriptView::updateLatestButton()
{
    if (!m_latestButton)
        return;
    const bool show = !m_following && !m_items.isEmpty();
    const QString title = m_unseen ? tr("New activity") : tr("Latest");
    if (m_latestButton->text() != title) {
        m_latestButton->setText(title);
        m_latestButton->setAccessibleName(title);
    }
    m_latestButton->adjustSize();
    const QSize size = m_latestButton->sizeHint();
    // Centred, 12 pixels above the lower edge: a button of 100 by 28 in a viewport of 700 by 500
    // stands at 300, 460.
    m_latestButton->setGeometry((viewport()->width() - size.width()) / 2, viewport()->height() - size.height() - 12,
        size.width(), size.height());
    m_latestButton->setVisible(show);
}

// Following is switched on before the jump starts, so output that arrives on the way goes on to
// the bottom. The user-scrolling flag must be cleared too, as it holds back every automatic move
// to the bottom.
void ChatTranscriptView::jumpToLatest()
{
    setFollowing(true);
    if (m_source && m_chatId) {
        auto& states = m_source->transcriptScrollStates().statesByChat;
        if (states.contains(*m_chatId))
            states[*m_chatId].isFollowingLatest = true;
    }
    setUnseen(false);
    m_userScrolling = false;
    scrollAnimated([this] {
        measureBottom();
        return contentHeight() - viewport()->height();
    });
    viewport()->update();
}

// Widens the window by 300 blocks and writes the new limit to the saved state, so that it still
// holds when the chat is opened again.
void ChatTranscriptView::revealOlderEntries()
{
    m_limit += 300;
    if (m_source && m_chatId) {
        auto& states = m_source->transcriptScrollStates().statesByChat;
        if (states.contains(*m_chatId)) {
            states[*m_chatId].visibleBlockLimit = m_limit;
        } else {
            // The following flag is set explicitly, because restoreState() reads a missing one as
            // not following and would leave the bottom.
            TranscriptScrollState state;
            state.isFollowingLatest = true;
            state.visibleBlockLimit = m_limit;
            states.insert(*m_chatId, state);
        }
    }
    rebuild();
}

// Serves the scrolling keys. The flag is raised for the whole call, or layoutVisible() would take
// a following view straight back to the bottom. Its former value is put back, so a key pressed
// during a slider drag does not end that drag.
void ChatTranscriptView::userScrollBy(qreal dy)
{
    const bool wasScrolling = m_userScrolling;
    m_userScrolling = true;
    setScrollY(m_scrollY + dy);
    layoutVisible();
    userScrolled();
    viewport()->update();
    m_userScrolling = wasScrolling;
    if (!wasScrolling)
        userScrollEnded();
}

void ChatTranscriptView::userScrolled()
{
    // The reader's own scrolling wins over an eased jump.
    m_scrollAnimation->stop();
    // Distance alone decides: scrolling up far enough stops following, and coming back near the
    // end resumes it.
    setFollowing(distanceFromBottom() <= followDistance);
    if (m_following && distanceFromBottom() <= followDistance)
        setUnseen(false);
    // Near the top, more history is requested without a click. Only the available state qualifies,
    // so a load in progress is not asked for twice and a failed one is not repeated with every
    // scroll.
    if (m_older && m_older->kind == OlderHistoryState::Kind::available && m_canLoadOlder
        && m_scrollY < loadOlderDistance && m_chatId && m_source)
        m_source->loadOlderHistory(*m_chatId);
    storeState();
}

void ChatTranscriptView::userScrollEnded()
{
    setFollowing(distanceFromBottom() <= followDistance);
    if (m_following && distanceFromBottom() <= followDistance)
        setUnseen(false);
    storeState();
}

// ---- find -----------------------------------------------------------------------

void ChatTranscriptView::setHighlight(const std::optional<QString>& highlight)
{
    // Matches are part of the row layouts, so a new search text means laying out every row again;
    // an unchanged one is worth this early exit.
    if (highlight == m_highlight)
        return;
    m_highlight = highlight;
    invalidateLayouts();
    if (m_following && !m_userScrolling)
        scrollToBottom();
    else
        layoutVisible();
    viewport()->update();
}

// Marks a row and brings it to the middle. If it lies before the window, the window grows by 300
// blocks at a time until the row appears or nothing is hidden. The id is kept even when the row is
// not found, and rebuild() looks for it again at a chat's first appearance.
void ChatTranscriptView::setFocusedRowId(const std::optional<QString>& rowId)
{
    m_focusedRowId = rowId;
    if (!rowId) {
        viewport()->update();
        return;
    }
    // A change still waiting for the timer may be the one that contains the row.
    flush();
    qsizetype index = indexOf(*rowId);
    // A match in a row older than the window widens the window until the row is drawn.
    while (index < 0 && m_derivation && m_derivation->hiddenBlockCount > 0) {
        revealOlderEntries();
        index = indexOf(*rowId);
    }
    if (index < 0) {
        viewport()->update();
        return;
    }
    // Switched off first; otherwise the next layout pass would take the view back to the bottom.
    setFollowing(false);
    centreItem(index);
    storeState();
}

// ---- invalidation -------------------------------------------------------------

void ChatTranscriptView::invalidateLayouts()
{
    // lastHeight is left as it is, so items keep a provisional height until they are measured
    // again.
    for (Item& item : m_items) {
        item.layout.reset();
        item.layoutWidth = -1;
    }
    m_topsValid = 0;
}

// Leaves the positions alone; ensureLayout() corrects them if the new height differs. An id that
// is not in the list is ignored.
void ChatTranscriptView::invalidateItem(const QString& id)
{
    const qsizetype index = indexOf(id);
    if (index < 0)
        return;
    m_items[index].layout.reset();
    m_items[index].layoutWidth = -1;
}

// Moves every running reveal one step and drops the layouts of the rows whose text grew. When none
// moved, the timer stops until rebuild() starts it again.
void ChatTranscriptView::tickReveal()
{
    bool any = false;
    for (auto it = m_reveals.begin(); it != m_reveals.end(); ++it) {
        if (!it->tick())
            continue;
        any = true;
        invalidateItem(m_revealRows.value(it.key()));
    }
    if (!any) {
        m_revealTimer.stop();
        return;
    }
    if (m_following && !m_userScrolling)
        scrollToBottom();
    else
        layoutVisible();
    viewport()->update();
}

// Repaints only the strip of the running turn. Off screen it skips the repaint but lets the timer
// run, so the strip is live again as soon as it scrolls into view.
void ChatTranscriptView::tickAnimation()
{
    const qsizetype index = indexOf(QStringLiteral("run"));
    if (index < 0) {
        m_animationTimer.stop();
        return;
    }
    const qreal top = itemTop(index) - m_scrollY;
    if (top > viewport()->height() || top + m_items.at(index).height() < 0)
        return;
    viewport()->update(QRect(0, int(top) - 2, viewport()->width(), int(m_items.at(index).height()) + 4));
}

// ---- events -----------------------------------------------------------------------

void ChatTranscriptView::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    painter.fillRect(event->rect(), C::surface());
    if (m_items.isEmpty())
        return;
    // Comes before any position is read, because measuring rows can move both them and the view.
    layoutVisible();
    const qreal x = columnX();
    const qreal width = columnWidth();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qreal phase = m_clock.elapsed() / 1000.0;
    const QRectF dirty = event->rect();
    const std::optional<SelectionSpan> span = selectionSpan();
    // Starts with the item under the top of the area to repaint and stops at the first one below
    // it, so the cost depends on that area and not on the length of the transcript.
    for (qsizetype i = itemAtY(m_scrollY + dirty.top()); i < m_items.size(); ++i) {
        ensureLayout(i);
        const Item& item = m_items.at(i);
        const qreal top = itemTop(i) - m_scrollY + item.topPadding;
        if (top > dirty.bottom())
            break;
        if (!item.layout)
            continue;
        if (m_focusedRowId && item.id == *m_focusedRowId) {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            QColor fill = C::findHighlight();
            fill.setAlphaF(fill.alphaF() * 0.35f);
            painter.setBrush(fill);
            painter.drawRoundedRect(QRectF(x - 8, top - 4, width + 16, item.layout->height + 8), 6, 6);
        }
        painter.save();
        painter.translate(x, top);
        const std::optional<TranscriptRowSelection> selected = span ? rowSelection(*span, i) : std::nullopt;
        // A row that was just opened is painted twice with different clips: first the part above
        // the split at full strength, then the part below it with rising opacity.
        if (m_disclosureFade && m_disclosureFade->itemId == item.id) {
            // The header as it is; the details below it fading in.
            const qreal t = std::clamp(
                qreal(m_clock.elapsed() - m_disclosureFade->startedMs) / qreal(disclosureFadeMs), 0.0, 1.0);
            const qreal split = m_disclosureFade->fromY;
            painter.save();
            // The painter is already moved to the item, where -top is the upper edge of the
            // viewport; a height of split + top therefore ends the clip exactly at the split.
            painter.setClipRect(QRectF(-x, -top, viewport()->width(), split + top));
            item.layout->paint(&painter, dirty.translated(-x, -top), now, phase, selected ? &*selected : nullptr);
            painter.restore();
            painter.setClipRect(QRectF(-x, split, viewport()->width(), viewport()->height()));
            // Rises quickly and then levels off: halfway through the time, the opacity is already
            // 0.75.
            painter.setOpacity(1 - (1 - t) * (1 - t));
        }
        item.layout->paint(&painter, dirty.translated(-x, -top), now, phase, selected ? &*selected : nullptr);
        painter.restore();
    }
    paintFocusRing(&painter);
    // Placeholders over the bottom of an empty draft.
    if (m_source && (m_source->isDraftHandoffSelected() || m_source->isDraftChatSelected())) {
        const QString text = m_source->isDraftHandoffSelected() ? tr("Pick a target agent below")
                                                                : tr("Pick an agent below, then describe the task");
        const QFont font = ZelmorFonts::font(ZelmorFonts::TextStyle::body);
        painter.setFont(font);
        painter.setPen(C::textTertiary());
        const qreal lh = TranscriptLayoutBuilder::lineHeight(font);
        painter.drawText(QRectF(0, viewport()->height() - 16 - lh, viewport()->width(), lh), Qt::AlignCenter, text);
    }
}

void ChatTranscriptView::resizeEvent(QResizeEvent* event)
{
    QString anchorId;
    qreal fraction = 0;
    if (!m_following && !m_items.isEmpty()) {
        const qsizetype top = itemAtY(m_scrollY);
        anchorId = m_items.at(top).id;
        // A new width wraps the text anew, so the place is kept as a share of the row and not in
        // pixels. 50 pixels into a row of 200 is 0.25, which becomes 70 if the row grows to 280.
        // It has to be worked out before the old heights are lost.
        fraction = (m_scrollY - itemTop(top)) / std::max<qreal>(1, m_items.at(top).height());
    }
    QAbstractScrollArea::resizeEvent(event);
    m_topsValid = 0;
    if (m_following && !m_userScrolling) {
        scrollToBottom();
    } else if (!anchorId.isEmpty()) {
        const qsizetype index = indexOf(anchorId);
        ensureLayout(index);
        setScrollY(itemTop(index) + fraction * m_items.at(index).height());
    }
    updateLatestButton();
}

void ChatTranscriptView::scrollContentsBy(int, int)
{
    if (m_syncingScrollBar)
        return;
    // The scroll bar moved (drag, wheel, page keys).
    m_scrollY = verticalScrollBar()->value();
    layoutVisible();
    userScrolled();
    viewport()->update();
}

// Returns true only if a box took the gesture. One whose lines already fit gives false, and
// wheelEvent() then scrolls the transcript instead.
bool ChatTranscriptView::scrollSideways(const QPoint& position, qreal dx)
{
    const qsizetype index = m_items.isEmpty() ? -1 : itemAtY(m_scrollY + position.y());
    if (index < 0 || !m_items.at(index).layout)
        return false;
    const Item& item = m_items.at(index);
    const QPointF local(position.x() - columnX(), position.y() - (itemTop(index) - m_scrollY + item.topPadding));
    for (const TranscriptPiece& piece : item.layout->pieces) {
        if (!piece.sideScroll || piece.kind != TranscriptPiece::Kind::document)
            continue;
        // The whole box takes the gesture: the piece's rows, across the box.
        if (local.y() < piece.rect.top() - 12 || local.y() > piece.rect.bottom() + 12)
            continue;
        const qreal range = std::max(0.0, piece.contentWidth - piece.rect.width());
        if (range <= 0)
            return false;
        *piece.sideScroll = std::clamp(piece.sideOffset() + dx, 0.0, range);
        viewport()->update();
        return true;
    }
    return false;
}

void ChatTranscriptView::wheelEvent(QWheelEvent* event)
{
    // A sideways gesture (or Shift with the wheel) over a shell box scrolls its lines.
    const QPointF sideways
        = event->pixelDelta().isNull() ? QPointF(event->angleDelta()) / 120.0 * 3 * 20 : QPointF(event->pixelDelta());
    const bool shifted = event->modifiers() & Qt::ShiftModifier;
    // With Shift held and only vertical movement reported, the vertical movement counts as
    // sideways. Qt's deltas run against the scroll offset, hence the minus signs.
    const qreal dx = shifted && sideways.x() == 0 ? -sideways.y() : -sideways.x();
    if (dx != 0 && (shifted || std::abs(sideways.x()) > std::abs(sideways.y()))
        && scrollSideways(event->position().toPoint(), dx)) {
        event->accept();
        return;
    }
    // A touchpad gesture keeps the flag raised across its events until its end phase, so new
    // output cannot pull the view away between them.
    m_userScrolling = event->phase() != Qt::ScrollEnd;
    // One notch of a usual wheel is 120 units and moves 3 * 20 = 60 pixels; devices that report
    // pixels are followed exactly.
    const qreal dy
        = event->pixelDelta().isNull() ? -event->angleDelta().y() / 120.0 * 3 * 20 : -event->pixelDelta().y();
    setScrollY(m_scrollY + dy);
    layoutVisible();
    userScrolled();
    viewport()->update();
    // A plain wheel reports no phases, so each of its events is a complete scroll.
    if (event->phase() == Qt::NoScrollPhase || event->phase() == Qt::ScrollEnd) {
        m_userScrolling = false;
        userScrollEnded();
    }
    event->accept();
}

void ChatTranscriptView::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy)) {
        copySelection();
        return;
    }
    // Escape is taken only when there is a selection to clear; otherwise it goes on to the base
    // class.
    if (event->key() == Qt::Key_Escape && hasSelection()) {
        clearSelection();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)
        && m_focusedControl) {
        pressFocusedControl();
        return;
    }
    // Left and Right on a shell call's header scroll its open box sideways.
    if ((event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) && m_focusedControl) {
        const qsizetype index = indexOf(m_focusedControl->itemId);
        const TranscriptRowLayout* layout = index >= 0 ? m_items.at(index).layout.get() : nullptr;
        // The stored hit is an index into a layout that may have been rebuilt since, so it is
        // checked against the present list.
        if (layout && m_focusedControl->hit >= 0 && m_focusedControl->hit < layout->hits.size()) {
            // The header and its box are tied by the shared offset: the header's key finds the
            // pointer, and the box is the document piece holding the same one.
            const std::shared_ptr<qreal> offset = m_sideScroll.value(layout->hits.at(m_focusedControl->hit).key);
            for (const TranscriptPiece& piece : layout->pieces) {
                if (!offset || piece.sideScroll != offset || piece.kind != TranscriptPiece::Kind::document)
                    continue;
                const qreal step = event->key() == Qt::Key_Right ? 40 : -40;
                *offset = std::clamp(
                    piece.sideOffset() + step, 0.0, std::max(0.0, piece.contentWidth - piece.rect.width()));
                viewport()->update();
                return;
            }
        }
    }
    // A tenth of the screen stays visible across a page step: 720 pixels in a viewport of 800.
    const qreal page = viewport()->height() * 0.9;
    switch (event->key()) {
    case Qt::Key_PageDown:
        userScrollBy(page);
        return;
    case Qt::Key_PageUp:
        userScrollBy(-page);
        return;
    case Qt::Key_Down:
        userScrollBy(40);
        return;
    case Qt::Key_Up:
        userScrollBy(-40);
        return;
    case Qt::Key_Home:
        userScrollBy(-m_scrollY);
        return;
    case Qt::Key_End:
        jumpToLatest();
        return;
    default:
        QAbstractScrollArea::keyPressEvent(event);
    }
}

// Finds what lies under the pointer, sets the cursor and tracks the hovered key. The key goes into
// the layouts through rowContext(), so when it changes, the item left and the item entered are
// both laid out again.
void ChatTranscriptView::updateHover(const QPoint& position)
{
    QString key;
    QString itemId;
    bool pointing = false;
    bool overText = false;
    const qsizetype index = m_items.isEmpty() ? -1 : itemAtY(m_scrollY + position.y());
    if (index >= 0 && m_items.at(index).layout) {
        const Item& item = m_items.at(index);
        const QPointF local(position.x() - columnX(), position.y() - (itemTop(index) - m_scrollY + item.topPadding));
        if (const TranscriptHit* hit = item.layout->hitAt(local)) {
            pointing = true;
            itemId = item.id;
            if (hit->hoverable) {
                // Retry and discard belong to the same send and share its key; the suffix lets
                // only the one under the pointer light up.
                key = hit->action == TranscriptHit::Action::retrySend   ? hit->key + QStringLiteral("/retry")
                    : hit->action == TranscriptHit::Action::discardSend ? hit->key + QStringLiteral("/discard")
                                                                        : hit->key;
            }
        } else if (item.layout->linkAt(local)) {
            pointing = true;
        } else {
            for (const TranscriptPiece& piece : item.layout->pieces)
                if (TranscriptTextSelection::selectable(piece) && piece.rect.contains(local)) {
                    overText = true;
                    break;
                }
        }
    }
    // Set before the early return, since moving from text to a link changes the cursor but not the
    // hovered key. During a text selection the text cursor stays even beyond the text.
    viewport()->setCursor(pointing               ? Qt::PointingHandCursor
            : overText || m_press == Press::text ? Qt::IBeamCursor
                                                 : Qt::ArrowCursor);
    if (key == m_hoveredKey)
        return;
    const QString previousItem = m_hoveredItemId;
    m_hoveredKey = key;
    m_hoveredItemId = key.isEmpty() ? QString() : itemId;
    invalidateItem(previousItem);
    invalidateItem(m_hoveredItemId);
    viewport()->update();
}

void ChatTranscriptView::leaveEvent(QEvent* event)
{
    // A point left of the column stands for no position, which clears the hovered key and restores
    // the row that was lit.
    updateHover(QPoint(-1, -1));
    QAbstractScrollArea::leaveEvent(event);
}

// The meaning of hit.key depends on the action: a chat id, the key of a pending send, an
// attachment id or the address of an image.
void ChatTranscriptView::activate(const TranscriptHit& hit)
{
    if (!m_source)
        return;
    switch (hit.action) {
    case TranscriptHit::Action::openSourceChat:
        m_source->selectChat(hit.key);
        break;
    case TranscriptHit::Action::retrySend:
        if (m_chatId)
            m_source->retryPendingSend(*m_chatId, hit.key);
        break;
    case TranscriptHit::Action::discardSend:
        if (m_chatId)
            m_source->discardPendingSend(*m_chatId, hit.key);
        break;
    case TranscriptHit::Action::loadOlder:
        if (m_chatId)
            m_source->loadOlderHistory(*m_chatId);
        break;
    case TranscriptHit::Action::revealOlder:
        revealOlderEntries();
        break;
    case TranscriptHit::Action::openAttachment: {
        const std::optional<QString> orgId = m_source->selectedOrgId();
        const std::optional<AttachmentRef> attachment = attachmentById(hit.key);
        // The preview needs both the organisation and the attachment; if either is missing, the
        // click does nothing.
        if (!orgId || !attachment)
            break;
        AttachmentDocument document;
        document.id = attachment->id;
        document.name = attachment->name;
        document.mediaType = attachment->mediaType;
        document.size = attachment->size;
        document.source = AttachmentDocument::Source::uploaded(*orgId, attachment->id);
        m_source->openDocumentPreview(WorkspaceDocumentPreview::attachment(document));
        break;
    }
    case TranscriptHit::Action::openImage:
        m_source->openURL(QUrl(hit.key));
        break;
    case TranscriptHit::Action::toggle:
    case TranscriptHit::Action::link:
        break;
    }
}

void ChatTranscriptView::openLink(const QString& link)
{
    const QUrl url(link);
    // Receives links to files, which go to the source. A URL is opened outside the application
    // only when the handler answers that the system should do it.
    const auto opener = [this](const FileLinkTarget& target, bool newTab) {
        if (m_source)
            m_source->openFileLink(target, newTab);
    };
    if (MarkdownContentView::handleOpenURL(url, opener, QGuiApplication::keyboardModifiers())
        == MarkdownContentView::LinkAnswer::systemAction)
        MarkdownContentView::openExternally(url);
}

bool ChatTranscriptView::viewportEvent(QEvent* event)
{
    // The viewport also changes size when the scroll bar comes or goes, without a resize of the
    // view, so the button is placed again here.
    if (event->type() == QEvent::Resize)
        updateLatestButton();
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (showToolTip(help->pos(), help->globalPos()))
            return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void ChatTranscriptView::changeEvent(QEvent* event)
{
    // Rows were measured with the old font and colours, so a repaint alone would not do.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) {
        invalidateLayouts();
        viewport()->update();
    }
    QAbstractScrollArea::changeEvent(event);
}

// ---- inspection -------------------------------------------------------------------

QStringList ChatTranscriptView::itemIds() const
{
    QStringList ids;
    // The end item is only a spacer with no content to report.
    for (const Item& item : m_items)
        if (item.kind != Item::Kind::end)
            ids.append(item.id);
    return ids;
}

// Looks the reveal up by block id, which is the key of m_reveals whatever the parameter is called.
// An empty result means that no reveal is running for the block.
std::optional<QString> ChatTranscriptView::revealedText(const QString& rowId) const
{
    const auto found = m_reveals.constFind(rowId);
    if (found == m_reveals.constEnd())
        return std::nullopt;
    return found->visibleText();
}

// In viewport coordinates and without the top padding. The row is laid out first, which may move
// the view, so the position is read only afterwards.
QRectF ChatTranscriptView::itemRect(const QString& id)
{
    const qsizetype index = indexOf(id);
    if (index < 0)
        return {};
    ensureLayout(index);
    const Item& item = m_items.at(index);
    return QRectF(columnX(), itemTop(index) - m_scrollY + item.topPadding, columnWidth(), item.layout->height);
}

QString ChatTranscriptView::accessibleTextOf(qsizetype index) const
{
    if (index < 0 || index >= m_items.size())
        return {};
    const Item& item = m_items.at(index);
    switch (item.kind) {
    case Item::Kind::row:
        return TranscriptRowBuilder::accessibleText(item.row, m_names);
    case Item::Kind::pending:
        return item.name + QStringLiteral(": ") + item.send.text;
    case Item::Kind::run:
        return item.waiting.isEmpty() ? tr("Working") : waitingOnBackgroundText(item.waiting.size());
    case Item::Kind::olderHistory:
        return item.trimmed ? tr("Older history trimmed on this device") : tr("Load earlier messages");
    case Item::Kind::olderEntries:
        return tr("Show %1 older entries").arg(item.count);
    case Item::Kind::end:
        return {};
    }
    return {};
}

// In screen coordinates. Unlike itemRect() it builds no layout, so an item not yet measured
// answers with its provisional height, and the rectangle starts at the item's top, above its
// padding.
QRect ChatTranscriptView::accessibleRectOf(qsizetype index) const
{
    if (index < 0 || index >= m_items.size())
        return {};
    const Item& item = m_items.at(index);
    const QRect local(int(columnX()), int(itemTop(index) - m_scrollY), int(columnWidth()), int(item.height()));
    return QRect(viewport()->mapToGlobal(local.topLeft()), local.size());
}

} // namespace zelmor
