/*
 * Builds a fixed-height header strip and keeps it in step with a conversation source. The
 * constructor creates the labels and buttons once, wires clicks to calls on the source, and
 * connects four of the source's signals to refresh(). From then on refresh() re-reads the source
 * and rewrites texts, icons, visibility and enabled states, so no handler patches a single widget.
 * The worker-offline flag it stores also decides what a click on the chat button does.
 */
#include "features/conversation/ChatHeader.h"

#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorSymbols.h"
#include "features/conversation/ConversationSource.h"
#include "features/conversation/TaskParticipants.h"
#include "features/conversation/TranscriptDerivation.h"
#include "features/conversation/TranscriptRowLayout.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

namespace zelmor {

namespace C = ConversationColors;

namespace {

// TabFocus lets the keyboard reach the button, while a mouse click leaves the focus where it was,
// for example in a text field.
QToolButton* iconButton(const QString& identifier, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(identifier);
    button->setAutoRaise(true);
    button->setFixedSize(22, 22);
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

// The button shows only an icon, so the label is passed on as its accessible name. The icon is
// made with the colour current at the call, which is why refresh() calls this again after a
// palette change.
void describe(QToolButton* button, const QString& symbol, const QString& label, const QString& help)
{
    button->setIcon(ZelmorSymbols::icon(symbol, C::textTertiary(), 14));
    button->setAccessibleName(label);
    button->setToolTip(help);
}

} // namespace

ChatHeader::ChatHeader(ConversationSource* source, QWidget* parent)
    : QWidget(parent)
    , m_source(source)
{
    setObjectName(QStringLiteral("conversationHeader"));
    setFixedHeight(52);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 0, 12, 0);
    layout->setSpacing(12);
    m_breadcrumb = new QLabel(this);
    m_breadcrumb->setObjectName(QStringLiteral("conversationBreadcrumb"));
    // Repository and task names are shown literally; with automatic format detection, a name
    // containing markup could be rendered as rich text.
    m_breadcrumb->setTextFormat(Qt::PlainText);
    m_breadcrumb->setFont(ZelmorFonts::font(ZelmorFonts::TextStyle::body));
    // Stretch 1 gives the breadcrumb the spare width, which keeps the other items at the right
    // edge.
    layout->addWidget(m_breadcrumb, 1);
    m_worker = new QLabel(tr("Worker offline · paused"), this);
    m_worker->setTextFormat(Qt::PlainText);
    m_worker->setFont(ZelmorFonts::monospace(ZelmorFonts::TextStyle::callout, QFont::Medium));
    layout->addWidget(m_worker);
    m_participants = new TaskParticipantsCluster(source, this);
    layout->addWidget(m_participants);
    auto* actions = new QHBoxLayout;
    actions->setSpacing(4);
    m_review = iconButton(QStringLiteral("reviewChanges"), this);
    m_chat = iconButton(QStringLiteral("chatHandoff"), this);
    m_archive = iconButton(QStringLiteral("archiveTask"), this);
    m_inspector = iconButton(QStringLiteral("inspectorToggle"), this);
    for (QToolButton* button : { m_review, m_chat, m_archive, m_inspector })
        actions->addWidget(button);
    layout->addLayout(actions);
    connect(m_review, &QToolButton::clicked, this, [this] {
        if (m_source)
            m_source->prepareReview();
    });
    connect(m_chat, &QToolButton::clicked, this, [this] {
        if (!m_source)
            return;
        // Uses the flag from the last refresh() rather than asking the source again, so the click
        // does what the button's current label says.
        if (m_workerOffline)
            m_source->continueOnAnotherWorker();
        else
            m_source->openHandoffForSelectedChat();
    });
    connect(m_archive, &QToolButton::clicked, this, [this] {
        if (!m_source)
            return;
        if (const auto worktree = m_source->selectedWorktree())
            m_source->archiveWorktree(*worktree);
    });
    connect(m_inspector, &QToolButton::clicked, this, [this] {
        if (m_source)
            m_source->setInspectorCollapsed(!m_source->isInspectorCollapsed());
        // Updates the show/hide label at once, without relying on a signal from the source.
        refresh();
    });
    if (m_source) {
        connect(m_source, &ConversationSource::selectedChatChanged, this, &ChatHeader::refresh);
        connect(m_source, &ConversationSource::headerStateChanged, this, &ChatHeader::refresh);
        connect(m_source, &ConversationSource::selectedWorktreeChanged, this, &ChatHeader::refresh);
        connect(m_source, &ConversationSource::membersChanged, this, &ChatHeader::refresh);
    }
    // Must come after all widgets exist, since refresh() dereferences them without null checks.
    refresh();
}

void ChatHeader::refresh()
{
    const std::optional<Worktree> worktree = m_source ? m_source->selectedWorktree() : std::nullopt;
    if (worktree) {
        const QString repo = m_source->repositoryName(worktree->repoId);
        m_breadcrumb->setText(repo + QStringLiteral("  ›  ") + worktree->name);
        m_breadcrumb->setAccessibleName(repo + QStringLiteral(", ") + worktree->name);
        // The fallback name stays when the member list is absent or has no entry for the creator;
        // otherwise the first matching member's name replaces it.
        QString creator = fallbackUserName(worktree->createdBy);
        if (const auto members = m_source->orgMembers())
            for (const OrgMember& member : *members)
                if (member.userId == worktree->createdBy) {
                    creator = member.name;
                    break;
                }
        m_breadcrumb->setToolTip(
            repo + QStringLiteral(" › ") + worktree->name + QStringLiteral(" · created by ") + creator);
    } else {
        m_breadcrumb->clear();
        m_breadcrumb->setToolTip(QString());
    }
    // A worktree can only have come from a live source, so the first test also guards the pointer.
    // With no worktree the flag is false and the chat button offers the handoff.
    m_workerOffline = worktree && m_source->isSelectedWorkerOffline();
    m_worker->setVisible(m_workerOffline);
    const bool chat = m_source && m_source->selectedChat();
    const bool preparing = m_source && m_source->isPreparingReview();
    m_review->setVisible(worktree.has_value());
    describe(m_review, QStringLiteral("text.badge.checkmark"),
        preparing ? tr("Preparing review") : tr("Review changes"), tr("Review this workspace's changes in a new chat"));
    m_review->setEnabled(!preparing);
    m_chat->setVisible(chat);
    if (m_workerOffline)
        describe(m_chat, QStringLiteral("arrow.triangle.swap"), tr("Continue on another worker"),
            tr("Automatically continue on an available worker"));
    else
        describe(m_chat, QStringLiteral("arrow.triangle.branch"), tr("Handoff"), tr("Handoff to another provider"));
    m_archive->setVisible(worktree.has_value());
    describe(m_archive, QStringLiteral("archivebox"), tr("Archive task"),
        tr("Archive this completed task; local files are removed after 7 days"));
    m_archive->setEnabled(m_source && m_source->canArchiveSelectedWorktree());
    const bool collapsed = m_source && m_source->isInspectorCollapsed();
    describe(m_inspector, QStringLiteral("sidebar.right"), collapsed ? tr("Show inspector") : tr("Hide inspector"),
        (collapsed ? tr("Show inspector (%1)") : tr("Hide inspector (%1)")).arg(QStringLiteral("Ctrl+Alt+B")));
    // Works on a copy of the header's palette and sets it on the labels only. Setting it on the
    // header itself would send another PaletteChange and re-enter refresh() through changeEvent().
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, C::textPrimary());
    m_breadcrumb->setPalette(palette);
    palette.setColor(QPalette::WindowText, C::textTertiary());
    m_worker->setPalette(palette);
}

void ChatHeader::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), C::chromeBackground());
    // The divider takes the bottom pixel row: at height 52 it covers y = 51.
    painter.fillRect(QRectF(0, height() - 1, width(), 1), C::divider());
}

void ChatHeader::changeEvent(QEvent* event)
{
    // Icons and label colours are fixed when refresh() runs, so a theme switch needs a new pass.
    if (event->type() == QEvent::PaletteChange)
        refresh();
    QWidget::changeEvent(event);
}

} // namespace zelmor
