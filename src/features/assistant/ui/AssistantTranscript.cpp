#include "features/assistant/ui/AssistantTranscript.h"

#include "app/DetachedTask.h"
#include "design_system/ZelmorButtons.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorIdentityTile.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorSymbols.h"
#include "design_system/ZelmorText.h"
#include "features/assistant/AssistantArea.h"
#include "features/assistant/AssistantTexts.h"
#include "features/assistant/ui/AssistantViews.h"
#include "features/home/ui/ChipFlowLayout.h"
#include "models/transcript/ActivityNode.h"
#include "models/transcript/TranscriptBlockStore.h"
#include "models/transcript/TranscriptQueries.h"
#include "rendering/MarkdownDocumentCache.h"
#include "rendering/ui/MarkdownContentView.h"
#include "rendering/ui/MarkdownStyle.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

namespace zelmor {

namespace {

constexpr int nearBottomDistance = 80;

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
        setFixedSize(sizeHint());
    }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(ZelmorFonts::font(ZelmorFonts::TextStyle::callout));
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
        painter.drawText(QRectF(9 + 12 + 5, 0, width() - 26 - 9, height()), Qt::AlignVCenter | Qt::AlignLeft, m_title);
        if (hasFocus()) {
            painter.setPen(QPen(ZelmorPalette::accent().color(), 1.5));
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
    auto* mark = new QWidget(row);
    mark->setFixedSize(11, 11);
    auto* label = calloutText(text, color, row);
    label->setWordWrap(false);
    layout->addWidget(mark, 0, Qt::AlignVCenter);
    layout->addWidget(label, 0, Qt::AlignVCenter);
    if (trailing)
        layout->addWidget(calloutText(*trailing, ZelmorPalette::textSecondary(), row), 0, Qt::AlignVCenter);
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
    layout->replaceWidget(mark, new Symbol(symbol, color, row));
    delete mark;
    row->setAccessibleName(text);
    return row;
}

} // namespace

AssistantTranscript::AssistantTranscript(AssistantArea* area, QString chatId, QWidget* parent)
    : QWidget(parent)
    , m_area(area)
    , m_chatId(std::move(chatId))
{
    setObjectName(QStringLiteral("assistantTranscript"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_column = new QWidget;
    m_column->setAutoFillBackground(false);
    m_rows = new QVBoxLayout(m_column);
    m_rows->setContentsMargins(12, 12, 12, 12);
    m_rows->setSpacing(12);
    m_scroll->setWidget(m_column);
    layout->addWidget(m_scroll);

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
    installEventFilter(this);

    if (m_area) {
        if (TranscriptBlockStore* blocks = m_area->ports().transcriptBlocks())
            connect(blocks, &TranscriptBlockStore::byChatChanged, this, &AssistantTranscript::rebuild);
        AssistantStore& store = m_area->store();
        connect(&store, &AssistantStore::chatsChanged, this, &AssistantTranscript::rebuild);
        connect(&store, &AssistantStore::isSendingChanged, this, &AssistantTranscript::rebuild);
        connect(&m_area->ports(), &AssistantPorts::viewInputsChanged, this, &AssistantTranscript::rebuild);
    }
    rebuild();
}

QWidget* AssistantTranscript::latestButton() const
{
    return m_latest;
}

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

void AssistantTranscript::rebuild()
{
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    if (!m_area)
        return;
    const TranscriptBlockStore* store = m_area->ports().transcriptBlocks();
    const BlockList blocks = store ? store->byChat().value(m_chatId) : BlockList {};
    for (const ChatBlock& block : visibleBlocks(blocks))
        addBlockRow(block);
    if (const std::optional<QString> status = runStatus())
        m_rows->addWidget(runLine(blocks, *status));
    m_rows->addStretch(1);
}

void AssistantTranscript::addBlockRow(const ChatBlock& block)
{
    if (const auto* user = block.as<ChatBlock::User>()) {
        m_rows->addWidget(userRow(*user));
    } else if (const auto* reply = block.as<ChatBlock::Assistant>()) {
        m_rows->addWidget(assistantRow(*reply));
    } else if (const auto* tool = block.as<ChatBlock::Tool>()) {
        m_rows->addWidget(toolRow(*tool));
    } else if (const auto* subagent = block.as<ChatBlock::SubagentText>()) {
        auto* text = calloutText(subagent->text, ZelmorPalette::textSecondary(), m_column);
        text->setContentsMargins(12, 0, 0, 0);
        m_rows->addWidget(text);
    } else if (const auto* status = block.as<ChatBlock::Status>()) {
        if (status->status == JobStatus::failed)
            m_rows->addWidget(calloutText(status->error.value_or(QStringLiteral("The assistant run failed.")),
                ZelmorPalette::danger(), m_column));
        else if (status->status == JobStatus::canceled)
            m_rows->addWidget(calloutText(QStringLiteral("Stopped."), ZelmorPalette::textSecondary(), m_column));
    } else if (const auto* log = block.as<ChatBlock::Log>()) {
        if (log->level == QLatin1String("error"))
            m_rows->addWidget(calloutText(log->message, ZelmorPalette::danger(), m_column));
    } else if (const auto* task = block.as<ChatBlock::FinishedBackgroundTask>()) {
        const bool completed = task->status == QLatin1String("completed");
        m_rows->addWidget(symbolLine(completed ? QStringLiteral("checkmark") : QStringLiteral("xmark"),
            backgroundTaskStatusText(task->status),
            completed ? ZelmorPalette::textSecondary() : ZelmorPalette::danger(), 0, task->description, m_column));
    }
}

QWidget* AssistantTranscript::userRow(const ChatBlock::User& user)
{
    auto* row = new QWidget(m_column);
    auto* stack = new QVBoxLayout(row);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    const AssistantNoticeSplit split = splitAssistantSystemNotice(user.text);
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

QWidget* AssistantTranscript::assistantRow(const ChatBlock::Assistant& reply)
{
    auto* row = new QWidget(m_column);
    auto* stack = new QVBoxLayout(row);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    if (!reply.text.isEmpty()) {
        auto* markdown = new MarkdownContentView(row);
        markdown->setContent(MarkdownDocumentCache::blocks(reply.text), MarkdownStyle::assistant());
        markdown->setAccessibleName(reply.text);
        stack->addWidget(markdown);
        QList<Worktree> found;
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

QWidget* AssistantTranscript::toolRow(const ChatBlock::Tool& tool)
{
    const bool finished = tool.done && (!tool.origin.background || tool.origin.backgroundSettled);
    const QString symbol = tool.isError ? QStringLiteral("exclamationmark.triangle")
                                        : (finished ? QStringLiteral("checkmark") : QStringLiteral("ellipsis"));
    const std::optional<ToolDelegation> delegation = ToolDelegation::detect(tool.name, tool.input);
    const QString label = delegation ? delegation->label : tool.name;
    const std::optional<QString> trailing = tool.origin.background && !tool.origin.backgroundSettled
        ? std::optional<QString>(QStringLiteral("in background"))
        : std::nullopt;
    return symbolLine(symbol, label, tool.isError ? ZelmorPalette::danger() : ZelmorPalette::textSecondary(),
        tool.origin.parentToolUseId ? 12 : 0, trailing, m_column);
}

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
    line->setAccessibleName(headline);
    return line;
}

int AssistantTranscript::distanceFromBottom() const
{
    const QScrollBar* bar = m_scroll->verticalScrollBar();
    return bar->maximum() - bar->value();
}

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

void AssistantTranscript::contentGrew()
{
    if (!m_followingLatest)
        return;
    m_adjusting = true;
    m_scroll->verticalScrollBar()->setValue(m_scroll->verticalScrollBar()->maximum());
    m_adjusting = false;
    m_nearBottom = true;
}

void AssistantTranscript::jumpToLatest()
{
    m_followingLatest = true;
    m_userScrolling = false;
    m_latest->hide();
    contentGrew();
}

bool AssistantTranscript::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == this && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        const QSize hint = m_latest->sizeHint();
        m_latest->setGeometry(width() - hint.width() - 12, height() - hint.height() - 12, hint.width(), hint.height());
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace zelmor
