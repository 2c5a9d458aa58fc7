/*
 * Assembles the assistant's panel from a header, a switching body, an error banner, a dock of
 * queued messages and the composer. Store signals call the refresh methods, which read the store's
 * present state anew, while the user's actions go out through the area or its ports. The composer
 * keeps its field and the store's draft equal in both directions. Keyboard focus asked for too
 * early is remembered: by the panel until it is shown, and by the composer until its field is
 * enabled.
 */
#include "features/assistant/ui/AssistantPanel.h"

#include "app/DetachedTask.h"
#include "design_system/ZelmorButtons.h"
#include "design_system/ZelmorFocusReturn.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorSpinner.h"
#include "design_system/ZelmorSymbols.h"
#include "design_system/ZelmorText.h"
#include "features/assistant/AssistantArea.h"
#include "features/assistant/AssistantTexts.h"
#include "features/assistant/ui/AssistantConversationList.h"
#include "features/assistant/ui/AssistantTranscript.h"
#include "features/assistant/ui/AssistantViews.h"
#include "features/conversation/ui/QueuedMessageDock.h"
#include "models/transcript/TranscriptBlockStore.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QStackedLayout>
#include <QTextBlock>
#include <QVBoxLayout>

namespace zelmor {

namespace {

// A task with no work of its own, for the dock's actions, which have to return one after calling a
// port.
QCoro::Task<> nothing()
{
    co_return;
}

// A background of one colour token.
class FilledBox : public QWidget {
public:
    FilledBox(const ZelmorColor& color, QWidget* parent)
        : QWidget(parent)
        , m_color(color)
    { }

protected:
    // Looks the token's colour up at each paint instead of keeping a fixed QColor.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), m_color.color());
    }

private:
    ZelmorColor m_color;
};

// Builds the dock's entries for one chat from its undelivered messages, anew at each call. Without
// a block store there are no blocks, so the result is empty.
QList<QueuedMessage> queuedMessages(AssistantArea& area, const QString& chatId)
{
    const TranscriptBlockStore* store = area.ports().transcriptBlocks();
    const BlockList blocks = store ? store->blocks(chatId) : BlockList {};
    const std::optional<User> user = area.ports().user();
    const QList<OrgMember> members = area.ports().members();
    QList<QueuedMessage> messages;
    for (const ChatBlock& block : ChatBlock::undeliveredMessages(blocks)) {
        const ChatBlock::User* message = block.as<ChatBlock::User>();
        if (!message)
            continue;
        const AssistantNoticeSplit split = splitAssistantSystemNotice(message->text);
        QueuedMessage queued;
        queued.id = message->id;
        queued.turnId = message->delivery.turnId;
        // Three cases: the body if there is one, else the notice, else the raw text.
        // "<zelmor_system>Hi</zelmor_system>" has an empty body and so shows "Hi".
        queued.text = !split.body.isEmpty() ? split.body : split.notice.value_or(message->text);
        // Stays when the message's user is not among the members.
        queued.authorName = QStringLiteral("User");
        for (const OrgMember& member : members) {
            if (member.userId == message->userId) {
                queued.authorName = member.name;
                break;
            }
        }
        queued.attachmentCount = message->attachments.size();
        // The dock may manage a message that waits behind a run and was written by the present
        // user; without a known user nothing is manageable.
        queued.canManage = message->delivery.queuedBehindRun && user && message->userId == user->id;
        // A message with a notice cannot be edited: the dock receives its text without the notice,
        // which is not the whole message.
        queued.canEdit = queued.canManage && !split.notice;
        // Being prioritised counts as sending until the message is either delivered or withdrawn.
        queued.isSendingNow
            = message->delivery.prioritizedSeq && !message->delivery.delivered && !message->delivery.withdrawn;
        messages << queued;
    }
    return messages;
}

} // namespace

// ---- panel ---------------------------------------------------------------------------------

AssistantPanel::AssistantPanel(
    AssistantArea* area, std::function<void()> onClose, bool showsWindowControls, QWidget* parent)
    : QWidget(parent)
    , m_area(area)
    , m_onClose(std::move(onClose))
{
    setObjectName(QStringLiteral("assistantPanel"));
    setAccessibleName(QStringLiteral("Assistant"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Header.
    auto* header = new QWidget(this);
    header->setFixedHeight(44);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(12, 0, 8, 0);
    headerRow->setSpacing(0);
    // The sparkles and the back button share the header's left end; refreshHeader shows one of
    // them, depending on whether a chat is selected.
    m_sparkles = new AssistantSymbolView(QStringLiteral("sparkles"), 12, 24, header);
    m_back = new AssistantSymbolButton(QStringLiteral("chevron.left"), QStringLiteral("All conversations"),
        QStringLiteral("assistantBack"), 11, ZelmorSymbols::Weight::semibold, header);
    m_title = new ZelmorText(QString(), header);
    m_title->setObjectName(QStringLiteral("assistantTitle"));
    m_title->setTextFont(ZelmorFonts::font(ZelmorFonts::TextStyle::body, QFont::DemiBold));
    m_title->setColor(ZelmorPalette::textPrimary());
    m_title->setElided(true);
    m_title->setContentsMargins(4, 0, 0, 0);
    m_loading = new ZelmorSpinner(header);
    auto* newConversation
        = new AssistantSymbolButton(QStringLiteral("square.and.pencil"), QStringLiteral("New conversation"),
            QStringLiteral("assistantNewConversation"), 11, ZelmorSymbols::Weight::medium, header);
    m_options = new AssistantSymbolButton(QStringLiteral("ellipsis"), QStringLiteral("Assistant options"),
        QStringLiteral("assistantOptions"), 11, ZelmorSymbols::Weight::medium, header);
    headerRow->addWidget(m_sparkles);
    headerRow->addWidget(m_back);
    // The stretch gives the title the header's spare width, and eliding lets it shrink before the
    // buttons do.
    headerRow->addWidget(m_title, 1);
    headerRow->addSpacing(8);
    headerRow->addWidget(m_loading);
    headerRow->addSpacing(4);
    headerRow->addWidget(newConversation);
    headerRow->addWidget(m_options);
    // Without window controls there is no maximise button, which is why refreshHeader tests
    // m_maximize before using it.
    if (showsWindowControls) {
        auto* minimize = new AssistantSymbolButton(QStringLiteral("minus"), QStringLiteral("Minimise assistant"),
            QStringLiteral("assistantMinimize"), 11, ZelmorSymbols::Weight::semibold, header);
        m_maximize = new AssistantSymbolButton(QStringLiteral("arrow.up.left.and.arrow.down.right"),
            QStringLiteral("Maximise assistant"), QStringLiteral("assistantMaximize"), 11,
            ZelmorSymbols::Weight::semibold, header);
        headerRow->addWidget(minimize);
        headerRow->addWidget(m_maximize);
        connect(minimize, &QAbstractButton::clicked, this, [this] {
            if (m_area)
                m_area->store().writePanelState(AssistantStore::PanelState::minimized);
        });
        connect(m_maximize, &QAbstractButton::clicked, this, [this] {
            if (m_area)
                m_area->store().toggleMaximized();
        });
    }
    if (m_onClose) {
        auto* close = new AssistantSymbolButton(QStringLiteral("xmark"), QStringLiteral("Close assistant"),
            QStringLiteral("assistantClose"), 11, ZelmorSymbols::Weight::semibold, header);
        headerRow->addWidget(close);
        connect(close, &QAbstractButton::clicked, this, [this] {
            if (m_onClose)
                m_onClose();
        });
    }
    layout->addWidget(header);
    auto* divider = new FilledBox(ZelmorPalette::border(), this);
    divider->setFixedHeight(1);
    layout->addWidget(divider);

    // Body.
    auto* bodyHost = new QWidget(this);
    m_body = new QStackedLayout(bodyHost);
    // The stack starts with two lasting pages, this one and the list. The transcript is a third
    // that showBody adds and removes as the selection changes.
    m_emptyPage = new QWidget(bodyHost);
    auto* emptyLayout = new QVBoxLayout(m_emptyPage);
    emptyLayout->setContentsMargins(0, 0, 0, 0);
    emptyLayout->setSpacing(0);
    auto* invitation = new AssistantEmptyState(m_emptyPage);
    connect(invitation, &AssistantEmptyState::used, this, &AssistantPanel::useSuggestion);
    emptyLayout->addWidget(invitation, 1);
    // Sits below the invitation on the same page; showBody shows it while the assistant is
    // unavailable.
    m_unavailable = new FilledBox(ZelmorPalette::surface(), m_emptyPage);
    m_unavailable->setObjectName(QStringLiteral("assistantUnavailable"));
    auto* card = new QVBoxLayout(m_unavailable);
    card->setContentsMargins(16, 16, 16, 16);
    card->setSpacing(8);
    auto* warning = new ZelmorText(QStringLiteral("The assistant is unavailable"), m_unavailable);
    warning->setTextFont(ZelmorFonts::font(ZelmorFonts::TextStyle::body, QFont::DemiBold));
    warning->setColor(ZelmorPalette::warning());
    m_unavailableReason = new ZelmorText(QString(), m_unavailable);
    m_unavailableReason->setTextFont(ZelmorFonts::font(ZelmorFonts::TextStyle::callout));
    m_unavailableReason->setColor(ZelmorPalette::foregroundSecondary());
    m_unavailableReason->setWordWrap(true);
    auto* retry = new ZelmorCompactButton(
        QStringLiteral("Try again"), ZelmorCompactButtonStyle::Emphasis::quiet, 28, m_unavailable);
    retry->setObjectName(QStringLiteral("assistantTryAgain"));
    retry->setAccessibleName(QStringLiteral("Try again"));
    retry->setFocusPolicy(Qt::StrongFocus);
    m_retry = retry;
    card->addWidget(warning);
    card->addWidget(m_unavailableReason);
    card->addWidget(retry, 0, Qt::AlignLeft);
    emptyLayout->addWidget(m_unavailable);
    m_listPage = new AssistantConversationList(area, bodyHost);
    m_body->addWidget(m_emptyPage);
    m_body->addWidget(m_listPage);
    layout->addWidget(bodyHost, 1);

    // Error banner.
    m_errorBanner = new FilledBox(ZelmorPalette::surface(), this);
    m_errorBanner->setObjectName(QStringLiteral("assistantError"));
    auto* bannerRow = new QHBoxLayout(m_errorBanner);
    bannerRow->setContentsMargins(12, 8, 12, 8);
    bannerRow->setSpacing(8);
    m_errorText = new ZelmorText(QString(), m_errorBanner);
    m_errorText->setTextFont(ZelmorFonts::font(ZelmorFonts::TextStyle::callout));
    m_errorText->setColor(ZelmorPalette::danger());
    m_errorText->setWordWrap(true);
    // Caps the message at three lines, for example 48 pixels at a line spacing of 16, so that a
    // long error cannot push the body away.
    m_errorText->setMaximumHeight(QFontMetrics(m_errorText->textFont()).lineSpacing() * 3);
    auto* dismiss = new AssistantSymbolButton(QStringLiteral("xmark"), QStringLiteral("Dismiss"),
        QStringLiteral("assistantDismissError"), 10, ZelmorSymbols::Weight::semibold, m_errorBanner);
    bannerRow->addWidget(m_errorText, 1);
    bannerRow->addWidget(dismiss, 0, Qt::AlignTop);
    layout->addWidget(m_errorBanner);

    // Queued messages of the open conversation.
    m_dockHost = new FilledBox(ZelmorPalette::surface(), this);
    auto* dockLayout = new QVBoxLayout(m_dockHost);
    dockLayout->setContentsMargins(12, 12, 12, 0);
    // The handlers below can run after the area is gone, so they hold a guarded pointer and test
    // it on each call.
    const QPointer<AssistantArea> guarded = m_area;
    QueuedMessageDock::Actions actions;
    // The chat is looked up when the action runs, not when the dock was filled. The lambda is an
    // ordinary function rather than a coroutine: it calls the port at once and returns a task that
    // has nothing left to do.
    actions.onSave = [guarded](QString turnId, QString text) -> QCoro::Task<> {
        if (guarded && guarded->store().selectedChatId())
            guarded->ports().reviseQueuedMessage(*guarded->store().selectedChatId(), turnId, text);
        return nothing();
    };
    actions.onDelete = [guarded](QString turnId) -> QCoro::Task<> {
        if (guarded && guarded->store().selectedChatId())
            guarded->ports().withdrawQueuedMessage(*guarded->store().selectedChatId(), turnId);
        return nothing();
    };
    actions.onSendNow = [guarded](QString turnId) -> QCoro::Task<> {
        if (guarded && guarded->store().selectedChatId())
            guarded->ports().sendQueuedMessageNow(*guarded->store().selectedChatId(), turnId);
        return nothing();
    };
    actions.onRetry = [](QString) {};
    actions.onDiscard = [](QString) {};
    m_dock = new QueuedMessageDock(QStringLiteral("assistantQueuedMessage"), actions, m_dockHost);
    dockLayout->addWidget(m_dock);
    layout->addWidget(m_dockHost);

    // Made before the panel connects its own slots, and the order matters: Qt calls slots in the
    // order of connection. On availabilityChanged the composer has therefore already enabled or
    // disabled its field when refreshBody asks whether it awaits the focus.
    m_composer = new AssistantComposer(area, this);
    layout->addWidget(m_composer);

    connect(m_back, &QAbstractButton::clicked, this, [guarded] {
        if (guarded)
            detachTask(guarded->showAssistantConversationList());
    });
    // Calls the same area method as the back button, then also asks the composer for the keyboard.
    connect(newConversation, &QAbstractButton::clicked, this, [this, guarded] {
        if (guarded)
            detachTask(guarded->showAssistantConversationList());
        m_composer->focusField();
    });
    connect(m_options, &QAbstractButton::clicked, this, &AssistantPanel::showOptions);
    connect(retry, &QAbstractButton::clicked, this, [guarded] {
        if (guarded)
            detachTask(guarded->refreshAssistant());
    });
    connect(dismiss, &QAbstractButton::clicked, this, [guarded] {
        if (guarded)
            guarded->store().setErrorMessage(std::nullopt);
    });

    if (m_area) {
        AssistantStore& store = m_area->store();
        for (auto signal : { &AssistantStore::selectedChatIdChanged, &AssistantStore::conversationsChanged,
                 &AssistantStore::isLoadingChanged, &AssistantStore::panelStateChanged })
            connect(&store, signal, this, &AssistantPanel::refreshHeader);
        for (auto signal : { &AssistantStore::selectedChatIdChanged, &AssistantStore::conversationsChanged,
                 &AssistantStore::availabilityChanged })
            connect(&store, signal, this, &AssistantPanel::refreshBody);
        connect(&store, &AssistantStore::errorMessageChanged, this, &AssistantPanel::refreshBanner);
        connect(&store, &AssistantStore::selectedChatIdChanged, this, &AssistantPanel::refreshDock);
        connect(&store, &AssistantStore::focusRequestChanged, this, &AssistantPanel::focusComposer);
        // Reports changes in the open chat's blocks, which the store's signals connected above do
        // not cover for the dock. refreshDock tells it which chat to follow.
        m_dockChat = new ChatTranscriptFollower(this);
        connect(m_dockChat, &ChatTranscriptFollower::blocksChanged, this, &AssistantPanel::refreshDock);
        // The panel refreshes for the organisation it shows.
        connect(&m_area->ports(), &AssistantPorts::selectedOrgChanged, this, [guarded] {
            if (guarded)
                detachTask(guarded->refreshAssistant());
        });
    }
    // The signals bring later changes only, so the present state is read once here, after the
    // widgets and the follower exist.
    refreshHeader();
    refreshBody();
    refreshBanner();
    refreshDock();
}

// The name falls back twice: a selected conversation without a title is "Untitled conversation",
// and with no selected conversation, or no area, the panel is just "Assistant".
QString AssistantPanel::title() const
{
    if (!m_area)
        return QStringLiteral("Assistant");
    if (const std::optional<AssistantConversation> selected = m_area->store().selectedConversation())
        return selected->title.isEmpty() ? QStringLiteral("Untitled conversation") : selected->title;
    return QStringLiteral("Assistant");
}

QWidget* AssistantPanel::body() const
{
    return m_body->currentWidget();
}

void AssistantPanel::useSuggestion(const QString& suggestion)
{
    if (m_area)
        m_area->useSuggestion(suggestion);
}

void AssistantPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), ZelmorPalette::windowBackground().color());
}

void AssistantPanel::refreshHeader()
{
    const bool selected = m_area && m_area->store().selectedChatId();
    m_sparkles->setVisible(!selected);
    m_back->setVisible(selected);
    m_title->setText(title());
    m_title->setAccessibleName(title());
    m_loading->setVisible(m_area && m_area->store().isLoading());
    // The button names what a press will do, not the present state: a maximised panel offers to
    // restore.
    if (m_maximize && m_area) {
        const bool maximized = m_area->store().panelState() == AssistantStore::PanelState::maximized;
        m_maximize->setSymbol(maximized ? QStringLiteral("arrow.down.right.and.arrow.up.left")
                                        : QStringLiteral("arrow.up.left.and.arrow.down.right"),
            maximized ? QStringLiteral("Restore assistant") : QStringLiteral("Maximise assistant"));
    }
}

void AssistantPanel::refreshBody()
{
    if (!m_area)
        return;
    // "Try again" held the keyboard for the composer: once the assistant is
    // back the composer has it.
    const bool retryHadFocus = m_retry->hasFocus();
    // The focus is read before this call because showBody can hide the card, and a hidden widget
    // loses the focus.
    showBody();
    // isVisibleTo asks whether the button would show if the panel did, so a hidden panel is not
    // mistaken for a card that has gone. If the card stays or has just appeared while the composer
    // waits, the keyboard is offered to "Try again" instead.
    if (retryHadFocus && !m_retry->isVisibleTo(this))
        m_composer->focusField();
    else if (m_composer->awaitsFocus())
        lendFocusToRetry();
}

// Picks the page by precedence: the transcript of a selected chat, else the invitation when there
// are no conversations, else the list. The area has to be set, which refreshBody checks before
// calling.
void AssistantPanel::showBody()
{
    const AssistantStore& store = m_area->store();
    if (const std::optional<QString> chatId = store.selectedChatId()) {
        // The same chat keeps its transcript, so a refresh caused by new conversations or
        // availability does not replace what is being read.
        if (!m_transcript || m_transcript->chatId() != *chatId) {
            // Each conversation gets a fresh transcript, opened at its end.
            if (m_transcript) {
                // Taking a widget out of a layout does not destroy it, so it is deleted
                // separately, and only once control is back in the event loop.
                m_body->removeWidget(m_transcript);
                m_transcript->deleteLater();
            }
            m_transcript = new AssistantTranscript(m_area, *chatId, m_body->parentWidget());
            m_body->addWidget(m_transcript);
        }
        m_body->setCurrentWidget(m_transcript);
        return;
    }
    if (m_transcript) {
        m_body->removeWidget(m_transcript);
        m_transcript->deleteLater();
        // With the pointer cleared, coming back from the list makes a new transcript even for the
        // chat that was open before.
        m_transcript = nullptr;
    }
    if (store.conversations().isEmpty()) {
        // The card belongs to the invitation page, so with conversations present the list is shown
        // instead and the reason is left to the composer's field.
        const bool unavailable = store.availability().kind == AssistantStore::Availability::Kind::unavailable;
        m_unavailable->setVisible(unavailable);
        m_unavailableReason->setText(store.availability().reason);
        // A screen reader that lands on the button then also hears why the assistant is
        // unavailable.
        m_retry->setAccessibleDescription(store.availability().reason);
        m_body->setCurrentWidget(m_emptyPage);
    } else {
        m_body->setCurrentWidget(m_listPage);
    }
}

void AssistantPanel::focusComposer()
{
    // Asked for as the panel is made, before its overlay shows: the rule of
    // the focus judges the composer once it is on screen.
    if (!isVisible()) {
        // Only noted here; showEvent sees the flag and calls this method again.
        m_focusOnShow = true;
        return;
    }
    m_focusOnShow = false;
    m_composer->focusField();
    // With a disabled field, focusField has merely noted the wish. If "Try again" now takes the
    // focus, the composer's focusChanged handler drops that wish, and it is refreshBody that later
    // moves the keyboard from the button back to the field.
    lendFocusToRetry();
}

void AssistantPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Qt marks a widget visible before delivering its show event, so focusComposer gets past its
    // visibility test this time.
    if (m_focusOnShow)
        focusComposer();
}

void AssistantPanel::lendFocusToRetry()
{
    // An assistant that cannot take a prompt puts the keyboard on its card's
    // "Try again", which says why, rather than leave it wherever it was
    // before the panel opened. Its ring shows: nothing was clicked there.
    if (!m_composer->field()->isEnabled() && m_retry->isVisibleTo(this))
        focusOnCommand(m_retry, true);
}

void AssistantPanel::refreshBanner()
{
    const std::optional<QString> error = m_area ? m_area->store().errorMessage() : std::nullopt;
    // Visibility follows whether an error is set, not its text; the dismiss button clears it by
    // setting no error.
    m_errorBanner->setVisible(error.has_value());
    m_errorText->setText(error.value_or(QString()));
    m_errorText->setAccessibleName(error.value_or(QString()));
}

void AssistantPanel::refreshDock()
{
    const std::optional<QString> chatId = m_area ? m_area->store().selectedChatId() : std::nullopt;
    // This method also runs whenever the followed blocks change, so the follower is redirected
    // only when the chat is a different one. With no selection it is given none to follow.
    if (m_dockChat && m_dockChat->chatId() != chatId)
        m_dockChat->follow(m_area->ports().transcriptBlocks(), chatId);
    const QList<QueuedMessage> messages = chatId ? queuedMessages(*m_area, *chatId) : QList<QueuedMessage> {};
    m_dock->setMessages(messages);
    // Hiding the host rather than the dock alone also removes the host's top margin from the
    // layout.
    m_dockHost->setVisible(!messages.isEmpty());
}

void AssistantPanel::showOptions()
{
    if (!m_area)
        return;
    // The menu runs its own event loop, in which the area may be destroyed or the selection may
    // change. The guarded pointer is tested afterwards, and the copied id makes archiving act on
    // the chat that was open when the menu was asked for.
    const QPointer<AssistantArea> area = m_area;
    const std::optional<QString> selected = m_area->store().selectedChatId();
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("assistantOptionsMenu"));
    const QColor color = ZelmorPalette::textPrimary().color();
    QAction* refresh
        = menu.addAction(ZelmorSymbols::icon(QStringLiteral("arrow.clockwise"), color, 12), QStringLiteral("Refresh"));
    // Stays null without a selected chat. It cannot match a choice then, since a null choice has
    // already returned by the time the two are compared.
    QAction* archive = nullptr;
    if (selected)
        archive = menu.addAction(ZelmorSymbols::icon(QStringLiteral("archivebox"), ZelmorPalette::danger().color(), 12),
            QStringLiteral("Archive conversation"));
    menu.addSeparator();
    QAction* reset = menu.addAction(
        ZelmorSymbols::icon(QStringLiteral("arrow.counterclockwise"), ZelmorPalette::danger().color(), 12),
        QStringLiteral("Reset workspace"));
    // Opens the menu from the lower left corner of the options button.
    QAction* chosen = menu.exec(m_options->mapToGlobal(QPoint(0, m_options->height())));
    if (!area || !chosen)
        return;
    if (chosen == refresh)
        detachTask(area->refreshAssistant());
    else if (chosen == archive && selected)
        detachTask(area->archiveAssistantConversation(*selected));
    else if (chosen == reset)
        detachTask(area->resetAssistantWorkspace());
}

// ---- composer ------------------------------------------------------------------------------

AssistantComposer::AssistantComposer(AssistantArea* area, QWidget* parent)
    : QWidget(parent)
    , m_area(area)
{
    setObjectName(QStringLiteral("assistantComposerArea"));
    auto* outer = new QVBoxLayout(this);
    // Each sum is the 12 outside the outline that paintEvent draws, plus the padding between that
    // outline and the text. Changing the first part means changing the inset there too.
    outer->setContentsMargins(12 + 12, 12 + 8, 12 + 12, 12 + 8);
    outer->setSpacing(8);
    m_field = new QPlainTextEdit(this);
    m_field->setObjectName(QStringLiteral("assistantComposer"));
    m_field->setFrameShape(QFrame::NoFrame);
    m_field->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_field->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Tab moves on to the next control instead of typing a tab character.
    m_field->setTabChangesFocus(true);
    m_field->setFont(ZelmorFonts::font(ZelmorFonts::TextStyle::body));
    m_field->viewport()->setAutoFillBackground(false);
    // Lets the rounded box from paintEvent show through behind the text.
    m_field->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    // The field would take Return as a line break, so eventFilter has to see its key presses
    // first.
    m_field->installEventFilter(this);
    // The prompt and its placeholder in the appearance's inks, kept when it changes.
    const auto applyInks = [this] {
        QPalette inks = m_field->palette();
        inks.setColor(QPalette::Text, ZelmorPalette::textPrimary().color());
        inks.setColor(QPalette::PlaceholderText, ZelmorPalette::textSecondary().color());
        // While it cannot take a prompt the field looks as inert as it is.
        QColor inert = ZelmorPalette::textTertiary().color();
        // Scales the ink's own alpha, so a colour at 0.5 ends at 0.3.
        inert.setAlphaF(inert.alphaF() * 0.6f);
        inks.setColor(QPalette::Disabled, QPalette::Text, inert);
        inks.setColor(QPalette::Disabled, QPalette::PlaceholderText, inert);
        m_field->setPalette(inks);
    };
    applyInks();
    connect(&ZelmorAppearance::shared(), &ZelmorAppearance::appearanceChanged, this, applyInks);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    // Stop and send take turns in the same corner; refresh shows the one that fits the chat's
    // state.
    m_stop = new AssistantSymbolButton(QStringLiteral("stop.fill"), QStringLiteral("Stop this turn"),
        QStringLiteral("assistantStop"), 11, ZelmorSymbols::Weight::semibold, this);
    m_stop->setRound(true, false);
    m_send = new AssistantSymbolButton(QStringLiteral("arrow.up"), QStringLiteral("Send"),
        QStringLiteral("assistantSend"), 11, ZelmorSymbols::Weight::semibold, this);
    m_send->setRound(true, true);
    buttons->addWidget(m_stop);
    buttons->addWidget(m_send);
    outer->addWidget(m_field);
    outer->addLayout(buttons);

    connect(m_send, &QAbstractButton::clicked, this, &AssistantComposer::submit);
    const QPointer<AssistantArea> guarded = m_area;
    connect(m_stop, &QAbstractButton::clicked, this, [guarded] {
        if (guarded)
            detachTask(guarded->stopAssistantTurn());
    });
    // m_writing breaks the loop between field and draft. Typing sets the draft, whose signal may
    // call refresh, which then leaves the field alone; refresh setting the field fires
    // textChanged, which then leaves the draft alone. The height is updated before that test, so
    // it follows both kinds of change.
    connect(m_field, &QPlainTextEdit::textChanged, this, [this] {
        updateHeight();
        if (m_writing || !m_area)
            return;
        m_writing = true;
        m_area->store().setDraft(m_field->toPlainText());
        m_writing = false;
        // Run once more with the flag down: it brings the send button up to date and writes the
        // draft back if the store holds something other than what was typed.
        refresh();
    });
    // Focus landing on a widget cancels a waiting request, except for the move Qt makes while the
    // field is being disabled. Focus leaving for no widget at all, as when the application loses
    // it, cancels nothing.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now && !m_disabling)
            m_focusPending = false;
    });
    if (m_area) {
        AssistantStore& store = m_area->store();
        for (auto signal : { &AssistantStore::draftChanged, &AssistantStore::selectedChatIdChanged,
                 &AssistantStore::isSendingChanged, &AssistantStore::isStartingChanged,
                 &AssistantStore::availabilityChanged, &AssistantStore::chatsChanged })
            connect(&store, signal, this, &AssistantComposer::refresh);
        // A panel minimised or closed leaves the screen with its field: the
        // focus it waited for is not taken back later.
        connect(&store, &AssistantStore::panelStateChanged, this, [this] {
            const auto state = m_area ? m_area->store().panelState() : AssistantStore::PanelState::closed;
            if (state != AssistantStore::PanelState::open && state != AssistantStore::PanelState::maximized)
                m_focusPending = false;
        });
    }
    refresh();
    // An empty draft changes no text and so fires no textChanged; the first height has to be set
    // directly.
    updateHeight();
}

// Brings the field, its explanations and the buttons in line with the store. It runs on the
// store's signals and after each edit, so it has to be harmless when nothing has changed.
void AssistantComposer::refresh()
{
    if (!m_area)
        return;
    const AssistantStore& store = m_area->store();
    // Written only when it differs, because setPlainText throws away the cursor position and the
    // undo history.
    if (!m_writing && m_field->toPlainText() != store.draft()) {
        m_writing = true;
        m_field->setPlainText(store.draft());
        // setPlainText leaves the cursor at the start; a filled-in draft is continued from its
        // end.
        m_field->moveCursor(QTextCursor::End);
        m_writing = false;
    }
    m_field->setPlaceholderText(
        store.selectedChatId() ? QStringLiteral("Reply\u2026") : QStringLiteral("Ask the assistant\u2026"));
    m_field->setAccessibleName(m_field->placeholderText());
    const bool enabled = store.canSend();
    // A field that cannot take a prompt says why.
    QString why;
    // The reasons go by precedence: unavailability first, then a message on its way, and otherwise
    // the assistant is taken to be getting ready. For an enabled field the text stays empty, which
    // clears the earlier explanation.
    if (!enabled) {
        if (store.availability().kind == AssistantStore::Availability::Kind::unavailable)
            why = store.availability().reason.isEmpty() ? QStringLiteral("The assistant is unavailable.")
                                                        : store.availability().reason;
        else if (store.isSending() || store.isStarting())
            why = QStringLiteral("Sending your message\u2026");
        else
            why = QStringLiteral("The assistant is getting ready\u2026");
    }
    m_field->setToolTip(why);
    m_field->setAccessibleDescription(why);
    if (!enabled && m_field->isEnabled() && m_field->hasFocus()) {
        // Qt hands the focus of a field it disables to the next control;
        // the field takes it back once it can be written to again.
        m_disabling = true;
        m_field->setEnabled(false);
        m_disabling = false;
        m_focusPending = true;
    } else {
        m_field->setEnabled(enabled);
    }
    // Comes after the field is enabled, as focusField would otherwise just note the wish again.
    if (enabled && m_focusPending)
        focusField();
    const bool running = store.selectedChatId() && store.isRunning(*store.selectedChatId());
    m_stop->setVisible(running);
    m_send->setVisible(!running);
    m_send->setEnabled(m_area->canSubmit());
    m_send->setBusy(store.isSending() || store.isStarting());
    // paintEvent fills the box only for an enabled field, so it has to be drawn again.
    update();
}

bool AssistantComposer::awaitsFocus() const
{
    return m_focusPending;
}

void AssistantComposer::focusField()
{
    if (!m_field->isEnabled()) {
        // Asked for before the assistant can take a prompt (its state still
        // loading, a prompt being sent): the field takes the focus when it
        // is enabled, unless the focus has moved on meanwhile.
        m_focusPending = true;
        return;
    }
    // Taken, or given up: a field the rule keeps from the focus (its panel
    // gone to the pill, something drawn over it) waits no longer.
    m_focusPending = false;
    focusOnCommand(m_field);
}

void AssistantComposer::submit()
{
    // Reached from the send button and from the key filter; testing here covers both.
    if (m_area && m_area->canSubmit())
        detachTask(m_area->submit());
}

void AssistantComposer::updateHeight()
{
    const QFontMetrics metrics(m_field->font());
    // A plain text document measures its height in lines, not pixels, so this is a line count held
    // between 1 and 6. Three lines at a spacing of 16 and a document margin of 4 give 48 + 8 + 2 =
    // 58; ten lines get the height of six and scroll.
    const int lines = std::clamp(int(m_field->document()->size().height()), 1, 6);
    m_field->setFixedHeight(lines * metrics.lineSpacing() + 2 * int(m_field->document()->documentMargin()) + 2);
}

void AssistantComposer::mousePressEvent(QMouseEvent* event)
{
    // Presses on the padding around the field arrive here and lead to the field, so the whole box
    // behaves as the input.
    focusField();
    QWidget::mousePressEvent(event);
}

bool AssistantComposer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress && m_area) {
        auto* key = static_cast<QKeyEvent*>(event);
        // When nothing can be submitted, Return goes on to the field and starts a new line.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && m_area->canSubmit()) {
            // Keeps just these four modifiers. The keypad's Enter carries a keypad modifier, which
            // would otherwise stop it from counting as an unmodified key.
            const Qt::KeyboardModifiers modifiers
                = key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
            const bool submitsOnReturn = m_area->ports().submitShortcut() != QStringLiteral("modEnter");
            // Return alone submits unless the shortcut setting is "modEnter"; Control with Return
            // submits under either setting. On macOS Qt reports the Command key as Control. Shift
            // with Return matches neither case and reaches the field.
            if ((modifiers == Qt::NoModifier && submitsOnReturn) || modifiers == Qt::ControlModifier) {
                submit();
                // Consumes the key, so that no line break is added to the field after submitting.
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void AssistantComposer::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), ZelmorPalette::surface().color());
    // The half pixel centres the 1-wide pen on a row of pixels, which keeps the straight edges
    // sharp; the 12 matches the outer part of the layout's margins.
    const QRectF box = QRectF(rect()).adjusted(12.5, 12.5, -12.5, -12.5);
    QPainterPath shape;
    shape.addRoundedRect(box, 10, 10);
    // An inert field has no field of its own to type in: only its outline.
    if (m_field->isEnabled())
        painter.fillPath(shape, ZelmorPalette::windowBackground().color());
    painter.setPen(QPen(ZelmorPalette::border().color(), 1));
    painter.drawPath(shape);
}

} // namespace zelmor
