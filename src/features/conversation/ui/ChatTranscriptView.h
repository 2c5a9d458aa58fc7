#pragma once

#include "features/conversation/ui/StreamingTextReveal.h"
#include "features/conversation/ui/TranscriptDerivation.h"
#include "features/conversation/ui/TranscriptRowBuilder.h"
#include "features/conversation/ui/TranscriptScrollStateStore.h"
#include "features/conversation/ui/TranscriptSelection.h"

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <memory>

class QNetworkAccessManager;
class QVariantAnimation;

namespace zelmor {

class ChatTranscriptFollower;
class ConversationSource;
class ZelmorCompactButton;

// The selected chat's transcript: one custom-painted view over the rows of
// the chat's blocks. Rows are measured and built only when they come near
// the visible area; a built row is reused by every frame until its content,
// the width or the find term changes, so a streamed delta re-lays only the
// row it changed. While the reader is at the bottom new output is followed;
// once they scroll up the view keeps their place and offers to jump back.
class ChatTranscriptView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr qsizetype defaultBlockLimit = 300;
    static constexpr qreal followDistance = 80;
    static constexpr qreal loadOlderDistance = 240;
    static constexpr qreal maxColumnWidth = 760;
    static constexpr qreal columnPadding = 24;
    static constexpr qreal estimatedRowHeight = 80;
    // Time per frame for building rows just outside the view.
    static constexpr qint64 prefetchBudgetNs = 2000000;

    explicit ChatTranscriptView(ConversationSource* source, QWidget* parent = nullptr);
    ~ChatTranscriptView() override;

    // The chat shown; a change starts from the chat's remembered state.
    void setChatId(const std::optional<QString>& chatId);
    std::optional<QString> chatId() const { return m_chatId; }
    // The find term (marks matches, opens rows that hold one) and the row in focus.
    void setHighlight(const std::optional<QString>& highlight);
    void setFocusedRowId(const std::optional<QString>& rowId);

    // Applies pending model changes now instead of at the next event loop turn.
    void flush();
    void jumpToLatest();
    void revealOlderEntries();
    // Scrolls as the user would (wheel, keys), then settles.
    void userScrollBy(qreal dy);

    bool isFollowingLatest() const { return m_following; }
    bool hasUnseenActivity() const { return m_unseen; }
    qsizetype visibleBlockLimit() const { return m_limit; }
    qreal scrollOffset() const { return m_scrollY; }
    qreal contentHeight() const;
    qreal distanceFromBottom() const;
    // Row ids in display order (rows, pending sends as "pending-…", "run").
    QStringList itemIds() const;
    // The rectangle of an item in viewport coordinates, measuring it.
    QRectF itemRect(const QString& id);
    // How many row layouts were built so far (for tests and benchmarks).
    qint64 layoutBuildCount() const { return m_layoutBuilds; }
    // How many times the items were built again from the model (for tests and benchmarks).
    qint64 rebuildCount() const { return m_rebuilds; }
    ZelmorCompactButton* latestButton() const { return m_latestButton; }
    // The part of a streaming reply or reasoning shown so far, by block id.
    std::optional<QString> revealedText(const QString& blockId) const;
    bool isRevealing() const { return m_revealTimer.isActive(); }
    bool isScrollAnimating() const;
    // Whether a row's details are fading in after it was expanded.
    bool isDisclosureFading() const { return m_disclosureFade.has_value(); }
    const TranscriptDerivation* derivation() const { return m_derivation; }
    // How many rows the view derived from the chat's blocks so far (for tests and benchmarks).
    qint64 derivedRowCount() const { return m_memo ? m_memo->derivedRowCount() : 0; }
    // The reading of an item for screen readers.
    QString accessibleTextOf(qsizetype index) const;
    qsizetype itemCount() const { return m_items.size(); }
    QRect accessibleRectOf(qsizetype index) const;
    // Measures the visible rows (as a paint would).
    void layoutVisible();

    // Text selection: press-drag-release selects across rows, a double click
    // a word; Ctrl+C and the context menu copy it as plain text. The
    // selection is held by row id, so it lasts through streaming and scrolling.
    bool hasSelection() const;
    QString selectedText();
    void copySelection();
    void clearSelection();

    // Keyboard use of the rows' controls (disclosures, retry and discard,
    // attachments): Tab and Shift+Tab move through them in reading order,
    // scrolling each into view, and leave the transcript after the last;
    // Return or Space presses the one in focus, which wears a focus ring.
    struct FocusedControl {
        QString itemId;
        qsizetype hit = -1;
        bool operator==(const FocusedControl&) const = default;
    };
    std::optional<FocusedControl> focusedControl() const { return m_focusedControl; }
    // The focused control's name, as a screen reader reads it.
    QString focusedControlLabel() const;
    // The rectangle of the focused control in viewport coordinates.
    QRectF focusedControlRect();
    bool moveControlFocus(bool next);
    void pressFocusedControl();

    // Whether the process was started with "--ui-testing" (no animation).
    static bool uiTesting();
    static void setUiTestingForTests(bool on);

Q_SIGNALS:
    void followingChanged(bool following);
    void unseenActivityChanged(bool unseen);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent* event) override;
    // Scrolls the sideways box under a viewport point by dx; false when none is there.
    bool scrollSideways(const QPoint& position, qreal dx);
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    struct Item {
        enum class Kind { olderHistory, olderEntries, row, pending, run, end };
        Kind kind = Kind::row;
        QString id;
        TranscriptRow row;
        PendingSend send;
        QString name;
        OlderHistoryState older;
        bool trimmed = false;
        qsizetype count = 0;
        qint64 runStart = 0;
        QList<BackgroundTask> waiting;
        qreal topPadding = 0;
        qreal bottomPadding = 0;
        std::shared_ptr<TranscriptRowLayout> layout;
        qreal layoutWidth = -1;
        qreal lastHeight = estimatedRowHeight;
        qreal height() const { return topPadding + (layout ? layout->height : lastHeight) + bottomPadding; }
        bool sameContent(const Item& other) const;
    };

    void scheduleRebuild();
    // Notes that the blocks from `first` on may have changed; the next
    // rebuild derives and lays out again only the rows from there when it can.
    void scheduleBlocksChange(qsizetype first);
    void rebuild();
    // Repaints the items from `from` on that changed in content or place
    // since they replaced `replaced` (whose tops were `replacedTops`).
    void updateChangedItems(qsizetype from, const QList<Item>& replaced, const QHash<QString, qsizetype>& replacedById,
        const std::vector<qreal>& replacedTops, const std::vector<bool>& unchanged, qreal scrollBefore);
    void rebuildItems(bool revisionChanged);
    void ensureTops() const;
    // The tops from the item after `index` on need measuring again.
    void invalidateTopsAfter(qsizetype index) const { m_topsValid = std::min(m_topsValid, index + 1); }
    qreal itemTop(qsizetype index) const;
    qsizetype itemAtY(qreal y) const;
    // Builds the item's layout at the current width; keeps what lies below
    // the viewport's top in place when an item above it changes height.
    void ensureLayout(qsizetype index);
    TranscriptRowContext rowContext() const;
    qreal columnWidth() const;
    qreal columnX() const;
    void setScrollY(qreal y);
    void syncScrollBar();
    void scrollToBottom();
    void measureBottom();
    void centreItem(qsizetype index);
    // Scrolls to where `target` says (asked anew on every frame, as rows are
    // measured on the way), eased out over a short time unless motion is
    // reduced or the view is not on screen.
    void scrollAnimated(std::function<qreal()> target);
    void userScrolled();
    void userScrollEnded();
    void setFollowing(bool following);
    void setUnseen(bool unseen);
    void storeState();
    void restoreState();
    void updateLatestButton();
    void invalidateLayouts();
    void invalidateItem(const QString& id);
    void tickReveal();
    void tickAnimation();
    void updateHover(const QPoint& position);
    std::optional<bool> expansion(const QString& key) const;
    void activate(const TranscriptHit& hit);
    void openLink(const QString& link);
    qsizetype indexOf(const QString& id) const;
    // ---- selection
    enum class Press { none, control, text, word };
    struct SelectionSpan {
        qsizetype startIndex = -1;
        TranscriptPieceOffset start;
        qsizetype endIndex = -1;
        TranscriptPieceOffset end;
    };
    std::optional<SelectionSpan> selectionSpan() const;
    static std::optional<TranscriptRowSelection> rowSelection(const SelectionSpan& span, qsizetype index);
    // The text position under a viewport point (nearest row, nearest text).
    std::optional<TranscriptTextPosition> textPositionAt(const QPoint& position);
    bool isOnControl(const QPoint& position) const;
    void dropStaleSelection();
    // A member's picture once loaded; asks for it (and the next candidate
    // address after a failure) on first use, re-laying the rows when it comes.
    std::optional<QImage> avatarOf(const QString& userId) const;
    void tickAutoScroll();
    void offerSelection();
    // ---- controls and pictures
    void pressHit(qsizetype index, const TranscriptHit& hit);
    // Tells a reader of the new control while the transcript has the focus,
    // unless the focus is arriving or leaving, which Qt tells itself.
    void setFocusedControl(const std::optional<FocusedControl>& control);
    void paintFocusRing(QPainter* painter);
    bool showToolTip(const QPoint& position, const QPoint& globalPosition);
    std::optional<AttachmentRef> attachmentById(const QString& id) const;
    TranscriptPicture attachmentPicture(const AttachmentRef& attachment) const;
    TranscriptPicture messagePicture(const QUrl& url) const;
    void pictureArrived(const QString& key, const QImage& image);

    QPointer<ConversationSource> m_source;
    std::optional<QString> m_chatId;
    std::optional<QString> m_highlight;
    std::optional<QString> m_focusedRowId;
    std::unique_ptr<TranscriptBodyMemo> m_memo;
    const TranscriptDerivation* m_derivation = nullptr; // held by m_memo
    QHash<QString, QString> m_names;
    std::optional<TranscriptRevision> m_revision;
    std::optional<TranscriptScrollState> m_restored;
    qsizetype m_limit = defaultBlockLimit;
    bool m_canLoadOlder = false;
    std::optional<OlderHistoryState> m_older;
    // The shown chat's transcript object, whose signals wake the view.
    ChatTranscriptFollower* m_followed = nullptr;

    QList<Item> m_items;
    QHash<QString, qsizetype> m_indexById;
    mutable std::vector<qreal> m_tops;
    // How many leading entries of m_tops hold.
    mutable qsizetype m_topsValid = 0;
    qreal m_scrollY = 0;
    qreal m_lastScrollDelta = 0;
    bool m_syncingScrollBar = false;
    bool m_following = true;
    bool m_userScrolling = false;
    bool m_unseen = false;
    bool m_rebuildPending = false;
    // The first block that may differ from the ones the rows were derived
    // from, while only block changes are pending.
    std::optional<qsizetype> m_blocksChangedFrom;
    bool m_fullRebuildPending = false;
    bool m_inRebuild = false;

    QHash<QString, bool> m_expansion;
    // Sideways offsets of the boxes that scroll, by disclosure key.
    mutable QHash<QString, std::shared_ptr<qreal>> m_sideScroll;
    QString m_hoveredKey;
    QString m_hoveredItemId;
    QHash<QString, StreamingTextReveal> m_reveals; // by block id
    QHash<QString, QString> m_revealRows; // block id → row id
    QTimer m_rebuildTimer;
    QTimer m_revealTimer;
    QTimer m_animationTimer;
    QElapsedTimer m_clock;
    qint64 m_layoutBuilds = 0;
    qint64 m_rebuilds = 0;
    ZelmorCompactButton* m_latestButton = nullptr;

    QHash<QString, QList<QUrl>> m_avatarUrls; // by user id, in the order tried
    mutable QSet<QUrl> m_avatarRequested;
    mutable QSet<QUrl> m_avatarFailed;

    QVariantAnimation* m_scrollAnimation = nullptr;
    qreal m_scrollFrom = 0;
    std::function<qreal()> m_scrollTarget;
    // The details of a row just expanded fade in below its header.
    struct DisclosureFade {
        QString itemId;
        qreal fromY = 0; // row coordinates
        qint64 startedMs = 0;
    };
    std::optional<DisclosureFade> m_disclosureFade;
    QTimer m_fadeTimer;
    static constexpr qint64 disclosureFadeMs = 80;

    std::optional<FocusedControl> m_focusedControl;
    bool m_keyboardFocus = false;
    // Set while the focus arrives or leaves: Qt tells the reader where it is.
    bool m_focusMoving = false;
    mutable QHash<QString, TranscriptPicture> m_pictures; // by image key or address
    mutable QPointer<QNetworkAccessManager> m_imageNetwork;

    std::optional<TranscriptTextPosition> m_selectionAnchor;
    std::optional<TranscriptTextPosition> m_selectionFocus;
    Press m_press = Press::none;
    QPoint m_lastMouse;
    QTimer m_autoScrollTimer;
};

} // namespace zelmor
