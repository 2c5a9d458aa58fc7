/*
 * Shows one assistant chat as a scrolling column of rows and keeps it current. Change signals from
 * the chat's blocks, the assistant store and the ports lead to a rebuild, which filters the
 * blocks, matches them by id to the row hosts already there, makes new content where it is needed
 * and lays the column out again with the run line last. Scrolling is a second path: a move of the
 * bar decides whether the view follows the latest message, and a change of its range takes a
 * following view back to the bottom. A flag raised around the transcript's own moves keeps the two
 * apart. The fade at the edges listens to the same scroll bar on its own and only paints over the
 * rows.
 */
#include "features/assistant/ui/AssistantTranscript.h"

#include "app/DetachedTask.h"
#include "design_system/ChipFlowLayout.h"
#include "design_system/ZelmorAccessibility.h"
#include "design_system/ZelmorButtons.h"
#include "design_system/ZelmorFocusRing.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorIdentityTile.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorSymbols.h"
#include "design_system/ZelmorText.h"
#include "features/assistant/AssistantArea.h"
#include "features/assistant/AssistantTexts.h"
#include "features/assistant/ui/AssistantViews.h"
#include "models/transcript/ActivityNode.h"
#include "models/transcript/TranscriptBlockStore.h"
#include "models/transcript/TranscriptQueries.h"
#include "rendering/MarkdownDocumentCache.h"
#include "rendering/ui/MarkdownContentView.h"
#include "rendering/ui/MarkdownStyle.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

namespace zelmor {

namespace {

// Measured in scroll bar units from the end, inclusive: with a maximum of 1000, a value of 920
// still counts as near the bottom and 919 does not.
constexpr int nearBottomDistance = 80;

// Wraps by default, so callers that need a single line switch wrapping off afterwards. The
// accessible name matters beyond the label: blockRow() may return the label as a whole row, and
// the row host then takes its own name from it.
ZelmorText* calloutText(const QString& text, const ZelmorColor& color, QWidget* parent)
{
    auto* label = new ZelmorText(text, parent);
    label->setTextFont(ZelmorFonts::font(ZelmorFonts::TextStyle::callout));
    label->setColor(color);
    label->setWordWrap(true);
    label->setAccessibleName(text);
    return label;
}

// A message bubble: plain text on the hover fill, rounded.
class MessageBubble : public QWidget {
public:
    MessageBubble(const QString& text, QWidget* parent)
        : QWidget(parent)
        , m_text(new ZelmorText(text, this))
    {
        m_text->setTextFont(ZelmorFonts::font(ZelmorFonts::TextStyle::body));
        m_text->setColor(ZelmorPalette::textPrimary());
        m_text->setWordWrap(true);
        auto* layout = new QVBoxLayout(this);
        // The fill is painted over the whole widget, so these margins are the padding between the
        // edge of the bubble and its text.
        layout->setContentsMargins(12, 8, 12, 8);
        layout->addWidget(m_text);
        setAccessibleName(text);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 10, 10);
        painter.fillPath(shape, ZelmorPalette::hoverFill().color());
    }

private:
    ZelmorText* m_text;
};

// A capsule naming a task; opens it.
class TaskChip : public QAbstractButton {
public:
    TaskChip(const Worktree& worktree, QWidget* parent)
        : QAbstractButton(parent)
        , m_title(worktree.name.isEmpty() ? worktree.branch : worktree.name)
    {
        setObjectName(QStringLiteral("assistantTaskChip-") + worktree.id);
        setAccessibleName(QStringLiteral("Open task ") + worktree.name);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        // Measured once, from the title set in the initialiser list. A chip never changes its
        // title; a changed reply gets new chips instead.
        setFixedSize(sizeHint());
    }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(ZelmorFonts::font(ZelmorFonts::TextStyle::callout));
        // Left padding, symbol, gap, text and right padding: a title 60 wide gives 9 + 12 + 5 + 60
        // + 9 = 95. paintEvent() uses the same offsets, so a change here has to be made there too.
        return { 9 + 12 + 5 + metrics.horizontalAdvance(m_title) + 9, 24 };
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box(rect());
        QPainterPath shape;
        shape.addRoundedRect(box, box.height() / 2, box.height() / 2);
        painter.fillPath(shape, ZelmorPalette::selectedFill().color());
        const QColor color = ZelmorPalette::foregroundSecondary().color();
        ZelmorSymbols::paint(&painter, QRectF(9, 6, 12, 12), QStringLiteral("arrow.triangle.branch"), color);
        painter.setFont(ZelmorFonts::font(ZelmorFonts::TextStyle::callout));
        painter.setPen(color);
        // The text starts at 26, after padding, symbol and gap. In a chip 95 wide this leaves 95 -
        // 26 - 9 = 60, exactly the measured title.
        painter.drawText(QRectF(9 + 12 + 5, 0, width() - 26 - 9, height()), Qt::AlignVCenter | Qt::AlignLeft, m_title);
        if (hasFocus()) {
            painter.setPen(QPen(ZelmorPalette::accent().color(), 1.5));
            // Inset by half the pen width, so the 1.5-point stroke lies wholly inside the widget
            // and is not clipped. No brush is set, so the fill drawn before stays visible.
            painter.drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), 11, 11);
        }
    }

private:
    QString m_title;
};

// A one-line row: a small symbol and a text, in one colour.
QWidget* symbolLine(const QString& symbol, const QString& text, const ZelmorColor& color, int leading,
    const std::optional<QString>& trailing, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(leading, 0, 0, 0);
    layout->setSpacing(8);
    // Holds the symbol's place in the row until the class that paints it is declared further down;
    // replaceWidget() then puts the real one in the same position.
    auto* mark = new QWidget(row);
    mark->setFixedSize(11, 11);
    auto* label = calloutText(text, color, row);
    label->setWordWrap(false);
    layout->addWidget(mark, 0, Qt::AlignVCenter);
    layout->addWidget(label, 0, Qt::AlignVCenter);
    if (trailing)
        layout->addWidget(calloutText(*trailing, ZelmorPalette::textSecondary(), row), 0, Qt::AlignVCenter);
    // Takes the spare width, so the symbol and texts stay together at the leading edge.
    layout->addStretch(1);
    // The symbol is painted by a child that knows its colour.
    class Symbol : public QWidget {
    public:
        Symbol(QString name, ZelmorColor color, QWidget* parent)
            : QWidget(parent)
            , m_name(std::move(name))
            , m_color(std::move(color))
        {
            setFixedSize(11, 11);
        }

    protected:
        void paintEvent(QPaintEvent*) override
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            ZelmorSymbols::paint(&painter, QRectF(1, 1, 9, 9), m_name, m_color.color());
        }

    private:
        QString m_name;
        ZelmorColor m_color;
    };
    // The layout hands back the item that held the placeholder; it is ours to delete.
    delete layout->replaceWidget(mark, new Symbol(symbol, color, row));
    // replaceWidget() takes the placeholder out of the layout but leaves it a child of the row, so
    // it has to be deleted separately.
    delete mark;
    // Names the row by its main text alone; a trailing text keeps the name calloutText() gave it.
    row->setAccessibleName(text);
    return row;
}

} // namespace

// ---- row host ------------------------------------------------------------------------------

AssistantRowHost::AssistantRowHost(const ChatBlock& block, QWidget* parent)
    : QWidget(parent)
    , m_block(block)
{
    // A host starts with no content. rebuild() calls setContent() straight after making one, and
    // that call also decides whether the host is visible.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

// Swaps the row inside a host that itself stays in the column. The content is expected to be made
// with this host as its parent, and null means the block shows nothing.
void AssistantRowHost::setContent(const ChatBlock& block, QWidget* content)
{
    // Recorded even when there is no content, because rebuild() compares the next version of the
    // block with this one to decide whether a new row is needed.
    m_block = block;
    if (m_content) {
        layout()->removeWidget(m_content);
        // Hidden at once because deletion waits for the event loop; until then the old row would
        // still be drawn, outside the layout. The delay also lets a handler of the old row finish
        // if the change began there.
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = content;
    if (m_content) {
        layout()->addWidget(m_content);
        // Shown now rather than on the layout's next turn, so it is laid out with the host.
        m_content->show();
    }
    setAccessibleName(m_content ? m_content->accessibleName() : QString());
    // A block that shows nothing takes no room and no spacing.
    setVisible(m_content != nullptr);
}

// ---- edge fade -----------------------------------------------------------------------------

AssistantEdgeFade::AssistantEdgeFade(QScrollArea* scroll, qreal length)
    : QWidget(scroll)
    , m_scroll(scroll)
    , m_length(length)
{
    setObjectName(QStringLiteral("assistantTranscriptFade"));
    // The fade lies over the whole viewport, so without this it would take the clicks and wheel
    // turns meant for the rows.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    QScrollBar* bar = scroll->verticalScrollBar();
    // The value tells how far the content is scrolled and the range how much there is to scroll;
    // either can change which edges have hidden content.
    connect(bar, &QScrollBar::valueChanged, this, &AssistantEdgeFade::measure);
    connect(bar, &QScrollBar::rangeChanged, this, &AssistantEdgeFade::measure);
    scroll->installEventFilter(this);
    scroll->viewport()->installEventFilter(this);
    // Only a content widget already set is watched, so the fade has to be made after the scroll
    // area's setWidget().
    if (scroll->widget())
        scroll->widget()->installEventFilter(this);
    // The colour is read while painting, so a change of appearance needs no more than a repaint.
    connect(&ZelmorAppearance::shared(), &ZelmorAppearance::appearanceChanged, this, [this] { update(); });
    measure();
}

// Lays the fade over the viewport and works out which edges need a band. The fade itself is not
// among the watched widgets, so moving it here does not call this again.
void AssistantEdgeFade::measure()
{
    const QWidget* viewport = m_scroll->viewport();
    // The viewport's geometry is in the coordinates of the scroll area, which is also the fade's
    // parent, so it can be used unchanged.
    setGeometry(viewport->geometry());
    raise();
    const QWidget* content = m_scroll->widget();
    const ZelmorScrollEdges edges = content
        ? ZelmorScrollFade::scrollEdges(-content->y(), content->height(), viewport->height(), 0, 0)
        : ZelmorScrollEdges {};
    if (edges == m_edges)
        return;
    // Reached only when an edge changed, so scrolling through the middle of a long chat does not
    // ask for a repaint at each step.
    m_edges = edges;
    update();
}

// Only observes: the watched widgets still receive their events. Move matters because a scroll
// area scrolls by moving its content widget.
bool AssistantEdgeFade::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::Resize || type == QEvent::Move || type == QEvent::Show || type == QEvent::LayoutRequest)
        measure();
    return QWidget::eventFilter(watched, event);
}

void AssistantEdgeFade::paintEvent(QPaintEvent*)
{
    if (!m_edges.top && !m_edges.bottom)
        return;
    QPainter painter(this);
    const QColor solid = ZelmorPalette::windowBackground().color();
    // The same colour at zero alpha, so only the opacity changes across the band and not the hue.
    QColor clear = solid;
    clear.setAlpha(0);
    // Capped at half the height so the two bands cannot overlap: with a length of 12 and a height
    // of 20, each is 10 high.
    const qreal band = qMin(m_length, height() / 2.0);
    if (m_edges.top) {
        QLinearGradient fade(0, 0, 0, band);
        fade.setColorAt(0, solid);
        fade.setColorAt(1, clear);
        painter.fillRect(QRectF(0, 0, width(), band), fade);
    }
    if (m_edges.bottom) {
        QLinearGradient fade(0, height() - band, 0, height());
        fade.setColorAt(0, clear);
        fade.setColorAt(1, solid);
        painter.fillRect(QRectF(0, height() - band, width(), band), fade);
    }
}

// ---- transcript ----------------------------------------------------------------------------

AssistantTranscript::AssistantTranscript(AssistantArea* area, QString chatId, QWidget* parent)
    : QWidget(parent)
    , m_area(area)
    , m_chatId(std::move(chatId))
{
    setObjectName(QStringLiteral("assistantTranscript"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("assistantTranscriptScroll"));
    // The conversation is one stop: the keyboard scrolls it (arrows, Page
    // Up and Down, Home and End), a ring shows where the focus is.
    m_scroll->setFocusPolicy(Qt::StrongFocus);
    // The role first: naming it may already build its accessible interface.
    setZelmorAccessibleRole(m_scroll, QAccessible::Pane);
    m_scroll->setAccessibleName(QStringLiteral("Assistant conversation"));
    ZelmorFocusRing::attach(m_scroll, 8);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Gives the column the width of the viewport, so long texts wrap to it and no horizontal
    // scroll bar is needed.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    // Made without a parent; setWidget() below hands it to the scroll area, which then owns it.
    m_column = new QWidget;
    m_column->setAutoFillBackground(false);
    m_rows = new QVBoxLayout(m_column);
    m_rows->setContentsMargins(12, 12, 12, 12);
    m_rows->setSpacing(12);
    m_scroll->setWidget(m_column);
    layout->addWidget(m_scroll);
    // Comes after setWidget(), because the fade watches only the content widget it finds when it
    // is made.
    m_fade = new AssistantEdgeFade(m_scroll, 12);

    // A child of the transcript and in no layout, so it floats over the rows without scrolling
    // with them. eventFilter() places it.
    m_latest = new ZelmorCompactButton(QStringLiteral("Latest"), ZelmorCompactButtonStyle::Emphasis::quiet, 28, this);
    m_latest->setSymbol(QStringLiteral("arrow.down"));
    m_latest->setObjectName(QStringLiteral("assistantJumpToLatest"));
    m_latest->setAccessibleName(QStringLiteral("Jump to latest assistant message"));
    m_latest->setFocusPolicy(Qt::StrongFocus);
    m_latest->hide();
    connect(m_latest, &QAbstractButton::clicked, this, &AssistantTranscript::jumpToLatest);

    QScrollBar* bar = m_scroll->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, &AssistantTranscript::scrolled);
    connect(bar, &QScrollBar::rangeChanged, this, &AssistantTranscript::contentGrew);
    // The transcript filters its own events too: its resize and show place the Latest button,
    // while the filter on the scroll area handles Home and End.
    installEventFilter(this);
    m_scroll->installEventFilter(this);

    if (m_area) {
        const auto changed = [this] { rebuild(); };
        auto* followed = new ChatTranscriptFollower(this);
        followed->follow(m_area->ports().transcriptBlocks(), m_chatId);
        connect(followed, &ChatTranscriptFollower::blocksChanged, this, changed);
        AssistantStore& store = m_area->store();
        connect(&store, &AssistantStore::chatsChanged, this, changed);
        connect(&store, &AssistantStore::isSendingChanged, this, changed);
        // Rows also show members and worktrees, which are not part of a block. Comparing blocks
        // would miss a change in them, so this signal remakes all the rows.
        connect(&m_area->ports(), &AssistantPorts::viewInputsChanged, this, [this] { rebuild(true); });
    }
    // The signals report later changes only, so the blocks already there are drawn here.
    rebuild();
}

QWidget* AssistantTranscript::latestButton() const
{
    return m_latest;
}

// Leaves out messages not yet delivered and user messages that were withdrawn, and keeps the rest
// in order. The undelivered ids are gathered first, so each block then needs only one lookup.
BlockList AssistantTranscript::visibleBlocks(const BlockList& blocks)
{
    QSet<QString> undelivered;
    for (const ChatBlock& block : ChatBlock::undeliveredMessages(blocks))
        undelivered.insert(block.id());
    BlockList visible;
    for (const ChatBlock& block : blocks) {
        if (undelivered.contains(block.id()))
            continue;
        if (const ChatBlock::User* user = block.as<ChatBlock::User>(); user && user->delivery.withdrawn)
            continue;
        visible.append(block);
    }
    return visible;
}

// The store's own text for this chat wins; the general text covers a send that has no such text
// yet. No value means that rebuild() adds no run line.
std::optional<QString> AssistantTranscript::runStatus() const
{
    if (!m_area)
        return std::nullopt;
    if (std::optional<QString> status = m_area->store().runStatusText(m_chatId))
        return status;
    if (m_area->store().isSending())
        return QStringLiteral("Working\u2026");
    return std::nullopt;
}

// Matches blocks to hosts by id. With hosts a, b and c and blocks a, a changed b, and d, host a is
// left alone, b gets a new row in its old host, d gets a new host and c is removed. Passing true
// for whole remakes the rows of unchanged blocks as well.
void AssistantTranscript::rebuild(bool whole)
{
    if (!m_area)
        return;
    const TranscriptBlockStore* store = m_area->ports().transcriptBlocks();
    const BlockList blocks = store ? store->blocks(m_chatId) : BlockList {};

    // Hosts of blocks still shown stay; a host whose block changed gets a new row.
    QHash<QString, AssistantRowHost*> previous;
    for (AssistantRowHost* host : std::as_const(m_hosts))
        previous.insert(host->block().id(), host);
    QList<AssistantRowHost*> hosts;
    for (const ChatBlock& block : visibleBlocks(blocks)) {
        // Taking the host out of the map means that whatever is left after the loop belongs to
        // blocks no longer shown.
        AssistantRowHost* host = previous.take(block.id());
        if (!host) {
            host = new AssistantRowHost(block, m_column);
            host->setContent(block, blockRow(block, host));
        } else if (whole || !(host->block() == block)) {
            host->setContent(block, blockRow(block, host));
            // The new row takes the host's width at once, so a streamed reply
            // is measured for the width it is drawn at, not a provisional one.
            if (host->isVisible())
                host->layout()->activate();
        }
        // A block that shows nothing keeps its host, hidden, so a reply that is still empty has
        // its place ready when its text arrives.
        hosts.append(host);
    }
    for (AssistantRowHost* gone : std::as_const(previous)) {
        gone->hide();
        gone->deleteLater();
    }
    m_hosts = hosts;

    // Made afresh each time, since it depends on the status and on the waiting tasks of the whole
    // chat, not on a single block.
    if (m_runLine) {
        m_runLine->hide();
        m_runLine->deleteLater();
        m_runLine = nullptr;
    }
    if (const std::optional<QString> status = runStatus())
        m_runLine = runLine(blocks, *status);

    // The layout only orders the hosts; taking its items leaves the widgets be.
    while (QLayoutItem* item = m_rows->takeAt(0))
        delete item;
    for (AssistantRowHost* host : std::as_const(m_hosts))
        m_rows->addWidget(host);
    if (m_runLine)
        m_rows->addWidget(m_runLine);
    // The loop above removed the old stretch along with the other items, so it is added again. It
    // keeps a short chat at the top instead of spreading its rows over the height.
    m_rows->addStretch(1);
}

// Picks the row by the kind of block. Null means that the block shows nothing, and setContent()
// then hides its host.
QWidget* AssistantTranscript::blockRow(const ChatBlock& block, QWidget* host)
{
    if (const auto* user = block.as<ChatBlock::User>())
        return userRow(*user, host);
    if (const auto* reply = block.as<ChatBlock::Assistant>())
        return assistantRow(*reply, host);
    if (const auto* tool = block.as<ChatBlock::Tool>())
        return toolRow(*tool, host);
    if (const auto* subagent = block.as<ChatBlock::SubagentText>()) {
        auto* text = calloutText(subagent->text, ZelmorPalette::textSecondary(), host);
        // The same 12-point indent toolRow() gives to a tool with a parent, so a subagent's text
        // and tools line up.
        text->setContentsMargins(12, 0, 0, 0);
        return text;
    }
    if (const auto* status = block.as<ChatBlock::Status>()) {
        if (status->status == JobStatus::failed)
            return calloutText(
                status->error.value_or(QStringLiteral("The assistant run failed.")), ZelmorPalette::danger(), host);
        if (status->status == JobStatus::canceled)
            return calloutText(QStringLiteral("Stopped."), ZelmorPalette::textSecondary(), host);
        // Of the statuses, only a failure and a stop leave a row in the transcript.
        return nullptr;
    }
    if (const auto* log = block.as<ChatBlock::Log>()) {
        if (log->level == QLatin1String("error"))
            return calloutText(log->message, ZelmorPalette::danger(), host);
        return nullptr;
    }
    if (const auto* task = block.as<ChatBlock::FinishedBackgroundTask>()) {
        // Any status other than "completed" gets the cross and the danger colour.
        const bool completed = task->status == QLatin1String("completed");
        return symbolLine(completed ? QStringLiteral("checkmark") : QStringLiteral("xmark"),
            backgroundTaskStatusText(task->status),
            completed ? ZelmorPalette::textSecondary() : ZelmorPalette::danger(), 0, task->description, host);
    }
    return nullptr;
}

// Splits the text into a system notice and the user's own words. The notice stands first, the
// author line appears only with a body, and a text with neither gives no row.
QWidget* AssistantTranscript::userRow(const ChatBlock::User& user, QWidget* parent)
{
    const AssistantNoticeSplit split = splitAssistantSystemNotice(user.text);
    if (!split.notice && split.body.isEmpty())
        return nullptr;
    auto* row = new QWidget(parent);
    auto* stack = new QVBoxLayout(row);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);

    if (split.notice)
        stack->addWidget(new AssistantSystemNotice(*split.notice, row));
    if (!split.body.isEmpty()) {
        std::optional<OrgMember> author;
        for (const OrgMember& member : m_area->ports().members()) {
            if (member.userId == user.userId) {
                author = member;
                break;
            }
        }
        auto* line = new QWidget(row);
        auto* lineLayout = new QHBoxLayout(line);
        lineLayout->setContentsMargins(0, 0, 0, 0);
        lineLayout->setSpacing(6);
        ZelmorIdentityTile::Fields fields;
        // An author not found among the members is shown as "User", without a picture.
        fields.name = author ? author->name : QStringLiteral("User");
        fields.size = 18;
        fields.circular = true;
        if (author) {
            fields.image = author->image;
            fields.avatarUrls = author->avatarUrls.value_or(QStringList {});
        }
        lineLayout->addWidget(new ZelmorIdentityTile(fields, line));
        auto* name = calloutText(fields.name, ZelmorPalette::foregroundSecondary(), line);
        name->setWordWrap(false);
        lineLayout->addWidget(name);
        lineLayout->addStretch(1);
        stack->addWidget(line);
        stack->addWidget(new MessageBubble(split.body, row));
    }
    return row;
}

// A reply that failed part-way keeps its text and chips, with the error below them.
QWidget* AssistantTranscript::assistantRow(const ChatBlock::Assistant& reply, QWidget* parent)
{
    // A reply with no text yet and no failure shows nothing, and takes no spacing.
    if (reply.text.isEmpty() && !reply.failed)
        return nullptr;
    auto* row = new QWidget(parent);
    auto* stack = new QVBoxLayout(row);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    if (!reply.text.isEmpty()) {
        auto* markdown = new MarkdownContentView(row);
        markdown->setContent(MarkdownDocumentCache::blocks(reply.text), MarkdownStyle::assistant());
        markdown->setAccessibleName(reply.text);
        // A stop of its own, so its links are reached from the keyboard.
        ZelmorFocusRing::attach(markdown, 6);
        stack->addWidget(markdown);
        QList<Worktree> found;
        // Finds the tasks the reply names, in the order the ids are returned. An id with no known
        // worktree is skipped: if w1 and w9 are named and only w1 is known, one chip is made.
        for (const QString& id : assistantWorktreeIds(reply.text)) {
            for (const Worktree& worktree : m_area->ports().worktrees()) {
                if (worktree.id == id) {
                    found << worktree;
                    break;
                }
            }
        }
        if (!found.isEmpty()) {
            auto* chips = new QWidget(row);
            auto* flow = new ChipFlowLayout(6, chips);
            flow->setContentsMargins(0, 0, 0, 0);
            const QPointer<AssistantArea> area = m_area;
            for (const Worktree& worktree : found) {
                auto* chip = new TaskChip(worktree, chips);
                const QString id = worktree.id;
                // The handler runs long after this method returns, so it holds its own copy of the
                // id and a guarded pointer that turns null if the area is gone.
                connect(chip, &QAbstractButton::clicked, this, [area, id] {
                    if (area)
                        detachTask(area->openAssistantTask(id));
                });
                flow->addWidget(chip);
            }
            stack->addWidget(chips);
        }
    }
    if (reply.failed)
        stack->addWidget(calloutText(*reply.failed, ZelmorPalette::danger(), row));
    return row;
}

QWidget* AssistantTranscript::toolRow(const ChatBlock::Tool& tool, QWidget* parent)
{
    // For a background tool, done alone is not enough: the task must also have settled. With done
    // true, background true and settled false, the row shows the ellipsis and "in background". An
    // error takes precedence over both symbols.
    const bool finished = tool.done && (!tool.origin.background || tool.origin.backgroundSettled);
    const QString symbol = tool.isError ? QStringLiteral("exclamationmark.triangle")
                                        : (finished ? QStringLiteral("checkmark") : QStringLiteral("ellipsis"));
    const std::optional<ToolDelegation> delegation = ToolDelegation::detect(tool.name, tool.input);
    const QString label = delegation ? delegation->label : tool.name;
    const std::optional<QString> trailing = tool.origin.background && !tool.origin.backgroundSettled
        ? std::optional<QString>(QStringLiteral("in background"))
        : std::nullopt;
    return symbolLine(symbol, label, tool.isError ? ZelmorPalette::danger() : ZelmorPalette::textSecondary(),
        tool.origin.parentToolUseId ? 12 : 0, trailing, parent);
}

// While background tasks are waiting, their count replaces the status text and their descriptions
// follow below: "Working…" with two tasks waiting becomes the waiting text for 2.
QWidget* AssistantTranscript::runLine(const BlockList& blocks, const QString& status)
{
    const QList<BackgroundTask> waiting = ChatBlock::waitingBackgroundTasks(blocks);
    auto* line = new QWidget(m_column);
    line->setObjectName(QStringLiteral("assistantRunLine"));
    auto* stack = new QVBoxLayout(line);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(2);
    auto* head = new QWidget(line);
    auto* headLayout = new QHBoxLayout(head);
    headLayout->setContentsMargins(0, 0, 0, 0);
    headLayout->setSpacing(8);
    headLayout->addWidget(new AssistantRunningDot(head), 0, Qt::AlignVCenter);
    const QString headline = waiting.isEmpty() ? status : waitingOnBackgroundText(waiting.size());
    auto* text = calloutText(headline, ZelmorPalette::foregroundSecondary(), head);
    text->setWordWrap(false);
    headLayout->addWidget(text, 0, Qt::AlignVCenter);
    headLayout->addStretch(1);
    stack->addWidget(head);
    if (!waiting.isEmpty()) {
        const BackgroundTaskPreview preview = backgroundTaskPreview(waiting);
        for (const QString& description : preview.descriptions)
            stack->addWidget(calloutText(description, ZelmorPalette::textSecondary(), line));
        if (preview.overflow)
            stack->addWidget(calloutText(*preview.overflow, ZelmorPalette::textSecondary(), line));
    }
    // Only the headline is the line's accessible name; each description below has its own.
    line->setAccessibleName(headline);
    return line;
}

// Zero at the very end, and also when all the content fits, since the maximum is then 0.
int AssistantTranscript::distanceFromBottom() const
{
    const QScrollBar* bar = m_scroll->verticalScrollBar();
    return bar->maximum() - bar->value();
}

// With a maximum of 1000, moving to 900 leaves a distance of 100: following stops and the Latest
// button appears. Moving on to 930 leaves 70, so following resumes and the button goes.
void AssistantTranscript::scrolled()
{
    if (m_adjusting)
        return;
    // A move the transcript did not make is the user's.
    m_nearBottom = distanceFromBottom() <= nearBottomDistance;
    m_followingLatest = m_nearBottom;
    m_latest->setVisible(!m_followingLatest);
    m_latest->raise();
}

// Runs on each change of the scroll range. A reader who has scrolled up is left in place;
// otherwise the view goes to the new end.
void AssistantTranscript::contentGrew()
{
    if (!m_followingLatest)
        return;
    // setValue() emits valueChanged before it returns, so the flag has to be up around the call
    // for scrolled() to ignore this move.
    m_adjusting = true;
    m_scroll->verticalScrollBar()->setValue(m_scroll->verticalScrollBar()->maximum());
    m_adjusting = false;
    m_nearBottom = true;
}

void AssistantTranscript::jumpToLatest()
{
    // Has to be set before contentGrew(), which does nothing unless the view is following.
    m_followingLatest = true;
    m_userScrolling = false;
    m_latest->hide();
    contentGrew();
}

bool AssistantTranscript::eventFilter(QObject* watched, QEvent* event)
{
    // Home and End reach the first message and the latest one.
    if (watched == m_scroll && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() == Qt::NoModifier && key->key() == Qt::Key_Home) {
            // Goes through scrolled() like a move by the user, so in a long chat it ends the
            // following and brings up the Latest button.
            m_scroll->verticalScrollBar()->setValue(0);
            return true;
        }
        if (key->modifiers() == Qt::NoModifier && key->key() == Qt::Key_End) {
            // Used instead of a plain move to the maximum, so following resumes and the button is
            // hidden even if the bar is already at the end and sends no signal.
            jumpToLatest();
            return true;
        }
    }
    if (watched == this && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        const QSize hint = m_latest->sizeHint();
        // Keeps the button 12 points from the right and bottom edges: in a 400 by 300 transcript,
        // a button of 80 by 28 stands at 308, 260.
        m_latest->setGeometry(width() - hint.width() - 12, height() - hint.height() - 12, hint.width(), hint.height());
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace zelmor
