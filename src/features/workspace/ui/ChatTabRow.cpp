#include "features/workspace/ui/ChatTabRow.h"

#include "app/AppModel.h"
#include "app/DetachedTask.h"
#include "app/WorkspaceModelHooks.h"
#include "design_system/ZelmorPinnedTabStrip.h"
#include "features/browser/BrowserArea.h"
#include "features/chats/ChatsArea.h"
#include "features/files/FileViewsArea.h"
#include "features/shortcuts/ui/ZelmorAppCommand.h"
#include "features/shortcuts/ui/ZelmorKeyboardShortcutStore.h"
#include "features/shortcuts/ui/ZelmorShortcutKeys.h"
#include "features/terminals/TerminalsArea.h"
#include "features/workspace/WorkspaceTabsArea.h"
#include "features/workspace/ui/ChatActionMenuItems.h"
#include "features/workspace/ui/WorkspaceNewTabMenu.h"
#include "features/workspace/ui/WorkspaceTabChip.h"
#include "features/worktrees/WorktreesArea.h"
#include "models/ProviderStatusInfo.h"
#include "platform/NotificationCenter.h"

#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace zelmor {

namespace {

QKeySequence commandShortcut(ZelmorKeyboardShortcutStore* shortcuts, ZelmorAppCommand::Kind kind)
{
    if (!shortcuts)
        return {};
    return shortcut_keys::keySequence(shortcuts->binding(ZelmorAppCommand(kind)));
}

QCoro::Task<> selectThenMark(QPointer<AppModel> model, Chat next, QString markedId)
{
    if (!model)
        co_return;
    QCoro::Task<> selecting = model->area<WorktreesArea>().selectChat(std::move(next));
    co_await std::move(selecting);
    if (model)
        workspaceTabs(*model).markChatUnread(markedId);
}

QCoro::Task<> renameChatLater(QPointer<AppModel> model, Chat chat, QString title)
{
    if (!model)
        co_return;
    QCoro::Task<> renaming = model->area<ChatsArea>().renameChat(std::move(chat), std::move(title));
    co_await std::move(renaming);
}

QCoro::Task<> closeTerminalLater(QPointer<TerminalsArea> terminals, QUuid sessionId)
{
    if (!terminals)
        co_return;
    QCoro::Task<> closing = terminals->closeTerminalSession(sessionId);
    co_await std::move(closing);
}

QCoro::Task<> openWorktreeDraftLater(QPointer<AppModel> model, QString worktreeId)
{
    if (!model)
        co_return;
    QCoro::Task<> opening = model->area<WorktreesArea>().openDraft(std::move(worktreeId));
    co_await std::move(opening);
}

} // namespace

ChatTabRow::ChatTabRow(AppModel* model, Options options, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_options(std::move(options))
    , m_newTab(new WorkspaceNewTabMenu(
          model, [this] { openDraftTab(); }, [] {}))
    , m_copyReset(new QTimer(this))
{
    setObjectName(QStringLiteral("chatTabRow"));
    setAccessibleName(QStringLiteral("Tabs"));
    ZelmorPinnedTabStrip::Metrics metrics;
    metrics.height = 40;
    metrics.inset = 12;
    metrics.spacing = 4;
    metrics.controlWidth = 28;
    metrics.controlGap = 10;
    metrics.background = ZelmorColor(QColor(0x0C0D0C), QColor(0xF5F6F8));
    m_strip = new ZelmorPinnedTabStrip(metrics, m_newTab, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_strip);

    m_copyReset->setSingleShot(true);
    m_copyReset->setInterval(m_options.copyFeedbackMs);
    connect(m_copyReset, &QTimer::timeout, this, [this] {
        m_copiedChatID.reset();
        refresh();
    });

    if (m_model) {
        const auto redraw = [this] { scheduleRefresh(); };
        connect(&m_model->area<ChatsArea>(), &ChatsArea::chatsByWorktreeChanged, this, redraw);
        for (auto signal : { &WorktreesArea::selectedWorktreeChanged, &WorktreesArea::selectedChatChanged,
                 &WorktreesArea::draftWorktreeIdChanged, &WorktreesArea::draftHandoffChanged,
                 &WorktreesArea::openDraftChatWorktreeIdsChanged, &WorktreesArea::unreadChatIdsChanged })
            connect(&m_model->area<WorktreesArea>(), signal, this, redraw);
        for (auto signal : { &FileViewsArea::documentPreviewsChanged, &FileViewsArea::selectedDocumentPreviewIDChanged,
                 &FileViewsArea::isDocumentPreviewSelectedChanged })
            connect(&m_model->area<FileViewsArea>(), signal, this, redraw);
        if (BrowserArea* browsers = m_model->areaRegistry().find<BrowserArea>()) {
            connect(browsers, &BrowserArea::browsersByWorktreeChanged, this, redraw);
            connect(browsers, &BrowserArea::selectedWorkspaceBrowserIDChanged, this, redraw);
            connect(browsers, &BrowserArea::selectedWorkspaceBrowserIDChanged, this,
                &ChatTabRow::scrollToSelectedBrowserTab);
        }
        if (TerminalsArea* terminals = m_model->areaRegistry().find<TerminalsArea>()) {
            connect(terminals, &TerminalsArea::terminalSessionsChanged, this, redraw);
            connect(terminals, &TerminalsArea::selectionChanged, this, redraw);
            connect(terminals, &TerminalsArea::selectionChanged, this, &ChatTabRow::scrollToSelectedTerminalTab);
        }
    }

    // The strip answers the tab commands only while it is on screen.
    NotificationCenter& center = NotificationCenter::defaultCenter();
    const QString prefix = ZelmorAppCommand::notificationPrefix;
    center.addObserver(prefix + QStringLiteral("previousChat"), this, [this](const QVariant&) {
        if (isVisible())
            selectAdjacentChatTab(-1);
    });
    center.addObserver(prefix + QStringLiteral("nextChat"), this, [this](const QVariant&) {
        if (isVisible())
            selectAdjacentChatTab(1);
    });
    center.addObserver(prefix + QStringLiteral("closeChatTab"), this, [this](const QVariant&) {
        if (isVisible())
            closeSelectedTab();
    });
    center.addObserver(prefix + QStringLiteral("copyConciseTranscript"), this, [this](const QVariant&) {
        if (isVisible())
            copySelectedChatTranscript();
    });

    if (m_model)
        m_model->area<WorktreesArea>().restoreUnreadChats();
    refresh();
}

ChatTabRow::~ChatTabRow() = default;

void ChatTabRow::scrollToSelectedBrowserTab()
{
    const BrowserArea* browsers = m_model ? m_model->areaRegistry().find<BrowserArea>() : nullptr;
    const WorkspaceBrowserSession* selected = browsers ? browsers->selectedWorkspaceBrowser() : nullptr;
    if (!selected)
        return;
    for (const WorkspaceTabEntry& tab : tabs()) {
        if (tab.kind == WorkspaceTabEntry::Kind::browser && tab.browser == selected)
            m_strip->scrollToTab(m_chips.value(tab.id()));
    }
}

void ChatTabRow::scrollToSelectedTerminalTab()
{
    const TerminalsArea* terminals = m_model ? m_model->areaRegistry().find<TerminalsArea>() : nullptr;
    const TerminalWorkspaceSession* selected = terminals ? terminals->selectedWorkspaceTerminal() : nullptr;
    const std::optional<QUuid> id = selected ? std::optional<QUuid>(selected->id) : std::nullopt;
    if (id == m_scrolledTerminalID)
        return;
    m_scrolledTerminalID = id;
    if (!selected)
        return;
    for (const WorkspaceTabEntry& tab : tabs()) {
        if (tab.kind == WorkspaceTabEntry::Kind::terminal && tab.terminal == selected)
            m_strip->scrollToTab(m_chips.value(tab.id()));
    }
}

void ChatTabRow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    const BrowserArea* browsers = m_model ? m_model->areaRegistry().find<BrowserArea>() : nullptr;
    if (browsers && browsers->selectedWorkspaceBrowser()) {
        scrollToSelectedBrowserTab();
        return;
    }
    m_scrolledTerminalID.reset();
    scrollToSelectedTerminalTab();
}

// ---- the tab list ----------------------------------------------------------------

QList<Chat> ChatTabRow::openChats() const
{
    if (!m_model || !m_model->area<WorktreesArea>().selectedWorktree())
        return {};
    return WorkspaceTabs::openChats(
        m_model->area<ChatsArea>().chatsByWorktree().value(m_model->area<WorktreesArea>().selectedWorktree()->id),
        m_closedChatIDs);
}

QList<WorkspaceTabEntry> ChatTabRow::tabs() const
{
    if (!m_model)
        return {};
    const bool draftOpen = m_model->area<WorktreesArea>().isDraftChatSelected()
        || m_model->area<WorktreesArea>().isDraftHandoffSelected()
        || workspaceTabs(*m_model).selectedWorktreeHasDraftChat();
    const QList<WorkspaceDocumentPreview> documents = m_model->area<WorktreesArea>().selectedWorktree()
        ? m_model->area<FileViewsArea>().documentPreviews()
        : QList<WorkspaceDocumentPreview> {};
    QList<WorkspaceBrowserSession*> browsers;
    if (const BrowserArea* area = m_model->areaRegistry().find<BrowserArea>()) {
        for (const BrowserArea::Tab& tab : area->selectedWorktreeBrowsers())
            browsers << tab.get();
    }
    QList<TerminalWorkspaceSession*> terminals;
    if (m_model->area<WorktreesArea>().selectedWorktree())
        if (const TerminalsArea* area = m_model->areaRegistry().find<TerminalsArea>())
            terminals = area->workspaceTerminalSessions();
    return WorkspaceTabs::ordered(
        WorkspaceTabs::naturalTabs(openChats(), documents, draftOpen, browsers, terminals), m_orderedTabIDs);
}

std::optional<WorkspaceTabEntry> ChatTabRow::entry(const QString& tabID) const
{
    for (const WorkspaceTabEntry& candidate : tabs()) {
        if (candidate.id() == tabID)
            return candidate;
    }
    return std::nullopt;
}

bool ChatTabRow::isDraftCurrent() const
{
    return m_model
        && (m_model->area<WorktreesArea>().isDraftChatSelected()
            || m_model->area<WorktreesArea>().isDraftHandoffSelected());
}

bool ChatTabRow::isChatCurrent(const Chat& chat) const
{
    return m_model && m_model->area<WorktreesArea>().selectedChat()
        && m_model->area<WorktreesArea>().selectedChat()->id == chat.id && !isDraftCurrent();
}

bool ChatTabRow::isAnotherTabInFront() const
{
    if (!m_model)
        return false;
    const BrowserArea* browsers = m_model->areaRegistry().find<BrowserArea>();
    const TerminalsArea* terminals = m_model->areaRegistry().find<TerminalsArea>();
    return m_model->area<FileViewsArea>().isDocumentPreviewSelected()
        || (browsers && browsers->selectedWorkspaceBrowser()) || (terminals && terminals->selectedWorkspaceTerminal());
}

// ---- commands ----------------------------------------------------------------------

void ChatTabRow::selectAdjacentChatTab(int offset)
{
    if (!m_model)
        return;
    QString current;
    if (isDraftCurrent())
        current = WorkspaceTabEntry::draftID;
    else if (m_model->area<WorktreesArea>().selectedChat())
        current = WorkspaceTabEntry::chatID(m_model->area<WorktreesArea>().selectedChat()->id);
    else
        return;
    const std::optional<WorkspaceTabEntry> target = WorkspaceTabs::adjacentChatTab(tabs(), current, offset);
    if (!target)
        return;
    if (target->kind == WorkspaceTabEntry::Kind::chat)
        detachTask(workspaceTabs(*m_model).openChat(target->chat));
    else
        openDraftTab();
}

void ChatTabRow::copySelectedChatTranscript()
{
    if (!m_model || isDraftCurrent() || !m_model->area<WorktreesArea>().selectedChat())
        return;
    copyTranscript(*m_model->area<WorktreesArea>().selectedChat(), false);
}

void ChatTabRow::copyTranscript(const Chat& chat, bool full)
{
    const QString text = m_options.transcriptText ? m_options.transcriptText(chat, full)
                                                  : WorkspaceTabs::emptyTranscriptMarkdown(chat, full);
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
    m_copiedChatID = chat.id;
    m_copyReset->start();
    refresh();
}

void ChatTabRow::openDraftTab()
{
    const QStringList ids = tabIDs();
    if (!ids.contains(WorkspaceTabEntry::draftID)) {
        m_orderedTabIDs = ids;
        m_orderedTabIDs << WorkspaceTabEntry::draftID;
    }
    if (m_model && m_model->area<WorktreesArea>().selectedWorktree())
        detachTask(openWorktreeDraftLater(m_model, m_model->area<WorktreesArea>().selectedWorktree()->id));
    refresh();
}

void ChatTabRow::selectDraftTab()
{
    if (!m_model)
        return;
    if (!isDraftCurrent()) {
        openDraftTab();
    } else if (isAnotherTabInFront()) {
        workspaceTabs(*m_model).showChatTab();
    } else if (!m_model->area<WorktreesArea>().isDraftHandoffSelected()) {
        openDraftTab();
    }
}

// ---- closing ----------------------------------------------------------------------

void ChatTabRow::closeSelectedTab()
{
    if (!m_model)
        return;
    if (BrowserArea* browsers = m_model->areaRegistry().find<BrowserArea>()) {
        if (WorkspaceBrowserSession* browser = browsers->selectedWorkspaceBrowser()) {
            browsers->closeBrowser(browser);
            return;
        }
    }
    if (TerminalsArea* terminals = m_model->areaRegistry().find<TerminalsArea>()) {
        if (TerminalWorkspaceSession* terminal = terminals->selectedWorkspaceTerminal()) {
            closeTerminalTab(terminal);
            return;
        }
    }
    if (m_model->area<FileViewsArea>().isDocumentPreviewSelected()) {
        if (const std::optional<WorkspaceDocumentPreview> preview
            = m_model->area<FileViewsArea>().selectedDocumentPreview()) {
            m_model->area<FileViewsArea>().closeDocumentPreview(preview);
            return;
        }
    }
    if (isDraftCurrent()) {
        closeDraftTab();
        return;
    }
    if (m_model->area<WorktreesArea>().selectedChat())
        closeChatTab(*m_model->area<WorktreesArea>().selectedChat());
}

void ChatTabRow::selectTerminalTab(TerminalWorkspaceSession* session)
{
    if (!m_model || !session)
        return;
    if (TerminalsArea* terminals = m_model->areaRegistry().find<TerminalsArea>())
        terminals->showWorkspaceTerminal(session);
}

void ChatTabRow::closeTerminalTab(TerminalWorkspaceSession* session)
{
    if (!m_model || !session)
        return;
    if (TerminalsArea* terminals = m_model->areaRegistry().find<TerminalsArea>())
        detachTask(closeTerminalLater(terminals, session->id));
}

void ChatTabRow::closeDraftTab()
{
    if (!m_model)
        return;
    if (m_hoveredTabID == WorkspaceTabEntry::draftID)
        m_hoveredTabID.reset();
    const bool wasCurrent = isDraftCurrent();
    if (m_model->area<WorktreesArea>().isDraftHandoffSelected())
        workspaceTabs(*m_model).closeSelectedHandoffDraft();
    else
        workspaceTabs(*m_model).closeDraftChat();
    if (wasCurrent) {
        const QList<Chat> open = openChats();
        if (!open.isEmpty()) {
            detachTask(m_model->area<WorktreesArea>().selectChat(open.last()));
        } else {
            workspaceTabs(*m_model).dismissDraft();
            m_model->area<WorktreesArea>().setSelectedChat(std::nullopt);
            scheduleNavigationRecordOn(m_model->areaRegistry().find<WorkspaceModelHooks>());
        }
    }
    refresh();
}

void ChatTabRow::closeChatTab(const Chat& chat)
{
    QList<Chat> remaining;
    for (const Chat& open : openChats()) {
        if (open.id != chat.id)
            remaining << open;
    }
    const bool current = isChatCurrent(chat);
    m_closedChatIDs.insert(chat.id);
    m_hoveredTabID.reset();
    if (current) {
        if (remaining.isEmpty())
            openDraftTab();
        else if (m_model)
            detachTask(m_model->area<WorktreesArea>().selectChat(remaining.last()));
    }
    refresh();
}

void ChatTabRow::closeOtherTabs(const WorkspaceTabEntry& keep)
{
    if (!m_model)
        return;
    const QString keepID = keep.id();
    for (const WorkspaceTabEntry& other : tabs()) {
        if (other.id() == keepID)
            continue;
        switch (other.kind) {
        case WorkspaceTabEntry::Kind::chat:
            m_closedChatIDs.insert(other.chat.id);
            break;
        case WorkspaceTabEntry::Kind::document:
            m_model->area<FileViewsArea>().closeDocumentPreview(other.document);
            break;
        case WorkspaceTabEntry::Kind::terminal:
            closeTerminalTab(other.terminal);
            break;
        case WorkspaceTabEntry::Kind::browser:
            if (BrowserArea* browsers = m_model->areaRegistry().find<BrowserArea>())
                browsers->closeBrowser(other.browser);
            break;
        case WorkspaceTabEntry::Kind::draft:
            workspaceTabs(*m_model).dismissDraft();
            workspaceTabs(*m_model).closeDraftChat();
            break;
        }
    }
    m_hoveredTabID.reset();
    m_orderedTabIDs = QStringList { keepID };
    if (keep.kind == WorkspaceTabEntry::Kind::chat) {
        if (isChatCurrent(keep.chat))
            workspaceTabs(*m_model).showChatTab();
        else
            detachTask(m_model->area<WorktreesArea>().selectChat(keep.chat));
    } else if (keep.kind == WorkspaceTabEntry::Kind::document) {
        workspaceTabs(*m_model).selectDocumentPreview(keep.document);
    } else if (keep.kind == WorkspaceTabEntry::Kind::browser) {
        if (BrowserArea* browsers = m_model->areaRegistry().find<BrowserArea>())
            browsers->selectWorkspaceBrowser(keep.browser);
    } else if (keep.kind == WorkspaceTabEntry::Kind::terminal) {
        selectTerminalTab(keep.terminal);
    } else {
        workspaceTabs(*m_model).showChatTab();
    }
    refresh();
}

bool ChatTabRow::hasOtherTabs(const WorkspaceTabEntry& entry) const
{
    return WorkspaceTabs::hasOtherTabs(tabs(), entry.id());
}

std::optional<Chat> ChatTabRow::nextChatTab(const QString& chatId) const
{
    return WorkspaceTabs::nextChatTab(tabs(), openChats(), chatId);
}

// ---- reordering ----------------------------------------------------------------------

void ChatTabRow::beginTabDrag(const QString& tabID)
{
    m_draggingTabID = tabID;
    refresh();
}

void ChatTabRow::dragEnteredTab(const QString& draggingID, const QString& targetID)
{
    Q_UNUSED(draggingID);
    if (m_draggingTabID && *m_draggingTabID != targetID)
        moveTab(*m_draggingTabID, targetID);
}

void ChatTabRow::dropOnTab()
{
    m_draggingTabID.reset();
    refresh();
}

void ChatTabRow::moveTab(const QString& from, const QString& to)
{
    if (const std::optional<QStringList> order = WorkspaceTabs::moved(tabIDs(), from, to)) {
        m_orderedTabIDs = *order;
        refresh();
    }
}

// ---- renaming and unread marks ----------------------------------------------------------

void ChatTabRow::beginRename(const Chat& chat)
{
    m_copyReset->stop();
    m_copiedChatID.reset();
    m_renameText = chat.title;
    if (m_renamingChatID)
        if (WorkspaceTabChip* previous = this->chip(WorkspaceTabEntry::chatID(*m_renamingChatID)))
            previous->endRename();
    m_renamingChatID = chat.id;
    refresh();
    if (WorkspaceTabChip* target = this->chip(WorkspaceTabEntry::chatID(chat.id)))
        target->beginRename(m_renameText);
}

void ChatTabRow::commitRename(const Chat& chat)
{
    const QString title = m_renameText;
    m_renamingChatID.reset();
    m_renameText.clear();
    if (WorkspaceTabChip* target = this->chip(WorkspaceTabEntry::chatID(chat.id)))
        target->endRename();
    if (m_model)
        detachTask(renameChatLater(m_model, chat, title));
    refresh();
}

void ChatTabRow::cancelRename()
{
    const std::optional<QString> renaming = m_renamingChatID;
    m_renamingChatID.reset();
    m_renameText.clear();
    if (renaming)
        if (WorkspaceTabChip* target = this->chip(WorkspaceTabEntry::chatID(*renaming)))
            target->endRename();
    refresh();
}

void ChatTabRow::markChatUnread(const Chat& chat)
{
    if (!m_model)
        return;
    workspaceTabs(*m_model).markChatUnread(chat.id);
    if (!isChatCurrent(chat))
        return;
    if (const std::optional<Chat> next = nextChatTab(chat.id))
        detachTask(selectThenMark(m_model, *next, chat.id));
}

// ---- menus ----------------------------------------------------------------------------

QMenu* ChatTabRow::chatTabMenu(const Chat& chat, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->setAccessibleName(WorkspaceTabs::chatTitle(chat));
    const QPointer<ChatTabRow> self(this);
    ChatActionMenuItems items;
    items.onMarkUnread = [self, chat] {
        if (self)
            self->markChatUnread(chat);
    };
    // The field takes the focus once the menu has closed and given it back.
    items.onRename = [self, chat] {
        QTimer::singleShot(0, self, [self, chat] {
            if (self)
                self->beginRename(chat);
        });
    };
    items.onCopy = [self, chat](bool full) {
        if (self)
            self->copyTranscript(chat, full);
    };
    items.copyConciseShortcut = commandShortcut(m_options.shortcuts, ZelmorAppCommand::Kind::copyConciseTranscript);
    items.populate(menu);
    menu->addSeparator();
    QAction* close = menu->addAction(QStringLiteral("Close tab"), this, [self, chat] {
        if (self)
            self->closeChatTab(chat);
    });
    close->setShortcut(commandShortcut(m_options.shortcuts, ZelmorAppCommand::Kind::closeChatTab));
    const WorkspaceTabEntry entry = WorkspaceTabEntry::forChat(chat);
    QAction* others = menu->addAction(QStringLiteral("Close others"), this, [self, entry] {
        if (self)
            self->closeOtherTabs(entry);
    });
    others->setEnabled(hasOtherTabs(entry));
    return menu;
}

QMenu* ChatTabRow::draftTabMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    const QPointer<ChatTabRow> self(this);
    QAction* close = menu->addAction(QStringLiteral("Close tab"), this, [self] {
        if (self)
            self->closeDraftTab();
    });
    close->setShortcut(commandShortcut(m_options.shortcuts, ZelmorAppCommand::Kind::closeChatTab));
    QAction* others = menu->addAction(QStringLiteral("Close others"), this, [self] {
        if (self)
            self->closeOtherTabs(WorkspaceTabEntry::draft());
    });
    others->setEnabled(hasOtherTabs(WorkspaceTabEntry::draft()));
    return menu;
}

// ---- chips --------------------------------------------------------------------------------

WorkspaceTabChip* ChatTabRow::chip(const QString& tabID) const
{
    return m_chips.value(tabID);
}

void ChatTabRow::activate(const QString& tabID)
{
    const std::optional<WorkspaceTabEntry> target = entry(tabID);
    if (!target || !m_model)
        return;
    switch (target->kind) {
    case WorkspaceTabEntry::Kind::chat:
        detachTask(workspaceTabs(*m_model).openChat(target->chat));
        break;
    case WorkspaceTabEntry::Kind::document:
        workspaceTabs(*m_model).selectDocumentPreview(target->document);
        break;
    case WorkspaceTabEntry::Kind::terminal:
        selectTerminalTab(target->terminal);
        break;
    case WorkspaceTabEntry::Kind::browser:
        if (BrowserArea* browsers = m_model->areaRegistry().find<BrowserArea>())
            browsers->selectWorkspaceBrowser(target->browser);
        break;
    case WorkspaceTabEntry::Kind::draft:
        selectDraftTab();
        break;
    }
}

void ChatTabRow::requestClose(const QString& tabID)
{
    const std::optional<WorkspaceTabEntry> target = entry(tabID);
    if (!target || !m_model)
        return;
    switch (target->kind) {
    case WorkspaceTabEntry::Kind::chat:
        closeChatTab(target->chat);
        break;
    case WorkspaceTabEntry::Kind::document:
        m_model->area<FileViewsArea>().closeDocumentPreview(target->document);
        break;
    case WorkspaceTabEntry::Kind::terminal:
        closeTerminalTab(target->terminal);
        break;
    case WorkspaceTabEntry::Kind::browser:
        if (BrowserArea* browsers = m_model->areaRegistry().find<BrowserArea>())
            browsers->closeBrowser(target->browser);
        break;
    case WorkspaceTabEntry::Kind::draft:
        closeDraftTab();
        break;
    }
}

void ChatTabRow::showMenu(const QString& tabID, const QPoint& globalPos)
{
    const std::optional<WorkspaceTabEntry> target = entry(tabID);
    if (!target)
        return;
    QMenu* menu = nullptr;
    if (target->kind == WorkspaceTabEntry::Kind::chat)
        menu = chatTabMenu(target->chat, this);
    else if (target->kind == WorkspaceTabEntry::Kind::draft)
        menu = draftTabMenu(this);
    if (!menu)
        return;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPos);
}

WorkspaceTabChip* ChatTabRow::makeChip(const WorkspaceTabEntry& entry)
{
    const QString id = entry.id();
    auto* chip = new WorkspaceTabChip(id);
    connect(chip, &QAbstractButton::clicked, this, [this, id] { activate(id); });
    connect(chip, &WorkspaceTabChip::closeRequested, this, [this, id] { requestClose(id); });
    connect(chip, &WorkspaceTabChip::contextMenuRequested, this, [this, id](const QPoint& at) { showMenu(id, at); });
    connect(chip, &WorkspaceTabChip::hoverChanged, this, [this, id](bool hovering) {
        if (hovering)
            m_hoveredTabID = id;
        else if (m_hoveredTabID == id)
            m_hoveredTabID.reset();
        refresh();
    });
    connect(chip, &WorkspaceTabChip::dragStarted, this, [this, id] { beginTabDrag(id); });
    connect(chip, &WorkspaceTabChip::dragEntered, this, [this, id](const QString& text) { dragEnteredTab(text, id); });
    connect(chip, &WorkspaceTabChip::dropped, this, [this] { dropOnTab(); });
    if (entry.kind == WorkspaceTabEntry::Kind::browser && entry.browser)
        connect(entry.browser, &WorkspaceBrowserSession::changed, this, [this] { scheduleRefresh(); });
    if (entry.kind == WorkspaceTabEntry::Kind::terminal && entry.terminal) {
        connect(entry.terminal, &TerminalWorkspaceSession::stateChanged, this, [this] { scheduleRefresh(); });
        connect(entry.terminal, &TerminalWorkspaceSession::scriptChanged, this, [this] { scheduleRefresh(); });
    }
    if (entry.kind == WorkspaceTabEntry::Kind::chat) {
        const QString chatId = entry.chat.id;
        connect(chip, &WorkspaceTabChip::renameTextEdited, this, [this](const QString& text) { m_renameText = text; });
        connect(chip, &WorkspaceTabChip::renameSubmitted, this, [this, chatId] {
            if (const std::optional<WorkspaceTabEntry> current = this->entry(WorkspaceTabEntry::chatID(chatId)))
                commitRename(current->chat);
        });
        connect(chip, &WorkspaceTabChip::renameCancelled, this, [this] { cancelRename(); });
        connect(chip, &WorkspaceTabChip::renameFocusLost, this, [this, chatId] {
            if (m_renamingChatID == chatId)
                cancelRename();
        });
    }
    m_chips.insert(id, chip);
    return chip;
}

void ChatTabRow::scheduleRefresh()
{
    refresh();
}

void ChatTabRow::refresh()
{
    if (!m_model)
        return;
    const QList<WorkspaceTabEntry> list = tabs();
    const bool anotherInFront = isAnotherTabInFront();
    const bool draftCurrent = isDraftCurrent();
    const std::optional<WorkspaceDocumentPreview> selectedDocument
        = m_model->area<FileViewsArea>().selectedDocumentPreview();
    const BrowserArea* browserArea = m_model->areaRegistry().find<BrowserArea>();
    const WorkspaceBrowserSession* selectedBrowser = browserArea ? browserArea->selectedWorkspaceBrowser() : nullptr;
    const TerminalsArea* terminalArea = m_model->areaRegistry().find<TerminalsArea>();
    const TerminalWorkspaceSession* selectedTerminal
        = terminalArea ? terminalArea->selectedWorkspaceTerminal() : nullptr;
    QList<QWidget*> widgets;
    QSet<QString> live;
    for (const WorkspaceTabEntry& tab : list) {
        const QString id = tab.id();
        live.insert(id);
        WorkspaceTabChip* chip = m_chips.value(id);
        if (!chip)
            chip = makeChip(tab);
        const bool highlighted = m_draggingTabID ? *m_draggingTabID == id : m_hoveredTabID == id;
        WorkspaceTabChip::State state;
        state.highlighted = highlighted;
        switch (tab.kind) {
        case WorkspaceTabEntry::Kind::chat: {
            const Chat& chat = tab.chat;
            const bool current = isChatCurrent(chat);
            const bool unread = m_model->area<WorktreesArea>().unreadChatIds().contains(chat.id);
            state.title = WorkspaceTabs::chatTitle(chat);
            state.label = m_copiedChatID == chat.id ? QStringLiteral("Copied") : state.title;
            state.providerId = chat.provider.providerId.rawValue;
            state.primaryText = current;
            state.inFront = current && !anotherInFront;
            state.unread = unread;
            state.running = chat.status == ChatStatus::running;
            state.toolTip = WorkspaceTabs::chatToolTip(chat);
            state.accessibleName = WorkspaceTabs::chatAccessibleName(chat, unread);
            state.closeVisible = highlighted && !m_draggingTabID && m_renamingChatID != chat.id;
            break;
        }
        case WorkspaceTabEntry::Kind::document: {
            state.title = WorkspaceTabs::documentTitle(tab.document);
            state.label = state.title;
            switch (tab.document.kind) {
            case WorkspaceDocumentPreview::Kind::file:
                state.symbol = QStringLiteral("doc.text");
                break;
            case WorkspaceDocumentPreview::Kind::diff:
                state.symbol = QStringLiteral("plusminus");
                break;
            case WorkspaceDocumentPreview::Kind::attachment:
                state.symbol = QStringLiteral("paperclip");
                break;
            }
            state.inFront = m_model->area<FileViewsArea>().isDocumentPreviewSelected() && !selectedBrowser
                && !selectedTerminal && selectedDocument && selectedDocument->id() == tab.document.id();
            state.primaryText = state.inFront;
            state.toolTip = state.title;
            state.accessibleName = state.title;
            state.identifier = WorkspaceTabs::documentIdentifier(tab.document);
            state.closeVisible = highlighted && !m_draggingTabID;
            break;
        }
        case WorkspaceTabEntry::Kind::terminal: {
            // The session's title beside the terminal symbol.
            const TerminalWorkspaceSession* terminal = tab.terminal;
            state.title = terminal ? terminal->title() : QStringLiteral("Terminal");
            state.label = state.title;
            state.symbol = QStringLiteral("terminal");
            state.inFront = terminal && selectedTerminal == terminal && !selectedBrowser;
            state.primaryText = state.inFront;
            state.toolTip = state.title;
            state.accessibleName = state.title;
            // The session's number follows with no separator: "workspaceTerminalTab12".
            state.identifier
                = QStringLiteral("workspaceTerminalTab") + (terminal ? QString::number(terminal->number) : QString());
            state.closeVisible = highlighted && !m_draggingTabID;
            break;
        }
        case WorkspaceTabEntry::Kind::browser: {
            // The page's title beside a globe; the address as the tooltip.
            const WorkspaceBrowserSession* browser = tab.browser;
            state.title = browser ? browser->title() : QStringLiteral("Browser");
            state.label = state.title;
            state.symbol = QStringLiteral("globe");
            state.inFront = browser && selectedBrowser == browser;
            state.primaryText = state.inFront;
            state.toolTip
                = browser && browser->url() ? browser->url()->toString(QUrl::FullyEncoded) : QStringLiteral("Browser");
            state.accessibleName = state.title;
            state.identifier = QStringLiteral("workspaceBrowserTab");
            state.closeVisible = highlighted && !m_draggingTabID;
            break;
        }
        case WorkspaceTabEntry::Kind::draft: {
            if (m_model->area<WorktreesArea>().isDraftHandoffSelected())
                state.title = QStringLiteral("Handoff conversation");
            else if (workspaceTabs(*m_model).selectedWorktreeHasReviewDraft())
                state.title = QStringLiteral("Review");
            else
                state.title = QStringLiteral("New chat");
            state.label = state.title;
            state.italic = true;
            state.inFront = draftCurrent && !anotherInFront;
            state.primaryText = state.inFront;
            state.toolTip = state.title;
            state.accessibleName = state.title;
            state.closeVisible = highlighted && !m_draggingTabID;
            break;
        }
        }
        chip->setState(state);
        widgets << chip;
    }
    for (auto it = m_chips.begin(); it != m_chips.end();) {
        if (!live.contains(it.key()) || !it.value())
            it = m_chips.erase(it);
        else
            ++it;
    }
    if (m_strip->tabs() != widgets)
        m_strip->setTabs(widgets);
    // Tab reaches the tabs in their order, then the "+" drawn after them.
    if (!widgets.isEmpty() && m_newTab->button()) {
        QWidget* lastChip = widgets.last();
        QWidget* last = lastChip;
        for (QWidget* next = lastChip->nextInFocusChain(); next != lastChip && lastChip->isAncestorOf(next);
             next = next->nextInFocusChain())
            last = next;
        QWidget::setTabOrder(last, m_newTab->button());
    }
}

} // namespace zelmor
