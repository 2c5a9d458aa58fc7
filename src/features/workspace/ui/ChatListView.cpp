#include "features/workspace/ui/ChatListView.h"

#include "app/AppModel.h"
#include "app/DetachedTask.h"
#include "app/NavigationHistory.h"
#include "design_system/EmptyStateView.h"
#include "design_system/ProviderMarks.h"
#include "design_system/StatusIndicator.h"
#include "design_system/ZelmorFocusRing.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorScrollFade.h"
#include "design_system/ZelmorText.h"
#include "features/chats/ChatsArea.h"
#include "features/sidebar/ui/SidebarControls.h"
#include "features/workspace/WorkspaceTabsArea.h"
#include "features/workspace/ui/ChatActionMenuItems.h"
#include "features/workspace/ui/WorkspaceNewTabMenu.h"
#include "features/workspace/ui/WorkspaceTabEntry.h"
#include "features/worktrees/WorktreesArea.h"
#include "models/ProviderStatusInfo.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace zelmor {

namespace {

QCoro::Task<> selectLater(QPointer<AppModel> model, Chat chat)
{
    if (!model)
        co_return;
    QCoro::Task<> selecting = model->area<WorktreesArea>().selectChat(std::move(chat));
    co_await std::move(selecting);
}

QCoro::Task<> renameLater(QPointer<AppModel> model, Chat chat, QString title)
{
    if (!model)
        co_return;
    QCoro::Task<> renaming = model->area<ChatsArea>().renameChat(std::move(chat), std::move(title));
    co_await std::move(renaming);
}

QCoro::Task<> openDraftLater(QPointer<AppModel> model)
{
    if (!model || !model->area<WorktreesArea>().selectedWorktree())
        co_return;
    QCoro::Task<> opening = model->area<WorktreesArea>().openDraft(model->area<WorktreesArea>().selectedWorktree()->id);
    co_await std::move(opening);
}

std::optional<QString> askTitleInDialog(const Chat& chat, QWidget* parent)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Rename chat"));
    dialog.setAccessibleName(QStringLiteral("Rename chat"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* field = new QLineEdit(chat.title, &dialog);
    field->setPlaceholderText(QStringLiteral("Chat name"));
    field->setAccessibleName(QStringLiteral("Chat name"));
    field->selectAll();
    layout->addWidget(field);
    auto* buttons = new QDialogButtonBox(&dialog);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    QPushButton* rename = buttons->addButton(QStringLiteral("Rename"), QDialogButtonBox::AcceptRole);
    rename->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return field->text();
}

} // namespace

// ---- a row --------------------------------------------------------------------------

ChatListRow::ChatListRow(const Chat& chat, bool unread, qint64 nowMs, QWidget* parent)
    : QAbstractButton(parent)
    , m_chat(chat)
    , m_unread(unread)
    , m_age(ChatListView::compactAge(chat.lastEventAt.value_or(chat.createdAt), nowMs))
{
    setObjectName(QStringLiteral("chatRow:") + chat.id);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setFixedHeight(40);
    setAccessibleName(chat.title + (unread ? QStringLiteral(", unread") : QString()));
    setToolTip(WorkspaceTabs::chatTitle(chat));
    ZelmorFocusRing::attach(this, 6);
}

void ChatListRow::setCopied(bool copied)
{
    if (m_copied == copied)
        return;
    m_copied = copied;
    update();
}

QSize ChatListRow::sizeHint() const
{
    return QSize(480, 40);
}

void ChatListRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (underMouse() || hasFocus()) {
        QPainterPath fill;
        fill.addRoundedRect(QRectF(rect()).adjusted(0, 5, 0, -5), 6, 6);
        painter.fillPath(fill, ZelmorPalette::hoverFill().color());
    }
    const qreal mid = height() / 2.0;
    qreal x = 12;
    ProviderMark::paintMark(&painter, QRectF(x, mid - 6, 12, 12), m_chat.provider.providerId.rawValue);
    x += 12 + 12;
    if (m_unread) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(ZelmorPalette::accent().color());
        painter.drawEllipse(QRectF(x, mid - 2.5, 5, 5));
        x += 5 + 12;
    }
    // Trailing side: status dot (22 wide), age, then the title and provider fill the rest.
    const qreal statusLeft = width() - 12 - 22;
    painter.setPen(Qt::NoPen);
    painter.setBrush(StatusIndicator::tintColor(rawValue(m_chat.status)).color());
    painter.drawEllipse(QRectF(statusLeft + 8, mid - 3, 6, 6));
    const QFont callout = ZelmorFonts::font(ZelmorFonts::TextStyle::callout);
    painter.setFont(callout);
    const QFontMetrics calloutMetrics(callout);
    const int ageWidth = calloutMetrics.horizontalAdvance(m_age);
    const qreal ageLeft = statusLeft - 12 - ageWidth;
    painter.setPen(ZelmorPalette::textTertiary().color());
    painter.drawText(QRectF(ageLeft, 0, ageWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, m_age);

    const QString provider = titleCasedIdentifier(m_chat.provider.providerId.rawValue);
    const QFont titleFont = ZelmorFonts::font(ZelmorFonts::TextStyle::body, QFont::Medium);
    const QFontMetrics titleMetrics(titleFont);
    const qreal available = ageLeft - 12 - x;
    const int providerWidth = calloutMetrics.horizontalAdvance(provider);
    const qreal titleWidth = std::max<qreal>(0,
        std::min<qreal>(
            titleMetrics.horizontalAdvance(WorkspaceTabs::chatTitle(m_chat)), available - providerWidth - 12));
    painter.setFont(titleFont);
    painter.setPen(ZelmorPalette::textPrimary().color());
    painter.drawText(QRectF(x, 0, titleWidth, height()), Qt::AlignVCenter | Qt::AlignLeft,
        titleMetrics.elidedText(WorkspaceTabs::chatTitle(m_chat), Qt::ElideRight, int(titleWidth)));
    x += titleWidth + 12;
    painter.setFont(callout);
    painter.setPen(ZelmorPalette::textTertiary().color());
    painter.drawText(QRectF(x, 0, std::max<qreal>(0, ageLeft - 12 - x), height()), Qt::AlignVCenter | Qt::AlignLeft,
        calloutMetrics.elidedText(provider, Qt::ElideRight, int(std::max<qreal>(0, ageLeft - 12 - x))));

    if (m_copied) {
        const QString copied = QStringLiteral("Copied");
        const QRectF badge(width() - 8 - calloutMetrics.horizontalAdvance(copied) - 16, mid - 10,
            calloutMetrics.horizontalAdvance(copied) + 16, 20);
        QPainterPath capsule;
        capsule.addRoundedRect(badge, 10, 10);
        painter.fillPath(capsule, ZelmorPalette::hoverFill().color());
        painter.setPen(ZelmorPalette::textSecondary().color());
        painter.drawText(badge, Qt::AlignCenter, copied);
    }
}

void ChatListRow::contextMenuEvent(QContextMenuEvent* event)
{
    emit contextMenuRequested(
        event->reason() == QContextMenuEvent::Mouse ? event->globalPos() : mapToGlobal(QPoint(12, height())));
}

void ChatListRow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

// ---- the list -----------------------------------------------------------------------

ChatListView::ChatListView(AppModel* model, Options options, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("chatList"));
    setAccessibleName(QStringLiteral("Chats"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(this);
    header->setFixedHeight(52);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(18, 0, 18, 0);
    m_expand = new SidebarExpandControl(
        headerLayout->contentsMargins().left(),
        [this] {
            if (m_options.expandSidebar)
                m_options.expandSidebar();
        },
        m_options.history, header);
    headerLayout->addWidget(m_expand);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    m_title = new ZelmorText(QString(), header);
    m_title->setTextFont(ZelmorFonts::font(ZelmorFonts::TextStyle::body, QFont::DemiBold));
    m_title->setColor(ZelmorPalette::textPrimary());
    m_branch = new ZelmorText(QString(), header);
    m_branch->setTextFont(ZelmorFonts::monospace(ZelmorFonts::TextStyle::callout));
    m_branch->setColor(ZelmorPalette::textSecondary());
    titles->addWidget(m_title);
    titles->addWidget(m_branch);
    headerLayout->addLayout(titles);
    headerLayout->addStretch(1);
    m_newTab = new WorkspaceNewTabMenu(
        model, [this] { startChat(); }, [] {}, {}, header);
    headerLayout->addWidget(m_newTab);
    auto* inspector = new SidebarIconButton(QStringLiteral("sidebar.right"), QStringLiteral("Toggle inspector"),
        QStringLiteral("Toggle inspector"), 22, header);
    connect(inspector, &QAbstractButton::clicked, this, [this] {
        if (m_options.toggleInspector)
            m_options.toggleInspector();
    });
    headerLayout->addWidget(inspector);
    layout->addWidget(header);

    auto* divider = new QWidget(this);
    divider->setFixedHeight(1);
    divider->setObjectName(QStringLiteral("chatListDivider"));
    divider->setAutoFillBackground(false);
    layout->addWidget(divider);

    auto* content = new QWidget(this);
    m_stack = new QStackedLayout(content);
    m_empty = new EmptyStateView(QStringLiteral("bubble.left.and.bubble.right"), QStringLiteral("No chats yet"),
        QStringLiteral("Describe the task in the composer to start one."), QStringLiteral("New chat"),
        [this] { startChat(); });
    m_stack->addWidget(m_empty);
    m_scroll = new QScrollArea;
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_listHost = new QWidget;
    m_listHost->setAutoFillBackground(false);
    m_listLayout = new QVBoxLayout(m_listHost);
    m_listLayout->setContentsMargins(8, 8, 8, 8);
    m_listLayout->setSpacing(0);
    m_scroll->setWidget(m_listHost);
    new ZelmorScrollFade(m_scroll, Qt::Vertical, 14);
    m_stack->addWidget(m_scroll);
    layout->addWidget(content, 1);

    if (m_model) {
        connect(&m_model->area<ChatsArea>(), &ChatsArea::chatsByWorktreeChanged, this, [this] { refresh(); });
        for (auto signal : { &WorktreesArea::selectedWorktreeChanged, &WorktreesArea::unreadChatIdsChanged })
            connect(&m_model->area<WorktreesArea>(), signal, this, [this] { refresh(); });
    }
    refresh();
}

QString ChatListView::compactAge(qint64 thenMs, qint64 nowMs)
{
    const qint64 seconds = std::max<qint64>(0, (nowMs - thenMs) / 1000);
    if (seconds < 60)
        return QStringLiteral("now");
    if (seconds < 3600)
        return QString::number(seconds / 60) + u'm';
    if (seconds < 86400)
        return QString::number(seconds / 3600) + u'h';
    if (seconds < 86400 * 7)
        return QString::number(seconds / 86400) + u'd';
    if (seconds < 86400 * 365)
        return QString::number(seconds / (86400 * 7)) + u'w';
    return QString::number(seconds / (86400 * 365)) + u'y';
}

QString ChatListView::headerTitle() const
{
    return m_title->text();
}

QString ChatListView::headerBranch() const
{
    return m_branch->text();
}

void ChatListView::refresh()
{
    if (!m_model)
        return;
    const std::optional<Worktree>& worktree = m_model->area<WorktreesArea>().selectedWorktree();
    m_title->setText(worktree ? worktree->name : QStringLiteral("Worktree"));
    m_branch->setText(worktree ? worktree->branch : QString());
    m_expand->setVisible(m_options.sidebarCollapsed && m_options.sidebarCollapsed());

    const QSet<QString> copied = copiedChatIDs();
    while (QLayoutItem* item = m_listLayout->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    const QList<Chat> chats = m_model->area<WorktreesArea>().selectedWorktreeChats();
    const qint64 now = m_options.now ? m_options.now() : QDateTime::currentMSecsSinceEpoch();
    for (const Chat& chat : chats) {
        auto* row
            = new ChatListRow(chat, m_model->area<WorktreesArea>().unreadChatIds().contains(chat.id), now, m_listHost);
        row->setMaximumWidth(980);
        row->setCopied(copied.contains(chat.id));
        connect(row, &QAbstractButton::clicked, this, [this, chat] { detachTask(selectLater(m_model, chat)); });
        connect(row, &ChatListRow::contextMenuRequested, this, [this, chat](const QPoint& at) {
            QMenu* menu = contextMenu(chat, this);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(at);
        });
        m_listLayout->addWidget(row, 0, Qt::AlignLeft);
        row->setMinimumWidth(std::min(980, std::max(0, m_scroll->viewport()->width() - 16)));
    }
    m_listLayout->addStretch(1);
    m_stack->setCurrentWidget(chats.isEmpty() ? static_cast<QWidget*>(m_empty) : m_scroll);
}

QList<ChatListRow*> ChatListView::rows() const
{
    QList<ChatListRow*> result;
    for (int i = 0; i < m_listLayout->count(); ++i) {
        if (auto* row = qobject_cast<ChatListRow*>(m_listLayout->itemAt(i)->widget()))
            result << row;
    }
    return result;
}

QSet<QString> ChatListView::copiedChatIDs() const
{
    QSet<QString> ids;
    for (auto it = m_copyTimers.cbegin(); it != m_copyTimers.cend(); ++it) {
        if (it.value()->isActive())
            ids.insert(it.key());
    }
    return ids;
}

void ChatListView::startChat()
{
    detachTask(openDraftLater(m_model));
}

void ChatListView::markUnread(const Chat& chat)
{
    if (m_model)
        workspaceTabs(*m_model).markChatUnread(chat.id);
}

void ChatListView::copyTranscript(const Chat& chat, bool full)
{
    const QString text = m_options.transcriptText ? m_options.transcriptText(chat, full)
                                                  : WorkspaceTabs::emptyTranscriptMarkdown(chat, full);
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
    QTimer*& timer = m_copyTimers[chat.id];
    if (!timer) {
        timer = new QTimer(this);
        timer->setSingleShot(true);
        const QString chatId = chat.id;
        connect(timer, &QTimer::timeout, this, [this, chatId] {
            for (ChatListRow* row : rows()) {
                if (row->chat().id == chatId)
                    row->setCopied(false);
            }
        });
    }
    timer->start(m_options.copyFeedbackMs);
    for (ChatListRow* row : rows()) {
        if (row->chat().id == chat.id)
            row->setCopied(true);
    }
}

void ChatListView::beginRename(const Chat& chat)
{
    const auto ask = m_options.askTitle ? m_options.askTitle : askTitleInDialog;
    const std::optional<QString> title = ask(chat, this);
    if (title && m_model)
        detachTask(renameLater(m_model, chat, *title));
}

QMenu* ChatListView::contextMenu(const Chat& chat, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->setAccessibleName(WorkspaceTabs::chatTitle(chat));
    const QPointer<ChatListView> self(this);
    ChatActionMenuItems items;
    items.onMarkUnread = [self, chat] {
        if (self)
            self->markUnread(chat);
    };
    items.onRename = [self, chat] {
        if (self)
            self->beginRename(chat);
    };
    items.onCopy = [self, chat](bool full) {
        if (self)
            self->copyTranscript(chat, full);
    };
    items.populate(menu);
    return menu;
}

void ChatListView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_model)
        m_model->area<WorktreesArea>().restoreUnreadChats();
    refresh();
}

void ChatListView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), ZelmorPalette::windowBackground().color());
    painter.fillRect(QRect(0, 52, width(), 1), ZelmorPalette::divider().color());
}

} // namespace zelmor
