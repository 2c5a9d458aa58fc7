/*
 * Builds the strip above a conversation and keeps it current. The constructor creates the fixed
 * widgets, and refresh() then reads the source and pushes its state into them; the source's
 * signals, palette changes and the inspector button all lead back to it. A rename takes the same
 * path: beginRename() only records the worktree's id in the source, and syncRenameField(), run by
 * refresh(), swaps the task label for a line edit or takes the edit away. The source may be null
 * or go away while the header lives, so it is tested before use.
 */
#include "features/conversation/ui/ChatHeader.h"

#include "design_system/ZelmorAccessibility.h"
#include "design_system/ZelmorFocusReturn.h"
#include "design_system/ZelmorFocusRing.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorSymbols.h"
#include "features/conversation/ui/ConversationIconButton.h"
#include "features/conversation/ui/ConversationSource.h"
#include "features/conversation/ui/LocalWorktreeOpenMenu.h"
#include "features/conversation/ui/PrNavigationButton.h"
#include "features/conversation/ui/TaskParticipants.h"
#include "features/conversation/ui/TranscriptDerivation.h"
#include "features/conversation/ui/TranscriptRowLayout.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QToolButton>

#include <functional>

namespace zelmor {

namespace C = ConversationColors;

namespace {

// Icon, accessible name and tooltip come from describe(), which refresh() runs for each of the
// four buttons made here.
QToolButton* iconButton(const QString& identifier, QWidget* parent)
{
    return makeConversationIconButton(22, identifier, {}, {}, parent);
}

// The icon is drawn in the colour read at this moment, so it has to be made again after a palette
// change; refresh() does so by calling this every time. The label becomes the accessible name, the
// longer help text the tooltip.
void describe(QToolButton* button, const QString& symbol, const QString& label, const QString& help)
{
    button->setIcon(ZelmorSymbols::icon(symbol, C::textTertiary(), 14));
    button->setAccessibleName(label);
    button->setToolTip(help);
}

// The repository › task row: one target for a double click (rename), the
// context menu (the task's menu) and the keyboard (F2 or Return renames).
class BreadcrumbRow : public QWidget {
public:
    using QWidget::QWidget;
    // Both callbacks may stay empty. The handlers test them first, because calling an empty
    // std::function throws.
    std::function<void()> onRename;
    std::function<void(const QPoint&)> onMenu;

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        // Only the left button renames; a double click with the right one must not open the field
        // on top of the context menu.
        if (event->button() == Qt::LeftButton && onRename)
            onRename();
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        // Qt reports the main Return key and the keypad's Enter as different codes, so both are
        // listed. A handled key returns early; other keys go to the base class, which lets them
        // travel on to the parent.
        if ((event->key() == Qt::Key_F2 || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter
                || event->key() == Qt::Key_Space)
            && onRename) {
            onRename();
            return;
        }
        QWidget::keyPressEvent(event);
    }
    void contextMenuEvent(QContextMenuEvent* event) override
    {
        // A menu asked for by keyboard has no useful pointer position, so it opens at the row's
        // lower left corner instead.
        if (onMenu)
            onMenu(
                event->reason() == QContextMenuEvent::Keyboard ? mapToGlobal(QPoint(0, height())) : event->globalPos());
    }
    void focusInEvent(QFocusEvent* event) override
    {
        QWidget::focusInEvent(event);
        // The ring is painted only while the row has focus, so gaining and losing focus both need
        // a repaint.
        update();
    }
    void focusOutEvent(QFocusEvent* event) override
    {
        QWidget::focusOutEvent(event);
        update();
    }
    void paintEvent(QPaintEvent*) override
    {
        if (!hasFocus())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(C::accent(), 2));
        // A 2 pixel pen reaches 1 pixel to either side of its path; moving the path in by 1 keeps
        // the whole stroke inside the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 5, 5);
    }
};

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
    auto* crumb = new BreadcrumbRow(this);
    // The row is a child of the header and is destroyed with it, so it cannot call these lambdas
    // after the captured header is gone.
    crumb->onRename = [this] { beginRename(); };
    crumb->onMenu = [this](const QPoint& at) { showTaskMenu(at); };
    m_breadcrumb = crumb;
    m_breadcrumb->setObjectName(QStringLiteral("conversationBreadcrumb"));
    // Tab reaches the row but a click does not focus it, so working with the mouse does not bring
    // up the ring.
    m_breadcrumb->setFocusPolicy(Qt::TabFocus);
    setZelmorAccessibleRole(m_breadcrumb, QAccessible::Button);
    m_breadcrumb->setAccessibleDescription(tr("Renames the task"));
    ZelmorFocusRing::attach(m_breadcrumb, 6);
    m_breadcrumbLayout = new QHBoxLayout(m_breadcrumb);
    m_breadcrumbLayout->setContentsMargins(4, 0, 4, 0);
    m_breadcrumbLayout->setSpacing(5);
    const QFont body = ZelmorFonts::font(ZelmorFonts::TextStyle::body);
    m_repoName = new QLabel(m_breadcrumb);
    // A QLabel guesses the format by default, so a name such as <b>x</b> would be shown as markup.
    // Plain text shows names exactly as they are.
    m_repoName->setTextFormat(Qt::PlainText);
    m_repoName->setFont(body);
    m_chevron = new QLabel(m_breadcrumb);
    m_taskName = new QLabel(m_breadcrumb);
    m_taskName->setObjectName(QStringLiteral("conversationTaskName"));
    m_taskName->setTextFormat(Qt::PlainText);
    m_taskName->setFont(body);
    m_breadcrumbLayout->addWidget(m_repoName);
    m_breadcrumbLayout->addWidget(m_chevron);
    m_breadcrumbLayout->addWidget(m_taskName);
    m_breadcrumb->setMinimumHeight(28);
    layout->addWidget(m_breadcrumb);
    layout->addStretch(1);
    m_worker = new QLabel(tr("Worker offline · paused"), this);
    m_worker->setTextFormat(Qt::PlainText);
    m_worker->setFont(ZelmorFonts::monospace(ZelmorFonts::TextStyle::callout, QFont::Medium));
    layout->addWidget(m_worker);
    m_participants = new TaskParticipantsCluster(source, this);
    layout->addWidget(m_participants);
    m_folder = new LocalWorktreeOpenMenu(source ? source->preferences() : nullptr, nullptr, 24, this);
    layout->addWidget(m_folder);
    // Created without a parent; addLayout() below gives it to the header's layout. m_actions keeps
    // the pointer because setPullRequestControl() inserts into this row later.
    auto* actions = new QHBoxLayout;
    actions->setSpacing(4);
    m_review = iconButton(QStringLiteral("reviewChanges"), this);
    m_chat = iconButton(QStringLiteral("chatHandoff"), this);
    m_archive = iconButton(QStringLiteral("archiveTask"), this);
    m_inspector = iconButton(QStringLiteral("inspectorToggle"), this);
    for (QToolButton* button : { m_review, m_chat, m_archive })
        actions->addWidget(button);
    m_pullRequest = new PrNavigationButton(source, 24, this);
    actions->addWidget(m_pullRequest);
    m_actions = actions;
    actions->addWidget(m_inspector);
    layout->addLayout(actions);
    connect(m_review, &QToolButton::clicked, this, [this] {
        // m_source is a QPointer that turns null when the source is destroyed, so it is tested at
        // each click and not only when connecting.
        if (m_source)
            m_source->prepareReview();
    });
    connect(m_chat, &QToolButton::clicked, this, [this] {
        if (!m_source)
            return;
        // Uses the flag stored by the last refresh(), the same one that chose the button's label,
        // so a click does what the button says.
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
        // Brings the button's label and the pull-request control into step at once, whether or not
        // the source signals the change.
        refresh();
    });
    if (m_source) {
        connect(m_source, &ConversationSource::selectedChatChanged, this, &ChatHeader::refresh);
        connect(m_source, &ConversationSource::headerStateChanged, this, &ChatHeader::refresh);
        connect(m_source, &ConversationSource::selectedWorktreeChanged, this, &ChatHeader::refresh);
        connect(m_source, &ConversationSource::membersChanged, this, &ChatHeader::refresh);
    }
    // Has to come last: refresh() uses the widgets above without null checks.
    refresh();
}

void ChatHeader::refresh()
{
    // A worktree can only come from a live source, so wherever worktree is known to be set below,
    // m_source is used without another test.
    const std::optional<Worktree> worktree = m_source ? m_source->selectedWorktree() : std::nullopt;
    m_breadcrumb->setVisible(worktree.has_value());
    if (worktree) {
        const QString repo = m_source->repositoryName(worktree->repoId);
        m_repoName->setText(repo);
        m_taskName->setText(worktree->name);
        m_breadcrumb->setAccessibleName(repo + QStringLiteral(", ") + worktree->name);
        // The name made from the id stands in when the member list is missing or does not hold the
        // creator.
        QString creator = fallbackUserName(worktree->createdBy);
        if (const auto members = m_source->orgMembers())
            for (const OrgMember& member : *members)
                if (member.userId == worktree->createdBy) {
                    creator = member.name;
                    break;
                }
        // The hint depends on offersRename(), the test beginRename() applies too, so the tooltip
        // does not promise a double click that does nothing.
        m_breadcrumb->setToolTip(repo + QStringLiteral(" › ") + worktree->name + QStringLiteral(" · created by ")
            + creator + (m_source->offersRename() ? QStringLiteral(" · double-click to rename") : QString()));
    } else {
        m_repoName->clear();
        m_taskName->clear();
        m_breadcrumb->setToolTip(QString());
    }
    syncRenameField(worktree);
    // Stored before the chat button is set up below, since its visibility, label and click all
    // depend on it.
    m_workerOffline = worktree && m_source->isSelectedWorkerOffline();
    m_worker->setVisible(m_workerOffline);
    const bool chat = m_source && m_source->selectedChat();
    const bool preparing = m_source && m_source->isPreparingReview();
    m_review->setVisible(worktree.has_value() && m_source->offersReview());
    describe(m_review, QStringLiteral("text.badge.checkmark"),
        preparing ? tr("Preparing review") : tr("Review changes"), tr("Review this workspace's changes in a new chat"));
    m_review->setEnabled(!preparing);
    // With the worker offline the button shows even when no handoff is offered, because it then
    // means going on with another worker.
    m_chat->setVisible(chat && (m_workerOffline || m_source->offersHandoff()));
    if (m_workerOffline)
        describe(m_chat, QStringLiteral("arrow.triangle.swap"), tr("Continue on another worker"),
            tr("Automatically continue on an available worker"));
    else
        describe(m_chat, QStringLiteral("arrow.triangle.branch"), tr("Handoff"), tr("Handoff to another provider"));
    m_archive->setVisible(worktree.has_value());
    describe(m_archive, QStringLiteral("archivebox"), tr("Archive task"),
        tr("Archive this completed task; local files are removed after 7 days"));
    m_archive->setEnabled(m_source && m_source->canArchiveSelectedWorktree());
    m_inspector->setVisible(m_source && m_source->offersInspectorToggle());
    const bool collapsed = m_source && m_source->isInspectorCollapsed();
    // The pull-request control's main action shows the inspector, so it
    // stands only where the inspector can be shown and is hidden now.
    const bool showsPullRequest = collapsed && m_source->offersInspectorToggle();
    // The two controls share one place. Once a custom control is set, the built-in button stays
    // hidden and the custom one follows the same condition.
    m_pullRequest->setVisible(showsPullRequest && !m_pullRequestControl);
    if (m_pullRequestControl)
        m_pullRequestControl->setVisible(showsPullRequest);
    m_pullRequest->refresh();
    const std::optional<QUrl> folder = worktree ? m_source->localWorktreeURL() : std::nullopt;
    // A folder URL alone is not enough: one whose scheme is not file keeps the menu hidden.
    m_folder->setVisible(folder && folder->isLocalFile());
    if (folder)
        m_folder->setDirectory(*folder);
    describe(m_inspector, QStringLiteral("sidebar.right"), collapsed ? tr("Show inspector") : tr("Hide inspector"),
        (collapsed ? tr("Show inspector (%1)") : tr("Hide inspector (%1)")).arg(QStringLiteral("Ctrl+Alt+B")));
    // One copy of the palette is recoloured for each label in turn. Setting it on the header
    // itself would raise PaletteChange there, and changeEvent() would call refresh() again.
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, C::textPrimary());
    m_taskName->setPalette(palette);
    palette.setColor(QPalette::WindowText, C::textSecondary());
    m_repoName->setPalette(palette);
    m_chevron->setPixmap(ZelmorSymbols::icon(QStringLiteral("chevron.right"), C::textTertiary(), 10).pixmap(10, 10));
    palette.setColor(QPalette::WindowText, C::textTertiary());
    m_worker->setPalette(palette);
}

// Null removes the custom control and hands the place back to the built-in button. A control that
// is passed in gets the header as its parent through the layout.
void ChatHeader::setPullRequestControl(QWidget* control)
{
    // Deletion waits for the event loop, so a call that began inside the old control can still
    // finish.
    if (m_pullRequestControl)
        m_pullRequestControl->deleteLater();
    m_pullRequestControl = control;
    // Takes the built-in button's index. The first time that is 3, after review, chat and archive,
    // and the built-in button moves on to 4.
    if (control)
        m_actions->insertWidget(m_actions->indexOf(m_pullRequest), control);
    refresh();
}

// Does not open the field itself. The id goes to the source, where other views can read it, and
// refresh() then acts on it.
void ChatHeader::beginRename()
{
    const std::optional<Worktree> worktree = m_source ? m_source->selectedWorktree() : std::nullopt;
    if (!worktree)
        return;
    if (!m_source->offersRename())
        return;
    m_source->setRenamingWorktreeId(worktree->id);
    refresh();
}

// Brings the field into line with the id held by the source. A field is removed when its worktree
// is no longer selected or being renamed; one that still fits is left alone, so a refresh during
// editing keeps the typed text.
void ChatHeader::syncRenameField(const std::optional<Worktree>& worktree)
{
    const std::optional<QString> renaming = m_source ? m_source->renamingWorktreeId() : std::nullopt;
    // An empty optional never equals an id, so no running rename, or no source, gives false.
    const bool active = worktree && renaming == worktree->id;
    if (m_renameField && (!active || m_renameFieldWorktreeId != worktree->id)) {
        QLineEdit* old = m_renameField;
        // Cleared before hide(), because hiding a focused line edit takes its focus away, and
        // handlers run by that may come back to this method.
        m_renameField = nullptr;
        m_renameFieldWorktreeId.clear();
        old->hide();
        old->deleteLater();
    }
    // The label stays visible until a field really exists, so the name does not vanish while the
    // timer below is pending.
    m_taskName->setVisible(!m_renameField);
    if (!active || m_renameField)
        return;
    // Decided once the change has reached every view: when another list
    // already edits this task's name (the sidebar's row), the rename stays
    // there, so that one field holds it.
    QTimer::singleShot(0, this, [this, id = worktree->id] {
        // Everything is read again, as the selection or the rename may have changed since the
        // timer was set. Several refreshes can queue several of these calls; once one has made the
        // field, the others stop here.
        const std::optional<Worktree> current = m_source ? m_source->selectedWorktree() : std::nullopt;
        if (m_renameField || !current || current->id != id || m_source->renamingWorktreeId() != id)
            return;
        QWidget* focused = QApplication::focusWidget();
        if (qobject_cast<QLineEdit*>(focused) && focused->objectName() == QLatin1String("worktreeRenameField")
            && !m_breadcrumb->isAncestorOf(focused))
            return;
        QLineEdit* field = m_source->createRenameField(*current, m_breadcrumb);
        if (!field)
            return;
        // Stored before the field is laid out and shown, so a refresh in between finds it and does
        // not queue another.
        m_renameField = field;
        m_renameFieldWorktreeId = id;
        field->setFont(ZelmorFonts::font(ZelmorFonts::TextStyle::body));
        field->setMinimumWidth(160);
        field->setMaximumWidth(360);
        m_breadcrumbLayout->insertWidget(m_breadcrumbLayout->indexOf(m_taskName), field);
        m_taskName->hide();
        field->setText(current->name);
        field->show();
        // Out of sight (settings, a card or the assistant drawn over the
        // header) the field waits without the keys, which go on to where the
        // user is.
        focusOnCommand(field);
        // With the whole name selected, the first character typed replaces it.
        field->selectAll();
    });
}

// Nothing opens without a worktree, when the source declines to fill the menu, or when it leaves
// it empty. exec() blocks until the menu closes; the worktree is a local copy, so a change of
// selection meanwhile does not touch it.
void ChatHeader::showTaskMenu(const QPoint& globalPosition)
{
    const std::optional<Worktree> worktree = m_source ? m_source->selectedWorktree() : std::nullopt;
    if (!worktree)
        return;
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("conversationTaskMenu"));
    if (!m_source->populateTaskMenu(&menu, *worktree) || menu.isEmpty())
        return;
    menu.exec(globalPosition);
}

void ChatHeader::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), C::chromeBackground());
    painter.fillRect(QRectF(0, height() - 1, width(), 1), C::divider());
}

void ChatHeader::changeEvent(QEvent* event)
{
    // Icons and label palettes hold colours fixed when they were made, so repainting alone would
    // keep the old ones.
    if (event->type() == QEvent::PaletteChange)
        refresh();
    QWidget::changeEvent(event);
}

} // namespace zelmor
